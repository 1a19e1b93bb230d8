/*
 * Reads sound-file formats with libsndfile, converts any file it can read into a 16-bit PCM WAV at
 * kWavTargetRate, and checks or waits for a WAV whose header sizes agree with its length.
 * convertToWav checks the paths and opens both files, then hands them to convert. convert pulls
 * interleaved float frames from the source and either writes them straight through or first passes
 * them through a libswresample context; libsndfile turns the floats into 16-bit samples on write.
 * The deleters below close the handles on every return. waitForCompleteWav repeats wavIsComplete,
 * which parses the RIFF header and chunk list itself.
 */
#include "platform/media/SoundFile.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace lv {
namespace {

namespace fs = std::filesystem;

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;

// Maps the encoding in libsndfile's format subfield to bits per channel; 32-bit integer and float
// both give 32, and every other encoding gives 0.
int bitsOf(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return 8;
        case SF_FORMAT_PCM_16:
            return 16;
        case SF_FORMAT_PCM_24:
            return 24;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 32;
        case SF_FORMAT_DOUBLE:
            return 64;
        default:
            return 0;  // compressed: no fixed bits per sample
    }
    return 0;
}

// fs::equivalent fails, with ec set, when either path does not exist yet (the usual case for a new
// target). The paths are then compared after weakly_canonical, which resolves the existing prefix
// and symlinks without needing the whole path to exist; each of these calls clears ec on success.
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    const fs::path ca = fs::weakly_canonical(a, ec);
    if (ec) return false;
    const fs::path cb = fs::weakly_canonical(b, ec);
    return !ec && ca == cb;
}

// Writes frames of interleaved float samples to out in pieces of at most maxFrames frames.
bool writeInPieces(SNDFILE* out, const float* data, sf_count_t frames, int channels, sf_count_t maxFrames) {
    while (frames > 0) {
        const sf_count_t n = std::min(frames, maxFrames);
        if (sf_writef_float(out, data, n) != n) return false;
        data += n * channels;
        frames -= n;
    }
    return true;
}

// bufferFrames is the number of 16-bit output frames that fill kConversionBufferBytes: 32768 / (2
// bytes × 2 channels) = 8192 for stereo. stop is checked before each read, so a stop ends the work
// within one buffer.
ConvertStatus convert(SNDFILE* in, const SF_INFO& inInfo, SNDFILE* out, const std::atomic<bool>* stop) {
    auto stopped = [stop] { return stop && stop->load(); };
    const int channels = inInfo.channels;
    const sf_count_t bufferFrames = kConversionBufferBytes / (2 * channels);
    const int inRate = inInfo.samplerate;
    const int outRate = static_cast<int>(kWavTargetRate);

    if (inRate == outRate) {
        std::vector<float> buffer(static_cast<size_t>(bufferFrames * channels));
        for (;;) {
            if (stopped()) return ConvertStatus::stopped;
            const sf_count_t n = sf_readf_float(in, buffer.data(), bufferFrames);
            if (n < 0) return ConvertStatus::readFailed;
            if (n == 0) break;
            if (sf_writef_float(out, buffer.data(), n) != n) return ConvertStatus::writeFailed;
        }
        // A read that returned 0 because of an error, not because the source ended, is caught
        // here.
        return sf_error(in) == SF_ERR_NO_ERROR ? ConvertStatus::ok : ConvertStatus::readFailed;
    }

    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    SwrContext* raw = nullptr;
    const int made = swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLT, outRate, &layout,
                                         AV_SAMPLE_FMT_FLT, inRate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    SwrPtr swr(raw);
    if (made < 0 || !swr || swr_init(swr.get()) < 0) return ConvertStatus::resampleFailed;

    // Read as much of the source as makes about one target buffer.
    const sf_count_t inFrames =
        std::max<sf_count_t>(1, bufferFrames * static_cast<sf_count_t>(inRate) / outRate);
    // inFrames scales bufferFrames by the rate ratio so that one pass yields about one output
    // buffer: at 48000 Hz stereo, 8192 × 48000 / 44100 = 8916 frames in; never fewer than 1 frame
    // for a very low rate.
    std::vector<float> input(static_cast<size_t>(inFrames * channels));
    std::vector<float> output;
    bool atEnd = false;
    while (!atEnd) {
        if (stopped()) return ConvertStatus::stopped;
        sf_count_t n = sf_readf_float(in, input.data(), inFrames);
        if (n < 0) return ConvertStatus::readFailed;
        // The read that returns 0 still makes one more pass, feeding swr_convert a null input to
        // flush the resampler's delay; after that pass the loop ends.
        atEnd = n == 0;
        // This is an upper bound on the output for n more input frames, counting frames still held
        // inside the resampler.
        const int capacity = swr_get_out_samples(swr.get(), static_cast<int>(n));
        if (capacity < 0) return ConvertStatus::resampleFailed;
        output.resize(static_cast<size_t>(std::max(capacity, 1)) * static_cast<size_t>(channels));
        auto* outPlane = reinterpret_cast<uint8_t*>(output.data());
        const auto* inPlane = reinterpret_cast<const uint8_t*>(input.data());
        // A null input drains what the resampler still holds.
        const int got = swr_convert(swr.get(), &outPlane, capacity, atEnd ? nullptr : &inPlane,
                                    atEnd ? 0 : static_cast<int>(n));
        if (got < 0) return ConvertStatus::resampleFailed;
        // got can exceed bufferFrames by the frames the resampler held back, so the writes are
        // split into pieces of at most bufferFrames.
        if (!writeInPieces(out, output.data(), got, channels, bufferFrames))
            return ConvertStatus::writeFailed;
    }
    return sf_error(in) == SF_ERR_NO_ERROR ? ConvertStatus::ok : ConvertStatus::readFailed;
}

