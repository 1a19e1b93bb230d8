/*
 * Exports WAV takes to AAC in M4A files through AacExporter and checks each result by decoding it
 * back with FFmpeg. runExport starts an export, blocks on a condition variable until the
 * completion callback has run on another thread, then compares the exporter's own status with what
 * the callback reported. decode opens the output, picks its best audio stream and decodes every
 * packet, counting samples and summing squares of the first channel to give an RMS. The
 * parameterised cases vary sample format, rate and channel count; the failure cases check that
 * nothing is left at the output path; the lifetime cases drop a running export or stop all
 * background threads and check the callback and the file.
 */
#include "platform/media/AacExporter.h"
#include "platform/runloop/BackgroundThreads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "tests/platform/media/MediaFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace lv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// What FFmpeg finds when it opens and decodes the exported file.
struct Decoded {
    // FFmpeg's demuxer name, which may be a comma-separated list of several names, so the test
    // searches it for "m4a" rather than comparing it whole.
    std::string container;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int channels = 0;
    int sampleRate = 0;
    int64_t samples = 0;  // per channel
    double rms = 0;       // of the first channel
};

Decoded decode(const std::string& path) {
    Decoded d;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "FFmpeg cannot open " << path;
        return d;
    }
    // Reads ahead so that channel count and sample rate in the stream's parameters are filled in
    // before they are copied below.
    avformat_find_stream_info(format, nullptr);
    d.container = format->iformat->name;
    // Negative when the file has no audio stream, which is reported as a failure.
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) {
        ADD_FAILURE() << "no audio stream in " << path;
        avformat_close_input(&format);
        return d;
    }
    AVCodecParameters* par = format->streams[index]->codecpar;
    d.codec = par->codec_id;
    d.channels = par->ch_layout.nb_channels;
    d.sampleRate = par->sample_rate;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(ctx, par);
    avcodec_open2(ctx, decoder, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    double sum = 0;
    auto receive = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            // Only plane 0 is read, as floats: with FFmpeg's AAC decoder, which gives planar
            // float, that plane holds the first channel alone.
            const auto* plane = reinterpret_cast<const float*>(frame->extended_data[0]);
            for (int i = 0; i < frame->nb_samples; ++i) sum += plane[i] * plane[i];
            d.samples += frame->nb_samples;
        }
    };
    // Packets of other streams are skipped, and each packet is unreferenced before av_read_frame
    // fills it again.
    while (av_read_frame(format, packet) == 0) {
        if (packet->stream_index == index && avcodec_send_packet(ctx, packet) == 0) receive();
        av_packet_unref(packet);
    }
    // A null packet puts the decoder into draining, so the frames it still holds come out; without
    // it the take's tail would be missing from the sample count.
    avcodec_send_packet(ctx, nullptr);
    receive();
    // Zero samples, as from a file that decodes to nothing, give an RMS of 0 instead of a division
    // by zero.
    d.rms = d.samples ? std::sqrt(sum / static_cast<double>(d.samples)) : 0;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    avformat_close_input(&format);
    return d;
}

// Runs an export to its end and returns the status and path its completion reported, and the thread
// it reported on.
struct Outcome {
    int status = -1;
    std::string path;
    std::thread::id thread;
    std::string error;
};

Outcome runExport(const std::string& source, const std::string& output, AacExporter::Options options = {}) {
    Outcome outcome;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    AacExporter exporter(source, output, options);
    // The callback runs on the export's thread, so the outcome is written under the mutex, and the
    // finished flag lets the wait below ignore spurious wakeups.
    exporter.exportAsynchronously([&](int status, const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex);
        outcome.status = status;
        outcome.path = path;
        outcome.thread = std::this_thread::get_id();
        finished = true;
        done.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return finished; });
    lock.unlock();
    // Read only after the callback: the exporter's status must by then agree with what the
    // callback was given.
    EXPECT_EQ(exporter.status(), outcome.status);
    outcome.error = exporter.errorText();
    return outcome;
}

struct ExportCase {
    const char* name;
    int format;
    int rate;
    int channels;
    int expectedRate;
};

class AacExport : public testing::TestWithParam<ExportCase> {};

TEST_P(AacExport, WritesAnM4aThatFfmpegDecodesToTheTake) {
    const ExportCase& c = GetParam();
    TempDir dir;
    const double seconds = 1.5;
    test::writeSine(dir.path("recording.wav"), c.format, c.rate, c.channels, seconds);

    const Outcome outcome = runExport(dir.path("recording.wav"), dir.path("recording.m4a"));
    ASSERT_EQ(outcome.status, AacExporter::completed) << outcome.error;
    EXPECT_EQ(outcome.path, dir.path("recording.m4a"));
    EXPECT_NE(outcome.thread, std::this_thread::get_id());

    const Decoded d = decode(dir.path("recording.m4a"));
    EXPECT_NE(d.container.find("m4a"), std::string::npos) << d.container;
    EXPECT_EQ(d.codec, AV_CODEC_ID_AAC);
    EXPECT_EQ(d.channels, c.channels);
    EXPECT_EQ(d.sampleRate, c.expectedRate);
    // Within one AAC frame of the take's length: the encoder's priming is trimmed on decoding.
    EXPECT_NEAR(static_cast<double>(d.samples), seconds * c.expectedRate, 1024);
    // A sine of amplitude 0.5 has an RMS of 0.5 / √2, about 0.354.
    EXPECT_NEAR(d.rms, 0.5 / std::sqrt(2.0), 0.03);
}

