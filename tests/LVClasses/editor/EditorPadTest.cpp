// The editor pad through the editor's surface: which touches it takes, its wheels, and its audition
// through the voice pool as the real engine receives it.

#include <cmath>
#include <numbers>

#include "tests/LVClasses/editor/EditorFixture.h"

namespace lv::test {
namespace {

using editor::LVEditorPad;

class EditorPadTest : public EditorFixture {
protected:
    // A at (300, 384) above B at (520, 384), both of radius 100: B's inner circle reaches into A's ring.
    void SetUp() override {
        b = makePad("B", 520, 384, 100, 64);
        a = makePad("A", 300, 384, 100, 60);
        edit(makeLayout("two", {b, a}));
        // The editor works on copies: these are the pads it shows.
        b = editor->padlayout()->pads()->at(0);
        a = editor->padlayout()->pads()->at(1);
    }
    // The point at angle (radians, clockwise from three o'clock) and distance from A's centre.
    static QPointF aroundA(double angle, double distance) {
        return QPointF(300 + distance * std::cos(angle), 384 + distance * std::sin(angle));
    }
    void select(const std::shared_ptr<LVPad>& pad) {
        tapAt(QPointF(pad->center().x, pad->center().y));
        ASSERT_TRUE(viewOf(pad)->isActive());
        heard();
    }
    std::shared_ptr<LVPad> a, b;
};

TEST_F(EditorPadTest, AnUnselectedPadTakesOnlyItsInnerCircleAndAuditionsWithoutAStrike) {
    // In A's ring: the touch falls through to B below.
    press(1, aroundA(0, 121));
    animate(50);
    EXPECT_GT(viewOf(b)->glow(), 0) << "B glows";
    EXPECT_EQ(viewOf(a)->glow(), 0);
    EXPECT_EQ(heard(), std::vector<std::string>({"1001-pluck list"})) << "tuning only, no strike";
    release(1, aroundA(0, 121));
    EXPECT_EQ(heard(), std::vector<std::string>({"1001-pluck list"})) << "the audition ends with its touch";
    EXPECT_TRUE(viewOf(b)->isRotating());
}

TEST_F(EditorPadTest, ThePitchWheelTurnsByWholeNotesAndSnapsToItsTickOnRelease) {
    select(a);
    LVEditorPad* view = viewOf(a);
    press(1, aroundA(0, 112));
    EXPECT_EQ(view->rotationState(), LVEditorPad::kTurnsPitch);
    EXPECT_EQ(heard(), std::vector<std::string>({"1001-pluck list", "1001-banger bang"}));
    // 2.2 note steps clockwise, in small moves: the wheel follows the finger, the note goes to 62.
    for (int i = 1; i <= 11; ++i) moveTo(1, aroundA(0.2 * i * editor::kSlice, 112));
    EXPECT_EQ(a->midi(), 62);
    EXPECT_EQ(heard(), std::vector<std::string>({"1001-pluck list", "1001-pluck list"})) << "once per note";
    const auto* wheel = editor::LVEditorPadTestAccess::pitchWheelView(*view);
    // (touch points are whole pixels, so the finger's angle is only nearly 2.2 steps)
    EXPECT_NEAR(wheel->rotation() * std::numbers::pi / 180,
                editor::pitchWheelAngle(60) + 2.2 * editor::kSlice, 0.005);
    release(1, aroundA(2.2 * editor::kSlice, 112));
    EXPECT_EQ(heard(), std::vector<std::string>({"1001-pluck list"})) << "the release";
    EXPECT_NEAR(wheel->rotation() * std::numbers::pi / 180, editor::pitchWheelAngle(62), 1e-4);
}

TEST_F(EditorPadTest, TheHighestNoteCannotBeTurnedHigher) {
    a->setMidi(96);
    select(a);
    press(1, aroundA(0, 112));
    heard();
    moveTo(1, aroundA(0.6 * editor::kSlice, 112));  // would be 97
    EXPECT_EQ(a->midi(), 96);
    EXPECT_TRUE(heard().empty()) << "the event is dropped";
    release(1, aroundA(0.6 * editor::kSlice, 112));
}

TEST_F(EditorPadTest, TheFinetuneWheelRestsAtZeroBelow003) {
    struct Case {
        double turn;  // radians
        bool rests;
    };
    for (Case c : {Case{0.05, true}, Case{0.07, false}}) {
        a->setFinetune(0);
        viewOf(a)->unTapped();
        select(a);
        const double up = -std::numbers::pi / 2;
        press(1, aroundA(up, 84));  // the top 30 % of the inner circle
        EXPECT_EQ(viewOf(a)->rotationState(), LVEditorPad::kTurnsFinetune);
        moveTo(1, aroundA(up + c.turn, 84));
        EXPECT_NEAR(a->finetune(), c.turn / editor::kFinetuneTurn, 0.002);
        release(1, aroundA(up + c.turn, 84));
        EXPECT_EQ(a->finetune() == 0, c.rests) << c.turn;
        EXPECT_EQ(editor::LVEditorPadTestAccess::finetuneWheelView(*viewOf(a))->rotation() == 0, c.rests)
            << c.turn;
    }
}

TEST_F(EditorPadTest, ALowerTouchInASelectedPadTurnsNothing) {
    select(a);
    // Right of the buttons, below the fine-tune grip.
    press(1, QPointF(375, 389));
    EXPECT_EQ(viewOf(a)->rotationState(), LVEditorPad::kTurnsNothing);
    EXPECT_FALSE(viewOf(a)->isRotating()) << "the pan may move the pad";
    release(1, QPointF(375, 389));
}

TEST_F(EditorPadTest, ACancelledTouchReleasesTheAudition) {
    select(a);
    press(1, aroundA(0, 112));
    moveTo(1, aroundA(editor::kSlice, 112));
    heard();
    QTouchEvent cancel(QEvent::TouchCancel, device, Qt::NoModifier, QList<QEventPoint>{});
    QCoreApplication::sendEvent(window, &cancel);  // as a window system cancels a sequence
    EXPECT_EQ(heard(), std::vector<std::string>({"1001-pluck list"})) << "the release";
    EXPECT_EQ(viewOf(a)->rotationState(), LVEditorPad::kTurnsNothing);
    EXPECT_TRUE(viewOf(a)->isRotating());
    EXPECT_EQ(editor->surface()->touchCount(), 0u);
}

TEST_F(EditorPadTest, AScreenClosedOrGoneUnderAFingerReleasesTheAudition) {
    select(a);
    press(1, aroundA(0, 112));
    heard();
    editor->closeEditor();
    EXPECT_EQ(heard(), std::vector<std::string>({"1001-pluck list"}));
    EXPECT_EQ(editor->surface()->touchCount(), 0u);

    editor->viewWillAppear();
    press(2, aroundA(0, 112));
    moveTo(2, aroundA(editor::kSlice, 112));
    heard();
    editor.reset();  // a finger down on a pan and a wheel
    EXPECT_EQ(heard(), std::vector<std::string>({"1001-pluck list"}));
}

TEST_F(EditorPadTest, WithNoFreeVoiceTheWheelTurnsSilently) {
    for (std::uint64_t t = 1; t <= 8; ++t) ASSERT_NE(play().takeVoiceForTouch(t), nullptr);
    select(a);
    press(1, aroundA(0, 112));
    moveTo(1, aroundA(1.2 * editor::kSlice, 112));
    release(1, aroundA(1.2 * editor::kSlice, 112));
    EXPECT_EQ(a->midi(), 61);
    EXPECT_TRUE(heard().empty());
}

}  // namespace
}  // namespace lv::test
