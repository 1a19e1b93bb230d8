#pragma once
// The JACK backend: one JACK client that carries the engine's output ports (and input ports when
// input is enabled). It opens only a running server (JackNoStartServer; PipeWire's JACK counts), reads
// back the name the server gave it, registers every callback before activating, and stays active
// while audio is switched off (its ports and their connections stay; the ports then carry silence).
// The output ports are registered under their final names ("<outputName> L" and "R", or "1", "2",
// ...): renaming a port later is not seen by other clients under PipeWire. The client is opened and
// closed under the process's JACK policy (platform/jack/JackClients.h). The inter-app layer adds its
// own ports to this client and runs its own work once a cycle through a cycle hook.
//
// Threads: the methods are main thread only unless said otherwise. JACK's notification callbacks
// run on JACK's threads and only post to the main thread (RunLoop::main()); the process callback
// runs on JACK's real-time thread and neither allocates, locks nor logs.

#include <jack/jack.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioBackend.h"
#include "platform/runloop/AliveToken.h"

namespace lv {

// Work done on JACK's real-time thread once a cycle, after the audio. Must be real-time safe.
class JackCycleHook {
public:
    virtual void cycle(jack_nframes_t frames) noexcept = 0;

protected:
    ~JackCycleHook() = default;
};

class JackBackend final : public AudioBackend {
public:
    struct Events {
        // Each runs on the main thread, posted there from JACK's notification threads.
        // Two ports were connected (true) or disconnected. Reported from JACK's notification, which
        // can come before the connection shows in the graph that jack_port_connected() and friends read.
        std::function<void(jack_port_id_t a, jack_port_id_t b, bool connected)> portConnection;
        std::function<void(int rate)> sampleRate;  // the server reported its sample rate (maybe unchanged)
        std::function<void()> portRegistered;      // a port appeared in the graph
        // The server reported the client's period (maybe unchanged): PipeWire's JACK settles on the
        // graph's period only after activation, so bufferSize() read then may not be the one it runs.
        std::function<void()> bufferSize;
    };
    struct Names {
        std::string client;    // the name asked for; the server may give another (clientName())
        std::string output;    // the output ports' name before the side ("out" makes "out L")
        bool connectPhysical;  // connect the outputs to the sound card's playback ports
    };

    JackBackend(AudioBackendHost& host, Names names, Events events);
    ~JackBackend() override;

    const char* name() const override { return "JACK"; }
    bool open(AudioFormat& format, std::string& error) override;
    bool start(std::string& error) override;
    void stop() override;
    void close() override;

    // The open client (null when closed) and the name the server gave it.
    jack_client_t* client() const { return client_; }
    const std::string& clientName() const { return clientName_; }
    const std::vector<jack_port_t*>& outputPorts() const { return outputs_; }
    jack_nframes_t bufferSize() const;
    // Sets the hook run after the audio in every cycle. It must stay valid until clearCycleHook()
    // has returned or the backend has closed.
    void setCycleHook(JackCycleHook* hook) { hook_.store(hook); }
    // Takes the hook down: returns once no cycle runs it any more (a cycle already inside it is
    // waited for, at most the rest of one cycle), so that its owner may go.
    void clearCycleHook() noexcept;

private:
    static int processCallback(jack_nframes_t frames, void* arg);
    static void shutdownCallback(jack_status_t code, const char* reason, void* arg);
    static void portConnectCallback(jack_port_id_t a, jack_port_id_t b, int connect, void* arg);
    static int sampleRateCallback(jack_nframes_t rate, void* arg);
    static int bufferSizeCallback(jack_nframes_t frames, void* arg);
    static void portRegistrationCallback(jack_port_id_t port, int registered, void* arg);
    static void serverGone(void* arg) noexcept;
    void connectPhysicalOutputs();

    AudioBackendHost& host_;
    Names names_;
    Events events_;
    jack_client_t* client_ = nullptr;
    std::string clientName_;
    std::vector<jack_port_t*> inputs_;
    std::vector<jack_port_t*> outputs_;
    std::atomic<JackCycleHook*> hook_{nullptr};
    std::atomic<int> hookRunning_{0};  // cycles inside the hook right now (0 or 1)
    AliveToken alive_;                 // posted notifications run only while the backend lives
};

}  // namespace lv
