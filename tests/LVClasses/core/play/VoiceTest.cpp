#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "LVClasses/core/LVVoice.h"
#include "tests/LVClasses/core/play/CoreDoubles.h"

using namespace lv;
using namespace lv::test;

namespace {

constexpr int kDz = 1001;

class VoiceTest : public CoreFixture {
protected:
    VoiceTest() {
        engine.bindVoice(kDz);
        controller->setBendingFactor(0.4f);
        controller->setMIDIPressure(1);
        controller->setMIDIPitchbend(true);
        controller->setMIDILegato(true);
        voice.setMidiOutput(&midi);
        a = makePad("A", 500, 400, 50, 69, &views);  // 440 Hz
        b = makePad("B", 700, 400, 50, 72, &views);
        pads = {a, b};
    }
    void touch(int phase, Point at, double t, float size, Point from = {}) {
        voice.onTouch(phase, at, from, t, size, 0, pads);
    }
    // The lists sent to the voice's "-pluck", in order.
    std::vector<LVVoice::List> lists() {
        std::vector<LVVoice::List> out;
        for (const auto& m : engine.got) {
            if (m.kind != "list") continue;
            EXPECT_EQ(m.values.size(), 15u);
            LVVoice::List l{};
            for (std::size_t i = 0; i < 15 && i < m.values.size(); ++i) l[i] = m.values[i];
            out.push_back(l);
        }
        return out;
    }

    LVVoice voice{0, kDz, *controller, play()};
    std::shared_ptr<LVPad> a, b;
    PadList pads;
};

void expectList(const LVVoice::List& got, const LVVoice::List& want, float tolerance = 2e-5f) {
    for (std::size_t i = 0; i < 15; ++i)
        EXPECT_NEAR(got[i], want[i], std::fabs(want[i]) * tolerance + 1e-9f) << "position " << i + 1;
}

TEST_F(VoiceTest, StrikeAtTheRimBendsTheFullTouchUpByTwoPointEightPercent) {
    touch(1, {530, 440}, 1.0, 1.0f);  // 30, 40 from the centre: exactly on the rim (m = r)
    ASSERT_EQ(lists().size(), 1u);
    const LVVoice::List l = lists()[0];
    // Bent 2.8 % up from 440 Hz: 452.32 Hz, a period of 2.210824 ms; the filter at
    // ((452.32 - 50) * 1.2 / 2450 + 0.5) * 1000; x 530 of 1024 points.
    expectList(l, {2.210824f, 1, 697.0547f, 0, 1, 1, 1, 452.32f, 0.5175781f, 0.4824219f, 5, 301.5165f, 0.4f,
                   0.05f, 0});
    EXPECT_EQ(engine.takeKinds(), (std::vector<std::string>{"1001-pluck list", "1001-banger bang"}));
    EXPECT_EQ(views.take(), (std::vector<std::string>{"front A", "glow A 1"}));
    EXPECT_EQ(midi.take(), (std::vector<std::string>{"on A v127 t0", "press A v127 t0", "bend 1 A t0",
                                                     "legato 100 A t0"}));
    EXPECT_EQ(voice.currentPad(), a);
}

TEST_F(VoiceTest, ValuesOfAHalfSizeTouchAtTheCentre) {
    touch(1, {500, 400}, 1.0, 0.5f);
    const LVVoice::List l = lists().at(0);
    // 440 Hz unbent: a period of 2.272727 ms; the filter at (390 * 1.2 / 2450 + 0.5) * 2875; the FM
    // level 0.45 * 7.5e-5 * (2.3 - 2 * 370 / 930).
    expectList(l, {2.272727f, 0.5f, 1986.684f, 0.45f, 0.55f, 0, 1, 440, 0.4882813f, 0.5117188f, 5, 593.304f,
                   0.1f, 0.0125f, 5.077016e-5f});
    EXPECT_EQ(midi.take(),
              (std::vector<std::string>{"on A v63 t0", "press A v63 t0", "bend 0 A t0", "legato 100 A t0"}));
}

// The FM level falls with the bent pitch (2.3 up to 70 Hz, 0.3 from 1000 Hz) and with the voices in use.
TEST_F(VoiceTest, FmVolumeFollowsPitchAndVoicesInUse) {
    // The level is 0.9 * 7.5e-5 * the pitch's factor (2.3, 1.3 at 535 Hz, 0.3) / 1, 1.4 or 2.1 for
    // one, two or three voices in use.
    struct Case {
        float hz;
        std::uint64_t inUse;
        float level;
    } cases[] = {{60, 0, 1.5525e-4f},  {70, 1, 1.5525e-4f},    {535, 1, 8.775e-5f},   {1000, 1, 2.025e-5f},
                 {2000, 1, 2.025e-5f}, {535, 2, 6.267857e-5f}, {535, 3, 4.178571e-5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hz) + " Hz, " + std::to_string(c.inUse) + " in use");
        a->setFrequency(c.hz);
        play().setVoicesPlayed(c.inUse);
        engine.got.clear();
        touch(1, {500, 400}, 1.0, 0.0f);  // centre, size 0: high gain 0.9
        EXPECT_NEAR(lists().at(0)[LVVoice::kFmVol], c.level, 1e-9f);
    }
}

