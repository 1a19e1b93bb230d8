// Real delivery through JACK MIDI: a JACK server with the dummy driver, a test client with a MIDI
// input port, and the engine sending to it as one of its destinations.

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/metadata.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LVClasses/midi/LVMidiController.h"
#include "tests/LVClasses/midi/MidiTestSupport.h"
#include "tests/support/JackFixture.h"
#include "tests/support/ManualRunLoop.h"
#include "tests/support/MidiRecorder.h"
#include "tests/support/RunLoopPump.h"

namespace lv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A JACK client with one MIDI input port, "in", that hands what it receives to the test thread.
class Probe : public test::MidiRecorder {
public:
    Probe() : MidiRecorder("lvmidi-probe", {"in"}) {}
    std::string portName() const { return input(0); }
    void plug() { MidiRecorder::plug(0); }
    void unplug() { MidiRecorder::unplug(0); }
    // What one send brings to this port, waiting for the server's cycles to carry it. The server
    // gives up on a cycle whose clients have not all run in time (an xrun: a loaded machine stalls
    // the non-real-time test server), and what a client wrote in that cycle is lost, as JACK does
    // for any data. So a message that has not come once an xrun was reported and a few cycles ran
    // since is sent again; without an xrun, nothing within 10 s is a failure (empty).
    template <class Send>
    Bytes receive(Send send) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const unsigned xrunsBefore = xruns();
            const unsigned cycle = cycles();
            send();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (messages().size() == next_) {
                if (std::chrono::steady_clock::now() > deadline) return {};
                if (xruns() != xrunsBefore && cycles() >= cycle + 4) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (messages().size() == next_) continue;
            return messages()[next_++].bytes;
        }
        return {};
    }
    // Returns once the engine's port is connected to ours and two cycles have run since, so that
    // the server's graph carries the connection (a busy machine may lag behind the connect call).
    bool waitConnected() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!connected(0)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const unsigned cycle = cycles();
        while (cycles() < cycle + 2) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    std::size_t next_ = 0;  // the first message no receive has returned
};

class EngineOnJack : public test::JackTest {
protected:
    MidiConnection* destination(const std::string& name) {
        for (const auto& d : engine->midi()->destinations())
            if (d->name() == name) return d.get();
        return nullptr;
    }
    // The ports of the engine's JACK client, each with its pretty name.
    std::vector<std::pair<std::string, std::string>> ourPorts() {
        std::vector<std::pair<std::string, std::string>> found;
        const char** ports = jack_get_ports(probe->client(), "^Lunavel MIDI:", nullptr, 0);
        for (int i = 0; ports && ports[i]; ++i) {
            char* value = nullptr;
            char* type = nullptr;
            jack_port_t* port = jack_port_by_name(probe->client(), ports[i]);
            jack_get_property(jack_port_uuid(port), JACK_METADATA_PRETTY_NAME, &value, &type);
            found.emplace_back(ports[i], value ? value : "");
            jack_free(value);
            jack_free(type);
        }
        jack_free(ports);
        return found;
    }
    std::vector<std::pair<std::string, std::string>> sendingToProbe() {
        return {{"Lunavel MIDI:to " + probe->portName(), "Lunavel to " + probe->portName()}};
    }

    test::LogCatcher log{"midi"};
    ManualRunLoop loop;
    test::Settings settings;
    test::Host host;
    std::unique_ptr<Probe> probe;
    std::unique_ptr<LVMidiController> engine;

    void SetUp() override {
        test::JackTest::SetUp();
        if (HasFatalFailure()) return;
        probe = std::make_unique<Probe>();
        ASSERT_TRUE(probe->ok()) << "the test client cannot join the JACK server";
        MidiSystem::Options options;
        options.api = MidiApi::Jack;
        options.networkPort = 0;
        options.networkAddress = htonl(INADDR_LOOPBACK);
        engine = std::make_unique<LVMidiController>(settings, host, loop, options);
    }
    void TearDown() override {
        engine.reset();
        probe.reset();
        test::JackTest::TearDown();
    }
};

