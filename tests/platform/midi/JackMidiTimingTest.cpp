// MIDI timing on JACK, on the MIDI layer's ports and the inter-app MIDI port alike: each message goes
// out at the frame it was due when it was sent (one period after the moment of sending), not at the
// start of whichever cycle comes next. A probe client records the frame of every event it receives
// on the server's clock.

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AudioController.h"
#include "platform/interapp/InterAppController.h"
#include "platform/jack/JackCycleOrder.h"
#include "platform/jack/JackMidiRing.h"
#include "platform/midi/MidiSystem.h"
#include "tests/support/JackFixture.h"
#include "tests/support/ManualRunLoop.h"
#include "tests/support/RunLoopPump.h"

namespace lv {
namespace {

constexpr jack_nframes_t kPeriod = 1024;

struct Landed {
    jack_nframes_t frame = 0;  // the event's frame on the server's clock
    std::uint8_t note = 0;     // the message's second byte
};

// A JACK client with one MIDI input port; hands every event's frame and note to the test thread.
class FrameProbe {
public:
    FrameProbe() {
        client_ =
            jack_client_open(test::uniqueClientName("lvtiming-probe").c_str(), JackNoStartServer, nullptr);
        if (!client_) return;
        ring_ = jack_ringbuffer_create(1 << 14);
        port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &FrameProbe::process, this);
        jack_set_xrun_callback(
            client_, [](void* self) { return static_cast<FrameProbe*>(self)->xruns_.fetch_add(1), 0; }, this);
        jack_activate(client_);
    }
    ~FrameProbe() {
        if (client_) jack_client_close(client_);
        if (ring_) jack_ringbuffer_free(ring_);
    }
    bool ok() const { return client_ && port_; }
    jack_client_t* client() const { return client_; }
    std::string portName() const { return jack_port_name(port_); }
    unsigned xruns() const { return xruns_.load(); }
    bool connected() const { return jack_port_connected(port_) > 0; }

