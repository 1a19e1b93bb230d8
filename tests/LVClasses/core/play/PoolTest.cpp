#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/LVClasses/core/play/CoreDoubles.h"

using namespace lv;
using namespace lv::test;

namespace {

class PoolTest : public CoreFixture {
protected:
    PoolTest() {
        for (int k = 0; k < 10; ++k) engine.bindVoice(1001 + k);
        shell.voices = {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008};
        controller->setNumberOfVoices(8);
        play().fillUpVoices();
        pads = {makePad("A", 500, 400, 300, 69)};
        engine.take();
    }
    // One touch event for touch key, on the big pad.
    void touch(LVPlayController::TouchKey key, int phase) {
        play().dispatchTouch(key, phase, {500, 400}, {500, 400}, t += 0.01, 0.5f, 0, pads);
    }
    int voiceOf(LVPlayController::TouchKey key) {
        LVVoice* v = play().voiceForTouch(key);
        return v ? v->number() : -1;
    }
    std::vector<int> poolNumbers() {
        std::vector<int> out;
        for (const auto& v : play().availableVoices()) out.push_back(v->number());
        return out;
    }
    PadList pads;
    double t = 1;
};

TEST_F(PoolTest, EightTouchesSoundAndANinthStaysSilentForItsWholeLife) {
    for (int k = 0; k < 8; ++k) touch(100 + k, 1);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(voiceOf(100 + k), k);
    EXPECT_EQ(engine.take().size(), 16u);  // a list and a strike each

    touch(999, 1);  // no free voice
    EXPECT_EQ(voiceOf(999), -1);
    touch(100, 0);  // a voice comes free ...
    engine.take();
    touch(999, 2);  // ... but the ninth touch stays silent
    touch(999, 0);
    EXPECT_EQ(voiceOf(999), -1);
    EXPECT_TRUE(engine.take().empty());
    EXPECT_EQ(play().VoicesPlayed(), 7u);
}

TEST_F(PoolTest, TheVoiceFreedLastIsHandedOutNext) {
    touch(1, 1);  // A takes voice 0
    touch(2, 1);  // B takes voice 1
    touch(1, 0);
    EXPECT_EQ(poolNumbers(), (std::vector<int>{0, 2, 3, 4, 5, 6, 7}));
    touch(3, 1);
    EXPECT_EQ(voiceOf(3), 0);
    EXPECT_EQ(voiceOf(2), 1);
}

TEST_F(PoolTest, TouchThatFoundNoVoiceSendsNothing) {
    shell.voices.clear();
    play().fillUpVoices();
    touch(1, 1);
    touch(1, 2);
    touch(1, 0);
    EXPECT_TRUE(engine.take().empty());
    EXPECT_TRUE(midi.take().empty());
}

TEST_F(PoolTest, RefillWhileTouchesAreDownIsTidiedUpWhenTheLastTouchEnds) {
    touch(1, 1);
    touch(2, 1);
    LVVoice* old = play().voiceForTouch(1);
    play().fillUpVoices();  // the voice patches were reopened
    EXPECT_EQ(play().availableVoices().size(), 8u);
    touch(1, 0);  // two in use: no rebuild, the old voice returns to the front
    EXPECT_EQ(play().availableVoices().size(), 9u);
    EXPECT_EQ(play().availableVoices().front().get(), old);
    touch(2, 0);  // the last one: the pool of 9 is rebuilt to 8 fresh voices
    EXPECT_EQ(poolNumbers(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    for (const auto& v : play().availableVoices()) EXPECT_FALSE(v->hasLastList()) << "a fresh voice";

    const void* before = play().availableVoices().front().get();
    touch(3, 1);
    touch(3, 0);  // with 8 voices and no touch, nothing is rebuilt
    EXPECT_EQ(play().availableVoices().front().get(), before);
}

// Ten MIDI-only voices are a whole pool: the last touch's end keeps them (rebuilding them there made
// every last release rebuild the pool).
TEST_F(PoolTest, MidiOnlyPoolHoldsTenPlaceholdersAndKeepsThemWhenTheLastTouchEnds) {
    shell.voices.assign(10, 0);
    shell.midi = &midi;
    play().fillUpVoices();
    for (int k = 0; k < 10; ++k) touch(k, 1);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(voiceOf(k), k);
    touch(0, 2);
    EXPECT_EQ(play().VoicesPlayed(), 10u);
    EXPECT_TRUE(engine.take().empty());  // placeholders reach no receiver
    auto lines = midi.take();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("on ", 0) == 0; }),
              10);

    for (int k = 9; k >= 0; --k) touch(k, 0);
    EXPECT_EQ(poolNumbers(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    for (const auto& v : play().availableVoices()) EXPECT_TRUE(v->hasLastList()) << "the pool was rebuilt";
}

TEST_F(PoolTest, SilenceQuietensHeldVoicesWhichKeepTheirTouches) {
    touch(1, 1);
    engine.take();
    play().silence();
    auto got = engine.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].receiver, "1001-pluck");
    EXPECT_FLOAT_EQ(got[0].values.at(0), 4.285038f);  // the silent list
    touch(1, 2);
    got = engine.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].receiver, "1001-pluck");
}

TEST_F(PoolTest, SetupSendsTheStoredSoundSettingsToTheMainPatch) {
    for (const char* r : {"77-reverbwet", "77-reverbon", "77-reverboff", "monomode"}) engine.bind(r);
    controller->setReverbWet(0.25f);  // before the main patch opens: nothing reaches it
    controller->setReverbState(true);
    controller->setMonomode(true);
    engine.take();
    shell.mainDollarZero = 77;
    play().setup();
    auto got = engine.take();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].receiver + " " + got[0].kind, "77-reverbwet float");
    EXPECT_FLOAT_EQ(got[0].values.at(0), 0.25f);
    EXPECT_EQ(got[1].receiver + " " + got[1].kind, "77-reverbon bang");
    EXPECT_EQ(got[2].receiver + " " + got[2].kind, "monomode float");
    EXPECT_FLOAT_EQ(got[2].values.at(0), 1.0f);
}

TEST_F(PoolTest, StartFillsThePoolSendsTheSettingsAndShowsTheCurrentSlot) {
    auto first = makeLayout("first", {});
    auto second = makeLayout("second", {});
    play().setPadlayouts({first, second});
    play().setCurrentPadlayout(1);
    shell.voices = {1001, 1002};
    play().start();
    EXPECT_EQ(play().availableVoices().size(), 2u);
    EXPECT_EQ(screen.shown, second->view());
    EXPECT_NE(screen.shown, nullptr);
}

}  // namespace
