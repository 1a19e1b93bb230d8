/*
 * Writes small sound files through libsndfile and reads them back for the media tests' checks.
 * writeSine and writeConstant build an interleaved float buffer and pass it to writeFrames, which
 * opens, writes and closes the file in one go. readSound and readShorts read a whole file back as
 * floats or as 16-bit integers, and Sound's rms and frequency measure one channel of what came
 * back. TempDir gives each test a folder of its own, so paths from it hold only while the TempDir
 * lives.
 */
#include "tests/platform/media/MediaFixtures.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>

namespace lv::test {

TempDir::TempDir() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must sit in a writable string
    // that then becomes the folder's name.
    std::string pattern = (std::filesystem::temp_directory_path() / "lv-media-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    dir_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir_, ec);
}

namespace {
void writeFrames(const std::string& path, int format, int rate, int channels,
                 const std::vector<float>& data) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) throw std::runtime_error("cannot write fixture " + path + ": " + sf_strerror(nullptr));
    // The count is in frames, not samples: 200 interleaved stereo floats are 100 frames.
    sf_writef_float(f, data.data(), static_cast<sf_count_t>(data.size()) / channels);
    sf_close(f);
}
}  // namespace

void writeSine(const std::string& path, int format, int rate, int channels, double seconds, double frequency,
               double amplitude) {
    // Rounded to whole frames: 0.1 s at 22050 Hz gives 2205 frames, and 1.25 s at 48000 Hz gives
    // 60000.
    const auto frames = static_cast<size_t>(std::lround(seconds * rate));
    std::vector<float> data(frames * static_cast<size_t>(channels));
    // With the default amplitude of 0.5, channels 0, 1 and 2 peak at 0.5, 0.25 and about 0.167,
    // all in the same phase.
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            data[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = static_cast<float>(
                amplitude / (c + 1) *
                std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    writeFrames(path, format, rate, channels, data);
}

void writeConstant(const std::string& path, int format, int rate, int channels, int frames, float value) {
    writeFrames(path, format, rate, channels,
                std::vector<float>(static_cast<size_t>(frames) * static_cast<size_t>(channels), value));
}

double Sound::rms(int channel) const {
    double sum = 0;
    size_t n = 0;
    // Starting at the channel's index and stepping by the channel count visits that channel's
    // sample in each frame.
    for (size_t i = static_cast<size_t>(channel); i < samples.size();
         i += static_cast<size_t>(info.channels)) {
        sum += samples[i] * samples[i];
        ++n;
    }
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

double Sound::frequency(int channel) const {
    int crossings = 0;
    const auto step = static_cast<size_t>(info.channels);
    // Only rising crossings count, one per cycle: a 1000 Hz sine over 1.25 s has about 1250, and
    // 1250 / 1.25 s gives 1000.
    for (size_t i = static_cast<size_t>(channel) + step; i < samples.size(); i += step)
        if (samples[i - step] < 0 && samples[i] >= 0) ++crossings;
    const double seconds = static_cast<double>(samples.size() / step) / info.samplerate;
    return crossings / seconds;
}

Sound readSound(const std::string& path) {
    Sound sound;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &sound.info);
    if (!f) {
        // A failed open records a nonfatal failure and returns a Sound with no samples, so the
        // caller's own checks still run.
        ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
        return sound;
    }
    sound.samples.resize(static_cast<size_t>(sound.info.frames * sound.info.channels));
    sf_readf_float(f, sound.samples.data(), sound.info.frames);
    sf_close(f);
    return sound;
}

std::vector<short> readShorts(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    // An unreadable file gives an empty vector and no test failure; callers check the size.
    if (!f) return {};
    std::vector<short> data(static_cast<size_t>(info.frames * info.channels));
    sf_readf_short(f, data.data(), info.frames);
    sf_close(f);
    return data;
}

void writeBytes(const std::string& path, const std::string& bytes) {
    // The temporary stream writes and closes the file by the end of the statement, replacing what
    // was there.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace lv::test
