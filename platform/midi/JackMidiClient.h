#pragma once
// The MIDI layer's one JACK client (when MIDI goes through JACK): a sending port for each
// destination, connected to it by name, and the lists of the graph's MIDI ports. One client however
// many destinations there are, so a patchbay shows one "Lunavel MIDI" with its ports. Each message
// goes out at the frame it was due when it was sent (JackMidiRing). It also hears when the server
// goes away (the process's JACK policy, JackClients).
//
// Threads: main thread, except the process callback (JACK's real-time thread: it writes what the
// main thread queued, without allocating, locking or waiting). Closing waits for what is queued to
// go out (a few periods at most).

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/jack/JackClients.h"
#include "platform/jack/JackMidiRing.h"

namespace lv {

class JackMidiClient {
public:
    static constexpr int kMaxPorts = 64;

    // Opens and activates the client; null when no server runs (or the process still holds a
    // client of a server that went away).
    static std::unique_ptr<JackMidiClient> open(const std::string& name, JackClients::GoneHandler gone,
                                                void* arg);
    ~JackMidiClient();
    JackMidiClient(const JackMidiClient&) = delete;
    JackMidiClient& operator=(const JackMidiClient&) = delete;

    // Full names of the other clients' MIDI ports that take MIDI in (destinations) or give it out (sources).
    std::vector<std::string> destinations() const;
    std::vector<std::string> sources() const;

    // The longest port name (in bytes) this client can register.
    std::size_t maxPortNameLength() const;
    // A port named portName with the pretty name title, connected to destination; -1 when it cannot
    // be made.
    int addSendPort(const std::string& portName, const std::string& title, const std::string& destination);
    // Takes a port down: once this returns no cycle uses it, and it has left the graph.
    void removePort(int port);
    // Queues one message, due one period from now. False when the port does not exist, its queue
    // is full or the server went away.
    bool send(int port, const std::uint8_t* bytes, std::size_t size);

private:
    explicit JackMidiClient(jack_client_t* client);
    static int process(jack_nframes_t frames, void* arg);
    // Waits (briefly) until every queued message has gone out through the graph.
    void flush();
    std::vector<std::string> ports(unsigned long flags) const;

    struct Slot {
        std::atomic<jack_port_t*> port{nullptr};
        JackMidiRing<4096> ring;
    };
    jack_client_t* client_;
    std::array<Slot, kMaxPorts> slots_;
    std::atomic<int> inCycle_{0};
    std::atomic<unsigned> cycles_{0};  // cycles run to their end
};

}  // namespace lv
