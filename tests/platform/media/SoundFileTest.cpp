/*
 * Tests reading a sound file's format, converting to 16-bit 44100 Hz WAV, and telling when a WAV
 * writer has finished, all on files written into a fresh TempDir per test. Parameterized suites
 * run one body over several containers, sample formats, rates and channel counts. The failure
 * tests walk a table of cases and check both the returned status and that no target file is left.
 * The completeness tests build WAV headers by hand with le32 and handMadeWav, so the header sizes
 * can be set to the values a writer leaves while it is still writing.
 */
#include "platform/media/SoundFile.h"

#include <gtest/gtest.h>

#include <atomic>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "tests/platform/media/MediaFixtures.h"

namespace lv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// --- reading a file's format -------------------------------------------------------------------------

struct FormatCase {
    // Becomes the suffix of the test's name through the naming lambda of the instantiation.
    const char* name;
    int format;
    int rate;
    int channels;
    // The expected bitsPerChannel; float data counts as 32.
    int bits;
};

class ReadSoundFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(ReadSoundFormat, ReportsRateBitsAndChannels) {
    const FormatCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.path("take");
    // A tenth of a second, so the expected frame count is rate / 10, which is exact for every
    // listed rate: 44100 gives 4410.
    test::writeSine(path, c.format, c.rate, c.channels, 0.1);

    SoundFormat format;
    ASSERT_EQ(readSoundFormat(path, format), 0);
    EXPECT_EQ(format.sampleRate, c.rate);
    EXPECT_EQ(format.bitsPerChannel, c.bits);
    EXPECT_EQ(format.channels, c.channels);
    EXPECT_EQ(format.frames, c.rate / 10);
}

