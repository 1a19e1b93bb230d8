/*
 * Opens and closes JACK clients through a fixed table of 64 slots, each pairing a client with the
 * handler to call when its server shuts down. One info-shutdown callback, told which slot fired,
 * sets the shared gone flag and calls that slot's handler. While gone is set and clients remain
 * open, open() refuses new clients; the flag is cleared when the last client closes, or by the
 * next open() once none are left.
 */
#include "platform/jack/JackClients.h"

#include <atomic>

namespace lv {
namespace {

// Clients open through JackClients (main thread), and whether their server went away.
int openClients = 0;
// Set from JACK's shutdown callback, so it is atomic; the slot tables are only touched by open()
// and close().
std::atomic<bool> gone{false};

struct Shutdown {
    JackClients::GoneHandler handler;
    void* arg;
};
constexpr int kMaxClients = 64;
Shutdown shutdowns[kMaxClients];  // indexed by the slot each open client holds
jack_client_t* slots[kMaxClients] = {};

void onShutdown(jack_status_t, const char*, void* slot) {
    gone.store(true);
    // The slot index is recovered from the pointer's offset into shutdowns.
    const Shutdown& s = shutdowns[static_cast<Shutdown*>(slot) - shutdowns];
    if (s.handler) s.handler(s.arg);
}

}  // namespace

jack_client_t* JackClients::open(const std::string& name, GoneHandler handler, void* arg,
                                 jack_status_t& status) {
    // The failure status is set first so every early return reports a failure.
    status = static_cast<jack_status_t>(JackFailure | JackServerFailed);
    // Clients still on a dead server must be closed before a new one can be made.
    if (gone.load() && openClients > 0) return nullptr;
    gone.store(false);
    int slot = 0;
    while (slot < kMaxClients && slots[slot]) ++slot;
    if (slot == kMaxClients) return nullptr;
    auto* previous = jack_error_callback;
    // JACK's error printer is silenced during the attempt, since with JackNoStartServer a missing
    // server is an expected outcome, and restored right after.
    jack_set_error_function([](const char*) {});
    jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status);
    jack_set_error_function(previous);
    if (!client) return nullptr;
    slots[slot] = client;
    shutdowns[slot] = {handler, arg};
    jack_on_info_shutdown(client, onShutdown, &shutdowns[slot]);
    ++openClients;
    return client;
}

void JackClients::close(jack_client_t* client) {
    if (!client) return;
    for (auto*& slot : slots) {
        if (slot == client) slot = nullptr;
    }
    // A client whose server has gone is closed without being deactivated first.
    if (!gone.load()) jack_deactivate(client);
    jack_client_close(client);
    if (--openClients == 0) gone.store(false);
}

bool JackClients::serverGone() noexcept {
    return gone.load();
}

}  // namespace lv
