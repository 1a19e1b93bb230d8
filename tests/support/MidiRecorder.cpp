/*
 * Opens a JACK client with one MIDI input per name, a ring of 1 << 16 bytes and a process callback
 * that copies each incoming event into the ring as a two-byte header (input index, size) followed
 * by its bytes. messages() reads whole records back out on the test thread into a list that only
 * grows. Input ports are held as atomics so that unplug() and plug() can swap them while the
 * callback reads them, and the callback skips a null port.
 */
#include "tests/support/MidiRecorder.h"

#include <jack/midiport.h>

#include <cstring>
#include <utility>

#include "platform/jack/JackCycleOrder.h"

namespace lv::test {

MidiRecorder::MidiRecorder(const std::string& clientName, std::vector<std::string> inputs)
    : names_(std::move(inputs)), inputs_(new std::atomic<jack_port_t*>[names_.size()]) {
    // Starts null so that ok() and process() see no port for any input that plug() fails to
    // register.
    for (std::size_t i = 0; i < names_.size(); ++i) inputs_[i].store(nullptr);
    client_ = jack_client_open(clientName.c_str(), JackNoStartServer, nullptr);
    if (!client_) return;
    ring_ = jack_ringbuffer_create(1 << 16);
    for (int i = 0; i < static_cast<int>(names_.size()); ++i) plug(i);
    jack_set_process_callback(client_, &MidiRecorder::process, this);
    jack_set_xrun_callback(
        client_, [](void* self) { return static_cast<MidiRecorder*>(self)->xruns_.fetch_add(1), 0; }, this);
    jack_activate(client_);
}

MidiRecorder::~MidiRecorder() {
    if (client_) jack_client_close(client_);
    if (ring_) jack_ringbuffer_free(ring_);
}

bool MidiRecorder::ok() const {
    if (!client_) return false;
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (!inputs_[i].load()) return false;
    return true;
}

std::string MidiRecorder::input(int i) const {
    return std::string(jack_get_client_name(client_)) + ":" + names_[i];
}

bool MidiRecorder::connected(int i) const {
    jack_port_t* port = inputs_[i].load();
    return port && jack_port_connected(port) > 0;
}

bool MidiRecorder::connectFrom(const std::string& port, int i) {
    return jack_connect(client_, port.c_str(), input(i).c_str()) == 0;
}

void MidiRecorder::unplug(int i) {
    // exchange empties the slot before the port is unregistered, so cycles that load it afterwards
    // find no port.
    jack_port_unregister(client_, inputs_[i].exchange(nullptr));
}

void MidiRecorder::plug(int i) {
    inputs_[i].store(
        jack_port_register(client_, names_[i].c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0));
}

const std::vector<MidiRecorder::Message>& MidiRecorder::messages() {
    std::uint8_t head[2];
    // A record is taken only when its header and all head[1] bytes after it are readable; peek
    // leaves the header in place otherwise. A header {1, 3} needs 5 readable bytes.
    while (jack_ringbuffer_peek(ring_, reinterpret_cast<char*>(head), 2) == 2 &&
           jack_ringbuffer_read_space(ring_) >= 2u + head[1]) {
        jack_ringbuffer_read_advance(ring_, 2);
        std::vector<std::uint8_t> bytes(head[1]);
        jack_ringbuffer_read(ring_, reinterpret_cast<char*>(bytes.data()), head[1]);
        messages_.push_back({head[0], std::move(bytes)});
    }
    return messages_;
}

int MidiRecorder::process(jack_nframes_t frames, void* arg) {
    lv::JackCycleOrder order;  // for ThreadSanitizer: JACK orders the clients' cycles
    auto* self = static_cast<MidiRecorder*>(arg);
    self->cycles_.fetch_add(1);
    for (std::size_t i = 0; i < self->names_.size(); ++i) {
        jack_port_t* port = self->inputs_[i].load();
        if (!port) continue;
        void* buffer = jack_port_get_buffer(port, frames);
        for (std::uint32_t k = 0, n = jack_midi_get_event_count(buffer); k < n; ++k) {
            jack_midi_event_t event;
            // Events over 255 bytes are dropped, since the size must fit the one-byte header; so
            // are events that do not fit in the ring's free space.
            if (jack_midi_event_get(&event, buffer, k) != 0 || event.size > 255) continue;
            if (jack_ringbuffer_write_space(self->ring_) < event.size + 2) continue;
            // Written whole in one step (input, size, bytes), so that the reader never sees a header
            // without its bytes.
            std::uint8_t message[2 + 255] = {static_cast<std::uint8_t>(i),
                                             static_cast<std::uint8_t>(event.size)};
            std::memcpy(message + 2, event.buffer, event.size);
            jack_ringbuffer_write(self->ring_, reinterpret_cast<const char*>(message), event.size + 2);
        }
    }
    return 0;
}

}  // namespace lv::test