TEST_F(VoiceTest, SpeedIsDistanceOverTimeAndSurvivesEqualTimestamps) {
    touch(1, {500, 400}, 1.0, 0.5f);
    touch(2, {535, 400}, 1.01, 0.5f, {500, 400});  // 35 points in 10 ms
    touch(2, {540, 400}, 1.01, 0.5f, {535, 400});  // same millisecond: keeps the last speed
    touch(0, {540, 400}, 1.02, 0.5f, {540, 400});
    auto l = lists();
    ASSERT_EQ(l.size(), 4u);
    EXPECT_FLOAT_EQ(l[0][LVVoice::kSpeed], 5);
    EXPECT_NEAR(l[1][LVVoice::kSpeed], 100, 1e-3);
    EXPECT_NEAR(l[2][LVVoice::kSpeed], 100, 1e-3);
    EXPECT_EQ(l[3][LVVoice::kState], 0);  // the release sends the last list, state 0
    EXPECT_NEAR(l[3][LVVoice::kSpeed], 100, 1e-3);
}

// What each touch road does, by engine message, pad view and MIDI call.
TEST_F(VoiceTest, TouchRoads) {
    struct Step {
        int phase;
        Point at;
        float size;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> engine, views, midi;
    };
    const Point onA{500, 400}, onB{700, 400}, off{100, 700};
    const Case cases[] = {
        {"begins off every pad: silent, no MIDI", {{1, off, 0.5f}}, {}, {}, {}},
        {"begins off, then slides onto a pad: a new note without a strike",
         {{1, off, 0.5f}, {2, onA, 0.5f}},
         {"1001-pluck list"},
         {"glow A 0.5", "front A"},
         {"on A v63 t0", "press A v63 t0", "bend 0 A t0"}},
        {"leaves every pad and returns: no second note on, nothing for the ended note",
         {{1, onA, 0.5f}, {2, off, 0.5f}, {2, onA, 0.5f}},
         {"1001-pluck list", "1001-banger bang", "1001-pluck list", "1001-pluck list"},
         {"front A", "glow A 0.5", "unglow A", "glow A 0.5"},
         {"on A v63 t0", "press A v63 t0", "bend 0 A t0", "legato 100 A t0", "off A v63 t0", "reset A t0"}},
        {"leaves every pad and lifts off it: the note ends once",
         {{1, onA, 0.5f}, {2, off, 0.5f}, {0, off, 0.5f}},
         {"1001-pluck list", "1001-banger bang", "1001-pluck list", "1001-pluck list"},
         {"front A", "glow A 0.5", "unglow A", "unglow A"},
         {"on A v63 t0", "press A v63 t0", "bend 0 A t0", "legato 100 A t0", "off A v63 t0", "reset A t0",
          "legato 0 A t0", "reset A t0"}},
        {"glides to another pad: note off, note on, no strike",
         {{1, onA, 0.5f}, {2, onB, 0.5f}},
         {"1001-pluck list", "1001-banger bang", "1001-pluck list"},
         {"front A", "glow A 0.5", "glow B 0.5", "front B", "unglow A"},
         {"on A v63 t0", "press A v63 t0", "bend 0 A t0", "legato 100 A t0", "off A v63 t0", "reset A t0",
          "on B v63 t0", "press B v63 t0", "bend 0 B t0"}},
        {"glides to another pad and lifts: the legato controller ends where the touch turned it on",
         {{1, onA, 0.5f}, {2, onB, 0.5f}, {0, onB, 0.5f}},
         {"1001-pluck list", "1001-banger bang", "1001-pluck list", "1001-pluck list"},
         {"front A", "glow A 0.5", "glow B 0.5", "front B", "unglow A", "unglow B"},
         {"on A v63 t0", "press A v63 t0", "bend 0 A t0", "legato 100 A t0", "off A v63 t0", "reset A t0",
          "on B v63 t0", "press B v63 t0", "bend 0 B t0", "legato 0 A t0", "reset B t0", "off B v63 t0"}},
        {"a release after a large touch is a full-velocity note off",
         {{1, onA, 0.9f}, {0, onA, 0.2f}},
         {"1001-pluck list", "1001-banger bang", "1001-pluck list"},
         {"front A", "glow A 0.9", "unglow A"},
         {"on A v114 t0", "press A v114 t0", "bend 0 A t0", "legato 100 A t0", "legato 0 A t0", "reset A t0",
          "off A v127 t0"}},
        {"a hair outside the rim plays nothing", {{1, {530.01, 440}, 0.5f}}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LVVoice v(0, kDz, *controller, play());
        v.setMidiOutput(&midi);
        double t = 1;
        for (const Step& s : c.steps) v.onTouch(s.phase, s.at, s.at, t += 0.01, s.size, 0, pads);
        EXPECT_EQ(engine.takeKinds(), c.engine);
        EXPECT_EQ(views.take(), c.views);
        EXPECT_EQ(midi.take(), c.midi);
    }
}

// The legato controller goes off exactly where a touch turned it on, whatever the setting says by
// the time the touch ends.
TEST_F(VoiceTest, LegatoEndsOnlyWhereTheTouchTurnedItOn) {
    touch(1, {500, 400}, 1.0, 0.5f);
    controller->setMIDILegato(false);
    touch(0, {500, 400}, 1.01, 0.5f);
    EXPECT_EQ(midi.take(),
              (std::vector<std::string>{"on A v63 t0", "press A v63 t0", "bend 0 A t0", "legato 100 A t0",
                                        "legato 0 A t0", "reset A t0", "off A v63 t0"}));
    touch(1, {500, 400}, 2.0, 0.5f);
    controller->setMIDILegato(true);
    touch(0, {500, 400}, 2.01, 0.5f);
    EXPECT_EQ(midi.take(), (std::vector<std::string>{"on A v63 t0", "press A v63 t0", "bend 0 A t0",
                                                     "reset A t0", "off A v63 t0"}));
}

TEST_F(VoiceTest, OnlyTheNearestCentreIsTestedAndTheFirstOfEquallyNearPadsWins) {
    auto large = makePad("L", 300, 300, 200, 60);
    auto small = makePad("S", 450, 300, 20, 62);
    pads = {large, small};
    touch(1, {420, 300}, 1, 0.5f);  // inside L, nearer to S's centre, outside S
    EXPECT_TRUE(engine.take().empty());
    EXPECT_TRUE(midi.take().empty());

    auto first = makePad("first", 100, 100, 30, 60);
    auto second = makePad("second", 140, 100, 30, 62);
    pads = {first, second};
    touch(1, {120, 100}, 2, 0.5f);
    EXPECT_EQ(voice.currentPad(), first);
}

TEST_F(VoiceTest, FirstEventFillsTheLastListSoALaterMoveOffHasOneToSend) {
    touch(1, {100, 700}, 1, 0.5f);  // plays nothing
    ASSERT_TRUE(voice.hasLastList());
    EXPECT_TRUE(engine.take().empty());
    touch(2, {90, 700}, 1.01, 0.5f, {100, 700});  // still off every pad
    auto l = lists();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0][LVVoice::kFmVol], 0);  // sustained without FM
    EXPECT_EQ(l[0][LVVoice::kState], 1);  // the first event's list
}

