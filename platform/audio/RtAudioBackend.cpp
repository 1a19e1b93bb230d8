/*
 * Plays through the default sound card with RtAudio, trying PulseAudio and then ALSA, and hands
 * each callback's non-interleaved buffers to the host as per-channel pointers. open() first closes
 * any earlier stream, asks for the rate and period that rtStreamRequest picks, and writes back the
 * rate the stream really runs at. start, stop and close wrap RtAudio's stream calls, turning its
 * exceptions into error text or swallowing them. RtAudio's error function carries no user data, so
 * open sets a file-level host pointer that the error function reports losses to, and close clears
 * it.
 */
#include "platform/audio/RtAudioBackend.h"

#include <RtAudio.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "platform/audio/PeriodAdapter.h"

namespace lv {
namespace {

// RtAudio reports stream errors through a plain function without user data; only one stream is
// open at a time, so the backend that owns it is kept here.
std::atomic<AudioBackendHost*> currentHost{nullptr};

// Warnings are ignored; any other error kind counts as losing the stream.
void errorCallback(RtAudioError::Type type, const std::string&) {
    if (type == RtAudioError::WARNING || type == RtAudioError::DEBUG_WARNING) return;
    if (AudioBackendHost* host = currentHost.load()) host->lost();
}

// The ALSA library prints its own lines to standard error while RtAudio looks for a device (eight for
// a machine without a card, each time). What the look found is told in our one log line instead.
void quietAlsaLibrary(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

RtStreamRequest rtStreamRequest(const AudioFormat& wanted, unsigned preferredRate,
                                const std::vector<unsigned>& supportedRates) {
    RtStreamRequest r;
    r.rate = static_cast<unsigned>(wanted.sampleRate);
    const bool supported = supportedRates.empty() || std::find(supportedRates.begin(), supportedRates.end(),
                                                               r.rate) != supportedRates.end();
    // The device's preferred rate wins when it differs from the wanted rate or the wanted rate is
    // unsupported; an empty rate list counts as supporting everything. Wanted 44100 with preferred
    // 48000 gives 48000, and a preferred rate of 0 keeps the wanted rate.
    if (preferredRate > 0 && (preferredRate != r.rate || !supported)) r.rate = preferredRate;
    r.frames = static_cast<unsigned>(std::max(1, wanted.ticksPerBuffer) * PeriodAdapter::kTickFrames);
    r.buffers = 2;
    r.flags = RTAUDIO_NONINTERLEAVED | RTAUDIO_SCHEDULE_REALTIME | RTAUDIO_MINIMIZE_LATENCY;
    return r;
}

RtAudioBackend::RtAudioBackend(AudioBackendHost& host) : host_(host) {}

RtAudioBackend::~RtAudioBackend() {
    close();
}

bool RtAudioBackend::open(AudioFormat& format, std::string& error) {
    // Closing first drops any previous stream and clears the host pointer before a new try.
    close();
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(&quietAlsaLibrary); });
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    std::string reasons;
    // PulseAudio first: on a desktop it shares the card with everything else; raw ALSA would hold it.
    for (RtAudio::Api api : {RtAudio::LINUX_PULSE, RtAudio::LINUX_ALSA}) {
        if (std::find(compiled.begin(), compiled.end(), api) == compiled.end()) continue;
        std::string why;
        // Each API is tried on a copy, so a failed try leaves format as given for the next one.
        AudioFormat tried = format;
        if (openWith(api, tried, why)) {
            format = tried;
            return true;
        }
        reasons += (reasons.empty() ? "" : "; ") + RtAudio::getApiDisplayName(api) + ": " + why;
    }
    error = reasons.empty() ? "RtAudio has neither PulseAudio nor ALSA" : reasons;
    return false;
}

bool RtAudioBackend::openWith(int apiNumber, AudioFormat& format, std::string& error) {
    const auto api = static_cast<RtAudio::Api>(apiNumber);
    try {
        auto rt = std::make_unique<RtAudio>(api);
        rt->showWarnings(false);
        if (rt->getDeviceCount() == 0) {
            error = "no device";
            return false;
        }
        RtAudio::StreamParameters out;
        out.deviceId = rt->getDefaultOutputDevice();
        out.nChannels = static_cast<unsigned>(std::min(format.outChannels, PeriodAdapter::kMaxChannels));
        RtAudio::DeviceInfo info = rt->getDeviceInfo(out.deviceId);
        // An unprobed device is refused, as is one with too few outputs.
        if (!info.probed || info.outputChannels < out.nChannels) {
            error = "the default device has fewer than " + std::to_string(out.nChannels) + " outputs";
            return false;
        }
        const RtStreamRequest request = rtStreamRequest(format, info.preferredSampleRate, info.sampleRates);
        RtAudio::StreamParameters in;
        in.deviceId = rt->getDefaultInputDevice();
        in.nChannels = static_cast<unsigned>(std::min(format.inChannels, PeriodAdapter::kMaxChannels));
        unsigned frames = request.frames;
        RtAudio::StreamOptions options;
        options.flags = request.flags;
        options.numberOfBuffers = request.buffers;
        options.streamName = "Lunavel";
        currentHost = &host_;
        // RtAudio may change frames to the period it grants. Input is opened only when input
        // channels are asked for. Any RtAudioError lands in the catch below, and the local RtAudio
        // is freed there.
        rt->openStream(&out, in.nChannels > 0 ? &in : nullptr, RTAUDIO_FLOAT32, request.rate, &frames,
                       &RtAudioBackend::callback, this, &options, &errorCallback);
        // The rate is read back from the stream, since the engine follows the rate the device
        // actually runs at.
        format.sampleRate = static_cast<int>(rt->getStreamSampleRate());
        format_ = format;
        rt_ = std::move(rt);
        api_ = apiNumber == RtAudio::LINUX_PULSE ? "PulseAudio" : "ALSA";
        return true;
    } catch (const RtAudioError& e) {
        error = e.getMessage();
        return false;
    }
}

bool RtAudioBackend::start(std::string& error) {
    if (!rt_) {
        error = "no stream is open";
        return false;
    }
    try {
        // Starting a stream that is already running succeeds without doing anything.
        if (!rt_->isStreamRunning()) rt_->startStream();
        return true;
    } catch (const RtAudioError& e) {
        error = e.getMessage();
        return false;
    }
}

void RtAudioBackend::stop() {
    if (!rt_) return;
    try {
        if (rt_->isStreamRunning()) rt_->stopStream();
    } catch (const RtAudioError&) {
        // A stream that cannot stop is closed below or at the next open.
    }
}

void RtAudioBackend::close() {
    if (!rt_) return;
    stop();
    try {
        if (rt_->isStreamOpen()) rt_->closeStream();
    } catch (const RtAudioError&) {
    }
    rt_.reset();
    // Cleared last, after the stream is closed, so the error function stops reaching this host.
    currentHost = nullptr;
}

int RtAudioBackend::callback(void* out, void* in, unsigned frames, double, unsigned, void* arg) {
    auto* self = static_cast<RtAudioBackend*>(arg);
    // Non-interleaved: channel c starts c * frames into the buffer.
    std::array<const float*, PeriodAdapter::kMaxChannels> ins{};
    std::array<float*, PeriodAdapter::kMaxChannels> outs{};
    // in is null without an input stream, and the loop then leaves every input pointer null.
    for (int c = 0; c < self->format_.inChannels && in; ++c) {
        ins[c] = static_cast<const float*>(in) + static_cast<size_t>(c) * frames;
    }
    for (int c = 0; c < self->format_.outChannels; ++c) {
        outs[c] = static_cast<float*>(out) + static_cast<size_t>(c) * frames;
    }
    self->host_.process(ins.data(), outs.data(), static_cast<int>(frames));
    // Returning 0 tells RtAudio to keep the stream running.
    return 0;
}

}  // namespace lv
