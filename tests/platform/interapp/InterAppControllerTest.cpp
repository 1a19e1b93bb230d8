/*
 * Tests the inter-app controller against a live JACK server. The fixture starts an AudioController
 * on the JACK backend whose render writes constant 0.5 samples, adds a stereo audio output and a
 * MIDI send port, and waits until the server lists them. OtherProgram is a second JACK client
 * whose inputs the tests connect and disconnect. The tests check the controller's queries and
 * connection notifications, the audio and MIDI messages that arrive, and that no allocation
 * happens on the render thread. Notifications arrive only as a test pumps the manual run loop, and
 * the last test stops the server and joins a new one.
 */
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/metadata.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/interapp/InterAppController.h"
#include "platform/jack/JackCycleOrder.h"
#include "tests/support/AllocationTrap.h"
#include "tests/support/JackFixture.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/ManualRunLoop.h"
#include "tests/support/RunLoopPump.h"

using lv::AudioController;
using lv::InterAppController;
using lv::test::AllocationTrap;
using lv::test::pumpUntil;
using Backend = AudioController::Backend;

namespace {

// A program on the other side: a JACK client with an audio and a MIDI input. It keeps the MIDI
// messages it receives (as text, "90 3c 64") and the last audio sample, on JACK's thread, in
// preallocated memory.
class OtherProgram {
public:
    // The client is opened without starting a server; if none runs, client_ stays null and ok() is
    // false. The process callback is set before activation because JACK takes callbacks only
    // before a client is active.
    OtherProgram() {
        client_ = jack_client_open(lv::test::uniqueClientName("host").c_str(), JackNoStartServer, nullptr);
        if (!client_) return;
        audio_ = jack_port_register(client_, "audio_in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        midi_ = jack_port_register(client_, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &OtherProgram::process, this);
        jack_activate(client_);
    }
    ~OtherProgram() {
        if (client_) jack_client_close(client_);
    }
    bool ok() const { return client_ && audio_ && midi_; }
    jack_client_t* client() const { return client_; }
    // Builds the destination's full "client:port" name from the name JACK gave this client.
    int connect(const std::string& from, const char* to) {
        return jack_connect(client_, from.c_str(),
                            (std::string(jack_get_client_name(client_)) + ":" + to).c_str());
    }
    int disconnect(const std::string& from, const char* to) {
        return jack_disconnect(client_, from.c_str(),
                               (std::string(jack_get_client_name(client_)) + ":" + to).c_str());
    }
    // count_ is stored only after a message's text is complete, so reading the count first and
    // copying up to it never sees a half-written string.
    std::vector<std::string> messages() const {
        const int n = count_.load();
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) out.emplace_back(text_[i].data());
        return out;
    }
    float lastSample() const { return last_.load(); }
    long audioFrames() const { return frames_.load(); }

private:
    // Runs on JACK's real-time thread, so it writes only into the fixed arrays and atomics.
    static int process(jack_nframes_t frames, void* arg) {
        lv::JackCycleOrder order;  // for ThreadSanitizer: JACK orders the clients' cycles
        auto* self = static_cast<OtherProgram*>(arg);
        void* buf = jack_port_get_buffer(self->midi_, frames);
        const jack_nframes_t events = jack_midi_get_event_count(buf);
        for (jack_nframes_t e = 0; e < events; ++e) {
            jack_midi_event_t ev;
            const int i = self->count_.load();
            // Messages past kMax are dropped; only this thread advances count_, so loading it per
            // event is exact.
            if (jack_midi_event_get(&ev, buf, e) != 0 || i >= kMax) continue;
            auto& t = self->text_[i];
            std::size_t w = 0;
            // Each byte needs up to three characters and the terminator one more, so a 64-char
            // slot holds at most 21 bytes. For example, 0x90 0x3c 0x64 becomes "90 3c 64", and
            // longer messages are cut off.
            for (std::size_t b = 0; b < ev.size && w + 4 < t.size(); ++b) {
                static const char hex[] = "0123456789abcdef";
                if (b) t[w++] = ' ';
                t[w++] = hex[ev.buffer[b] >> 4];
                t[w++] = hex[ev.buffer[b] & 15];
            }
            t[w] = 0;
            self->count_.store(i + 1);
        }
        auto* a = static_cast<const float*>(jack_port_get_buffer(self->audio_, frames));
        // The fixture's render writes 0.5 everywhere, so this reads 0.5 once the audio port is
        // connected.
        self->last_.store(a[frames - 1]);
        self->frames_ += frames;
        return 0;
    }
    static constexpr int kMax = 64;
    jack_client_t* client_ = nullptr;
    jack_port_t* audio_ = nullptr;
    jack_port_t* midi_ = nullptr;
    std::array<std::array<char, 64>, kMax> text_{};
    std::atomic<int> count_{0};
    std::atomic<float> last_{0};
    std::atomic<long> frames_{0};
};

// Returns a marker string when the port or its pretty-name property is missing, so a failing check
// shows what was found. Both strings JACK returns are freed with jack_free.
std::string prettyName(jack_client_t* client, const std::string& port) {
    jack_port_t* p = jack_port_by_name(client, port.c_str());
    if (!p) return "(no port " + port + ")";
    char* value = nullptr;
    char* type = nullptr;
    if (jack_get_property(jack_port_uuid(p), JACK_METADATA_PRETTY_NAME, &value, &type) != 0) return "(none)";
    std::string v = value;
    jack_free(value);
    jack_free(type);
    return v;
}

class InterAppJack : public lv::test::JackTest {
protected:
    // The main run loop is set before the controllers are built, and the observer counts every
    // connection notification for the tests to compare.
    void SetUp() override {
        lv::test::JackTest::SetUp();
        lv::RunLoop::setMain(&loop);
        audio = std::make_unique<AudioController>(
            render, AudioController::Options{.backends = {Backend::Jack},
                                             .jackClientName = lv::test::uniqueClientName("Lunavel")});
        audio->configurePlayback(44100, 2, false, true);
        audio->configureTicksPerBuffer(8);
        audio->setActive(true);
        ASSERT_EQ(audio->backend(), Backend::Jack);
        interapp = std::make_unique<InterAppController>(*audio);
        interapp->addConnectionsObserver([this] { ++notifications; });
        interapp->addAudioOutputPort(
            std::make_shared<lv::AudioOutputPort>("Lunavel Output", "Lunavel Output"));
        midi = std::make_shared<lv::MidiSendPort>("MIDISend", "Lunavel Notes");
        interapp->addMidiSenderPort(midi);
        ASSERT_TRUE(portsVisible());
    }
    // New ports and names reach every client's view of the graph with the server's next cycles.
    ::testing::AssertionResult portsVisible() {
        // Pumps the loop until all three ports are listed. On timeout the failure lists what is
        // missing, the ports the server has under our prefix, and the audio log.
        jack_client_t* c = audio->jack()->client();
        std::string missing;
        const bool all = pumpUntil(loop, [&] {
            missing.clear();
            for (const char* p : {"Lunavel Output L", "Lunavel Output R", "MIDISend"}) {
                if (!jack_port_by_name(c, (us + p).c_str())) missing += std::string(" \"") + p + "\"";
            }
            return missing.empty();
        });
        if (all) return ::testing::AssertionSuccess();
        std::string ours;
        if (const char** ports = jack_get_ports(c, (us + ".*").c_str(), nullptr, 0)) {
            for (int i = 0; ports[i]; ++i) ours += std::string(" \"") + ports[i] + "\"";
            jack_free(ports);
        }
        std::string said;
        for (auto& l : lines.lines()) said += "\n  " + l;
        return ::testing::AssertionFailure()
               << "missing" << missing << "; the server lists" << ours << "; log:" << said;
    }
    void TearDown() override {
        // The interapp controller is built on *audio, so it goes first, and the main loop is
        // cleared last.
        interapp.reset();
        audio.reset();
        lv::RunLoop::setMain(nullptr);
        lv::test::JackTest::TearDown();
    }
    bool send(std::vector<std::uint8_t> bytes) { return midi->send(bytes); }
    // Our client's name with the colon: the prefix of our ports' full names.
    const std::string us = lv::test::uniqueClientName("Lunavel") + ":";

