// The engine's bytes, pitch-wheel table, activation and delivery path, read on the inter-app path
// (an interface the app shell implements). Real delivery to JACK destinations is in the JACK test.

#include "LVClasses/midi/LVMidiController.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <unistd.h>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>

#include "LVClasses/core/LVPad.h"
#include "platform/runloop/ManualRunLoop.h"
#include "tests/LVClasses/midi/MidiTestSupport.h"
#include "tests/platform/midi/RtpPeer.h"

namespace lv {
namespace {

using Bytes = std::vector<std::uint8_t>;

MidiSystem::Options offlineOptions() {
    // No JACK server of the developer's is touched: this name has no server.
    setenv("JACK_DEFAULT_SERVER", ("lvtest-none-" + std::to_string(getpid())).c_str(), 1);
    MidiSystem::Options options;
    options.api = MidiApi::Jack;
    options.networkPort = 0;
    options.networkAddress = htonl(INADDR_LOOPBACK);
    return options;
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.setAudiobusMIDI(true);
        engine.setActive(true);
    }
    const std::vector<Bytes>& sent() const { return host.sender->packets; }

    test::LogCatcher log{"midi"};
    ManualRunLoop loop;
    test::Settings settings;
    test::Host host;
    LVMidiController engine{settings, host, loop, offlineOptions()};
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

struct BytesCase {
    const char* name;
    std::function<void(LVMidiController&, test::Settings&)> send;
    Bytes expected;
};

void PrintTo(const BytesCase& c, std::ostream* os) {
    *os << c.name;
}

const LVMidiPad kPad60{60.7f, 0, 0};

const BytesCase kBytesCases[] = {
    {"NoteOnVelocityZeroGoesOutAsOne", [](auto& e, auto&) { e.sendMidiNoteOn(kPad60, 0, 0); }, {0x90, 60, 1}},
    {"NoteOnDropsTheNoteFraction", [](auto& e, auto&) { e.sendMidiNoteOn(kPad60, 100, 0); }, {0x90, 60, 100}},
    {"NoteOffAlwaysVelocityZero", [](auto& e, auto&) { e.sendMidiNoteOff(kPad60, 99, 0); }, {0x80, 60, 0}},
    {"KeyPressureZeroGoesOutAsOne",
     [](auto& e, auto& s) {
         s.pressure = 1;
         e.sendMidiAftertouch(kPad60, 0, 0);
     },
     {0xA0, 60, 1}},
    {"ChannelPressureIsTwoBytes",
     [](auto& e, auto& s) {
         s.pressure = 2;
         e.sendMidiAftertouch(kPad60, 0, 0);
     },
     {0xD0, 1}},
    {"LegatoZeroStaysZero",
     [](auto& e, auto&) { e.sendMidiLegatoWidthVelocity(0, 0, kPad60); },
     {0xB0, 68, 0}},
    {"LegatoHundred", [](auto& e, auto&) { e.sendMidiLegatoWidthVelocity(100, 0, kPad60); }, {0xB0, 68, 100}},
    {"BendCentre", [](auto& e, auto&) { e.sendMidiPitchbend(0, 0, kPad60); }, {0xE0, 0x00, 0x40}},
    {"FineTuneHalfFullBendLimitedTo16383",
     [](auto& e, auto&) {
         e.sendMidiPitchbend(1, 0, {60, 0.5f, 0});
     },
     {0xE0, 0x7F, 0x7F}},
    {"FineTuneMinusHalf",
     [](auto& e, auto&) {
         e.sendMidiPitchbend(0, 0, {60, -0.5f, 0});
     },
     {0xE0, 0x00, 0x20}},
    {"QuarterToneHalfBend",
     [](auto& e, auto&) {
         e.sendMidiPitchbend(0.5f, 0, {60, 0.25f, 0});
     },
     {0xE0, 0x00, 0x60}},
    {"FineTuneBelowTheWheelSendsZero",
     [](auto& e, auto&) {
         e.sendMidiPitchbend(0, 0, {60, -1.5f, 0});
     },
     {0xE0, 0x00, 0x00}},
    {"PadChannelWinsOverTheMapping",
     [](auto& e, auto& s) {
         s.mapping[3] = 9;
         e.sendMidiNoteOn({60, 0, 5}, 64, 3);
     },
     {0x94, 60, 64}},
    {"ChannelByTouch",
     [](auto& e, auto& s) {
         s.mapping[2] = 5;
         e.sendMidiNoteOn({60, 0, 0}, 64, 2);
     },
     {0x94, 60, 64}},
    {"VoiceWithoutMappingPlaysOnChannelOne",
     [](auto& e, auto&) {
         e.sendMidiNoteOn({60, 0, 0}, 64, 9);
     },
     {0x90, 60, 64}},
    {"NoPadIsNoteZeroByTouch",
     [](auto& e, auto& s) {
         s.mapping[1] = 16;
         e.sendMidiNoteOn(LVMidiPad{}, 64, 1);
     },
     {0x9F, 0, 64}},
    {"Channel16",
     [](auto& e, auto&) {
         e.sendMidiNoteOff({60, 0, 16}, 0, 0);
     },
     {0x8F, 60, 0}},
    // Damaged pads and maps never put a status byte where a data byte belongs.
    {"NegativeNoteBecomesZero",
     [](auto& e, auto&) {
         e.sendMidiNoteOn({-1, 0, 0}, 64, 0);
     },
     {0x90, 0, 64}},
    {"HighNoteBecomes127",
     [](auto& e, auto&) {
         e.sendMidiNoteOn({200, 0, 0}, 64, 0);
     },
     {0x90, 127, 64}},
    {"NaNNoteBecomesZero",
     [](auto& e, auto&) {
         e.sendMidiNoteOn({kNaN, 0, 0}, 64, 0);
     },
     {0x90, 0, 64}},
    {"PadChannel40BecomesSixteen",
     [](auto& e, auto&) {
         e.sendMidiNoteOn({60, 0, 40}, 64, 0);
     },
     {0x9F, 60, 64}},
    {"NegativePadChannelIsByTouch",
     [](auto& e, auto& s) {
         s.mapping[0] = 3;
         e.sendMidiNoteOn({60, 0, -4}, 64, 0);
     },
     {0x90, 60, 64}},
    {"DamagedMappingBecomesSixteen",
     [](auto& e, auto& s) {
         s.mapping[0] = 99;
         e.sendMidiNoteOn({60, 0, 0}, 64, 0);
     },
     {0x9F, 60, 64}},
    {"VelocityAbove127", [](auto& e, auto&) { e.sendMidiNoteOn(kPad60, 300, 0); }, {0x90, 60, 127}},
    {"NegativeVelocityGoesOutAsOne", [](auto& e, auto&) { e.sendMidiNoteOn(kPad60, -5, 0); }, {0x90, 60, 1}},
    {"LegatoAbove127",
     [](auto& e, auto&) { e.sendMidiLegatoWidthVelocity(128, 0, kPad60); },
     {0xB0, 68, 127}},
    {"NaNBendIsZero", [](auto& e, auto&) { e.sendMidiPitchbend(kNaN, 0, kPad60); }, {0xE0, 0x00, 0x40}},
    {"InfiniteFineTuneIsZero",
     [](auto& e, auto&) {
         e.sendMidiPitchbend(0, 0, {60, kInf, 0});
     },
     {0xE0, 0x00, 0x40}},
};

class EngineBytes : public EngineTest, public ::testing::WithParamInterface<BytesCase> {};

TEST_P(EngineBytes, SendsExactlyTheseBytes) {
    GetParam().send(engine, settings);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0], GetParam().expected);
    EXPECT_EQ(host.dismissals, 1) << "every message closes the menu bar's popover";
}

