#pragma once
// The sound card through RtAudio, on PulseAudio (PipeWire's included) or else straight on ALSA, for
// machines where no JACK server runs. Main thread only; RtAudio calls process on its own audio thread.

#include <memory>

#include "platform/audio/AudioBackend.h"

class RtAudio;

namespace lv {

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
