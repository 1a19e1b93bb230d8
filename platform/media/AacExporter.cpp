/*
 * Encodes a sound file that libsndfile reads as AAC in an M4A container. encode reads interleaved
 * float frames, libswresample converts them to the encoder's planar layout and rate, and an audio
 * FIFO cuts them into encoder-sized frames whose packets are written as they come. exportFile
 * turns failures into a status and removes partial output. exportAsynchronously runs the work on a
 * background thread behind the previous export and shares status, error and a cancel flag through
 * a shared State.
 */
#include "platform/media/AacExporter.h"

#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/media/SoundFile.h"
#include "platform/runloop/BackgroundThreads.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace lv {
namespace {

// Sample rates AAC carries; a source at any other rate is resampled to 44100 Hz.
constexpr int kAacRates[] = {96000, 88200, 64000, 48000, 44100, 32000,
                             24000, 22050, 16000, 12000, 11025, 8000};
// A source rate not in kAacRates, such as 50000 Hz, is resampled to this rate.
constexpr int kFallbackRate = 44100;
// Channels beyond two add nothing (see bit_rate below): mono gets 128 kb/s, and stereo or more
// gets 256 kb/s.
constexpr int kBitsPerSecondPerChannel = 128000;
constexpr sf_count_t kReadFrames = 4096;

// The exception encode throws on its own paths; exportFile turns it into failed or cancelled.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string averror(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// FFmpeg calls report failure as a negative code; this throws with the step's name and the code's
// text.
void check(int code, const char* what) {
    if (code < 0) throw Failure(std::string(what) + ": " + averror(code));
}

// Closes the source file when encode leaves, by return or by exception.
struct Sndfile {
    SNDFILE* file = nullptr;
    ~Sndfile() {
        if (file) sf_close(file);
    }
};

// Owns every FFmpeg object of one export and frees them in the right order.
struct Encoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    AVStream* stream = nullptr;
    bool ioOpen = false;
    int64_t nextPts = 0;

    // Frees the parts in order and closes the output's I/O only when avio_open succeeded (ioOpen),
    // so an Encoder that encode left partway through is still torn down.
    ~Encoder() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        if (fifo) av_audio_fifo_free(fifo);
        swr_free(&swr);
        avcodec_free_context(&codec);
        if (format) {
            if (ioOpen) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Takes every packet the encoder has ready. EAGAIN (more input needed) and EOF (fully flushed)
    // both end the loop. Timestamps are rescaled to the stream's time base, which writing the
    // header may have changed.
    void drainPackets() {
        for (;;) {
            const int got = avcodec_receive_packet(codec, packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
            check(got, "encoding");
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            check(av_interleaved_write_frame(format, packet), "writing the file");
        }
    }

    // Encodes whole frames from the fifo; with final set, also the short last frame.
    void encodeFromFifo(bool final) {
        const int frameSize = codec->frame_size;
        // Without final, a remainder shorter than a frame stays for the next call. With final,
        // 2500 samples and a frame size of 1024 are sent as frames of 1024, 1024 and 452.
        while (av_audio_fifo_size(fifo) >= frameSize || (final && av_audio_fifo_size(fifo) > 0)) {
            const int n = std::min(frameSize, av_audio_fifo_size(fifo));
            // Releases the previous frame's buffer, so av_frame_get_buffer allocates planes for
            // this frame's sample count.
            av_frame_unref(frame);
            frame->nb_samples = n;
            frame->format = codec->sample_fmt;
            frame->sample_rate = codec->sample_rate;
            check(av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout), "frame layout");
            check(av_frame_get_buffer(frame, 0), "frame buffer");
            if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), n) != n)
                throw Failure("reading the sample queue");
            // pts counts samples at the output rate, which matches the codec time base 1/outRate.
            frame->pts = nextPts;
            nextPts += n;
            check(avcodec_send_frame(codec, frame), "encoding");
            drainPackets();
        }
    }
};

bool rateSupported(int rate) {
    return std::find(std::begin(kAacRates), std::end(kAacRates), rate) != std::end(kAacRates);
}

bool layoutSupported(const AVCodec* codec, const AVChannelLayout& layout) {
    // A codec that lists no layouts is taken to accept any. Otherwise the list ends at an entry
    // with zero channels.
    if (!codec->ch_layouts) return true;
    for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l)
        if (av_channel_layout_compare(l, &layout) == 0) return true;
    return false;
}