// Each case's name becomes the test's suffix, as in
// Formats/ReadSoundFormat.ReportsRateBitsAndChannels/wav8.
INSTANTIATE_TEST_SUITE_P(
    Formats, ReadSoundFormat,
    testing::Values(FormatCase{"wav16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 16},
                    FormatCase{"wavFloat", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, 32},
                    FormatCase{"aiff24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 22050, 2, 24},
                    FormatCase{"wav8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1, 8},
                    FormatCase{"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 96000, 2, 16}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ReadSoundFormatErrors, MissingOrForeignFileGivesAStatusAndReason) {
    TempDir dir;
    test::writeBytes(dir.path("notes.txt"), "not a sound file at all, just words in a file of text\n");
    // A file that does not exist and a file whose bytes are not sound must both give a nonzero
    // status and a reason.
    for (const std::string name : {"missing.wav", "notes.txt"}) {
        SoundFormat format;
        std::string reason;
        EXPECT_NE(readSoundFormat(dir.path(name), format, &reason), 0) << name;
        EXPECT_FALSE(reason.empty()) << name;
    }
}

// --- conversion to 16-bit 44100 Hz WAV ---------------------------------------------------------------

struct ConvertCase {
    const char* name;
    int format;
    int rate;
    int channels;
};

class ConvertToWav : public testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertToWav, KeepsTheSoundAtTheTargetFormat) {
    const ConvertCase& c = GetParam();
    TempDir dir;
    const double seconds = 1.25;  // many conversion buffers, and not a whole number of them
    test::writeSine(dir.path("take"), c.format, c.rate, c.channels, seconds);

    ASSERT_EQ(convertToWav(dir.path("take"), dir.path("out.wav")), ConvertStatus::ok);

    SoundFormat format;
    ASSERT_EQ(readSoundFormat(dir.path("out.wav"), format), 0);
    EXPECT_EQ(format.sampleRate, 44100);
    EXPECT_EQ(format.bitsPerChannel, 16);
    EXPECT_EQ(format.channels, c.channels);
    // A 48000 Hz source of 1.25 s must come out near 55125 frames; two frames either way are
    // allowed.
    EXPECT_NEAR(static_cast<double>(format.frames), seconds * 44100, 2);
    EXPECT_TRUE(wavIsComplete(dir.path("out.wav")));

    // Same pitch (a missing resampling shifts it) and the same level on every channel.
    const test::Sound out = test::readSound(dir.path("out.wav"));
    EXPECT_EQ(out.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    for (int ch = 0; ch < c.channels; ++ch) {
        // Samples left at 48000 Hz but labelled 44100 Hz would read about 1000 × 44100 / 48000 ≈
        // 919 Hz, well outside the 5 Hz allowed.
        EXPECT_NEAR(out.frequency(ch), 1000.0, 5.0) << "channel " << ch;
        // A sine of peak A has an RMS of A / √2: about 0.354 on channel 0 and 0.177 on channel 1,
        // so a dropped or swapped channel misses by far more than 0.005.
        EXPECT_NEAR(out.rms(ch), 0.5 / (ch + 1) / std::sqrt(2.0), 0.005) << "channel " << ch;
    }
}

// Sources below, at and above the target rate, in float and in 16-, 24- and 32-bit integers, with
// one to three channels.
INSTANTIATE_TEST_SUITE_P(
    Sources, ConvertToWav,
    testing::Values(ConvertCase{"float48kStereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2},
                    ConvertCase{"pcm24At44kMono", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 1},
                    ConvertCase{"pcm16At22kStereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2},
                    ConvertCase{"aiff96kThreeChannels", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, 96000, 3}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ConvertToWavSamples, ClipsOutOfRangeFloatInsteadOfWrapping) {
    TempDir dir;
    // Floats beyond full scale must stop at the 16-bit limits; a wrapping conversion would flip
    // their sign.
    for (const float value : {1.5f, -1.5f}) {
        test::writeConstant(dir.path("loud.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, 100, value);
        ASSERT_EQ(convertToWav(dir.path("loud.wav"), dir.path("out.wav")), ConvertStatus::ok);
        const std::vector<short> out = test::readShorts(dir.path("out.wav"));
        // 100 mono frames already at 44100 Hz need no resampling, so exactly 100 samples must come
        // back.
        ASSERT_EQ(out.size(), 100u);
        EXPECT_EQ(out.front(), value > 0 ? 32767 : -32768);
    }
}

TEST(ConvertToWavFailures, ReportAStatusAndLeaveNoTarget) {
    TempDir dir;
    test::writeBytes(dir.path("notes.txt"), "not a sound file at all, just words in a file of text\n");
    // Zero frames: a valid WAV header with no audio after it.
    test::writeConstant(dir.path("empty.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0, 0.0f);
    test::writeSine(dir.path("take.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 0.1);

    struct Case {
        std::string source, target;
        ConvertStatus status;
    };
    const Case cases[] = {
        {dir.path("missing.wav"), dir.path("out.wav"), ConvertStatus::cannotOpenSource},
        {dir.path("notes.txt"), dir.path("out.wav"), ConvertStatus::cannotOpenSource},
        {dir.path("empty.wav"), dir.path("out.wav"), ConvertStatus::emptySource},
        {dir.path("take.wav"), dir.path("no-such-folder/out.wav"), ConvertStatus::cannotCreateTarget},
    };
    for (const Case& c : cases) {
        // A stale target from an earlier conversion must not survive a failed one.
        if (fs::exists(fs::path(c.target).parent_path())) test::writeBytes(c.target, "stale");
        EXPECT_EQ(convertToWav(c.source, c.target), c.status) << c.source;
        EXPECT_FALSE(fs::exists(c.target)) << c.source;
        // Every failure status must also have a non-empty description.
        EXPECT_NE(std::strlen(describe(c.status)), 0u);
    }
}

// A conversion nobody waits for any more (its owner is going) ends without a target, at either rate.
TEST(ConvertToWavFailures, AStoppedConversionLeavesNoTarget) {
    TempDir dir;
    // The flag is set before the call begins, so the conversion is told to stop at once; one
    // source needs resampling and the other does not.
    const std::atomic<bool> stop{true};
    for (int rate : {44100, 48000}) {
        test::writeSine(dir.path("take.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, 1.0);
        EXPECT_EQ(convertToWav(dir.path("take.wav"), dir.path("out.wav"), &stop), ConvertStatus::stopped)
            << rate;
        EXPECT_FALSE(fs::exists(dir.path("out.wav"))) << rate;
    }
}

TEST(ConvertToWavFailures, RefusesToConvertAFileOntoItself) {
    TempDir dir;
    test::writeSine(dir.path("take.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 0.1);
    const std::string before = test::readBytes(dir.path("take.wav"));
    // "./take.wav" is the same file under different text, so the check must look past the path
    // string; the source's bytes must stay unchanged.
    EXPECT_EQ(convertToWav(dir.path("take.wav"), dir.path("./take.wav")), ConvertStatus::sameFile);
    EXPECT_EQ(test::readBytes(dir.path("take.wav")), before);
}

// --- telling when the writer has finished a WAV file ---------------------------------------------------

std::string le32(std::uint32_t v) {
    // Little-endian, low byte first: le32(16) gives the bytes 0x10, 0, 0, 0.
    return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff), static_cast<char>(v >> 16 & 0xff),
            static_cast<char>(v >> 24 & 0xff)};
}

// A 16-bit stereo WAV with a LIST chunk before its data, as some writers place one.
std::string handMadeWav(std::uint32_t riffSize, std::uint32_t dataSize, std::size_t dataBytes) {
    // The byte rate 44100 × 4 follows from 2 channels of 2 bytes per frame.
    std::string fmt = le32(16) + std::string("\x01\x00\x02\x00", 4) + le32(44100) + le32(44100 * 4) +
                      std::string("\x04\x00\x10\x00", 4);
    // The LIST chunk declares 5 bytes and is followed by one pad byte, so the chunk takes 8 + 5 +
    // 1 = 14 bytes and the data chunk starts on an even offset.
    std::string list = "LIST" + le32(5) + "INFOx" + std::string(1, '\0');  // odd size, padded
    // riffSize and dataSize are written as given, so callers can make them disagree with the bytes
    // that follow.
    return "RIFF" + le32(riffSize) + "WAVE" + "fmt " + fmt + list + "data" + le32(dataSize) +
           std::string(dataBytes, '\0');
}

TEST(WavIsComplete, AgreesOnlyWhenTheHeaderSizesMatchTheLength) {
    TempDir dir;
    const std::string written = dir.path("written.wav");
    test::writeSine(written, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.1);
    const std::string bytes = test::readBytes(written);
    // RIFF header + fmt chunk + LIST chunk (with pad) + data header
    const std::uint32_t headerBytes = 12 + 24 + 14 + 8;

    struct Case {
        const char* name;
        std::string contents;
        bool complete;
    };
    // The header is 12 + 24 + 14 + 8 = 58 bytes, so with 400 data bytes the file is 458 long and
    // its RIFF size must be 458 - 8 = 450; each case below breaks one of these sums.
    const Case cases[] = {
        {"written by libsndfile", bytes, true},
        {"chunk before data", handMadeWav(headerBytes - 8 + 400, 400, 400), true},
        {"placeholder sizes while writing", handMadeWav(0x7fffffff, 0x7fffffff - 50, 400), false},
        {"zero sizes while writing", handMadeWav(0, 0, 400), false},
        {"data runs past the end", handMadeWav(headerBytes - 8 + 400, 800, 400), false},
        {"truncated", bytes.substr(0, bytes.size() - 100), false},
        {"bytes after the end", bytes + "more", false},
        {"header only", bytes.substr(0, 8), false},
        {"not a wave file", "FORM" + bytes.substr(4), false},
    };
    for (const Case& c : cases) {
        test::writeBytes(dir.path("take.wav"), c.contents);
        EXPECT_EQ(wavIsComplete(dir.path("take.wav")), c.complete) << c.name;
    }
    // A file that does not exist counts as not complete.
    EXPECT_FALSE(wavIsComplete(dir.path("missing.wav")));
}

TEST(WaitForCompleteWav, ReturnsOnceTheWriterHasFinished) {
    TempDir dir;
    const std::string path = dir.path("take.wav");
    // Starts with the large placeholder sizes of a writer still at work.
    test::writeBytes(path, handMadeWav(0x7fffffff, 0x7fffffff - 50, 400));
    int sleeps = 0;
    const bool complete = waitForCompleteWav(
        path, std::chrono::milliseconds(1000), std::chrono::milliseconds(10), [&](std::chrono::milliseconds) {
            // The sleep callback stands in for real waiting; on the third call the file gets
            // matching sizes, 450 for RIFF and 400 for data.
            if (++sleeps == 3) test::writeBytes(path, handMadeWav(12 + 24 + 14 + 400, 400, 400));
        });
    EXPECT_TRUE(complete);
    // Exactly three sleeps show the wait returned at its first check after the rewrite, with no
    // further sleep.
    EXPECT_EQ(sleeps, 3);
}

TEST(WaitForCompleteWav, GivesUpAfterTheBound) {
    TempDir dir;
    const std::string path = dir.path("take.wav");
    test::writeBytes(path, handMadeWav(0, 0, 400));
    std::chrono::milliseconds slept(0);
    // The durations passed to sleep must add up to exactly the 100 ms bound, though 100 is no
    // multiple of the 30 ms step.
    EXPECT_FALSE(waitForCompleteWav(path, std::chrono::milliseconds(100), std::chrono::milliseconds(30),
                                    [&](std::chrono::milliseconds step) { slept += step; }));
    EXPECT_EQ(slept, std::chrono::milliseconds(100));
}

}  // namespace
}  // namespace lv
