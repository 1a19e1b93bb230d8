// MIDI timing through a real JACK server (dummy driver, 48 kHz) at periods of 64, 256 and 512
// frames: a scripted strike sequence (chords struck, bent, pressed and released at a player's pace,
// off the period's grid) sent through the MIDI layer to a destination that records the frame of
// every event on the server's clock. Each message is due one period after the moment it is sent,
// read from the server's clock by the destination's own client just before the send.
//
//   midi_events               messages sent
//   midi_events_lost          messages that never arrived (cycles lost to xruns on a loaded machine)
//   midi_error_min_frames     earliest landing against the due frame (negative: early)
//   midi_error_max_frames     latest landing against the due frame
//   midi_jitter_frames        max minus min: how far the landings wander (goal: a few frames, where
//                             writing every message at the next cycle's start wanders by a period)
//   midi_events_off           messages that landed more than 8 frames off their due frame
//   midi_xruns                cycles the server gave up on meanwhile: a message due in one lands
//                             late or is lost, whatever the MIDI layer does
//   midi_order_kept           1 when every message arrived in the order it was sent

#include <benchmark/benchmark.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/jack/JackCycleOrder.h"
#include "platform/jack/JackMidiRing.h"
#include "platform/midi/MidiSystem.h"
#include "tests/support/JackServer.h"
#include "tests/support/ManualRunLoop.h"

namespace {

// The destination: a MIDI input that records (frame, sequence number) of every event.
class Recorder {
public:
    struct Event {
        jack_nframes_t frame;
        std::uint16_t sequence;
    };
    Recorder() {
        client_ = jack_client_open(lv::test::uniqueClientName("timing-recorder").c_str(), JackNoStartServer,
                                   nullptr);
        if (!client_) return;
        ring_ = jack_ringbuffer_create(1 << 16);
        port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &Recorder::process, this);
        jack_set_xrun_callback(
            client_, [](void* self) { return static_cast<Recorder*>(self)->xruns_.fetch_add(1), 0; }, this);
        jack_activate(client_);
    }
    ~Recorder() {
        if (client_) jack_client_close(client_);
        if (ring_) jack_ringbuffer_free(ring_);
    }
    bool ok() const { return client_ && port_; }
    jack_client_t* client() const { return client_; }
    std::string portName() const { return jack_port_name(port_); }
    bool connected() const { return jack_port_connected(port_) > 0; }
    unsigned xruns() const { return xruns_.load(); }
    std::vector<Event> events() {
        std::vector<Event> all;
        Event e;
        while (jack_ringbuffer_read_space(ring_) >= sizeof e) {
            jack_ringbuffer_read(ring_, reinterpret_cast<char*>(&e), sizeof e);
            all.push_back(e);
        }
        return all;
    }

private:
    // The sequence number rides in the data bytes of each message (7 bits each).
    static int process(jack_nframes_t frames, void* arg) {
        lv::JackCycleOrder order;
        auto* self = static_cast<Recorder*>(arg);
        const jack_nframes_t start = jack_last_frame_time(self->client_);
        void* buffer = jack_port_get_buffer(self->port_, frames);
        for (std::uint32_t i = 0, n = jack_midi_get_event_count(buffer); i < n; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0 || event.size != 3) continue;
            const Event e{start + event.time,
                          static_cast<std::uint16_t>((event.buffer[1] << 7) | event.buffer[2])};
            if (jack_ringbuffer_write_space(self->ring_) >= sizeof e)
                jack_ringbuffer_write(self->ring_, reinterpret_cast<const char*>(&e), sizeof e);
        }
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    jack_ringbuffer_t* ring_ = nullptr;
    std::atomic<unsigned> xruns_{0};
};

// One step of the script: wait, then send these messages back to back (status bytes only; the
// data bytes carry the sequence number).
struct Step {
    int waitUs;
    std::vector<std::uint8_t> statuses;
};