void encode(const std::string& sourcePath, const std::string& outputPath, const std::atomic<bool>* cancel) {
    Sndfile in;
    SF_INFO info{};
    in.file = sf_open(sourcePath.c_str(), SFM_READ, &info);
    if (!in.file) throw Failure("the recording cannot be opened: " + std::string(sf_strerror(nullptr)));
    // A file with no frames fails here rather than producing an empty M4A.
    if (info.frames <= 0 || info.channels < 1) throw Failure("the recording is empty");

    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) throw Failure("no AAC encoder in this FFmpeg");

    AVChannelLayout inLayout{};
    av_channel_layout_default(&inLayout, info.channels);
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, info.channels);
    if (!layoutSupported(aac, outLayout)) {
        // Layouts AAC cannot carry are mixed down to stereo; that needs a known source layout.
        if (inLayout.order != AV_CHANNEL_ORDER_NATIVE) throw Failure("unsupported channel count");
        av_channel_layout_uninit(&outLayout);
        outLayout = AV_CHANNEL_LAYOUT_STEREO;
    }
    // A 48000 Hz source keeps its rate; a 50000 Hz source becomes 44100.
    const int outRate = rateSupported(info.samplerate) ? info.samplerate : kFallbackRate;

    Encoder e;
    check(avformat_alloc_output_context2(&e.format, nullptr, "ipod", outputPath.c_str()), "M4A container");
    e.codec = avcodec_alloc_context3(aac);
    if (!e.codec) throw Failure("out of memory");
    check(av_channel_layout_copy(&e.codec->ch_layout, &outLayout), "channel layout");
    e.codec->sample_rate = outRate;
    e.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    // With six channels mixed to stereo, the bit rate is 128000 × min(2, 2) = 256000.
    e.codec->bit_rate = static_cast<int64_t>(kBitsPerSecondPerChannel) * std::min(outLayout.nb_channels, 2);
    e.codec->time_base = AVRational{1, outRate};
    // Containers that keep codec headers in the stream's extradata need the flag set before the
    // encoder opens.
    if (e.format->oformat->flags & AVFMT_GLOBALHEADER) e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(e.codec, aac, nullptr), "opening the AAC encoder");

    e.stream = avformat_new_stream(e.format, nullptr);
    if (!e.stream) throw Failure("out of memory");
    e.stream->time_base = e.codec->time_base;
    check(avcodec_parameters_from_context(e.stream->codecpar, e.codec), "stream parameters");

    // Converts libsndfile's interleaved floats (one plane) to planar floats, changing rate and
    // layout where they differ.
    check(swr_alloc_set_opts2(&e.swr, &e.codec->ch_layout, AV_SAMPLE_FMT_FLTP, outRate, &inLayout,
                              AV_SAMPLE_FMT_FLT, info.samplerate, 0, nullptr),
          "resampler");
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    check(swr_init(e.swr), "resampler");

    // Starts with room for eight encoder frames; av_audio_fifo_write grows it when more is needed.
    e.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, e.codec->ch_layout.nb_channels, e.codec->frame_size * 8);
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (!e.fifo || !e.frame || !e.packet) throw Failure("out of memory");

    check(avio_open(&e.format->pb, outputPath.c_str(), AVIO_FLAG_WRITE), "creating the file");
    // Set only once the file exists, so the destructor closes it only then.
    e.ioOpen = true;
    check(avformat_write_header(e.format, nullptr), "writing the file");

    const int outChannels = e.codec->ch_layout.nb_channels;
    std::vector<float> input(static_cast<size_t>(kReadFrames * info.channels));
    std::vector<std::vector<float>> planes(static_cast<size_t>(outChannels));
    std::vector<uint8_t*> planePointers(static_cast<size_t>(outChannels));
    bool atEnd = false;
    // Each pass reads up to 4096 frames. A read of zero marks the end, and that last pass flushes
    // the resampler with no input and encodes the FIFO's short remainder.
    while (!atEnd) {
        // Checked once per block, so a cancel takes effect within one block.
        if (cancel && cancel->load()) throw Failure("cancelled");
        const sf_count_t n = sf_readf_float(in.file, input.data(), kReadFrames);
        if (n < 0 || sf_error(in.file) != SF_ERR_NO_ERROR) throw Failure("reading the recording failed");
        atEnd = n == 0;
        // At least 1, so the flush pass at n == 0 still gives swr_convert room for what it holds.
        const int capacity = std::max(1, swr_get_out_samples(e.swr, static_cast<int>(n)));
        for (int c = 0; c < outChannels; ++c) {
            planes[static_cast<size_t>(c)].resize(static_cast<size_t>(capacity));
            planePointers[static_cast<size_t>(c)] =
                reinterpret_cast<uint8_t*>(planes[static_cast<size_t>(c)].data());
        }
        const auto* inPlane = reinterpret_cast<const uint8_t*>(input.data());
        const int got = swr_convert(e.swr, planePointers.data(), capacity, atEnd ? nullptr : &inPlane,
                                    atEnd ? 0 : static_cast<int>(n));
        check(got, "resampling");
        if (got > 0 &&
            av_audio_fifo_write(e.fifo, reinterpret_cast<void**>(planePointers.data()), got) != got)
            throw Failure("out of memory");
        e.encodeFromFifo(atEnd);
    }
    // A null frame starts draining; drainPackets then takes the delayed packets until EOF.
    check(avcodec_send_frame(e.codec, nullptr), "finishing the encoder");
    e.drainPackets();
    check(av_write_trailer(e.format), "finishing the file");
    check(avio_closep(&e.format->pb), "closing the file");
    // Cleared so the destructor does not close the file a second time.
    e.ioOpen = false;
}

}  // namespace

