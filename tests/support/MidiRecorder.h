#pragma once
// Another program on the default JACK server with MIDI inputs that records every message it
// receives, in order, with the input it came in on. JACK's thread writes each message whole into a
// ring; the test thread drains it. It also counts the server's cycles and the cycles the server gave
// up on (xruns: the MIDI written in one is lost, as JACK does for any data). Main thread only,
// except for what the process callback does.

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lv::test {

class MidiRecorder {
public:
    struct Message {
        int input;  // index into the inputs the recorder was made with
        std::vector<std::uint8_t> bytes;
    };

    // Opens the client clientName with one MIDI input port for each of inputs (short names).
    MidiRecorder(const std::string& clientName, std::vector<std::string> inputs);
    ~MidiRecorder();
    MidiRecorder(const MidiRecorder&) = delete;
    MidiRecorder& operator=(const MidiRecorder&) = delete;

    // Whether the client joined the server with all its inputs.
    bool ok() const;
    jack_client_t* client() const { return client_; }
    // The full name of input i ("client:port"), whether plugged in or not.
    std::string input(int i) const;
    bool connected(int i) const;
    bool connectFrom(const std::string& port, int i);
    // Takes input i away from the server, or registers it again, as a device unplugged and plugged in.
    void unplug(int i);
    void plug(int i);

    // Everything received so far; a message is taken only once all of it is there.
    const std::vector<Message>& messages();
    unsigned cycles() const { return cycles_.load(); }
    unsigned xruns() const { return xruns_.load(); }

private:
    static int process(jack_nframes_t frames, void* arg);
    jack_client_t* client_ = nullptr;
    std::vector<std::string> names_;
    std::unique_ptr<std::atomic<jack_port_t*>[]> inputs_;
    jack_ringbuffer_t* ring_ = nullptr;
    std::vector<Message> messages_;
    std::atomic<unsigned> cycles_{0};
    std::atomic<unsigned> xruns_{0};
};

}  // namespace lv::test