INSTANTIATE_TEST_SUITE_P(
    Takes, AacExport,
    testing::Values(ExportCase{"float48kStereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 48000},
                    ExportCase{"pcm16At44kMono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 44100},
                    ExportCase{"rateAacLacksIsResampled", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 50000, 2, 44100}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(AacExportFailures, ReportFailedAndLeaveNoOutput) {
    TempDir dir;
    // A take with no frames at all, which must fail rather than produce an empty M4A.
    test::writeConstant(dir.path("empty.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0, 0.0f);
    test::writeSine(dir.path("take.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.2);
    struct Case {
        std::string source, output;
    };
    const Case cases[] = {
        {dir.path("missing.wav"), dir.path("out.m4a")},
        {dir.path("empty.wav"), dir.path("out.m4a")},
        {dir.path("take.wav"), dir.path("no-such-folder/out.m4a")},
    };
    for (const Case& c : cases) {
        const Outcome outcome = runExport(c.source, c.output);
        EXPECT_EQ(outcome.status, AacExporter::failed) << c.source;
        EXPECT_EQ(outcome.path, c.output);
        EXPECT_FALSE(outcome.error.empty()) << c.source;
        EXPECT_FALSE(fs::exists(c.output)) << c.source;
    }
}

TEST(AacExportFailures, ATakeTheWriterNeverFinishesFails) {
    TempDir dir;
    const std::string take = dir.path("recording.wav");
    test::writeSine(take, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.2);
    // Put back the placeholder sizes a writer leaves until it closes the file.
    std::string bytes = test::readBytes(take);
    // Bytes 4 to 7 of a WAV file hold the RIFF chunk size; 0x7FFFFFFF there makes the take look as
    // if its writer were still adding to it.
    bytes.replace(4, 4, "\xff\xff\xff\x7f");
    test::writeBytes(take, bytes);

    AacExporter::Options options;
    // The exporter gives up on a source that is still incomplete after 60 ms, so the test ends
    // quickly with a failure.
    options.waitForCompleteSource = std::chrono::milliseconds(60);
    const Outcome outcome = runExport(take, dir.path("recording.m4a"), options);
    EXPECT_EQ(outcome.status, AacExporter::failed);
    EXPECT_FALSE(fs::exists(dir.path("recording.m4a")));
}

// The export's owner replaces it on the main thread: that must not wait for the export's thread,
// and what the cancelled export wrote must not spoil the next one to the same file.
TEST(AacExportLifetime, ARunningExportIsReplacedWithoutWaitingAndTheNextOneIsKept) {
    TempDir dir;
    test::writeSine(dir.path("long.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 60.0);
    test::writeSine(dir.path("short.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.5);
    std::atomic<int> firstCalls{0};
    {
        AacExporter exporter(dir.path("long.wav"), dir.path("recording.m4a"));
        // The block ends with 60 s of audio still being encoded: destroying the exporter here must
        // return at once, and its callback must never run.
        exporter.exportAsynchronously([&](int, const std::string&) { ++firstCalls; });
    }
    const Outcome next = runExport(dir.path("short.wav"), dir.path("recording.m4a"));
    EXPECT_EQ(next.status, AacExporter::completed);
    EXPECT_TRUE(fs::exists(dir.path("recording.m4a"))) << "the cancelled export removed the next one's file";
    EXPECT_EQ(firstCalls.load(), 0) << "a replaced export reported after its owner was gone";
}

// At the program's end an export still running is cancelled and its thread joined: nothing of it
// runs on while the process tears down.
TEST(AacExportLifetime, TheProgramsEndCancelsARunningExportAndJoinsItsThread) {
    TempDir dir;
    test::writeSine(dir.path("long.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 60.0);
    std::atomic<int> status{-1};
    AacExporter exporter(dir.path("long.wav"), dir.path("recording.m4a"));
    exporter.exportAsynchronously([&](int s, const std::string&) { status = s; });
    // The export's thread is the one background thread registered.
    ASSERT_EQ(BackgroundThreads::count(), 1);
    // Joins the export's thread, so the status read below is final and no thread is left running.
    BackgroundThreads::stopAll();
    EXPECT_EQ(BackgroundThreads::count(), 0);
    EXPECT_EQ(status.load(), AacExporter::cancelled) << "the export ran on, or never reported";
    EXPECT_FALSE(fs::exists(dir.path("recording.m4a")));
}

}  // namespace
}  // namespace lv
