// The live audio path through a real JACK server (dummy driver, 48 kHz) at periods of 64, 256 and
// 512 frames.
//
// BM_Live: the program's engine (main.pd and eight voice.pd, all eight voices sounding) rendered by
// the audio controller while touches stream in from the main thread.
//   live_cpu_us_per_cycle      CPU time of the engine per JACK cycle, on the JACK thread
//   offline_cpu_us_per_cycle   the same graph rendered offline on this thread, for comparison
//                              (goal: the live figure within 1.2x the offline one)
//   longest_render_call_us     the longest engine call of the JACK thread while touches stream in,
//                              lock waits included (goal: no cycle kept from rendering > 100 us)
//
// BM_LiveActions: Lunavel launched whole on the server, a note ringing, and what a player does
// meanwhile, one scripted action after the other. For each action:
//   muted_<action>             ticks the audio thread left silent because the main thread held the
//                              engine lock (goal: 0 for every action)
//   paused_<action>            ticks left silent on purpose while a patch loaded (faded out and in;
//                              goal: 0, since no action loads a patch)
//
// The dummy driver's cycles run on a loaded machine's schedule; read the CPU figures, not wall time.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPad.h"
#include "LVClasses/core/LVPadlayout.h"
#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/core/externals/SignalObjects.h"
#include "LVClasses/play/menubar/Settings.h"
#include "LVClasses/play/menubar/SettingsMenu.h"
#include "LVClasses/play/menubar/SettingsRecording.h"
#include "platform/audio/AudioController.h"
#include "platform/pd/PdBase.h"
#include "platform/pd/PdFile.h"
#include "tests/LVClasses/core/patches/PatchSupport.h"
#include "tests/LVClasses/play/e2e/LaunchedApp.h"
#include "tests/support/JackServer.h"
#include "tests/support/ManualRunLoop.h"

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

        double liveNsPerTick = 0, longestCall = 0;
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
            meter.live = false;
        }
        state.counters["live_cpu_us_per_cycle"] = liveNsPerTick * ticksPerCycle / 1000.0;
        state.counters["offline_cpu_us_per_cycle"] = offlineNsPerTick * ticksPerCycle / 1000.0;
        state.counters["live_over_offline"] = liveNsPerTick / offlineNsPerTick;
        state.counters["longest_render_call_us"] = longestCall / 1000.0;
    }
    engine.voices.clear();
    engine.main.reset();
    lv::RunLoop::setMain(nullptr);
}
BENCHMARK(BM_Live)->Arg(64)->Arg(256)->Arg(512)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- Lunavel launched whole, a note ringing, and the player's actions -----------------------------

// A layout of 200 pads, twenty by ten over the play area.
std::shared_ptr<lv::LVPadlayout> layout200() {
    auto layout = std::make_shared<lv::LVPadlayout>();
    layout->setName(std::string("Two hundred"));
    layout->setObjectID(lv::LVController::createUUID());
    auto pads = std::make_shared<lv::PadList>();
    for (int i = 0; i < 200; ++i) {
        auto p = std::make_shared<lv::LVPad>();
        p->setCenter({25.6 + 51.2 * (i % 20), 38.4 + 76.8 * (i / 20)});
        p->setRadius(24.0f);
        p->setMidi(static_cast<float>(36 + i % 60));
        p->setNumber(i);
        pads->push_back(p);
    }
    layout->setPads(pads);
    return layout;
}

struct Action {
    const char* name;
    std::function<void(lv::test::LaunchedApp&)> run;
};

