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
#include <utility>

#include "LVClasses/core/LVPad.h"
#include "tests/LVClasses/midi/MidiTestSupport.h"
#include "tests/platform/midi/RtpPeer.h"
#include "tests/support/ManualRunLoop.h"

namespace lv {

// Reads the engine's pitch-wheel table for the tests. The channel argument is 0-based, as in the
// status byte, so a pad on channel 1 keeps its wheel at 0. pitchwheel gives an optional, which the
// tests dereference only where a bend was sent for that voice. pitchwheelCount is how many voices
// the channel holds.
struct LVMidiControllerTestAccess {
    static std::optional<float> pitchwheel(const LVMidiController& m, int channel, int voice) {
        return m.pitchwheel(channel, voice);
    }
    static std::size_t pitchwheelCount(const LVMidiController& m, int channel) {
        return m.pitchwheelCount(channel);
    }
};

namespace {

using Bytes = std::vector<std::uint8_t>;

// Before any engine is built, sets JACK_DEFAULT_SERVER to a name made from the process id, so the
// JACK client finds no server. Port 0 on loopback keeps the network session on this machine, and
// the tests read its port from controlPort().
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
    // Every EngineTest runs active on the inter-app path, so each message the engine sends lands
    // in host.sender->packets, which sent() reads.
    void SetUp() override {
        engine.setAudiobusMIDI(true);
        engine.setActive(true);
    }
    // Reads through host.sender at each call, so it follows a sender that a test swaps in.
    const std::vector<Bytes>& sent() const { return host.sender->packets; }

