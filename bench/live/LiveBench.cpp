// The live audio path: the program's engine (main.pd and eight voice.pd, all eight voices sounding)
// rendered by the audio controller through a real JACK server (dummy driver, 48 kHz) while touches
// stream in from the main thread, at periods of 64, 256 and 512 frames.
//
//   live_cpu_us_per_cycle      CPU time of the engine per JACK cycle, on the JACK thread
//   offline_cpu_us_per_cycle   the same graph rendered offline on this thread, for comparison
//                              (goal: the live figure within 1.2x the offline one)
//   longest_render_call_us     the longest engine call of the JACK thread while touches stream in,
//                              lock waits included (goal: no cycle kept from rendering > 100 us)
//   mode_change_longest_call_us  the same while the main thread closes and reopens the eight voice
//                              patches, as a MIDI-mode change does (the engine lock held for each)
//   mode_change_silent_ticks   ticks left silent meanwhile, because a patch load held the lock
//
// The dummy driver's cycles run on a loaded machine's schedule; read the CPU figures, not wall time.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LVClasses/core/externals/SignalObjects.h"
#include "platform/audio/AudioController.h"
#include "platform/pd/PdBase.h"
#include "platform/pd/PdFile.h"
#include "platform/runloop/ManualRunLoop.h"
#include "tests/LVClasses/core/patches/PatchSupport.h"
#include "tests/support/JackServer.h"

namespace {

using lv::PdBase;
using lv::PdFile;
using Clock = std::chrono::steady_clock;

std::int64_t threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t wallNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// What the JACK thread measures of its engine calls (it alone writes; the bench reads between phases).
struct Meter {
    std::atomic<bool> live{false};  // false: the JACK thread writes silence and leaves the engine alone
    std::atomic<std::int64_t> cpuNs{0}, ticks{0}, longestCallNs{0};
    void reset() {
        cpuNs = 0;
        ticks = 0;
        longestCallNs = 0;
    }
    // The engine call, measured; the live and the offline figures are taken the same way.
    void render(int n, const float* in, float* out) {
        const std::int64_t cpu0 = threadCpuNs(), wall0 = wallNs();
        PdBase::processFloat(n, in, out);
        const std::int64_t wall = wallNs() - wall0;
        cpuNs.fetch_add(threadCpuNs() - cpu0, std::memory_order_relaxed);
        ticks.fetch_add(n, std::memory_order_relaxed);
        if (wall > longestCallNs.load(std::memory_order_relaxed))
            longestCallNs.store(wall, std::memory_order_relaxed);
    }
    double cpuNsPerTick() const {
        return double(cpuNs.load()) / double(std::max<std::int64_t>(1, ticks.load()));
    }
};

// A round of touches every two ticks, live and offline alike.
constexpr auto kTouchInterval = std::chrono::microseconds(2 * 64 * 1'000'000 / 48000);

struct Engine {
    std::unique_ptr<PdFile> main;
    std::vector<std::unique_ptr<PdFile>> voices;
    std::string resources;