TEST_F(EngineOnJack, DestinationReceivesExactlyTheEnginesBytesWhileInUse) {
    engine->setActive(true);
    MidiConnection* in = destination(probe->portName());
    ASSERT_NE(in, nullptr) << "the test client's MIDI input is a destination";
    EXPECT_TRUE(in->use());
    EXPECT_FALSE(in->isNetworkSession());
    ASSERT_TRUE(probe->waitConnected());
    EXPECT_TRUE(log.contains("MIDI Destination added: Lunavel"));
    // Our one port sends to the probe and says so; the virtual source, which sends nothing, has no
    // port. Our own ports are never listed, neither as destinations nor as sources.
    EXPECT_EQ(ourPorts(), sendingToProbe());
    for (const auto* list : {&engine->midi()->destinations(), &engine->midi()->sources()}) {
        for (const auto& c : *list) EXPECT_NE(c->endpoint().rfind("Lunavel MIDI:", 0), 0u) << c->endpoint();
    }

    LVMidiNote held;
    EXPECT_EQ(probe->receive([&] {
        held = engine->sendMidiNoteOn({60.7f, 0.5f, 3}, 100, 0);
    }),
              (Bytes{0x92, 60, 100}));
    EXPECT_EQ(probe->receive([&] { engine->sendMidiAftertouch(held, 0, 0); }), (Bytes{0xD2, 1}));
    EXPECT_EQ(probe->receive([&] { engine->sendMidiPitchbend(1, 0, held); }), (Bytes{0xE2, 0x7F, 0x7F}));

    in->setUse(false);
    engine->sendMidiNoteOn({61, 0, 0}, 100, 0);
    in->setUse(true);
    EXPECT_EQ(probe->receive([&] {
        engine->sendMidiNoteOn({62, 0, 0}, 100, 0);
    }),
              (Bytes{0x90, 62, 100}))
        << "nothing reached it while switched off";

    // Unplugged and plugged in again: a new connection, switched on.
    in->setUse(false);
    probe->unplug();
    loop.advance(RunLoop::Seconds(1));
    EXPECT_EQ(destination(probe->portName()), nullptr);
    EXPECT_TRUE(log.contains("MIDI Destination removed: " + probe->portName()));
    probe->plug();
    loop.advance(RunLoop::Seconds(1));
    in = destination(probe->portName());
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(in->use());
    EXPECT_EQ(ourPorts(), sendingToProbe()) << "the same port name for the same destination";
    ASSERT_TRUE(probe->waitConnected());
    LVMidiNote again;
    EXPECT_EQ(probe->receive([&] {
        again = engine->sendMidiNoteOn({63, 0, 0}, 100, 0);
    }),
              (Bytes{0x90, 63, 100}));
    EXPECT_EQ(probe->receive([&] { engine->sendMidiNoteOff(again, 100, 0); }), (Bytes{0x80, 63, 0}));

    engine->setActive(false);
    EXPECT_TRUE(log.contains("MIDI Destination removed: Lunavel"));
}

// A message sent as soon as a destination is found, before the server's graph carries the new
// connection, waits for it rather than going out through an unconnected port.
TEST_F(EngineOnJack, FirstMessageRightAfterTheConnectionArrives) {
    engine->setActive(true);
    MidiConnection* in = destination(probe->portName());
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(probe->receive([&] { engine->sendMidiNoteOn({60, 0, 0}, 100, 0); }), (Bytes{0x90, 60, 100}));
}

TEST_F(EngineOnJack, InterAppPathSendsNothingToDestinations) {
    engine->setAudiobusMIDI(true);
    engine->setActive(true);
    ASSERT_TRUE(probe->waitConnected());
    engine->sendMidiNoteOn({60, 0, 0}, 100, 0);
    EXPECT_EQ(host.sender->packets, (std::vector<Bytes>{{0x90, 60, 100}}));
    engine->setAudiobusMIDI(false);
    EXPECT_EQ(probe->receive([&] {
        engine->sendMidiNoteOn({64, 0, 0}, 100, 0);
    }),
              (Bytes{0x90, 64, 100}))
        << "the inter-app note never reached the destination";
}

TEST_F(EngineOnJack, VanishedDestinationFailsQuietly) {
    engine->setActive(true);
    MidiConnection* in = destination(probe->portName());
    ASSERT_NE(in, nullptr);
    probe.reset();  // gone between a rescan and a send
    const std::uint8_t note[3] = {0x90, 60, 1};
    engine->midi()->sendTo(*in, note, 3);
    engine->sendMidiNoteOn({60, 0, 0}, 1, 0);
    loop.advance(RunLoop::Seconds(1));
    EXPECT_TRUE(engine->midi()->destinations().empty());
}

TEST_F(EngineOnJack, ServerThatGoesAwayIsLeftCleanlyAndANewOneIsJoined) {
    engine->setActive(true);
    ASSERT_NE(destination(probe->portName()), nullptr);
    probe.reset();
    server().stop();
    // The wrapper hears of it, closes its clients and logs it once.
    ASSERT_TRUE(test::pumpUntil(loop, [&] {
        return log.contains("MIDI: the JACK server went away; MIDI goes nowhere until one starts");
    }));
    EXPECT_TRUE(engine->midi()->destinations().empty());
    engine->sendMidiNoteOn({60, 0, 0}, 100, 0);  // goes nowhere
    engine->setActive(false);
    engine->setActive(true);  // the virtual source waits for a server

    // A new server: found at a rescan, with the virtual source and the destinations.
    test::JackServer again;
    again.makeDefault();
    probe = std::make_unique<Probe>();
    ASSERT_TRUE(probe->ok());
    loop.advance(RunLoop::Seconds(1));
    ASSERT_NE(destination(probe->portName()), nullptr);
    EXPECT_EQ(ourPorts(), sendingToProbe());
    ASSERT_TRUE(probe->waitConnected());
    EXPECT_EQ(probe->receive([&] { engine->sendMidiNoteOn({61, 0, 0}, 100, 0); }), (Bytes{0x90, 61, 100}));
    engine.reset();
    probe.reset();
}

}  // namespace
}  // namespace lv
