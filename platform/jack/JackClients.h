#pragma once
// The process's one policy for its JACK clients and a server that goes away.
//
// libjack (jackd2) keeps state for the whole process. Once a server has gone, opening any client
// while a client of the gone server is still open makes libjack close and free those clients
// behind their owners' backs (the owners then crash on their next call, jack_deactivate or
// jack_client_close). So every layer of ours that holds JACK clients (the audio client, the MIDI
// layer's clients) follows these rules:
//  - open clients through JackClients::open, which refuses, quietly, while the process still holds a
//    client of a server that went away;
//  - close them through JackClients::close: a client of a gone server is closed without being
//    deactivated first (nothing is called through the dead server that closing does not need);
//  - hear of a server that goes away through the handler given to open(): it runs like a signal
//    handler (raise a SignalSafeNotice, nothing else), and the main thread then closes every client
//    of that server and looks for a server again at its next rescan (every 1.0 s).
//
// Threads: open() and close() on the main thread; serverGone() from any thread.

#include <jack/jack.h>

#include <string>

namespace lv {

class JackClients {
public:
    // Called (async-signal-safe context) when the client's server goes away.
    using GoneHandler = void (*)(void* arg) noexcept;

    // Opens a client of the default server (never starting one), with gone registered as its
    // shutdown callback before anything else. libjack's own error output is silenced while it tries
    // (without a server it reports every failed attempt; the caller logs its reason). Null, with
    // status JackFailure | JackServerFailed, when no server runs or while a client of a gone server is open.
    static jack_client_t* open(const std::string& name, GoneHandler gone, void* arg, jack_status_t& status);
    // Closes a client opened by open() (null is ignored). A client of a live server is deactivated first.
    static void close(jack_client_t* client);
    // True from the moment a server of ours went away until the process has closed all of its clients.
    static bool serverGone() noexcept;
};

}  // namespace lv