INSTANTIATE_TEST_SUITE_P(Messages, EngineBytes, ::testing::ValuesIn(kBytesCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(EngineTest, BendSendsTheMeanOfTheChannelsVoices) {
    const LVMidiPad centre{60, 0, 1}, up{64, 0.5f, 1};
    engine.sendMidiPitchbend(0, 0, centre);  // voice 0 at 8192
    engine.sendMidiPitchbend(0, 1, up);      // voice 1 at 12288: mean 10240
    EXPECT_FLOAT_EQ(engine.getAvaragePitchwheelPositionForChannel(0), 10240.0f);
    engine.resetPitchwheelForPad(centre, 0);  // releasing sends nothing
    ASSERT_EQ(sent().size(), 2u);
    engine.sendMidiPitchbend(0, 1, up);
    EXPECT_EQ(sent(), (std::vector<Bytes>{{0xE0, 0x00, 0x40}, {0xE0, 0x00, 0x50}, {0xE0, 0x00, 0x60}}));
    // A voice's later value replaces its earlier one; other channels are not counted.
    engine.sendMidiPitchbend(0, 2, {60, 0, 2});
    EXPECT_EQ(engine.pitchwheelCount(0), 1u);
    EXPECT_EQ(engine.pitchwheelCount(1), 1u);
    EXPECT_FLOAT_EQ(*engine.pitchwheel(0, 1), 12288.0f);
}

TEST_F(EngineTest, WheelKeepsThePrecisionItIsGiven) {
    // 0.3 x 8192 in single precision, halved and added in double, stored as single.
    engine.sendMidiPitchbend(0.3f, 0, {60, 0.1f, 0});
    const float centre = 0.1f * 8192.0f + 8192.0f;
    const float expected = static_cast<float>(static_cast<double>(0.3f * 8192.0f) * 0.5 + centre);
    EXPECT_EQ(*engine.pitchwheel(0, 0), expected);
    const int v = static_cast<int>(expected);
    EXPECT_EQ(sent().back(),
              (Bytes{0xE0, static_cast<std::uint8_t>(v & 0x7F), static_cast<std::uint8_t>(v >> 7)}));
}

TEST_F(EngineTest, InactiveEngineSendsNothingAndKeepsItsTable) {
    engine.sendMidiPitchbend(0.5f, 0, kPad60);
    const float before = *engine.pitchwheel(0, 0);
    engine.setActive(false);
    host.sender->packets.clear();
    host.dismissals = 0;
    engine.sendMidiNoteOn(kPad60, 100, 0);
    engine.sendMidiNoteOff(kPad60, 0, 0);
    engine.sendMidiAftertouch(kPad60, 10, 0);
    engine.sendMidiLegatoWidthVelocity(100, 0, kPad60);
    engine.sendMidiPitchbend(1, 0, kPad60);
    engine.sendMidiPitchbend(1, 3, kPad60);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(host.dismissals, 0);
    EXPECT_EQ(*engine.pitchwheel(0, 0), before);
    EXPECT_EQ(engine.pitchwheelCount(0), 1u);
    // Release still forgets the voice while inactive.
    engine.resetPitchwheelForPad(kPad60, 0);
    EXPECT_EQ(engine.pitchwheelCount(0), 0u);
}

TEST_F(EngineTest, ResetUsesTheChannelOfVoiceAndPad) {
    settings.mapping[4] = 7;
    engine.sendMidiPitchbend(0, 4, LVMidiPad{});  // channel by touch: 7
    engine.resetPitchwheelForPad({60, 0, 2}, 4);  // another channel: nothing to remove
    EXPECT_EQ(engine.pitchwheelCount(6), 1u);
    engine.resetPitchwheelForPad(LVMidiPad{}, 4);
    EXPECT_EQ(engine.pitchwheelCount(6), 0u);
}

TEST_F(EngineTest, InterAppPathLeavesDestinationsAloneAndViceVersa) {
    engine.setAudiobusMIDI(false);
    engine.sendMidiNoteOn(kPad60, 100, 0);
    EXPECT_TRUE(sent().empty()) << "the inter-app port gets nothing on the destinations path";
    EXPECT_EQ(host.dismissals, 1);
    // The port is re-read before every delivery.
    engine.setAudiobusMIDI(true);
    auto other = std::make_shared<test::Sender>();
    host.sender = other;
    engine.sendMidiNoteOff(kPad60, 0, 0);
    EXPECT_EQ(engine.midiSender(), other);
    ASSERT_EQ(other->packets.size(), 1u);
    host.sender = nullptr;  // no port: nothing happens
    engine.sendMidiNoteOff(kPad60, 0, 0);
}

TEST_F(EngineTest, VoicesCallThroughTheirInterfaceWithPads) {
    auto pad = std::make_shared<LVPad>();
    pad->setMidi(60.7f);
    pad->setFinetune(-0.5f);
    pad->setMidiChannel(5);
    settings.mapping[3] = 2;
    LVMidiOutput& voices = engine;
    voices.sendMidiNoteOn(pad, 0, 3);
    voices.sendMidiPitchbend(0, 3, pad);
    voices.sendMidiNoteOff(nullptr, 50, 3);  // a voice that never played a pad: note 0 by touch
    voices.sendMidiPitchbend(0, 3, nullptr);
    EXPECT_EQ(sent(),
              (std::vector<Bytes>{{0x94, 60, 1}, {0xE4, 0x00, 0x20}, {0x81, 0, 0}, {0xE1, 0x00, 0x40}}));
    voices.resetPitchwheelForPad(nullptr, 3);
    EXPECT_EQ(engine.pitchwheelCount(1), 0u);
    EXPECT_EQ(engine.pitchwheelCount(4), 1u);
}

TEST(EngineNetwork, SessionIsANetworkDestinationWhosePeersGetTheNotes) {
    test::LogCatcher log{"midi"};
    ManualRunLoop loop;
    test::Settings settings;
    test::Host host;
    LVMidiController engine(settings, host, loop, offlineOptions());
    engine.setActive(true);
    engine.midi()->setNetworkEnabled(true);
    const auto& destinations = engine.midi()->destinations();
    ASSERT_EQ(destinations.size(), 1u);
    MidiConnection& network = *destinations[0];
    EXPECT_EQ(network.name(), "Network Session");
    EXPECT_TRUE(network.isNetworkSession());
    EXPECT_TRUE(network.use());

    RtpMidiSession& session = *engine.midi()->networkSession();
    test::Socket control, data;
    control.sendTo(session.controlPort(), test::sessionPacket("IN", 1, 0xABCD, "peer"));
    ASSERT_FALSE(control.receive().empty());
    data.sendTo(session.dataPort(), test::sessionPacket("IN", 1, 0xABCD, "peer"));
    ASSERT_FALSE(data.receive().empty());

    network.setUse(false);
    engine.sendMidiNoteOn(kPad60, 100, 0);
    network.setUse(true);
    engine.sendMidiNoteOff(kPad60, 0, 0);
    Bytes rtp = data.receive();
    ASSERT_EQ(rtp.size(), 16u);
    EXPECT_EQ(Bytes(rtp.begin() + 12, rtp.end()), (Bytes{0x03, 0x80, 60, 0}))
        << "only the note sent while in use";

    engine.setActive(true);  // activation switches the session off: the peer is told, the destination goes
    Bytes bye = control.receive();
    ASSERT_GE(bye.size(), 4u);
    EXPECT_EQ(bye[2], 'B');
    EXPECT_TRUE(engine.midi()->destinations().empty());
    EXPECT_TRUE(log.contains("MIDI Destination removed: Network Session"));
}

TEST(EngineActivation, VirtualSourceAndNetworkFollowActivation) {
    test::LogCatcher log{"midi"};
    ManualRunLoop loop;
    test::Settings settings;
    test::Host host;
    LVMidiController engine(settings, host, loop, offlineOptions());
    auto refresher = std::make_shared<test::Refresher>();
    engine.setLVMidiDestinationsDelegate(refresher);
    EXPECT_FALSE(engine.isActive());
    EXPECT_EQ(engine.midi(), nullptr);

    engine.setActive(true);
    ASSERT_NE(engine.midi(), nullptr);
    EXPECT_TRUE(engine.isActive());
    EXPECT_TRUE(engine.midi()->virtualSourceEnabled());
    EXPECT_EQ(engine.midi()->virtualEndpointName(), "Lunavel");
    EXPECT_TRUE(log.contains("MIDI Destination added: Lunavel"));
    EXPECT_EQ(refresher->refreshes, 1);

    engine.midi()->setNetworkEnabled(true);
    ASSERT_TRUE(engine.midi()->networkEnabled());
    EXPECT_EQ(refresher->refreshes, 2) << "the session's destination appeared";
    MidiSystem* wrapper = engine.midi();
    engine.setActive(true);  // every activation switches the network session off
    EXPECT_FALSE(engine.midi()->networkEnabled());
    EXPECT_EQ(engine.midi(), wrapper) << "the wrapper is made once";

    refresher.reset();  // the screen went away: the weak reference clears itself
    engine.setActive(false);
    EXPECT_FALSE(engine.midi()->virtualSourceEnabled());
    EXPECT_TRUE(log.contains("MIDI Destination removed: Lunavel"));
    // No MIDI system at all: the reason is logged, and only once despite the rescans.
    loop.advance(RunLoop::Seconds(3));
    std::size_t noServer = 0;
    for (const auto& line : log.lines()) noServer += line.find("no JACK server") != std::string::npos;
    EXPECT_EQ(noServer, 1u);
}

}  // namespace
}  // namespace lv