// RIFF stores its sizes little-endian: the bytes 24 04 00 00 give 0x424 = 1060.
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

// On failure it returns libsndfile's error for the failed open, or SF_ERR_UNRECOGNISED_FORMAT when
// that error is 0, so a failure never returns 0; format is left untouched.
int readSoundFormat(const std::string& path, SoundFormat& format, std::string* errorText) {
    SF_INFO info{};
    SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        const int error = sf_error(nullptr);
        if (errorText) *errorText = sf_strerror(nullptr);
        return error != 0 ? error : SF_ERR_UNRECOGNISED_FORMAT;
    }
    format.sampleRate = info.samplerate;
    format.bitsPerChannel = bitsOf(info.format);
    format.channels = info.channels;
    format.frames = info.frames;
    return 0;
}

const char* describe(ConvertStatus status) {
    switch (status) {
        case ConvertStatus::ok:
            return "converted";
        case ConvertStatus::cannotOpenSource:
            return "the recording cannot be opened as a sound file";
        case ConvertStatus::emptySource:
            return "the recording is empty";
        case ConvertStatus::sameFile:
            return "the recording and the converted file are the same file";
        case ConvertStatus::cannotCreateTarget:
            return "the converted file cannot be created";
        case ConvertStatus::readFailed:
            return "reading the recording failed";
        case ConvertStatus::writeFailed:
            return "writing the converted file failed (is the disk full?)";
        case ConvertStatus::stopped:
            return "the conversion was stopped";
        case ConvertStatus::resampleFailed:
            return "the sample rate conversion failed";
    }
    return "unknown conversion status";
}

ConvertStatus convertToWav(const std::string& source, const std::string& target,
                           const std::atomic<bool>* stop) {
    if (sameFile(source, target)) return ConvertStatus::sameFile;
    std::error_code ec;
    // Any earlier target goes first; a failed removal is ignored, and the open for writing below
    // then decides.
    fs::remove(target, ec);

    SF_INFO inInfo{};
    SndfilePtr in(sf_open(source.c_str(), SFM_READ, &inInfo));
    if (!in || inInfo.channels < 1 || inInfo.samplerate < 1) return ConvertStatus::cannotOpenSource;
    if (inInfo.frames <= 0) return ConvertStatus::emptySource;

    SF_INFO outInfo{};
    outInfo.samplerate = static_cast<int>(kWavTargetRate);
    outInfo.channels = inInfo.channels;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SndfilePtr out(sf_open(target.c_str(), SFM_WRITE, &outInfo));
    if (!out) return ConvertStatus::cannotCreateTarget;
    // With clipping on, float samples beyond ±1.0 are held at the 16-bit limits on write instead
    // of wrapping around.
    sf_command(out.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

    ConvertStatus status = convert(in.get(), inInfo, out.get(), stop);
    if (status == ConvertStatus::ok) {
        // The flush and its error check run only after a successful copy, so the first failure's
        // status is the one returned.
        sf_write_sync(out.get());
        if (sf_error(out.get()) != SF_ERR_NO_ERROR) status = ConvertStatus::writeFailed;
    }
    // sf_close writes the final header sizes; a failure there is a failed write too.
    if (sf_close(out.release()) != 0 && status == ConvertStatus::ok) status = ConvertStatus::writeFailed;
    // The target is deleted on any failure, stop included, so no partial WAV remains; the source
    // is closed when in leaves scope.
    if (status != ConvertStatus::ok) fs::remove(target, ec);
    return status;
}

// Example: a 1044-byte file has RIFF size 1036. A 16-byte "fmt " chunk at offset 12 moves the walk
// to 36, and a data chunk there of size 1000 ends at 36 + 8 + 1000 = 1044, which fits.
bool wavIsComplete(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::error_code ec;
    const std::uintmax_t length = fs::file_size(path, ec);
    if (ec || length < 12) return false;

    std::array<unsigned char, 12> riff{};
    if (!file.read(reinterpret_cast<char*>(riff.data()), riff.size())) return false;
    if (std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0)
        return false;
    if (static_cast<std::uintmax_t>(le32(riff.data() + 4)) + 8 != length) return false;

    // Walk the chunks to the data chunk and check that it lies within the file.
    std::uintmax_t offset = 12;
    while (offset + 8 <= length) {
        std::array<unsigned char, 8> head{};
        file.seekg(static_cast<std::streamoff>(offset));
        if (!file.read(reinterpret_cast<char*>(head.data()), head.size())) return false;
        const std::uintmax_t size = le32(head.data() + 4);
        if (std::memcmp(head.data(), "data", 4) == 0) return offset + 8 + size <= length;
        // Chunk bodies are padded to an even length, so an odd size skips one extra byte.
        offset += 8 + size + (size & 1);
    }
    return false;
}

bool waitForCompleteWav(const std::string& path, std::chrono::milliseconds maxWait,
                        std::chrono::milliseconds pollEvery, const SleepFunction& sleep) {
    // A non-positive interval is raised to 1 ms so that waited grows and the loop ends.
    if (pollEvery <= std::chrono::milliseconds(0)) pollEvery = std::chrono::milliseconds(1);
    std::chrono::milliseconds waited(0);
    for (;;) {
        if (wavIsComplete(path)) return true;
        if (waited >= maxWait) return false;
        // The last sleep is cut to what remains, so the sleeps add up to maxWait exactly. With
        // maxWait 50 ms and pollEvery 20 ms the sleeps are 20, 20 and 10 ms, with four checks;
        // maxWait 0 gives one check and no sleep.
        const auto step = std::min(pollEvery, maxWait - waited);
        if (sleep)
            sleep(step);
        else
            std::this_thread::sleep_for(step);
        waited += step;
    }
}

}  // namespace lv