void BM_LiveActions(benchmark::State& state) {
    const int period = static_cast<int>(state.range(0));
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    lv::test::qtApplication();
    lv::test::JackServer server({.sampleRate = 48000, .period = period});
    server.makeDefault();
    lv::test::LaunchedApp app;
    app.configure = [](lv::ApplicationDelegate::Options& options) {
        options.audio.backends = {lv::AudioController::Backend::Jack};
        options.midi.api = lv::MidiApi::Jack;
        options.midi.networkPort = 0;
    };
    app.launch();
    if (app.delegate().audioController()->backend() != lv::AudioController::Backend::Jack) {
        state.SkipWithError("no JACK client");
        return;
    }
    // Runs the main loop for a while, as the event loop would (animations included).
    auto pump = [&app](std::chrono::milliseconds span) {
        const auto until = Clock::now() + span;
        while (Clock::now() < until) {
            app.loop.advance(lv::RunLoop::Seconds(0.004));
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    };
    double t = 1;
    lv::LVPlayController::TouchKey key = 1;
    // A finger on the first pad of the slot in play, and its lifting.
    auto strike = [&] {
        auto layout = app.play().getCurrentPadlayout();
        if (!layout || !layout->pads() || layout->pads()->empty()) return;
        const lv::Point at = layout->pads()->front()->center();
        app.play().dispatchTouch(++key, 1, at, at, t += 0.01, 0.7f, 0, *layout->pads());
    };
    auto lift = [&] {
        auto layout = app.play().getCurrentPadlayout();
        const lv::PadList none;
        const lv::Point at{0, 0};
        app.play().dispatchTouch(key, 0, at, at, t += 0.01, 0.7f, 0,
                                 layout && layout->pads() ? *layout->pads() : none);
    };
    auto midiOnly = [](lv::test::LaunchedApp& a, bool on) {
        a.controller().setLunavelSoundWhenMIDIOn(false);
        a.controller().setMIDIOut(on);
        a.delegate().updateAudioAndMidiState();
    };
    const std::vector<Action> actions = {
        {"mode_change",
         [&](auto& a) {
             midiOnly(a, true);
             pump(std::chrono::milliseconds(100));
             midiOnly(a, false);
         }},
        {"slot_change",
         [&](auto& a) {
             a.bar().remoteTriggerChangePadlayout(2);
             pump(std::chrono::milliseconds(100));
             a.bar().remoteTriggerChangePadlayout(1);
         }},
        {"layout_200_pads",
         [&](auto& a) { a.play().ChangePadlayoutFromList(a.play().currentPadlayout(), layout200()); }},
        {"settings_pages",
         [&](auto& a) {
             a.bar().SettingsMenu(a.bar().SettingsButton());
             for (int row : {0, 2}) {
                 pump(std::chrono::milliseconds(100));
                 if (lv::SettingsMenu* menu = a.bar().SettingsMenuView()) menu->didSelect({1, row});
                 pump(std::chrono::milliseconds(100));
                 if (lv::SettingsMenu* menu = a.bar().SettingsMenuView()) menu->PopoverDismiss();
                 a.bar().SettingsMenu(a.bar().SettingsButton());
             }
             a.bar().PadlayoutDismiss();
         }},
        {"reverb_change",
         [&](auto& a) {
             a.controller().setReverbState(false);
             pump(std::chrono::milliseconds(50));
             a.controller().setReverbState(true);
             for (int i = 0; i <= 10; ++i) a.controller().setReverbWet(0.1f * float(i));
         }},
        {"recording_start_stop",
         [&](auto& a) {
             auto* recorder = dynamic_cast<lv::SettingsRecording*>(a.bar().screens().recorder);
             if (!recorder) return;
             recorder->startTake();
             pump(std::chrono::milliseconds(200));
             recorder->stopRecording();
         }},
        {"tutorial_open_close",
         [&](auto& a) {
             a.rootScreen().welcomeScreen().present(true);
             pump(std::chrono::milliseconds(300));
             a.closeWelcome();
         }},
    };

    std::vector<double> muted(actions.size()), paused(actions.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < actions.size(); ++i) {
            strike();
            pump(std::chrono::milliseconds(150));
            const std::uint64_t muted0 = PdBase::skippedTicks(), paused0 = PdBase::pausedTicks();
            actions[i].run(app);
            pump(std::chrono::milliseconds(250));
            muted[i] = double(PdBase::skippedTicks() - muted0);
            paused[i] = double(PdBase::pausedTicks() - paused0);
            lift();
            pump(std::chrono::milliseconds(100));
        }
    }
    for (std::size_t i = 0; i < actions.size(); ++i) {
        state.counters[std::string("muted_") + actions[i].name] = muted[i];
        state.counters[std::string("paused_") + actions[i].name] = paused[i];
    }
}
BENCHMARK(BM_LiveActions)->Arg(64)->Arg(256)->Arg(512)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
