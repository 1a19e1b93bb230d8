#pragma once
// One way of getting rendered frames to a listener (JACK, RtAudio, offline), as AudioController
// sees it. Each backend is one file behind this interface; AudioController picks one at run time.

#include <string>

namespace lv {

struct AudioFormat {
    int sampleRate = 44100;
    int inChannels = 0;
    int outChannels = 2;
    int ticksPerBuffer = 8;  // a wish for the period (ticks of 64 frames); the host may decide otherwise
};

// What a backend calls back into. process() runs on the backend's audio thread; lost() may be called
// from any thread, including from a context as restricted as a signal handler.
class AudioBackendHost {
public:
    // Fills out[c] (format.outChannels buffers of frames each) from the engine, or with silence while
    // audio is off. in[c] holds format.inChannels input buffers. Real-time safe.
    virtual void process(const float* const* in, float* const* out, int frames) noexcept = 0;
    // The device or server went away; the backend is no longer usable. Async-signal-safe.
    virtual void lost() noexcept = 0;

protected:
    ~AudioBackendHost() = default;
};

// Main thread only.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual const char* name() const = 0;
    // Opens the device for format; the backend may change format.sampleRate (and the period) to what
    // the device or server runs at. On failure returns false and says why in error.
    virtual bool open(AudioFormat& format, std::string& error) = 0;
    // Starts or stops the flow of audio. A backend that stays connected while stopped (JACK) keeps
    // calling process(), which then writes silence.
    virtual bool start(std::string& error) = 0;
    virtual void stop() = 0;
    virtual void close() = 0;
};

}  // namespace lv
