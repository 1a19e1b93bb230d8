#include "platform/midi/JackMidiClient.h"
#include "platform/jack/JackCycleOrder.h"

#include <jack/metadata.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace lv {

std::unique_ptr<JackMidiClient> JackMidiClient::open(const std::string& name, JackClients::GoneHandler gone,
                                                     void* arg) {
    jack_status_t status{};
    jack_client_t* client = JackClients::open(name, gone, arg, status);
    if (!client) return nullptr;
    std::unique_ptr<JackMidiClient> self(new JackMidiClient(client));
    jack_set_process_callback(client, &JackMidiClient::process, self.get());
    if (jack_activate(client) != 0) return nullptr;  // the destructor closes the client
    return self;
}

JackMidiClient::JackMidiClient(jack_client_t* client) : client_(client) {}

JackMidiClient::~JackMidiClient() {
    flush();
    JackClients::close(client_);  // deactivated first while the server lives: no cycle runs after
}

void JackMidiClient::flush() {
    // What was sent last (the note-offs of notes held as the program quits) leaves before the ports
    // do: the cycles that write it run, and one more, so that the cycle that wrote the last message
    // has run through the whole graph. Bounded, for a server that stalls.
    auto waiting = [this] {
        return std::any_of(slots_.begin(), slots_.end(),
                           [](const Slot& s) { return s.port.load() && !s.ring.empty(); });
    };
    if (!waiting()) return;
    const double rate = jack_get_sample_rate(client_);
    const double period = rate > 0 ? jack_get_buffer_size(client_) / rate : 0.1;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(std::min(4 * period + 0.05, 1.0));
    auto ongoing = [&] { return !JackClients::serverGone() && std::chrono::steady_clock::now() < deadline; };
    while (waiting() && ongoing()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const unsigned seen = cycles_.load();
    while (cycles_.load() - seen < 2 && ongoing()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int JackMidiClient::process(jack_nframes_t frames, void* arg) {
    lv::JackCycleOrder order;  // for ThreadSanitizer: JACK orders the clients' cycles
    auto* self = static_cast<JackMidiClient*>(arg);
    self->inCycle_.fetch_add(1);
    const jack_nframes_t start = jack_last_frame_time(self->client_);
    for (Slot& slot : self->slots_) {
        if (jack_port_t* port = slot.port.load()) slot.ring.cycle(port, frames, start);
    }
    self->inCycle_.fetch_sub(1);
    self->cycles_.fetch_add(1);
    return 0;
}

std::vector<std::string> JackMidiClient::ports(unsigned long flags) const {
    std::vector<std::string> names;
    const char** found = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
    if (!found) return names;
    for (int i = 0; found[i]; ++i) {
        jack_port_t* p = jack_port_by_name(client_, found[i]);
        if (p && !jack_port_is_mine(client_, p)) names.emplace_back(found[i]);
    }
    jack_free(found);
    return names;
}

std::vector<std::string> JackMidiClient::destinations() const {
    return ports(JackPortIsInput);
}

std::vector<std::string> JackMidiClient::sources() const {
    return ports(JackPortIsOutput);
}

std::size_t JackMidiClient::maxPortNameLength() const {
    // The full name "client:port" and its terminating zero must fit.
    const auto size = static_cast<std::size_t>(jack_port_name_size());
    const std::size_t client = std::strlen(jack_get_client_name(client_)) + 1;
    return size > client + 1 ? size - client - 1 : 0;
}

int JackMidiClient::addSendPort(const std::string& portName, const std::string& title,
                                const std::string& destination) {
    int index = -1;
    for (int i = 0; i < kMaxPorts && index < 0; ++i) {
        if (!slots_[std::size_t(i)].port.load()) index = i;
    }
    if (index < 0) return -1;
    Slot& slot = slots_[std::size_t(index)];
    jack_port_t* p =
        jack_port_register(client_, portName.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!p) return -1;
    jack_set_property(client_, jack_port_uuid(p), JACK_METADATA_PRETTY_NAME, title.c_str(), "text/plain");
    slot.ring.clear();
    slot.port.store(p);
    if (jack_connect(client_, jack_port_name(p), destination.c_str()) != 0) {
        removePort(index);
        return -1;
    }
    return index;
}

void JackMidiClient::removePort(int port) {
    if (port < 0 || port >= kMaxPorts) return;
    jack_port_t* p = slots_[std::size_t(port)].port.exchange(nullptr);
    if (!p) return;
    // Either the cycle sees the slot empty, or this sees the cycle and waits for it to end.
    while (inCycle_.load() != 0) std::this_thread::yield();
    if (JackClients::serverGone()) return;
    jack_remove_properties(client_, jack_port_uuid(p));
    jack_port_unregister(client_, p);
}

bool JackMidiClient::send(int port, const std::uint8_t* bytes, std::size_t size) {
    if (port < 0 || port >= kMaxPorts || !slots_[std::size_t(port)].port.load()) return false;
    if (JackClients::serverGone()) return false;  // its clock is gone with it
    return slots_[std::size_t(port)].ring.push(bytes, size, jackMidiDueFrame(client_));
}

}  // namespace lv