TEST_F(VoiceTest, MidiOnlyPadSendsItsStrikeListButNoBangAndNothingOnMoves) {
    a->setMidiOnly(true);
    touch(1, {500, 400}, 1, 0.5f);
    touch(2, {505, 400}, 1.01, 0.5f, {500, 400});
    EXPECT_EQ(engine.takeKinds(), (std::vector<std::string>{"1001-pluck list"}));
    EXPECT_EQ(midi.take().size(), 6u);  // on, pressure, bend, legato; pressure, bend on the move
}

TEST_F(VoiceTest, EmptyLayoutStrikesNothingAndEndsActOnTheLastNote) {
    touch(1, {500, 400}, 1, 0.5f);
    engine.take();
    midi.take();
    views.take();
    pads.clear();
    touch(1, {500, 400}, 2, 0.5f);
    EXPECT_TRUE(engine.take().empty());
    touch(0, {500, 400}, 2.1, 0.5f);
    EXPECT_EQ(engine.takeKinds(), (std::vector<std::string>{"1001-pluck list"}));
    EXPECT_EQ(views.take(), (std::vector<std::string>{"unglow A"}));
    EXPECT_EQ(midi.take(), (std::vector<std::string>{"legato 0 A t0", "reset A t0", "off A v63 t0"}));

    LVVoice fresh(1, kDz, *controller, play());  // never had a list: sends nothing
    fresh.onTouch(2, {1, 1}, {1, 1}, 1, 0.5f, 0, pads);
    fresh.onTouch(0, {1, 1}, {1, 1}, 1, 0.5f, 0, pads);
    EXPECT_TRUE(engine.take().empty());
}

