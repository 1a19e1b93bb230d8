// A JACK server that dies under the program (killed, as a crash would) while audio, the inter-app
// ports and MIDI output all hold clients of it: the program lives on, and when a server of the same
// name comes back, the audio client rejoins it with its ports and their connections.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/interapp/InterAppController.h"
#include "platform/midi/MidiSystem.h"
#include "tests/support/JackFixture.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/ManualRunLoop.h"
#include "tests/support/RunLoopPump.h"

namespace lv {
namespace {

using Backend = AudioController::Backend;

// Another program with an audio input and a MIDI input that it keeps under the same names across
// servers.
struct Listener {
    Listener() {
        client = jack_client_open(test::uniqueClientName("listener").c_str(), JackNoStartServer, nullptr);
        if (client) {
            port = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            midi = jack_port_register(client, "midi in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
            jack_activate(client);
        }
    }
    ~Listener() {
        if (client) jack_client_close(client);
    }
    std::string portName() const { return jack_port_name(port); }
    // Whatever our port is connected to, seen from here.
    bool connectedTo(const std::string& ours) const { return jack_port_connected_to(port, ours.c_str()); }
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    jack_port_t* midi = nullptr;
};

class JackLoss : public test::JackTest {
protected:
    void SetUp() override {
        test::JackTest::SetUp();
        if (HasFatalFailure()) return;
        RunLoop::setMain(&loop);
        audio = std::make_unique<AudioController>(
            [](int ticks, const float*, float* out) { std::fill(out, out + ticks * 128, 0.25f); },
            AudioController::Options{.backends = {Backend::Jack},
                                     .jackClientName = test::uniqueClientName("Lunavel")});
        audio->configurePlayback(44100, 2, false, true);
        audio->setActive(true);
        ASSERT_EQ(audio->backend(), Backend::Jack);
        interapp = std::make_unique<InterAppController>(*audio);
        interapp->addAudioOutputPort(std::make_shared<AudioOutputPort>("Lunavel Output", "Lunavel Output"));
        interapp->addMidiSenderPort(std::make_shared<MidiSendPort>("MIDISend", "Lunavel Notes"));
    }
    // MIDI output on JACK, as the program's MIDI engine switches it on.
    void startMidi() {
        MidiSystem::Options options;
        options.api = MidiApi::Jack;
        options.networkPort = 0;
        options.clientName = test::uniqueClientName("Lunavel MIDI");
        midi = std::make_unique<MidiSystem>(loop, options);
        midi->setVirtualEndpointName(test::uniqueClientName("LunavelSource"));
        midi->setVirtualSourceEnabled(true);
    }
    void TearDown() override {
        midi.reset();
        interapp.reset();
        audio.reset();
        RunLoop::setMain(nullptr);
        test::JackTest::TearDown();
    }
    bool said(const std::string& text) const {
        const auto all = lines.lines();
        return std::any_of(all.begin(), all.end(),
                           [&](auto& l) { return l.find(text) != std::string::npos; });
    }

    ManualRunLoop loop;
    test::LogCatcher lines{"audio midi"};
    std::unique_ptr<AudioController> audio;
    std::unique_ptr<InterAppController> interapp;
    std::unique_ptr<MidiSystem> midi;
};

class JackLossWithMidi : public JackLoss, public ::testing::WithParamInterface<bool> {};

TEST_P(JackLossWithMidi, KilledServerIsSurvivedAndOneOfTheSameNameIsRejoined) {
    if (GetParam()) startMidi();
    const std::string us = test::uniqueClientName("Lunavel") + ":";
    auto listener = std::make_unique<Listener>();
    ASSERT_TRUE(listener->client);
    ASSERT_EQ(jack_connect(listener->client, (us + "Lunavel Output L").c_str(), listener->portName().c_str()),
              0);
    ASSERT_TRUE(test::pumpUntil(loop, [&] { return interapp->connected(); }));  // the connection is known

    server().crash();
    // The other program leaves the dead server (in its own process; libjack's state is per process).
    listener.reset();
    ASSERT_TRUE(test::pumpUntil(loop, [&] { return audio->backend() == Backend::None; }));
    EXPECT_FALSE(interapp->hostApplicationRunning());
    for (int i = 0; i < 3; ++i) loop.advance(RunLoop::Seconds(1));  // rescans find no server
    EXPECT_EQ(audio->backend(), Backend::None);

    server().restart();
    listener = std::make_unique<Listener>();
    ASSERT_TRUE(listener->client);
    ASSERT_TRUE(test::pumpUntil(loop, [&] {
        loop.advance(RunLoop::Seconds(1));
        return audio->backend() == Backend::Jack;
    }));
    EXPECT_TRUE(audio->isActive());
    EXPECT_TRUE(interapp->hostApplicationRunning());
    EXPECT_TRUE(said("rejoined the JACK server"));
    ASSERT_TRUE(test::pumpUntil(loop, [&] {
        return jack_port_by_name(listener->client, (us + "MIDISend").c_str()) &&
               listener->connectedTo(us + "Lunavel Output L");
    })) << "the ports and their connection came back";
    if (midi) {
        // The MIDI layer rejoins at its own rescans: its port to the listener's MIDI input is back.
        EXPECT_TRUE(test::pumpUntil(loop, [&] {
            loop.advance(RunLoop::Seconds(1));
            return jack_port_connected(listener->midi) > 0;
        }));
    }
}

// The inter-app layer goes before the audio controller (the program's order) while JACK cycles
// run its hook: the hook is taken down with a handshake and its MIDI port leaves the graph.
// (ThreadSanitizer and AddressSanitizer builds see a cycle that would still run the freed hook.)
TEST_F(JackLoss, InterAppLayerThatGoesWhileCyclesRunLeavesNoPortBehind) {
    const std::string port = test::uniqueClientName("Lunavel") + ":MIDISend";
    Listener other;
    ASSERT_TRUE(other.client);
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(test::pumpUntil(loop, [&] { return jack_port_by_name(other.client, port.c_str()); }));
        interapp.reset();
        ASSERT_TRUE(test::pumpUntil(loop, [&] { return !jack_port_by_name(other.client, port.c_str()); }))
            << "the MIDI port stayed registered after its layer went (round " << round << ")";
        interapp = std::make_unique<InterAppController>(*audio);
        interapp->addMidiSenderPort(std::make_shared<MidiSendPort>("MIDISend", "Lunavel Notes"));
    }
}

INSTANTIATE_TEST_SUITE_P(MidiOffAndOn, JackLossWithMidi, ::testing::Bool());

}  // namespace
}  // namespace lv