    test::LogCatcher log{"midi"};
    ManualRunLoop loop;
    test::Settings settings;
    test::Host host;
    // Declared last because members are built in declaration order and the engine takes settings,
    // host and loop. offlineOptions() sets the server name before the engine exists.
    LVMidiController engine{settings, host, loop, offlineOptions()};
};

// Non-finite inputs for the damaged-pad cases, each expected to come out as 0 or as the wheel's
// centre.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// send may change the settings first and then makes the engine send. expected is compared with the
// last packet only, so a note-on sent earlier by started() does not matter.
struct BytesCase {
    const char* name;
    std::function<void(LVMidiController&, test::Settings&)> send;
    Bytes expected;
};

// A note started on pad (its note-on already sent), for the messages that follow a note.
LVMidiNote started(LVMidiController& engine, const LVMidiPad& pad, int voice = 0) {
    // The returned note carries where and how it went out, and the messages that follow it use
    // that.
    return engine.sendMidiNoteOn(pad, 100, voice);
}

// Lets gtest print a failing case by its name instead of the raw bytes of the struct.
void PrintTo(const BytesCase& c, std::ostream* os) {
    *os << c.name;
}

// Note 60.7 goes out as 60: the fraction is dropped, not rounded up to 61.
const LVMidiPad kPad60{60.7f, 0, 0};

const BytesCase kBytesCases[] = {
    {"NoteOnVelocityZeroGoesOutAsOne", [](auto& e, auto&) { e.sendMidiNoteOn(kPad60, 0, 0); }, {0x90, 60, 1}},
    {"NoteOnDropsTheNoteFraction", [](auto& e, auto&) { e.sendMidiNoteOn(kPad60, 100, 0); }, {0x90, 60, 100}},
    {"NoteOffAlwaysVelocityZero",
     [](auto& e, auto&) { e.sendMidiNoteOff(started(e, kPad60), 99, 0); },
     {0x80, 60, 0}},
    {"KeyPressureZeroGoesOutAsOne",
     [](auto& e, auto& s) {
         // Pressure mode 1 sends polyphonic key pressure, status 0xA0 with the note number, and a
         // zero amount is raised to 1.
         s.pressure = 1;
         e.sendMidiAftertouch(started(e, kPad60), 0, 0);
     },
     {0xA0, 60, 1}},
    {"ChannelPressureIsTwoBytes",
     [](auto& e, auto& s) {
         // Pressure mode 2 sends channel pressure, 0xD0 with a single data byte, and zero again
         // goes out as 1.
         s.pressure = 2;
         e.sendMidiAftertouch(started(e, kPad60), 0, 0);
     },
     {0xD0, 1}},
    {"LegatoZeroStaysZero",
     [](auto& e, auto&) { e.sendMidiLegatoWidthVelocity(0, 0, started(e, kPad60)); },
     {0xB0, 68, 0}},
    {"LegatoHundred",
     [](auto& e, auto&) { e.sendMidiLegatoWidthVelocity(100, 0, started(e, kPad60)); },
     {0xB0, 68, 100}},
    {"BendCentre", [](auto& e, auto&) { e.sendMidiPitchbend(0, 0, started(e, kPad60)); }, {0xE0, 0x00, 0x40}},
    {"FineTuneHalfFullBendLimitedTo16383",
     [](auto& e, auto&) {
         // The wheel is bend x 4096 + fine tune x 8192 + 8192. Here 1 x 4096 + 12288 = 16384, one
         // past the 14-bit top, so it is held at 16383 and sent low 7 bits first as 0x7F, 0x7F.
         e.sendMidiPitchbend(1, 0, started(e, {60, 0.5f, 0}));
     },
     {0xE0, 0x7F, 0x7F}},
    {"FineTuneMinusHalf",
     [](auto& e, auto&) {
         // -0.5 x 8192 + 8192 = 4096 = 0x1000, so the low byte is 0x00 and the high byte 0x20.
         e.sendMidiPitchbend(0, 0, started(e, {60, -0.5f, 0}));
     },
     {0xE0, 0x00, 0x20}},
    {"QuarterToneHalfBend",
     [](auto& e, auto&) {
         // 0.25 x 8192 + 8192 = 10240; adding 0.5 x 4096 gives 12288 = 0x3000, sent as 0x00, 0x60.
         e.sendMidiPitchbend(0.5f, 0, started(e, {60, 0.25f, 0}));
     },
     {0xE0, 0x00, 0x60}},
    {"FineTuneBelowTheWheelSendsZero",
     [](auto& e, auto&) {
         // -1.5 x 8192 + 8192 = -4096, which is held at 0.
         e.sendMidiPitchbend(0, 0, started(e, {60, -1.5f, 0}));
     },
     {0xE0, 0x00, 0x00}},
    {"PadChannelWinsOverTheMapping",
     [](auto& e, auto& s) {
         // Pad channel 5 is used whatever voice 3 maps to, giving 0x94.
         s.mapping[3] = 9;
         e.sendMidiNoteOn({60, 0, 5}, 64, 3);
     },
     {0x94, 60, 64}},
    {"ChannelByTouch",
     [](auto& e, auto& s) {
         // With pad channel 0 the voice's mapping decides, and voice 2 maps to 5, giving 0x94.
         s.mapping[2] = 5;
         e.sendMidiNoteOn({60, 0, 0}, 64, 2);
     },
     {0x94, 60, 64}},
    {"VoiceWithoutMappingPlaysOnChannelOne",
     [](auto& e, auto&) {
         // Voice 9 has no mapping entry, so the note falls back to channel 1.
         e.sendMidiNoteOn({60, 0, 0}, 64, 9);
     },
     {0x90, 60, 64}},
    {"NoPadIsNoteZeroByTouch",
     [](auto& e, auto& s) {
         // A default pad plays note 0, and its channel comes from mapping 16, giving 0x9F.
         s.mapping[1] = 16;
         e.sendMidiNoteOn(LVMidiPad{}, 64, 1);
     },
     {0x9F, 0, 64}},
    {"Channel16",
     [](auto& e, auto&) {
         e.sendMidiNoteOff(started(e, {60, 0, 16}), 0, 0);
     },
     {0x8F, 60, 0}},
    // Damaged pads and maps never put a status byte where a data byte belongs.
    {"NegativeNoteBecomesZero",
     [](auto& e, auto&) {
         // -1 is raised to 0, the bottom of 0..127.
         e.sendMidiNoteOn({-1, 0, 0}, 64, 0);
     },
     {0x90, 0, 64}},
    {"HighNoteBecomes127",
     [](auto& e, auto&) {
         // 200 is held at 127, the top of the data range.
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
         // A pad channel above 16 is held at 16, giving 0x9F.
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
         // A mapping of 99 is held at 16 as well.
         s.mapping[0] = 99;
         e.sendMidiNoteOn({60, 0, 0}, 64, 0);
     },
     {0x9F, 60, 64}},
    {"VelocityAbove127", [](auto& e, auto&) { e.sendMidiNoteOn(kPad60, 300, 0); }, {0x90, 60, 127}},
    {"NegativeVelocityGoesOutAsOne", [](auto& e, auto&) { e.sendMidiNoteOn(kPad60, -5, 0); }, {0x90, 60, 1}},
    {"LegatoAbove127",
     [](auto& e, auto&) { e.sendMidiLegatoWidthVelocity(128, 0, started(e, kPad60)); },
     {0xB0, 68, 127}},
    {"NaNBendIsZero",
     [](auto& e, auto&) { e.sendMidiPitchbend(kNaN, 0, started(e, kPad60)); },
     {0xE0, 0x00, 0x40}},
    {"InfiniteFineTuneIsZero",
     [](auto& e, auto&) {
         // An infinite fine tune counts as none, so a zero bend lands on the centre, 8192, sent as
         // 0x00, 0x40.
         e.sendMidiPitchbend(0, 0, started(e, {60, kInf, 0}));
     },
     {0xE0, 0x00, 0x40}},
};

// Gives each table case the active, inter-app EngineTest fixture.
class EngineBytes : public EngineTest, public ::testing::WithParamInterface<BytesCase> {};

TEST_P(EngineBytes, SendsExactlyTheseBytes) {
    GetParam().send(engine, settings);
    ASSERT_FALSE(sent().empty());
    EXPECT_EQ(sent().back(), GetParam().expected);
    // Note-ons sent by started() count too, so a case that starts a note and then ends it expects
    // two dismissals.
    EXPECT_EQ(host.dismissals, static_cast<int>(sent().size()))
        << "every message closes the menu bar's popover";
}

// Names each instance after its case's name field.
INSTANTIATE_TEST_SUITE_P(Messages, EngineBytes, ::testing::ValuesIn(kBytesCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(EngineTest, BendSendsTheMeanOfTheChannelsVoices) {
    // Both pads are on channel 1, so both voices share wheel index 0, and the 0.5 fine tune puts
    // voice 1 at 12288.
    const LVMidiNote centre = started(engine, {60, 0, 1}, 0), up = started(engine, {64, 0.5f, 1}, 1);
    // Drops the two note-ons, so sent() holds only bends.
    host.sender->packets.clear();
    engine.sendMidiPitchbend(0, 0, centre);  // voice 0 at 8192
    engine.sendMidiPitchbend(0, 1, up);      // voice 1 at 12288: mean 10240
    EXPECT_FLOAT_EQ(engine.getAvaragePitchwheelPositionForChannel(0), 10240.0f);
    engine.resetPitchwheel(centre, 0);  // releasing sends nothing
    ASSERT_EQ(sent().size(), 2u);
    engine.sendMidiPitchbend(0, 1, up);
    // 8192 is 0x2000, sent as 0x00, 0x40. (8192 + 12288) / 2 = 10240 = 0x2800, sent as 0x00, 0x50.
    // After voice 0 is reset, 12288 alone is 0x3000, sent as 0x00, 0x60.
    EXPECT_EQ(sent(), (std::vector<Bytes>{{0xE0, 0x00, 0x40}, {0xE0, 0x00, 0x50}, {0xE0, 0x00, 0x60}}));
    // A voice's later value replaces its earlier one; other channels are not counted.
    engine.sendMidiPitchbend(0, 2, started(engine, {60, 0, 2}, 2));
    // Index 0 now holds only voice 1, and voice 2's bend on pad channel 2 went to index 1.
    EXPECT_EQ(LVMidiControllerTestAccess::pitchwheelCount(engine, 0), 1u);
    EXPECT_EQ(LVMidiControllerTestAccess::pitchwheelCount(engine, 1), 1u);
    EXPECT_FLOAT_EQ(*LVMidiControllerTestAccess::pitchwheel(engine, 0, 1), 12288.0f);
}

TEST_F(EngineTest, WheelKeepsThePrecisionItIsGiven) {
    // 0.3 x 8192 in single precision, halved and added in double, stored as single.
    engine.sendMidiPitchbend(0.3f, 0, started(engine, {60, 0.1f, 0}));
    // 0.1 x 8192 + 8192, about 9011.2, computed in float as the engine does.
    const float centre = 0.1f * 8192.0f + 8192.0f;
    // Comes to about 10240. Spelling the sum out in the same types keeps the comparison exact to
    // the bit.
    const float expected = static_cast<float>(static_cast<double>(0.3f * 8192.0f) * 0.5 + centre);
    EXPECT_EQ(*LVMidiControllerTestAccess::pitchwheel(engine, 0, 0), expected);
    // The int conversion drops the fraction, and the low 7 bits are sent before the rest.
    const int v = static_cast<int>(expected);
    EXPECT_EQ(sent().back(),
              (Bytes{0xE0, static_cast<std::uint8_t>(v & 0x7F), static_cast<std::uint8_t>(v >> 7)}));
}

TEST_F(EngineTest, InactiveEngineStartsNoNoteAndLeavesItsTableAlone) {
    // A bend while active leaves an entry for voice 0 at index 0, whose value is kept for
    // comparison.
    engine.sendMidiPitchbend(0.5f, 0, started(engine, kPad60));
    const float before = *LVMidiControllerTestAccess::pitchwheel(engine, 0, 0);
    engine.setActive(false);
    host.sender->packets.clear();
    host.dismissals = 0;
    const LVMidiNote note = engine.sendMidiNoteOn(kPad60, 100, 3);
    // Inactive, the note-on reports that it was not sent, and the four messages after it send
    // nothing and do not close the popover.
    EXPECT_FALSE(note.sent);
    engine.sendMidiAftertouch(note, 10, 3);
    engine.sendMidiLegatoWidthVelocity(100, 3, note);
    engine.sendMidiPitchbend(1, 3, note);
    engine.sendMidiNoteOff(note, 0, 3);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(host.dismissals, 0);
    // The earlier wheel entry is neither changed by the inactive bend nor cleared.
    EXPECT_EQ(*LVMidiControllerTestAccess::pitchwheel(engine, 0, 0), before);
    EXPECT_EQ(LVMidiControllerTestAccess::pitchwheelCount(engine, 0), 1u);
}

// Notes ended by silencing (a settings page opening over a held touch) go out like any, but leave
// the menu bar's popover open; once silencing is over, playing closes it again.
TEST_F(EngineTest, SilencingEndsNotesWithoutClosingThePopover) {
    const LVMidiNote note = started(engine, kPad60);
    // The note-on closed the popover once.
    ASSERT_EQ(host.dismissals, 1);
    engine.setSilencing(true);
    engine.sendMidiLegatoWidthVelocity(0, 0, note);
    engine.sendMidiNoteOff(note, 0, 0);
    engine.setSilencing(false);
    EXPECT_EQ(sent(), (std::vector<Bytes>{{0x90, 60, 100}, {0xB0, 68, 0}, {0x80, 60, 0}}));
    // The legato off and note-off went out during silencing, yet left dismissals at 1.
    EXPECT_EQ(host.dismissals, 1);
    started(engine, kPad60);
    EXPECT_EQ(host.dismissals, 2);
}

// What a note-on started goes on where it went, on its channel and number: switching MIDI off, a
// transposition or a new channel map while it sounds do not strand it.
TEST_F(EngineTest, ANoteEndsWhereAndAsItStartedWhateverChangedSince) {
    // A real pad that is changed after the note-on shows that the note keeps the number it started
    // with.
    auto pad = std::make_shared<LVPad>();
    pad->setMidi(60);
    settings.mapping[4] = 7;
    // Voice 4 maps to 7, so the note-on is 0x96 with note 60.
    const LVMidiNote note = engine.sendMidiNoteOn(pad, 90, 4);
    pad->setMidi(61);
    settings.mapping[4] = 2;
    settings.pressure = 1;
    // With the pad, the mapping and activation all changed, the aftertouch, bend and note-off
    // still go out on channel 7 with note 60.
    engine.setActive(false);
    engine.sendMidiAftertouch(note, 30, 4);
    engine.sendMidiPitchbend(0, 4, note);
    // The bend is stored under the note's own channel, index 6, not under the new mapping's.
    EXPECT_EQ(LVMidiControllerTestAccess::pitchwheelCount(engine, 6), 1u);
    engine.resetPitchwheel(note, 4);
    EXPECT_EQ(LVMidiControllerTestAccess::pitchwheelCount(engine, 6), 0u)
        << "the wheel is forgotten on the note's own channel";
    engine.sendMidiNoteOff(note, 0, 4);
    EXPECT_EQ(sent(),
              (std::vector<Bytes>{{0x96, 60, 90}, {0xA6, 60, 30}, {0xE6, 0x00, 0x40}, {0x86, 60, 0}}));
}

TEST_F(EngineTest, InterAppPathLeavesDestinationsAloneAndViceVersa) {
    // On the destinations path the note-on goes out elsewhere, so the sender sees nothing, yet the
    // popover still closes.
    engine.setAudiobusMIDI(false);
    const LVMidiNote toDestinations = engine.sendMidiNoteOn(kPad60, 100, 0);
    EXPECT_TRUE(sent().empty()) << "the inter-app port gets nothing on the destinations path";
    EXPECT_EQ(host.dismissals, 1);
    // The port is re-read at every note-on; a note started before goes on where it went.
    engine.setAudiobusMIDI(true);
    // A fresh sender stands in for the port, and this test reads it directly.
    auto other = std::make_shared<test::Sender>();
    host.sender = other;
    engine.sendMidiNoteOff(toDestinations, 0, 0);
    EXPECT_TRUE(other->packets.empty()) << "a note-off followed the routing instead of its note";
    const LVMidiNote toPort = engine.sendMidiNoteOn(kPad60, 100, 0);
    EXPECT_EQ(engine.midiSender(), other);
    ASSERT_EQ(other->packets.size(), 1u);
    engine.setAudiobusMIDI(false);
    // Routing is off again, yet the note-off follows toPort to that sender.
    engine.sendMidiNoteOff(toPort, 0, 0);
    EXPECT_EQ(other->packets.size(), 2u) << "the note-off of a note sent to the port stays on the port";
    // With no sender, the note-on and note-off are dropped, so other still holds only two packets.
    host.sender = nullptr;  // no port: nothing happens
    engine.setAudiobusMIDI(true);
    engine.sendMidiNoteOff(engine.sendMidiNoteOn(kPad60, 100, 0), 0, 0);
    EXPECT_EQ(other->packets.size(), 2u);
}

TEST_F(EngineTest, VoicesCallThroughTheirInterfaceWithPads) {
    auto pad = std::make_shared<LVPad>();
    pad->setMidi(60.7f);
    pad->setFinetune(-0.5f);
    pad->setMidiChannel(5);
    settings.mapping[3] = 2;
    // Calls go through the LVMidiOutput base, passing shared pads instead of LVMidiPad values.
    LVMidiOutput& voices = engine;
    // Pad channel 5 wins over mapping 2, giving 0x94, and velocity 0 is raised to 1.
    const LVMidiNote onPad = voices.sendMidiNoteOn(pad, 0, 3);
    // Fine tune -0.5 puts the wheel at 4096, sent as 0xE4, 0x00, 0x20.
    voices.sendMidiPitchbend(0, 3, onPad);
    // The null pad's channel comes from mapping 2, index 1, giving 0x91, and its wheel sits at the
    // centre.
    const LVMidiNote noPad = voices.sendMidiNoteOn(nullptr, 50, 3);  // no pad: note 0 by touch
    voices.sendMidiPitchbend(0, 3, noPad);
    EXPECT_EQ(sent(),
              (std::vector<Bytes>{{0x94, 60, 1}, {0xE4, 0x00, 0x20}, {0x91, 0, 50}, {0xE1, 0x00, 0x40}}));
    // Resetting the null-pad note clears index 1 and leaves the pad note's entry at index 4.
    voices.resetPitchwheel(noPad, 3);
    EXPECT_EQ(LVMidiControllerTestAccess::pitchwheelCount(engine, 1), 0u);
    EXPECT_EQ(LVMidiControllerTestAccess::pitchwheelCount(engine, 4), 1u);
}

TEST(EngineNetwork, SessionIsANetworkDestinationWhosePeersGetTheNotes) {
    test::LogCatcher log{"midi"};
    ManualRunLoop loop;
    test::Settings settings;
    test::Host host;
    LVMidiController engine(settings, host, loop, offlineOptions());
    engine.setActive(true);
    // Enabling the network adds its session as the only destination, already switched on.
    engine.midi()->setNetworkEnabled(true);
    const auto& destinations = engine.midi()->destinations();
    ASSERT_EQ(destinations.size(), 1u);
    MidiConnection& network = *destinations[0];
    EXPECT_EQ(network.name(), "Network Session");
    EXPECT_TRUE(network.isNetworkSession());
    EXPECT_TRUE(network.use());

    RtpMidiSession& session = *engine.midi()->networkSession();
    test::Socket control, data;
    // Joins as a peer over a control socket and a data socket, so the notes the session sends can
    // be read from data.
    ASSERT_TRUE(test::joinSession(control, data, session.controlPort(), 0xABCD));

    // A note goes where MIDI went at its note-on, and so does its note-off: a note started while the
    // session was off is not ended there, and one started while it was on is, though it is off by then.
    network.setUse(false);
    const LVMidiNote unheard = engine.sendMidiNoteOn(kPad60, 100, 0);
    network.setUse(true);
    engine.sendMidiNoteOff(unheard, 0, 0);
    const LVMidiNote heard = engine.sendMidiNoteOn({62, 0, 0}, 100, 0);
    network.setUse(false);
    engine.sendMidiNoteOff(heard, 0, 0);
    // Only heard's note-on and note-off arrive; unheard sent nothing, and its note-off was not
    // sent either.
    Bytes rtp = data.receive();
    // Each packet is the 12-byte RTP header, then a length byte of 3, then the three MIDI bytes.
    ASSERT_EQ(rtp.size(), 16u);
    EXPECT_EQ(Bytes(rtp.begin() + 12, rtp.end()), (Bytes{0x03, 0x90, 62, 100}));
    rtp = data.receive();
    ASSERT_EQ(rtp.size(), 16u);
    EXPECT_EQ(Bytes(rtp.begin() + 12, rtp.end()), (Bytes{0x03, 0x80, 62, 0}));
    network.setUse(true);

    engine.setActive(true);  // activation switches the session off: the peer is told, the destination goes
    // The peer gets the session's goodbye on the control socket, checked by its byte at index 2.
    Bytes bye = control.receive();
    ASSERT_GE(bye.size(), 4u);
    EXPECT_EQ(bye[2], 'B');
    EXPECT_TRUE(engine.midi()->destinations().empty());
    EXPECT_TRUE(log.contains("MIDI Destination removed: Network Session"));
}

// The session closing under held notes (the network row or MIDI out switched off, an activation):
// its peers first hear the legato off and the note-off of every note that reached them, then the
// centre of the wheels those notes bent, and nothing of notes that did not; the notes' own ends
// later go only where they can.
TEST(EngineNetwork, NotesSoundingInTheSessionEndThereBeforeItCloses) {
    // The two ways the session closes under held notes, each run against a fresh engine and peer.
    const std::pair<const char*, std::function<void(LVMidiController&)>> closings[] = {
        {"session switched off", [](LVMidiController& e) { e.midi()->setNetworkEnabled(false); }},
        {"engine switched off", [](LVMidiController& e) { e.setActive(false); }},
    };
    for (const auto& [name, close] : closings) {
        SCOPED_TRACE(name);
        ManualRunLoop loop;
        test::Settings settings;
        test::Host host;
        LVMidiController engine(settings, host, loop, offlineOptions());
        engine.setActive(true);
        engine.midi()->setNetworkEnabled(true);
        ASSERT_EQ(engine.midi()->destinations().size(), 1u);
        MidiConnection& network = *engine.midi()->destinations()[0];
        RtpMidiSession& session = *engine.midi()->networkSession();
        test::Socket control, data;
        ASSERT_TRUE(test::joinSession(control, data, session.controlPort(), 0xABCD));

        // Voices 1 and 2 map to channels 3 and 5, so held goes out on status low nibble 2 and
        // ended on 4.
        settings.mapping[1] = 3;
        settings.mapping[2] = 5;
        const LVMidiNote held = engine.sendMidiNoteOn(kPad60, 100, 1);
        engine.sendMidiLegatoWidthVelocity(100, 1, held);
        engine.sendMidiPitchbend(0.5f, 1, held);
        const LVMidiNote ended = engine.sendMidiNoteOn({64, 0, 0}, 100, 2);  // bent, but over
        engine.sendMidiPitchbend(1, 2, ended);
        engine.sendMidiNoteOff(ended, 0, 2);
        // elsewhere starts with the session switched off, so none of its messages reaches the
        // peer.
        network.setUse(false);
        const LVMidiNote elsewhere = engine.sendMidiNoteOn({67, 0, 0}, 100, 1);
        engine.sendMidiPitchbend(1, 1, elsewhere);
        network.setUse(true);
        // The six packets are held's note-on, legato and bend, then ended's note-on, bend and
        // note-off; nothing of elsewhere arrives.
        for (int i = 0; i < 6; ++i) ASSERT_EQ(data.receive().size(), 16u) << "the notes before";

        close(engine);
        std::vector<Bytes> heard;
        // Reads until receive(300) comes back empty; offset 13 skips the header and the length
        // byte.
        for (Bytes rtp = data.receive(300); !rtp.empty(); rtp = data.receive(300))
            heard.emplace_back(rtp.begin() + 13, rtp.end());
        // Only held is closed: legato 0 and note-off on channel 3, then its wheel at the centre.
        // ended was already over and elsewhere never reached the peer.
        EXPECT_EQ(heard, (std::vector<Bytes>{{0xB2, 68, 0}, {0x82, 60, 0}, {0xE2, 0x00, 0x40}}))
            << "the held note's wheel goes back to the centre there";
        Bytes bye = control.receive();
        ASSERT_GE(bye.size(), 4u);
        EXPECT_EQ(bye[2], 'B');

        // held's own ends, sent after the close, must not reach the peer a second time.
        engine.sendMidiLegatoWidthVelocity(0, 1, held);
        engine.sendMidiNoteOff(held, 0, 1);
        engine.sendMidiNoteOff(elsewhere, 0, 1);
        EXPECT_TRUE(data.receive(200).empty()) << "a note ended twice";
    }
}

TEST(EngineActivation, VirtualSourceAndNetworkFollowActivation) {
    test::LogCatcher log{"midi"};
    ManualRunLoop loop;
    test::Settings settings;
    test::Host host;
    LVMidiController engine(settings, host, loop, offlineOptions());
    auto refresher = std::make_shared<test::Refresher>();
    engine.setLVMidiDestinationsDelegate(refresher);
    // Before the first activation there is no MIDI system at all.
    EXPECT_FALSE(engine.isActive());
    EXPECT_EQ(engine.midi(), nullptr);

    // The first activation makes the wrapper, opens the virtual source named Lunavel and refreshes
    // the delegate once.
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
    // Deactivating keeps the wrapper but closes the virtual source.
    engine.setActive(false);
    EXPECT_FALSE(engine.midi()->virtualSourceEnabled());
    EXPECT_TRUE(log.contains("MIDI Destination removed: Lunavel"));
    // No MIDI system at all: the reason is logged, and only once despite the rescans.
    loop.advance(RunLoop::Seconds(3));
    // Three seconds of rescans with no server still log the reason only once.
    std::size_t noServer = 0;
    for (const auto& line : log.lines()) noServer += line.find("no JACK server") != std::string::npos;
    EXPECT_EQ(noServer, 1u);
}

}  // namespace
}  // namespace lv
