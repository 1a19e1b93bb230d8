// Cost of the sound patches: main.pd with eight voice.pd instances rendered offline, as seconds of
// audio per second of CPU ("realtime_x"). Goal: at least 100 with all eight voices sounding and the
// reverb on.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "LVClasses/core/externals/SignalObjects.h"
#include "platform/pd/PdBase.h"
#include "platform/pd/PdFile.h"
#include "tests/LVClasses/core/patches/PatchSupport.h"

namespace {

using lv::PdBase;
using lv::PdFile;
using lv::patchtest::Touch;

constexpr int kRate = 44100;
constexpr int kTicks = 8;  // one buffer of the app: 8 ticks of 64 frames

struct Patches {
    std::unique_ptr<PdFile> main;
    std::vector<std::unique_ptr<PdFile>> voices;

    Patches() {
        PdBase::initialise();
        lv::registerSignalObjects();
        PdBase::openAudio(0, 2, kRate);
        PdBase::computeAudio(true);
        const char* dir = std::getenv("LV_SOURCE_DIR");
        const std::string resources = std::string(dir ? dir : LV_SOURCE_DIR_DEFAULT) + "/resources";
        main = PdFile::openFileNamed("main.pd", resources);
        for (int i = 0; i < 8; ++i) voices.push_back(PdFile::openFileNamed("voice.pd", resources));
    }
    std::string receiver(const PdFile& f, const char* word) const {
        return std::to_string(f.dollarZero()) + "-" + word;
    }
    void reverb(bool on) {
        PdBase::sendFloat(receiver(*main, "reverbwet"), 0.4f);
        PdBase::sendBang(receiver(*main, on ? "reverbon" : "reverboff"));
    }
    // Eight held notes across the range, a slide on every voice (scrape noise and the FM tone sound)
    void strikeAll() {
        for (int v = 0; v < 8; ++v) {
            Touch t{lv::patchtest::mtof(36.0f + 8.0f * float(v)), 0.7f, 0.12f * float(v)};
            t.voicesPlayed = 8;
            PdBase::sendList(receiver(*voices[std::size_t(v)], "pluck"), lv::patchtest::voiceList(t));
            PdBase::sendBang(receiver(*voices[std::size_t(v)], "banger"));
            t.state = 2;
            t.speed = 20;
            PdBase::sendList(receiver(*voices[std::size_t(v)], "pluck"), lv::patchtest::voiceList(t));
        }
    }
    void releaseAll() {
        for (auto& v : voices) {
            Touch t{440.0f};
            t.state = 0;
            PdBase::sendList(receiver(*v, "pluck"), lv::patchtest::voiceList(t));
        }
    }
};

Patches& patches() {
    static Patches p;
    return p;
}

void render(benchmark::State& state, bool sounding, bool reverb) {
    auto& p = patches();
    p.reverb(reverb);
    p.releaseAll();
    std::vector<float> out(static_cast<std::size_t>(kTicks * PdBase::blockSize() * 2));
    for (int i = 0; i < 200; ++i) PdBase::processFloat(kTicks, nullptr, out.data());  // tails die away
    int buffers = 0;
    for (auto _ : state) {
        // strike again every second of audio so that all eight voices keep sounding
        if (sounding && buffers % (kRate / (kTicks * 64)) == 0) p.strikeAll();
        PdBase::processFloat(kTicks, nullptr, out.data());
        benchmark::DoNotOptimize(out.data());
        ++buffers;
    }
    const double audioSeconds = double(buffers) * kTicks * PdBase::blockSize() / kRate;
    state.counters["realtime_x"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}

void BM_EightVoicesSoundingReverbOn(benchmark::State& state) {
    render(state, true, true);
}
void BM_EightVoicesSoundingReverbOff(benchmark::State& state) {
    render(state, true, false);
}
// After every note has died away: the cost of idle voices (and what a silent, decayed tail costs).
void BM_EightVoicesSilentReverbOn(benchmark::State& state) {
    render(state, false, true);
}

BENCHMARK(BM_EightVoicesSoundingReverbOn);
BENCHMARK(BM_EightVoicesSoundingReverbOff);
BENCHMARK(BM_EightVoicesSilentReverbOn);

}  // namespace