AacExporter::AacExporter(std::string sourcePath, std::string outputPath)
    : AacExporter(std::move(sourcePath), std::move(outputPath), Options{}) {}

AacExporter::AacExporter(std::string sourcePath, std::string outputPath, Options options)
    : sourcePath_(std::move(sourcePath)), outputPath_(std::move(outputPath)), options_(options) {}

AacExporter::~AacExporter() {
    // Taking the mutex waits only for a completion that is running, and abandoned stops any later
    // one from running.
    cancel();
    std::lock_guard<std::mutex> lock(state_->mutex);  // at most while a completion runs
    state_->abandoned = true;
}

void AacExporter::cancel() {
    state_->cancel.store(true);
}

std::string AacExporter::errorText() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->error;
}

AacExporter::Status AacExporter::exportFile(const std::string& sourcePath, const std::string& outputPath,
                                            const std::atomic<bool>* cancel, std::string* errorText) {
    // FFmpeg writes encoder statistics to stderr by default; only its errors concern us.
    static std::once_flag quiet;
    // Once per process, across all exporters.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    std::error_code ec;
    try {
        encode(sourcePath, outputPath, cancel);
        return completed;
    } catch (const Failure& failure) {
        // ec keeps remove from throwing when no file was written.
        std::filesystem::remove(outputPath, ec);
        // A Failure after a cancel, including encode's own "cancelled", is reported as cancelled.
        if (cancel && cancel->load()) return cancelled;
        if (errorText) *errorText = failure.what();
        return failed;
    } catch (const std::bad_alloc&) {
        std::filesystem::remove(outputPath, ec);
        if (errorText) *errorText = "out of memory";
        return failed;
    }
}

namespace {
// Exports end in the order they started: each one's thread waits for the one before (main thread
// only, as exporters are made there).
std::shared_future<void> gLastExport;
}  // namespace

void AacExporter::exportAsynchronously(Completion completion) {
    // A second call does nothing.
    if (started_) return;
    started_ = true;
    state_->status.store(exporting);
    auto done = std::make_shared<std::promise<void>>();
    // This export's future becomes the one the next export waits for. When A, B and C are started
    // in turn, B waits for A and C waits for B.
    std::shared_future<void> previous = std::exchange(gLastExport, done->get_future().share());
    // The thread holds copies of the paths, the options and the shared State, so it never touches
    // the exporter, which may already be destroyed.
    BackgroundThreads::start([state = state_, done, previous, source = sourcePath_, output = outputPath_,
                              options = options_, completion = std::move(completion)](std::stop_token stop) {
        // The program's end cancels the export (and the one before it, which it waits for).
        std::stop_callback cancelAtEnd(stop, [&state] { state->cancel.store(true); });
        if (previous.valid()) previous.wait();
        std::string error;
        Status result;
        // Cancelled before encoding started (by cancel, the destructor or the program's end while
        // waiting), so nothing is encoded.
        if (state->cancel.load()) {
            std::error_code ec;
            std::filesystem::remove(output, ec);  // no output is left behind but a completed one
            result = cancelled;
        } else if (options.waitForCompleteSource.count() > 0 &&
                   !waitForCompleteWav(source, options.waitForCompleteSource, std::chrono::milliseconds(20),
                                       [&state](std::chrono::milliseconds step) {
                                           // The sleep is skipped once cancelled, so a cancel cuts
                                           // the polling wait short.
                                           if (!state->cancel.load()) std::this_thread::sleep_for(step);
                                       })) {
            std::error_code ec;
            std::filesystem::remove(output, ec);
            result = state->cancel.load() ? cancelled : failed;
            error = "the recording was not finished in time";
        } else {
            result = exportFile(source, output, &state->cancel, &error);
        }
        {
            // Under the mutex, the destructor either waits for the completion to finish or sets
            // abandoned before it can run.
            std::lock_guard<std::mutex> lock(state->mutex);
            state->error = error;
            state->status.store(result);
            if (completion && !state->abandoned) completion(result, output);
        }
        // Set last, so the next export starts only after this one's completion has returned and
        // any partial output has been removed.
        done->set_value();
    });
}

}  // namespace lv