    explicit Engine(int rate) {
        PdBase::initialise();
        lv::registerSignalObjects();
        PdBase::openAudio(0, 2, rate);
        PdBase::computeAudio(true);
        const char* dir = std::getenv("LV_SOURCE_DIR");
        resources = std::string(dir ? dir : LV_SOURCE_DIR_DEFAULT) + "/resources";
        main = PdFile::openFileNamed("main.pd", resources);
        openVoices();
    }
    void openVoices() {
        for (int i = 0; i < 8; ++i) voices.push_back(PdFile::openFileNamed("voice.pd", resources));
    }
    PdBase::Receiver to(const PdFile& f, const char* word) const {
        return PdBase::receiver(std::to_string(f.dollarZero()) + "-" + word);
    }
    // Eight held notes across the range, each sliding a little on every call (touches streaming in).
    void touch(int step, bool strike) {
        for (int v = 0; v < 8; ++v) {
            lv::patchtest::Touch t{lv::patchtest::mtof(36.0f + 8.0f * float(v)), 0.7f,
                                   0.12f * float(v) + 0.001f * float(step % 50)};
            t.voicesPlayed = 8;
            t.state = strike ? 1 : 2;
            t.speed = 20;
            const auto list = lv::patchtest::voiceList(t);
            PdBase::queueList(to(*voices[std::size_t(v)], "pluck"), list);
            if (strike) PdBase::queueBang(to(*voices[std::size_t(v)], "banger"));
        }
    }
};

void BM_Live(benchmark::State& state) {
    const int period = static_cast<int>(state.range(0));
    const int ticksPerCycle = period / 64;
    lv::test::JackServer server({.sampleRate = 48000, .period = period});
    server.makeDefault();
    lv::ManualRunLoop loop;
    lv::RunLoop::setMain(&loop);
    Engine engine(48000);
    Meter meter;
    {
        lv::AudioController audio(
            [&meter](int ticks, const float* in, float* out) {
                if (meter.live.load(std::memory_order_relaxed))
                    meter.render(ticks, in, out);
                else
                    std::fill(out, out + ticks * 64 * 2, 0.0f);
            },
            lv::AudioController::Options{.backends = {lv::AudioController::Backend::Jack},
                                         .jackClientName = lv::test::uniqueClientName("Lunavel"),
                                         .connectPhysicalOutputs = true});
        audio.configurePlayback(48000, 2, false, true);
        if (audio.backend() != lv::AudioController::Backend::Jack) {
            state.SkipWithError("no JACK client");
            lv::RunLoop::setMain(nullptr);
            return;
        }
        audio.setActive(true);

        // Offline: the same graph, eight voices sounding, on this thread.
        engine.touch(0, true);
        std::vector<float> out(64 * 2);
        for (int i = 0; i < 200; ++i) PdBase::processFloat(1, nullptr, out.data());
        Meter offline;
        for (int i = 0; i < 20000; ++i) {
            if (i % 2 == 0) engine.touch(i, false);
            offline.render(1, nullptr, out.data());
        }
        const double offlineNsPerTick = offline.cpuNsPerTick();

        double liveNsPerTick = 0, longestCall = 0, modeLongest = 0, modeSilent = 0;
        for (auto _ : state) {
            // Live, touches streaming in (a few per cycle of the slowest period).
            meter.reset();
            meter.live = true;
            engine.touch(0, true);
            const auto until = Clock::now() + std::chrono::seconds(3);
            for (int step = 1; Clock::now() < until; ++step) {
                engine.touch(step, false);
                loop.runPending();
                std::this_thread::sleep_for(kTouchInterval);
            }
            liveNsPerTick = meter.cpuNsPerTick();
            longestCall = double(meter.longestCallNs.load());

            // A MIDI-mode change: the eight voice patches closed and opened again, one lock each.
            meter.longestCallNs = 0;
            const std::uint64_t skipped0 = PdBase::skippedTicks();
            engine.voices.clear();
            engine.openVoices();
            engine.touch(0, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            modeLongest = double(meter.longestCallNs.load());
            modeSilent = double(PdBase::skippedTicks() - skipped0);
            meter.live = false;
        }
        state.counters["live_cpu_us_per_cycle"] = liveNsPerTick * ticksPerCycle / 1000.0;
        state.counters["offline_cpu_us_per_cycle"] = offlineNsPerTick * ticksPerCycle / 1000.0;
        state.counters["live_over_offline"] = liveNsPerTick / offlineNsPerTick;
        state.counters["longest_render_call_us"] = longestCall / 1000.0;
        state.counters["mode_change_longest_call_us"] = modeLongest / 1000.0;
        state.counters["mode_change_silent_ticks"] = modeSilent;
    }
    engine.voices.clear();
    engine.main.reset();
    lv::RunLoop::setMain(nullptr);
}
BENCHMARK(BM_Live)->Arg(64)->Arg(256)->Arg(512)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
