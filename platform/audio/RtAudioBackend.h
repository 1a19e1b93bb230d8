#pragma once
// The sound card through RtAudio, on PulseAudio (PipeWire's included) or else straight on ALSA, for
// machines where no JACK server runs. Main thread only; RtAudio calls process on its own audio thread.

#include <memory>
#include <vector>

#include "platform/audio/AudioBackend.h"

class RtAudio;

namespace lv {

// What we ask of a stream: the rate the device (or the sound server behind it) runs at when it says
// (no resampling in between; the engine follows the rate), else the rate wanted if the device takes
// it; the wanted period; and the least buffering: two buffers and RtAudio's minimal latency. With
// RtAudio's default (numberOfBuffers 0) PulseAudio is asked for about 100 ms of buffering.
struct RtStreamRequest {
    unsigned rate = 0;
    unsigned frames = 0;
    unsigned buffers = 0;
    unsigned flags = 0;  // RtAudioStreamFlags
};
RtStreamRequest rtStreamRequest(const AudioFormat& wanted, unsigned preferredRate,
                                const std::vector<unsigned>& supportedRates);

class RtAudioBackend final : public AudioBackend {
public:
    explicit RtAudioBackend(AudioBackendHost& host);
    ~RtAudioBackend() override;

    const char* name() const override { return api_; }
    bool open(AudioFormat& format, std::string& error) override;
    bool start(std::string& error) override;
    void stop() override;
    void close() override;

private:
    static int callback(void* out, void* in, unsigned frames, double time, unsigned status, void* arg);
    bool openWith(int api, AudioFormat& format, std::string& error);

    AudioBackendHost& host_;
    std::unique_ptr<RtAudio> rt_;
    AudioFormat format_;
    const char* api_ = "RtAudio";
};

}  // namespace lv