// Chords struck, bent and pressed while held, and released, at a player's uneven pace.
std::vector<Step> strikeScript() {
    std::vector<Step> script;
    const int gaps[] = {117'300, 61'700, 89'100, 143'900, 30'300, 74'500};
    for (int bar = 0; bar < 12; ++bar) {
        const int gap = gaps[bar % 6];
        script.push_back({gap, {0x90, 0x91, 0x92}});  // three fingers strike
        for (int move = 0; move < 4; ++move)
            script.push_back({gap / 7 + 1'300, {0xE0, 0xA1}});  // bend, pressure
        script.push_back({gap / 3, {0x80, 0x81, 0x82}});        // and lift
    }
    return script;
}

void BM_LiveMidiTiming(benchmark::State& state) {
    const auto period = static_cast<jack_nframes_t>(state.range(0));
    lv::test::JackServer server({.sampleRate = 48000, .period = int(period)});
    server.makeDefault();
    lv::ManualRunLoop loop;
    Recorder recorder;
    if (!recorder.ok()) {
        state.SkipWithError("the recorder cannot join the JACK server");
        return;
    }
    lv::MidiSystem::Options options;
    options.api = lv::MidiApi::Jack;
    options.clientName = lv::test::uniqueClientName("Lunavel MIDI");
    options.networkPort = 0;
    options.networkAddress = htonl(INADDR_LOOPBACK);
    lv::MidiSystem midi(loop, options);
    lv::MidiConnection* destination = nullptr;
    for (const auto& d : midi.destinations())
        if (d->name() == recorder.portName()) destination = d.get();
    for (int i = 0; i < 500 && !recorder.connected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!destination || !recorder.connected()) {
        state.SkipWithError("the MIDI layer did not reach the recorder");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const std::vector<Step> script = strikeScript();
    double sent = 0, lost = 0, minError = 0, maxError = 0, off = 0, xruns = 0, orderKept = 1;
    for (auto _ : state) {
        const unsigned xruns0 = recorder.xruns();
        std::vector<jack_nframes_t> due;
        for (const Step& step : script) {
            std::this_thread::sleep_for(std::chrono::microseconds(step.waitUs));
            for (std::uint8_t status : step.statuses) {
                const auto sequence = static_cast<std::uint16_t>(due.size());
                const std::uint8_t bytes[3] = {status, static_cast<std::uint8_t>(sequence >> 7),
                                               static_cast<std::uint8_t>(sequence & 0x7F)};
                due.push_back(lv::jackMidiDueFrame(recorder.client()));
                midi.sendTo(*destination, bytes, 3);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::vector<Recorder::Event> got = recorder.events();
        std::vector<std::int64_t> errors;
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (got[i].sequence >= due.size()) continue;
            errors.push_back(static_cast<std::int32_t>(got[i].frame - due[got[i].sequence]));
            if (i > 0 && got[i].sequence <= got[i - 1].sequence) orderKept = 0;
        }
        xruns = double(recorder.xruns() - xruns0);
        off = double(
            std::count_if(errors.begin(), errors.end(), [](std::int64_t e) { return e < -8 || e > 8; }));
        sent = double(due.size());
        lost = double(due.size() - errors.size());
        if (!errors.empty()) {
            minError = double(*std::min_element(errors.begin(), errors.end()));
            maxError = double(*std::max_element(errors.begin(), errors.end()));
        }
    }
    state.counters["midi_events"] = sent;
    state.counters["midi_events_lost"] = lost;
    state.counters["midi_error_min_frames"] = minError;
    state.counters["midi_error_max_frames"] = maxError;
    state.counters["midi_jitter_frames"] = maxError - minError;
    state.counters["midi_events_off"] = off;
    state.counters["midi_xruns"] = xruns;
    state.counters["midi_order_kept"] = orderKept;
}
BENCHMARK(BM_LiveMidiTiming)->Arg(64)->Arg(256)->Arg(512)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