// Nothing that is not a finite number ever reaches the engine or the MIDI engine.
TEST_F(VoiceTest, OddInputNeverSendsInfinityOrNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto silentPad = makePad("zero Hz", 500, 400, 50, 69);
    silentPad->setFrequency(0);
    auto dot = makePad("radius 0", 500, 400, 0, 69);
    struct Case {
        const char* name;
        PadList pads;
        Point at;
        float size;
        double dt;
    } cases[] = {
        {"equal timestamps", {a}, {500, 400}, 0.5f, 0.0},
        {"pad of frequency 0", {silentPad}, {500, 400}, 0.5f, 0.01},
        {"pad of radius 0, touched at its centre", {dot}, {500, 400}, 0.5f, 0.01},
        {"pad of radius 0, touched beside it", {dot}, {501, 400}, 0.5f, 0.01},
        {"NaN position", {a}, {nan, nan}, 0.5f, 0.01},
        {"infinite position", {a}, {inf, 400}, 0.5f, 0.01},
        {"NaN size", {a}, {500, 400}, static_cast<float>(nan), 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LVVoice v(0, kDz, *controller, play());
        v.setMidiOutput(&midi);
        v.onTouch(1, c.at, c.at, 1.0, c.size, 0, c.pads);
        v.onTouch(2, c.at, c.at, 1.0 + c.dt, c.size, 0, c.pads);
        v.onTouch(0, c.at, c.at, 1.0 + 2 * c.dt, c.size, 0, c.pads);
        for (const auto& m : engine.take())
            for (float x : m.values) EXPECT_TRUE(std::isfinite(x)) << m.receiver;
        for (float bend : midi.bends) EXPECT_TRUE(std::isfinite(bend));
        midi.bends.clear();
        midi.take();
        views.take();
    }
}

TEST_F(VoiceTest, FixedLists) {
    touch(1, {500, 400}, 1, 0.5f);
    const LVVoice::List before = voice.lastList();
    engine.take();
    views.take();
    voice.silent();  // unglows, sends the silent list, keeps the last list
    EXPECT_EQ(views.take(), (std::vector<std::string>{"unglow A"}));
    expectList(lists().at(0), {4.285038f, 0, 2000, 0.9f, 0.1f, 0.5f, 0, 235, 0.5f, 0.5f, 5, 157, 0, 0, 0});
    EXPECT_EQ(voice.lastList(), before);

    engine.take();
    voice.tuning(a);
    voice.tuningTouch();
    voice.tuningStop();
    EXPECT_EQ(engine.takeKinds(),
              (std::vector<std::string>{"1001-pluck list", "1001-banger bang", "1001-pluck list"}));
    engine.got.clear();
    voice.tuning(a);
    expectList(lists().at(0), {2.272727f, 0.2f, 1400, 0.4f, 0.6f, 0.01f, 2, 440, 0.5f, 0.5f, 1, 150, 0.08f,
                               0.001f, 0.0007f});

    engine.take();
    midi.take();
    auto centre = makePad("C", 512, 384, 50, 69);
    voice.shake(centre, 0.5f);
    EXPECT_EQ(engine.takeKinds(),
              (std::vector<std::string>{"1001-pluck list", "1001-banger bang", "1001-pluck list"}));
    engine.got.clear();
    voice.shake(centre, 0.5f);
    auto l = lists();
    ASSERT_EQ(l.size(), 2u);
    const float size = l[0][LVVoice::kSize];
    EXPECT_GE(size, 0.5f);
    EXPECT_LE(size, 0.8f);
    expectList(l[0], {2.261420f, size, 950 * size, 0.5f, 0.5f, 0.01f, 2, 442.2f, 0.25f, 0.25f, 2, 350, 0.04f,
                      0.0005f, 0.0007f});
    LVVoice::List released = l[0];
    released[LVVoice::kState] = 0;
    EXPECT_EQ(l[1], released);
    EXPECT_TRUE(midi.take().empty());  // strokes play no MIDI
}

TEST(VoiceHelpers, RandomNumbersStayWithinTheirBoundsAndReachThem) {
    bool low = false, high = false;
    for (int i = 0; i < 20000; ++i) {
        int n = LVVoice::generateRandomNumberBetweenMin(0, 300);
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 300);
        low |= n == 0;
        high |= n == 300;
    }
    EXPECT_TRUE(low && high);
    EXPECT_EQ(LVVoice::generateRandomNumberBetweenMin(7, 7), 7);
    EXPECT_FLOAT_EQ(LVVoice::distanceBetweenPoints({0, 0}, {3, 4}), 5.0f);
}

}  // namespace