    lv::ManualRunLoop loop;
    lv::test::LogCatcher lines{"audio"};
    // On its first call the render arms the allocation trap for its own thread, so later
    // allocations there are counted.
    lv::RenderFunction render = [](int ticks, const float*, float* out) {
        if (!AllocationTrap::armedHere()) AllocationTrap::armThisThread();
        // ticks * 64 * 2 floats: 64 frames per tick for two interleaved channels.
        for (int i = 0; i < ticks * 64 * 2; ++i) out[i] = 0.5f;
    };
    std::unique_ptr<AudioController> audio;
    std::unique_ptr<InterAppController> interapp;
    std::shared_ptr<lv::MidiSendPort> midi;
    int notifications = 0;
};

// The audio output gets an L and an R port titled from its name, while the MIDI port is named by
// its first argument and titled by its second.
TEST_F(InterAppJack, PortsCarryTheirNamesAndTitles) {
    jack_client_t* c = audio->jack()->client();
    EXPECT_EQ(prettyName(c, us + "Lunavel Output L"), "Lunavel Output L");
    EXPECT_EQ(prettyName(c, us + "Lunavel Output R"), "Lunavel Output R");
    EXPECT_EQ(prettyName(c, us + "MIDISend"), "Lunavel Notes");
    jack_port_t* m = jack_port_by_name(c, (us + "MIDISend").c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(jack_port_type(m), JACK_DEFAULT_MIDI_TYPE);
    EXPECT_TRUE(jack_port_flags(m) & JackPortIsOutput);
}

TEST_F(InterAppJack, ConnectionQueriesAndNotificationsFollowTheGraph) {
    // Playing to the sound card's ports is no inter-app connection.
    EXPECT_TRUE(interapp->hostApplicationRunning());
    EXPECT_FALSE(interapp->connected());
    EXPECT_FALSE(interapp->midiPortConnected());
    // With nothing connected, send reports failure instead of queueing.
    EXPECT_FALSE(send({0x90, 60, 100})) << "sent with nothing connected";

    OtherProgram host;
    ASSERT_TRUE(host.ok());
    // Drains notifications caused by the other client joining, so `before` counts only the
    // connection.
    loop.runPending();
    const int before = notifications;
    ASSERT_EQ(host.connect(us + "Lunavel Output L", "audio_in"), 0);
    ASSERT_TRUE(pumpUntil(loop, [&] { return notifications > before; }));
    EXPECT_TRUE(interapp->connected());
    EXPECT_FALSE(interapp->midiPortConnected());
    ASSERT_TRUE(pumpUntil(loop, [&] { return host.lastSample() == 0.5f; }))
        << "no audio at the other program";

    ASSERT_EQ(host.connect(us + "MIDISend", "midi_in"), 0);
    ASSERT_TRUE(pumpUntil(loop, [&] { return interapp->midiPortConnected(); }));
    // Resetting here makes the count cover only these sends and the JACK cycles that deliver them.
    AllocationTrap::reset();
    EXPECT_TRUE(send({0x90, 60, 100}));
    // One packet with several messages, running status and a system-exclusive message.
    EXPECT_TRUE(send({0xb0, 7, 100, 8, 64, 0xd0, 90, 0xf0, 0x7d, 1, 0xf7}));
    ASSERT_TRUE(pumpUntil(loop, [&] { return host.messages().size() >= 5; }));
    // Running status makes "8, 64" a second b0 message, d0 takes one data byte, and the
    // system-exclusive message stays whole through f7.
    EXPECT_EQ(host.messages(),
              (std::vector<std::string>{"90 3c 64", "b0 07 64", "b0 08 40", "d0 5a", "f0 7d 01 f7"}));
    EXPECT_EQ(AllocationTrap::count(), 0) << "the JACK thread allocated";

    const int connectedNotes = notifications;
    ASSERT_EQ(host.disconnect(us + "MIDISend", "midi_in"), 0);
    ASSERT_EQ(host.disconnect(us + "Lunavel Output L", "audio_in"), 0);
    // Waits for both the notification and the changed state, as each may arrive on a different
    // pump.
    ASSERT_TRUE(pumpUntil(loop, [&] { return notifications > connectedNotes && !interapp->connected(); }));
    EXPECT_FALSE(interapp->midiPortConnected());
    EXPECT_FALSE(send({0x80, 60, 0}));
}

TEST_F(InterAppJack, ServerThatStopsIsCleanedUpAndANewOneIsJoined) {
    const int before = notifications;
    // The controller must notice the lost server, notify, and then report that no host is running.
    server().stop();
    ASSERT_TRUE(
        pumpUntil(loop, [&] { return notifications > before && !interapp->hostApplicationRunning(); }));
    EXPECT_FALSE(interapp->connected());
    EXPECT_FALSE(interapp->midiPortConnected());
    EXPECT_FALSE(send({0x90, 60, 100}));

    // A new server comes up; switching audio on again joins it with the same ports.
    lv::test::JackServer next;
    next.makeDefault();
    // Switching audio on again is what makes the controller join the new default server.
    audio->setActive(true);
    ASSERT_EQ(audio->backend(), Backend::Jack);
    EXPECT_TRUE(interapp->hostApplicationRunning());
    jack_client_t* c = audio->jack()->client();
    EXPECT_TRUE(portsVisible());
    EXPECT_EQ(prettyName(c, us + "MIDISend"), "Lunavel Notes");
    interapp.reset();
    audio.reset();  // our client closes before this server goes
}

}  // namespace