    // What arrived, waiting until count events have come or 5 s have passed.
    std::vector<Landed> take(std::size_t count) {
        std::vector<Landed> got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            Landed l;
            if (jack_ringbuffer_read_space(ring_) >= sizeof l) {
                jack_ringbuffer_read(ring_, reinterpret_cast<char*>(&l), sizeof l);
                got.push_back(l);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return got;
    }
    // Forgets what arrived.
    void drain() { jack_ringbuffer_read_advance(ring_, jack_ringbuffer_read_space(ring_)); }

private:
    static int process(jack_nframes_t frames, void* arg) {
        JackCycleOrder order;
        auto* self = static_cast<FrameProbe*>(arg);
        const jack_nframes_t start = jack_last_frame_time(self->client_);
        void* buffer = jack_port_get_buffer(self->port_, frames);
        for (std::uint32_t i = 0, n = jack_midi_get_event_count(buffer); i < n; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0 || event.size < 2) continue;
            const Landed l{start + event.time, event.buffer[1]};
            if (jack_ringbuffer_write_space(self->ring_) >= sizeof l)
                jack_ringbuffer_write(self->ring_, reinterpret_cast<const char*>(&l), sizeof l);
        }
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    jack_ringbuffer_t* ring_ = nullptr;
    std::atomic<unsigned> xruns_{0};
};

// A client of the test's own that writes a ring into its MIDI output, as our JACK clients do.
class RingSender {
public:
    RingSender() {
        client_ =
            jack_client_open(test::uniqueClientName("lvtiming-sender").c_str(), JackNoStartServer, nullptr);
        if (!client_) return;
        port_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &RingSender::process, this);
        jack_activate(client_);
    }
    ~RingSender() {
        if (client_) jack_client_close(client_);
    }
    bool connect(const std::string& to) {
        return client_ && jack_connect(client_, jack_port_name(port_), to.c_str()) == 0;
    }
    jack_client_t* client() const { return client_; }
    void push(std::uint8_t note, jack_nframes_t due) {
        const std::uint8_t bytes[3] = {0x90, note, 100};
        ring_.push(bytes, 3, due);
    }

private:
    static int process(jack_nframes_t frames, void* arg) {
        JackCycleOrder order;
        auto* self = static_cast<RingSender*>(arg);
        self->ring_.cycle(self->port_, frames, jack_last_frame_time(self->client_));
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    JackMidiRing<4096> ring_;
};

class JackMidiTiming : public test::JackTest {
protected:
    test::JackServer::Options serverOptions() const override {
        return {.sampleRate = 48000, .period = kPeriod};
    }
    // Waits until the probe's input is connected and a few cycles have carried the connection.
    static bool settle(FrameProbe& probe) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!probe.connected()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return true;
    }
};

// Where a message lands, for the frame it was due at and the message queued before it.
enum class Lands {
    AtItsFrame,        // exactly at the frame it was due
    WithTheOneBefore,  // due earlier than the message before it, which it does not overtake
    AtOnce,            // its frame has passed, or lies absurdly far ahead (a clock that jumped)
};

TEST_F(JackMidiTiming, EachMessageLandsAtItsDueFrameInOrder) {
    FrameProbe probe;
    RingSender sender;
    ASSERT_TRUE(probe.ok());
    ASSERT_TRUE(sender.connect(probe.portName()));
    ASSERT_TRUE(settle(probe));

    struct Step {
        std::uint8_t note;
        std::int64_t due;  // frames from the moment of sending
        Lands lands;
    };
    const std::int64_t p = kPeriod;
    const std::vector<std::vector<Step>> rounds = {
        {{60, 2 * p + 10, Lands::AtItsFrame},
         {61, 2 * p + 500, Lands::AtItsFrame},
         {62, 2 * p + 300, Lands::WithTheOneBefore},
         {63, 3 * p + 1, Lands::AtItsFrame}},
        {{64, -10 * p, Lands::AtOnce},
         {65, std::int64_t{1} << 24, Lands::AtOnce},
         {66, 2 * p, Lands::AtItsFrame}},
    };
    for (const auto& round : rounds) {
        // A cycle lost to an xrun (a loaded machine stalls the test server) loses what it carried.
        for (int attempt = 0;; ++attempt) {
            probe.drain();
            const unsigned xruns = probe.xruns();
            const jack_nframes_t now = jackMidiDueFrame(sender.client()) - kPeriod;
            for (const Step& s : round) sender.push(s.note, static_cast<jack_nframes_t>(now + s.due));
            const std::vector<Landed> got = probe.take(round.size());
            if (probe.xruns() != xruns && attempt < 3) continue;
            ASSERT_EQ(got.size(), round.size());
            for (std::size_t i = 0; i < round.size(); ++i) {
                const Step& s = round[i];
                SCOPED_TRACE("note " + std::to_string(s.note));
                EXPECT_EQ(got[i].note, s.note) << "messages keep their order";
                const auto at = static_cast<std::int32_t>(got[i].frame - now);
                switch (s.lands) {
                    case Lands::AtItsFrame:
                        EXPECT_EQ(at, s.due);
                        break;
                    case Lands::WithTheOneBefore:
                        EXPECT_EQ(got[i].frame, got[i - 1].frame);
                        break;
                    case Lands::AtOnce:
                        EXPECT_GE(at, 0);
                        EXPECT_LT(at, 3 * p);
                        if (i > 0) {
                            EXPECT_GE(static_cast<std::int32_t>(got[i].frame - got[i - 1].frame), 0);
                        }
                        break;
                }
            }
            break;
        }
    }
}

// Messages sent at any moment of a cycle land one period after that moment, read independently
// from the server's clock, within a few frames, and in order; sent at the next cycle's start
// instead, they would spread over a whole period. send(bytes) sends one message as the program does.
template <class Send>
void expectTimingKept(FrameProbe& probe, Send send) {
    constexpr int kMessages = 60;
    std::vector<std::int64_t> errors;  // landed minus expected, in frames
    std::vector<std::uint8_t> order;
    // A cycle lost to an xrun (a loaded machine stalls the test server) loses what it carried.
    for (int attempt = 0; attempt < 3 && errors.size() < kMessages * 3 / 4; ++attempt) {
        errors.clear();
        order.clear();
        std::vector<jack_nframes_t> expected;
        for (int i = 0; i < kMessages; ++i) {
            // Spaced so that the sends fall all over the cycles (7.3 ms is no multiple of 21.3 ms).
            std::this_thread::sleep_for(std::chrono::microseconds(7300));
            expected.push_back(jack_frame_time(probe.client()) + kPeriod);
            const std::uint8_t note[3] = {0x90, static_cast<std::uint8_t>(i), 100};
            ASSERT_TRUE(send(note));
        }
        for (const Landed& l : probe.take(kMessages)) {
            order.push_back(l.note);
            errors.push_back(static_cast<std::int32_t>(l.frame - expected[l.note]));
        }
    }
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "messages keep their order";
    const auto close =
        std::count_if(errors.begin(), errors.end(), [](std::int64_t e) { return e >= -16 && e <= 16; });
    std::string all;
    for (std::int64_t e : errors) all += std::to_string(e) + " ";
    EXPECT_GE(close, kMessages * 3 / 4) << "frames off their time: " << all;
}

// Through the MIDI layer, to a destination.
TEST_F(JackMidiTiming, MessagesToADestinationKeepTheirTiming) {
    FrameProbe probe;
    ASSERT_TRUE(probe.ok());
    ManualRunLoop loop;
    MidiSystem::Options options;
    options.api = MidiApi::Jack;
    options.clientName = test::uniqueClientName("Lunavel MIDI");
    options.networkPort = 0;
    options.networkAddress = htonl(INADDR_LOOPBACK);
    MidiSystem midi(loop, options);
    MidiConnection* destination = nullptr;
    for (const auto& d : midi.destinations())
        if (d->name() == probe.portName()) destination = d.get();
    ASSERT_NE(destination, nullptr);
    ASSERT_TRUE(settle(probe));
    expectTimingKept(probe, [&](const std::uint8_t* bytes) { return midi.sendTo(*destination, bytes, 3); });
}

// Through the inter-app MIDI port, carried by the audio client's cycles.
TEST_F(JackMidiTiming, MessagesThroughTheInterAppPortKeepTheirTiming) {
    FrameProbe probe;
    ASSERT_TRUE(probe.ok());
    ManualRunLoop loop;
    RunLoop::setMain(&loop);
    {
        const std::string name = test::uniqueClientName("Lunavel");
        AudioController audio(
            [](int ticks, const float*, float* out) { std::fill(out, out + ticks * 128, 0.0f); },
            AudioController::Options{.backends = {AudioController::Backend::Jack}, .jackClientName = name});
        audio.configurePlayback(48000, 2, false, true);
        audio.setActive(true);
        ASSERT_EQ(audio.backend(), AudioController::Backend::Jack);
        InterAppController interapp(audio);
        auto port = std::make_shared<MidiSendPort>("MIDISend", "Lunavel Notes");
        interapp.addMidiSenderPort(port);
        ASSERT_EQ(jack_connect(probe.client(), (name + ":MIDISend").c_str(), probe.portName().c_str()), 0);
        ASSERT_TRUE(test::pumpUntil(loop, [&] { return interapp.midiPortConnected(); }));
        ASSERT_TRUE(settle(probe));
        expectTimingKept(probe, [&](const std::uint8_t* bytes) { return port->send({bytes, 3}); });
    }
    RunLoop::setMain(nullptr);
}

}  // namespace
}  // namespace lv
