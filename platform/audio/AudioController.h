#pragma once
// The engine's audio controller: the sample rate, the channels, the ticks per buffer, and audio on or
// off. It picks a backend at run time, in the order of Options::backends: JACK when a server runs
// (PipeWire's included; a server is never started for us), RtAudio on PulseAudio or ALSA otherwise,
// and the offline backend last (renders into memory; paced in real time for machines without sound,
// pulled by hand in tests). The host's period, whatever it is, reaches the engine as whole ticks of
// 64 frames through a PeriodAdapter.
//
// A backend that cannot start, or that goes away while running (a JACK server stopping, a card
// unplugged), is logged once and the program goes on without sound; the next setActive(true) or
// configurePlayback() tries the backends again. While there is no sound output (the offline backend
// or none) and JACK is among the backends, a JACK server is looked for every 1.0 s (once every JACK
// client of the process has let go of a server that went away): the client joins the server that
// comes up, audio on or off as before; its ports' connections of an earlier server are made again as
// the ports at their other ends appear, and a client that never had a server connects to the sound
// card's playback ports as at start-up.
//
// Threads: every method is main thread only. The render function runs on the backend's audio thread
// (it takes the engine's lock itself). Backend events reach the main thread through RunLoop::main(),
// which must be set before a controller is made.

#include <jack/types.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioRender.h"
#include "platform/audio/PeriodAdapter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/SignalSafeNotice.h"

namespace lv {

class JackBackend;

// Told about the JACK client that carries the engine's ports (the inter-app layer listens).
// Main thread.
class JackClientListener {
public:
    // A JACK client was opened and activated.
    virtual void jackClientOpened(JackBackend& jack) = 0;
    // The client is about to close (lost: the server has already gone, so its ports are gone too).
    virtual void jackClientClosing(JackBackend& jack, bool lost) = 0;
    // Two ports were connected or disconnected (any ports of the graph; JACK tells every client).
    virtual void jackPortConnection(jack_port_id_t a, jack_port_id_t b, bool connected) = 0;

protected:
    ~JackClientListener() = default;
};

class AudioController final : private AudioBackendHost {
public:
    enum class Status { Ok, Error, PropertyChanged };
    enum class Backend { None, Jack, RtAudio, Offline };

    struct Options {
        std::vector<Backend> backends{Backend::Jack, Backend::RtAudio, Backend::Offline};
        std::string jackClientName = "Lunavel";         // under a session manager, the id it gave us
        std::string outputPortName = "Lunavel Output";  // JACK ports "<name> L" and "<name> R"
        bool connectPhysicalOutputs = true;  // off under a session manager, which restores connections
        bool pacedOffline = true;            // false: the offline backend renders only in renderOffline()
    };

    explicit AudioController(RenderFunction render);
    AudioController(RenderFunction render, Options options);
    ~AudioController();
    AudioController(const AudioController&) = delete;
    AudioController& operator=(const AudioController&) = delete;

    // Opens a backend for this format (asking again for the format that runs changes nothing).
    // PropertyChanged: opened, but at another sample rate (a JACK
    // server decides its own; read sampleRate()). Error: no backend could start. Mixing with other
    // programs is what every Linux sound server does anyway; the flag is kept for callers to read.
    Status configurePlayback(int sampleRate, int numberChannels, bool inputEnabled, bool mixingEnabled);
    // Ticks of 64 frames per buffer: the period asked of the sound card. A JACK server keeps its own
    // period (PropertyChanged when it differs).
    Status configureTicksPerBuffer(int ticks);
    // On: the engine renders. Off: the backend stays connected where it can (JACK ports stay, with
    // silence on them) but the engine is not run.
    void setActive(bool active);
    bool isActive() const;

    int sampleRate() const { return format_.sampleRate; }
    int numberChannels() const { return format_.outChannels; }
    bool inputEnabled() const { return format_.inChannels > 0; }
    bool mixingEnabled() const { return mixing_; }
    int ticksPerBuffer() const { return format_.ticksPerBuffer; }
    Backend backend() const { return kind_; }
    const char* backendName() const;

    // Names the JACK output ports "<name> L" and "<name> R" (or "<name> 1", ...). A JACK client open
    // under other names is opened again under these (ports are never renamed: under PipeWire other
    // clients would not see the new names).
    void setOutputPortName(const std::string& name);

    // The JACK backend when JACK serves, else null.
    JackBackend* jack() const;
    void addJackListener(JackClientListener* listener);
    void removeJackListener(JackClientListener* listener);

    // With the offline backend and pacedOffline off: renders frames into out[c] (numberChannels()
    // buffers), playing the audio thread. Any one thread at a time. False with another backend.
    bool renderOffline(float* const* out, int frames) noexcept;

    // Called on the main thread when a JACK server changes its sample rate while we run.
    std::function<void(int rate)> onSampleRateChanged;
    // Whether a listener can hear the engine: a device or a server is open (not the offline backend).
    bool soundOutput() const { return backend_ && kind_ != Backend::Offline; }
    // Called on the main thread whenever the backend in use changes (opened, lost, a server joined).
    std::function<void()> onBackendChanged;

private:
    void process(const float* const* in, float* const* out, int frames) noexcept override;
    void lost() noexcept override;
    bool openBackend();
    void closeBackend(bool lost);
    void handleLost();
    void lookForJack();
    void rejoinJack();
    void backendChanged();
    void noteConnection(jack_port_id_t a, jack_port_id_t b, bool connected);
    void restoreConnections();
    void log(const std::string& line);
    // The line that tells the JACK client opened, with the period it has now (kept as loggedPeriod_).
    std::string jackLine(const JackBackend& jack);
    std::unique_ptr<AudioBackend> makeBackend(Backend kind, bool rejoining);

    RenderFunction render_;
    Options options_;
    AudioFormat format_;
    bool mixing_ = true;
    int requestedRate_ = 0;  // the rate last asked for (the backend may run at another)
    bool active_ = false;
    bool failureLogged_ = false;
    bool jackJoined_ = false;  // a JACK server served us once (its connections are the ones to restore)
    std::string openedLine_;   // the last backend opened, as logged
    jack_nframes_t loggedPeriod_ = 0;  // the JACK period last logged
    std::unique_ptr<AudioBackend> backend_;
    Backend kind_ = Backend::None;
    PeriodAdapter adapter_;
    std::atomic<bool> rendering_{false};
    std::atomic<bool> resetPending_{false};
    std::atomic<bool> lostFlag_{false};
    std::vector<JackClientListener*> jackListeners_;
    // Our JACK ports' connections, by our port's short name and the other port's full name, kept
    // from JACK's notifications so that they can be made again on a new server.
    struct Link {
        std::string ours, other;
        bool output;
        bool operator==(const Link&) const = default;
    };
    std::vector<Link> links_;
    std::vector<Link> pendingLinks_;  // to make again once the other port exists
    RunLoop::TimerId rejoinTimer_ = 0;

    // A lost backend is reported from contexts where nothing but a semaphore post is safe.
    SignalSafeNotice lostNotice_;
};

}  // namespace lv
