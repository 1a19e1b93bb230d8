#pragma once
// Sound files of the recorder: reading a file's format, converting any sound file that libsndfile reads
// into 16-bit PCM WAV at 44100 Hz (the form the desktop clipboard and other programs take), and telling
// when the engine's file writer has finished a WAV file.
//
// Every function here does blocking file I/O and may be called from any thread except the audio thread;
// none takes a lock. The conversion and the wait are meant for a worker thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace lv {

struct SoundFormat {
    double sampleRate = 0;
    // Bits of one sample of one channel: 8, 16, 24, 32 (integer or float), 64; 0 for compressed data.
    int bitsPerChannel = 0;
    int channels = 0;
    std::int64_t frames = 0;
};

// Reads the format of the sound file at path. Returns 0 and fills format, or a non-zero status (the
// sound file library's error number) when the file cannot be opened or is no sound file it knows.
// errorText, when given, receives a readable reason.
int readSoundFormat(const std::string& path, SoundFormat& format, std::string* errorText = nullptr);

// The conversion's outcome: 0 is success, every other value a failure.
enum class ConvertStatus : int {
    ok = 0,
    cannotOpenSource = 1,    // missing, unreadable or not a sound file
    emptySource = 2,         // a sound file without a single frame
    sameFile = 3,            // source and target are one file
    cannotCreateTarget = 4,  // folder missing or not writable
    readFailed = 5,
    writeFailed = 6,
    resampleFailed = 7,
    stopped = 8,  // stop was set before the conversion ended
};
const char* describe(ConvertStatus status);

constexpr double kWavTargetRate = 44100.0;
// The converter produces and writes the target in buffers of this many bytes.
constexpr int kConversionBufferBytes = 32768;

// Converts the sound file at source into target: linear PCM, 16-bit signed little-endian samples,
// interleaved, 44100 Hz, the source's own channel count, in a WAVE container. A source at another
// rate is resampled (libswresample); float and wider samples are rounded and clipped to 16 bits.
// An earlier file at target is replaced. On any failure no target file is left behind. stop, when
// given, is read between buffers (any thread may set it): a conversion that nobody waits for any
// more ends within one buffer.
ConvertStatus convertToWav(const std::string& source, const std::string& target,
                           const std::atomic<bool>* stop = nullptr);

// True when path is a RIFF WAVE file whose header sizes agree with the file's length: the RIFF size
// covers exactly the file and the data chunk lies within it. A writer that has not yet closed the file
// leaves placeholder sizes in the header (too large, or zero), so this is false until it has finished.
bool wavIsComplete(const std::string& path);

// Waits, bounded, until wavIsComplete(path). Polls every pollEvery, sleeping through sleep (the real
// clock unless a test passes its own), and gives up once the sleeps add up to maxWait.
// Returns whether the file is complete. Blocks: never on the main or audio thread.
using SleepFunction = std::function<void(std::chrono::milliseconds)>;
bool waitForCompleteWav(const std::string& path, std::chrono::milliseconds maxWait,
                        std::chrono::milliseconds pollEvery = std::chrono::milliseconds(20),
                        const SleepFunction& sleep = {});

}  // namespace lv
