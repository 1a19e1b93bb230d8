#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/motion/MotionManager.h"
#include "tests/LVClasses/core/play/CoreDoubles.h"

using namespace std::chrono_literals;
using namespace lv;
using namespace lv::test;

namespace {

// Pads A, B, C of which A and C are shaker pads, in the slot in play, with a shown surface.
class ShakerTest : public CoreFixture {
protected:
    ShakerTest() {
        for (int k = 0; k < 8; ++k) engine.bindVoice(1001 + k);
        shell.voices = {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008};
        controller->setNumberOfVoices(8);
        play().fillUpVoices();
        a = makePad("A", 100, 100, 40, 60, &views);
        b = makePad("B", 512, 100, 40, 62, &views);
        c = makePad("C", 900, 100, 40, 64, &views);
        a->setShakerMode(true);
        c->setShakerMode(true);
        layout = makeLayout("shaker", {a, b, c});
        play().setPadlayouts({makeLayout("zero", {}), layout});
        play().changePadlayout(1, 0);
        views.take();
        engine.take();
    }
    // "1001 0.45": the receiving voice and the stroke's intensity, for each stroke list (state 2).
    std::vector<std::string> strokes() {
        std::vector<std::string> out;
        for (const auto& m : engine.take()) {
            if (m.kind != "list" || m.values.at(LVVoice::kState) != 2) continue;
            std::ostringstream s;
            s << m.receiver.substr(0, 4) << " " << m.values.at(LVVoice::kLowGain);
            out.push_back(s.str());
        }
        return out;
    }
    // Whether the stored slot list has B marked as a shaker pad.
    bool storedFlags() {
        const DefaultsData* data = defaults->dataForKey("LoadedPadlayouts");
        return data && LVController::decodeSlotList(*data).at(1)->pads()->at(1)->shakerMode();
    }
    std::shared_ptr<LVPad> a, b, c;
    std::shared_ptr<LVPadlayout> layout;
};

TEST_F(ShakerTest, RotationRateSetsTheStrokeIntensity) {
    play().toggleShakerMode();  // no motion manager: on, without samples
    ASSERT_TRUE(play().shakerMode());
    views.take();
    struct Case {
        double rate;
        std::vector<std::string> strokes, views;
    } cases[] = {
        {0.5, {}, {"unshake A", "unshake C"}},
        {11, {"1001 0.45", "1003 0.45"}, {"shake A 0.45", "shake C 0.45"}},
        {-11, {"1001 0.45", "1003 0.45"}, {"shake A 0.45", "shake C 0.45"}},
        {30, {"1001 0.9", "1003 0.9"}, {"shake A 0.9", "shake C 0.9"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.rate);
        play().deviceMotionSample({0, 0, k.rate});
        EXPECT_EQ(strokes(), k.strokes);
        EXPECT_EQ(views.take(), k.views);
    }
    EXPECT_TRUE(midi.take().empty());
}

TEST_F(ShakerTest, StrokeVoicesWalkThePoolAndWrap) {
    play().deviceMotionSample({0, 0, 22});
    EXPECT_EQ(strokes(), (std::vector<std::string>{"1001 0.9", "1003 0.9"}));

    shell.voices = {1001, 1002};
    play().fillUpVoices();
    play().deviceMotionSample({0, 0, 22});
    EXPECT_EQ(strokes(), (std::vector<std::string>{"1001 0.9", "1001 0.9"}));

    PadList pads = *layout->pads();  // both voices held by touches: no stroke
    play().dispatchTouch(1, 1, {512, 100}, {512, 100}, 1, 0.5f, 0, pads);
    play().dispatchTouch(2, 1, {512, 100}, {512, 100}, 1, 0.5f, 0, pads);
    engine.take();
    views.take();
    play().deviceMotionSample({0, 0, 22});
    EXPECT_TRUE(strokes().empty());
    EXPECT_TRUE(views.take().empty());
}

TEST_F(ShakerTest, MarksStayWhileEitherModeIsOnAndLeavingSelectionSavesTheSlots) {
    play().setShakerPadsModeOn();
    EXPECT_EQ(screen.checkButtonShown, 1);
    EXPECT_EQ(views.take(), (std::vector<std::string>{"marks 1"}));
    EXPECT_EQ(play().padsWithShakerMode(), 2);

    play().toggleShakerMode();
    play().toggleShakerMode();  // shaker mode off, selection still on: marks stay
    EXPECT_EQ(views.take(), (std::vector<std::string>{"marks 1"}));

    b->setShakerMode(true);  // what the surface does for a selected pad
    play().setShakerPadsModeOff();
    EXPECT_EQ(views.take(), (std::vector<std::string>{"marks 0"}));
    EXPECT_TRUE(storedFlags());
}

// Through the real motion layer over a gyroscope's sysfs files, sampled on the run loop.
TEST_F(ShakerTest, GyroscopeSamplesStrikeEveryThirtiethOfASecondWhileOn) {
    const std::filesystem::path dev = dir + "/iio/iio:device0";
    std::filesystem::create_directories(dev);
    std::ofstream(dev / "in_anglvel_z_raw") << "11000\n";
    std::ofstream(dev / "in_anglvel_scale") << "0.001\n";
    MotionManager motion(loop, dir + "/iio");
    shell.motion = &motion;

    play().toggleShakerMode();
    EXPECT_TRUE(motion.isDeviceMotionActive());
    loop.advance(0.1s);
    EXPECT_EQ(strokes().size(), 6u);  // three samples, two shaker pads
    EXPECT_FLOAT_EQ(play().shakeIntensity(), 0.45f);

    play().toggleShakerMode();
    EXPECT_FALSE(motion.isDeviceMotionActive());
    loop.advance(1s);
    EXPECT_TRUE(strokes().empty());
}

}  // namespace
