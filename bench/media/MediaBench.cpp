// The recording exports on one minute of stereo audio: the reported time of one iteration is seconds
// per minute of audio (goal: under 2 s for each).

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/media/AacExporter.h"
#include "platform/media/SoundFile.h"

namespace {

namespace fs = std::filesystem;

constexpr double kSeconds = 60.0;

// One minute of a stereo take: a chord with a little noise, so the encoder has real work to do.
std::string makeTake(const fs::path& dir, int rate, int format) {
    const std::string path =
        (dir / ("take-" + std::to_string(rate) + "-" + std::to_string(format) + ".wav")).string();
    if (fs::exists(path)) return path;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) throw std::runtime_error("cannot write the take");
    const auto frames = static_cast<size_t>(kSeconds * rate);
    std::vector<float> block(2 * 4096);
    unsigned noise = 1;
    for (size_t start = 0; start < frames; start += 4096) {
        const size_t n = std::min<size_t>(4096, frames - start);
        for (size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(start + i) / rate;
            noise = noise * 1664525u + 1013904223u;
            const double hiss = (static_cast<double>(noise >> 8) / (1 << 24) - 0.5) * 0.02;
            const double chord = 0.2 * (std::sin(2 * std::numbers::pi * 220 * t) +
                                        std::sin(2 * std::numbers::pi * 277.18 * t) +
                                        std::sin(2 * std::numbers::pi * 329.63 * t));
            block[2 * i] = static_cast<float>(chord + hiss);
            block[2 * i + 1] = static_cast<float>(0.8 * chord - hiss);
        }
        sf_writef_float(f, block.data(), static_cast<sf_count_t>(n));
    }
    sf_close(f);
    return path;
}

struct RemovedAtExit {
    fs::path dir;
    ~RemovedAtExit() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

fs::path benchDir() {
    static const RemovedAtExit folder{[] {
        std::string pattern = (fs::temp_directory_path() / "lv-bench-media-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        return fs::path(pattern);
    }()};
    return folder.dir;
}

// The usual take: what the engine writes at 44100 Hz in 16 bits.
void BM_AacExportOneMinute(benchmark::State& state) {
    const std::string take = makeTake(benchDir(), 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string out = (benchDir() / "take.m4a").string();
    for (auto _ : state) {
        if (lv::AacExporter::exportFile(take, out) != lv::AacExporter::completed)
            state.SkipWithError("export failed");
    }
    state.counters["audio_seconds"] = kSeconds;
}
BENCHMARK(BM_AacExportOneMinute)->Unit(benchmark::kSecond)->UseRealTime();

// The conversion's heavy case: a 48000 Hz float take, resampled to 44100 Hz and narrowed to 16 bits;
// and a 44100 Hz float take, narrowed only.
void BM_WavConversionOneMinute(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const std::string take = makeTake(benchDir(), rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const std::string out = (benchDir() / "audiocopy.wav").string();
    for (auto _ : state) {
        if (lv::convertToWav(take, out) != lv::ConvertStatus::ok) state.SkipWithError("conversion failed");
    }
    state.counters["audio_seconds"] = kSeconds;
}
BENCHMARK(BM_WavConversionOneMinute)->Arg(48000)->Arg(44100)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