namespace {

// The note a voice started is the note it ends, bends and presses, whatever happens to its pad: a
// transposition while it sounds moves the pad, not the note.
TEST_F(VoiceTest, TheHeldNoteKeepsItsNumberThroughATranspositionOfItsPad) {
    touch(1, {500, 400}, 1.0, 0.5f);
    a->setMidi(70);
    touch(2, {505, 400}, 1.01, 0.5f, {500, 400});
    touch(0, {505, 400}, 1.02, 0.5f, {505, 400});
    EXPECT_EQ(midi.take(), (std::vector<std::string>{"on A v63 t0", "press A v63 t0", "bend 0 A t0",
                                                     "legato 100 A t0", "press A v63 t0", "bend 0.1 A t0",
                                                     "legato 0 A t0", "reset A t0", "off A v63 t0"}));
    EXPECT_EQ(voice.midiNote().note, 69);
    EXPECT_FALSE(voice.midiNoteSounding());
}

// Silencing a held touch (a settings page opened over the surface, a take started) ends its MIDI note
// at once; the touch's later release sends no second note-off.
TEST_F(VoiceTest, SilencingAHeldTouchEndsItsMidiNoteOnce) {
    touch(1, {500, 400}, 1.0, 0.5f);
    midi.take();
    voice.silent();
    EXPECT_EQ(midi.take(), (std::vector<std::string>{"legato 0 A t0", "reset A t0", "off A v0 t0"}));
    EXPECT_FALSE(voice.midiNoteSounding());
    touch(0, {500, 400}, 1.02, 0.5f, {500, 400});
    EXPECT_EQ(midi.take(), (std::vector<std::string>{"reset A t0"}));
}

}  // namespace

namespace {

// What a silenced touch sends afterwards, whatever it does: its note is over, so nothing more of it
// goes out (no pressure, bend or legato, no second note-off), and it starts no note of its own,
// not even by gliding onto another pad, until a new touch strikes.
TEST_F(VoiceTest, ASilencedTouchPlaysNoMoreMidiUntilItEnds) {
    const Point onA{500, 400}, nearA{510, 400}, onB{700, 400}, off{100, 700};
    struct Case {
        const char* name;
        std::vector<std::pair<int, Point>> before, after;  // touch events before and after the silence
        std::vector<std::string> silenced;                 // what the silence sends
    } cases[] = {
        {"moves on its pad, then lifts",
         {{1, onA}},
         {{2, nearA}, {0, nearA}},
         {"legato 0 A t0", "reset A t0", "off A v0 t0"}},
        {"glides onto another pad, then lifts",
         {{1, onA}},
         {{2, onB}, {2, onB}, {0, onB}},
         {"legato 0 A t0", "reset A t0", "off A v0 t0"}},
        {"leaves every pad, comes back onto another",
         {{1, onA}},
         {{2, off}, {2, onB}, {0, onB}},
         {"legato 0 A t0", "reset A t0", "off A v0 t0"}},
        {"silenced mid-glide: ends the glided-to note and the legato of the first",
         {{1, onA}, {2, onB}},
         {{2, onA}, {0, onA}},
         {"legato 0 A t0", "reset B t0", "off B v0 t0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LVVoice v(0, kDz, *controller, play());
        v.setMidiOutput(&midi);
        double t = 1;
        for (const auto& [phase, at] : c.before) v.onTouch(phase, at, at, t += 0.01, 0.5f, 0, pads);
        midi.take();
        v.silent();
        EXPECT_EQ(midi.take(), c.silenced);
        // Forgetting the wheel position again sends nothing; anything else would be a stray message.
        v.silent();  // twice
        for (const auto& [phase, at] : c.after) v.onTouch(phase, at, at, t += 0.01, 0.5f, 0, pads);
        for (const std::string& line : midi.take()) EXPECT_EQ(line.rfind("reset ", 0), 0u) << line;
        EXPECT_FALSE(v.midiNoteSounding());
        // The next touch of the voice plays as any other.
        v.onTouch(1, onA, onA, t += 0.01, 0.5f, 0, pads);
        EXPECT_EQ(midi.take(), (std::vector<std::string>{"on A v63 t0", "press A v63 t0", "bend 0 A t0",
                                                         "legato 100 A t0"}));
        v.onTouch(0, onA, onA, t += 0.01, 0.5f, 0, pads);
        midi.take();
    }
}

}  // namespace
