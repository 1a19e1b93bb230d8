// The gesture recognizers fed touch by touch with their own timestamps, and the dispatcher that keeps
// them apart; the reading of Qt's input events into touches.

#include <gtest/gtest.h>

#include <QGraphicsRectItem>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTouchEvent>
#include <memory>
#include <vector>

#include "platform/ui/Gestures.h"
#include "platform/ui/TouchInput.h"
#include "tests/platform/ui/UiFixture.h"

namespace lv::ui {
namespace {

// Builds a touch from an id, a position and a timestamp in seconds, which defaults to 0. Every
// other field keeps GestureTouch's default.
GestureTouch at(std::uint64_t id, double x, double y, double t = 0) {
    GestureTouch touch;
    touch.id = id;
    touch.position = QPointF(x, y);
    touch.timestamp = t;
    return touch;
}

// The states a recognizer's action reported, in order.
struct Log {
    // The lambda captures this, so the Log must stay where it is for as long as the recognizer can
    // still call its action.
    explicit Log(GestureRecognizer& r) {
        r.setAction([this](GestureRecognizer& g) { states.push_back(g.state()); });
    }
    std::vector<GestureState> states;
};

using S = GestureState;

// A pan starts only once the finger is more than 10 points from where it touched down. Exactly 10
// stays Possible and 10.01 begins. A 25-point move to the left begins too, so the distance counts
// and not the direction.
TEST(PanGesture, BeginsOnlyPastItsThresholdAndCountsFromTheTouchDown) {
    struct Case {
        double dx;
        bool begins;
    };
    for (Case c : {Case{10.0, false}, Case{10.01, true}, Case{-25, true}}) {
        PanGestureRecognizer pan;
        Log log(pan);
        pan.touchBegan(at(1, 100, 100, 0));
        pan.touchMoved(at(1, 100 + c.dx, 100, 0.01));
        EXPECT_EQ(pan.state() == S::Began, c.begins) << c.dx;
        if (c.begins) {
            // The translation includes the part travelled before the threshold was crossed.
            EXPECT_EQ(pan.translation(), QPointF(c.dx, 0));
        }
        pan.touchEnded(at(1, 100 + c.dx, 100, 0.02));
        // A pan that never began reports nothing at all, not even a failure.
        EXPECT_EQ(log.states, c.begins ? std::vector<S>({S::Began, S::Ended}) : std::vector<S>()) << c.dx;
        EXPECT_EQ(pan.state(), S::Possible) << "ready for the next touch";
    }
}

TEST(PanGesture, VelocityIsThatOfTheLast100Milliseconds) {
    PanGestureRecognizer pan;
    QPointF atEnd;
    pan.setAction([&](GestureRecognizer&) {
        if (pan.state() == S::Ended) atEnd = pan.velocity();
    });
    pan.touchBegan(at(1, 0, 0, 1.0));
    // Slow for half a second, then 1000 points per second for the last 100 ms.
    for (int i = 1; i <= 50; ++i) pan.touchMoved(at(1, i, 0, 1.0 + i * 0.01));
    // These are ten moves of 10 points, 10 ms apart: 100 points in 0.1 s, or 1000 points per
    // second. The earlier half second at 100 points per second falls outside the window and does
    // not pull the figure down.
    for (int i = 1; i <= 10; ++i) pan.touchMoved(at(1, 50 + 10 * i, 0, 1.5 + i * 0.01));
    EXPECT_NEAR(pan.velocity().x(), 1000, 1e-6);
    pan.touchEnded(at(1, 160, 0, 1.61));
    EXPECT_NEAR(atEnd.x(), 1000, 1e-6);

    // Held still for 150 ms before the lift: no fling.
    pan.touchBegan(at(2, 0, 0, 3.0));
    pan.touchMoved(at(2, 0, 40, 3.05));
    // The last move is 150 ms before the lift, outside the 100 ms window. So the velocity at Ended
    // is zero even though the finger travelled 40 points.
    pan.touchEnded(at(2, 0, 40, 3.2));
    EXPECT_EQ(atEnd, QPointF(0, 0));
}

TEST(PanGesture, AOneFingerPanIgnoresASecondFinger) {
    PanGestureRecognizer pan;
    // With a limit of one touch, a second finger never joins the gesture: its moves leave the
    // translation alone and its lift does not end the pan.
    pan.setMaximumNumberOfTouches(1);
    Log log(pan);
    pan.touchBegan(at(1, 0, 0));
    pan.touchMoved(at(1, 20, 0));
    pan.touchBegan(at(2, 500, 500));
    EXPECT_EQ(pan.numberOfTouches(), 1);
    pan.touchMoved(at(2, 600, 600));
    pan.touchMoved(at(1, 30, 0));
    // Only finger 1's travel from 0 to 30 counts, and finger 2's move of 100 points each way is
    // ignored.
    EXPECT_EQ(pan.translation(), QPointF(30, 0));
    pan.touchEnded(at(2, 600, 600));
    EXPECT_EQ(pan.state(), S::Changed) << "the ignored finger's lift ends nothing";
    pan.touchEnded(at(1, 30, 0));
    EXPECT_EQ(log.states.back(), S::Ended);
}

TEST(TapGesture, RecognizedOnTheLiftOfOneFingerThatStayedPut) {
    struct Case {
        const char* what;
        double moveBy;
        bool secondFinger;
        bool recognized;
    };
    // Up to 10 points of movement is still a tap and 10.5 is not. A second finger anywhere in the
    // sequence spoils the tap, even after that finger lifts.
    for (Case c : {Case{"still", 0, false, true}, Case{"moved 10", 10, false, true},
                   Case{"moved 10.5", 10.5, false, false}, Case{"two fingers", 0, true, false}}) {
        TapGestureRecognizer tap;
        Log log(tap);
        tap.touchBegan(at(1, 50, 50));
        if (c.secondFinger) tap.touchBegan(at(2, 60, 60));
        tap.touchMoved(at(1, 50, 50 + c.moveBy));
        if (c.secondFinger) tap.touchEnded(at(2, 60, 60));
        tap.touchEnded(at(1, 50, 50 + c.moveBy));
        // A tap reports only Ended, on the lift, with no Began before it.
        EXPECT_EQ(log.states, c.recognized ? std::vector<S>({S::Ended}) : std::vector<S>()) << c.what;
        EXPECT_EQ(tap.state(), S::Possible) << c.what;
    }
}

TEST(PinchGesture, ScaleIsTheSpreadOverTheSpreadWhenTheSecondFingerCameDown) {
    PinchGestureRecognizer pinch;
    Log log(pinch);
    pinch.touchBegan(at(1, 100, 100));
    pinch.touchMoved(at(1, 90, 100));   // one finger: nothing to measure
    pinch.touchBegan(at(2, 190, 100));  // spread 100
    // A spread of 104 against 100, a ratio of 1.04, is not enough to begin.
    pinch.touchMoved(at(2, 194, 100));  // 104: inside the threshold
    EXPECT_EQ(pinch.state(), S::Possible);
    pinch.touchMoved(at(2, 240, 100));  // 150
    EXPECT_EQ(pinch.state(), S::Began);
    // The spread is the distance between the first two fingers. It is 100 when finger 2 lands at x
    // 190 with finger 1 at 90, so finger 2 at 240 gives 150 / 100 = 1.5, and later at 140 gives 50
    // / 100 = 0.5.
    EXPECT_DOUBLE_EQ(pinch.scale(), 1.5);
    pinch.touchMoved(at(2, 140, 100));  // 50
    EXPECT_DOUBLE_EQ(pinch.scale(), 0.5);
    // Only the first two touches form the spread, so the third finger's move leaves the scale
    // unchanged.
    pinch.touchBegan(at(3, 0, 0));  // a third finger is not counted
    pinch.touchMoved(at(3, 900, 900));
    EXPECT_DOUBLE_EQ(pinch.scale(), 0.5);
    pinch.touchEnded(at(1, 90, 100));
    // Just one Changed appears between Began and Ended, so the third finger's move reported
    // nothing.
    EXPECT_EQ(log.states, std::vector<S>({S::Began, S::Changed, S::Ended}));
}

TEST(PinchGesture, ATouchpadPinchIsAPinchAndMayShrinkToNothing) {
    PinchGestureRecognizer pinch;
    Log log(pinch);
    pinch.zoomBegan({10, 10}, 0);
    pinch.zoomChanged(0.5, 0.01);
    // A touchpad zoom adds its delta to a scale that starts at 1: 1 + 0.5 = 1.5. Then 1.5 - 2.0 is
    // held at 0 rather than going negative.
    EXPECT_DOUBLE_EQ(pinch.scale(), 1.5);
    pinch.zoomChanged(-2.0, 0.02);  // more than all of it
    EXPECT_DOUBLE_EQ(pinch.scale(), 0.0);
    pinch.zoomEnded(0.03);
    EXPECT_EQ(log.states, std::vector<S>({S::Began, S::Changed, S::Ended}));
    EXPECT_EQ(pinch.state(), S::Possible);
}

// A pad's pan, pinch and tap over a surface's tap, as the editor attaches them.
struct Stack {
    Stack() {
        pan.setMaximumNumberOfTouches(1);
        pan.setCancelsTouchesInView(false);
        padTap.setCancelsTouchesInView(false);
        dispatcher.setOnCancelTouch([this](std::uint64_t id) { cancelled.push_back(id); });
    }
    // The chain lists recognizers from deepest to outermost: pinch, pan, the pad's tap, then the
    // surface's tap. Only the pinch still cancels touches in view, so it alone should trigger the
    // cancel callback that records ids.
    std::vector<GestureRecognizer*> chain() { return {&pinch, &pan, &padTap, &surfaceTap}; }
    GestureDispatcher dispatcher;
    PinchGestureRecognizer pinch;
    PanGestureRecognizer pan;
    TapGestureRecognizer padTap;
    TapGestureRecognizer surfaceTap;
    std::vector<std::uint64_t> cancelled;
};

TEST(GestureDispatcher, TheDeepestRecognizerThatRecognizesWinsAndTheOthersFail) {
    Stack s;
    Log pad(s.padTap), surface(s.surfaceTap);
    s.dispatcher.touchBegan(at(1, 0, 0), s.chain());
    // Both taps could recognize this still touch, but the pad's tap, earlier in the chain, wins
    // and the surface's tap fails. The dispatcher then holds no touch.
    s.dispatcher.touchEnded(at(1, 0, 0));
    EXPECT_EQ(pad.states.size(), 1u);
    EXPECT_TRUE(surface.states.empty()) << "a tap on a pad must not also deselect everything";
    EXPECT_EQ(s.dispatcher.touchCount(), 0u);

    // A drag: the pan wins, the taps fail, and the pad keeps its touch (the pan cancels nothing).
    Log pan(s.pan);
    s.dispatcher.touchBegan(at(2, 0, 0, 0), s.chain());
    s.dispatcher.touchMoved(at(2, 30, 0, 0.1));
    s.dispatcher.touchEnded(at(2, 30, 0, 0.2));
    EXPECT_EQ(pan.states, std::vector<S>({S::Began, S::Ended}));
    // The pad's tap still has only its first entry, because the drag failed it.
    EXPECT_EQ(pad.states.size(), 1u);
    // The pan does not cancel touches in view, so winning it sends no cancellation.
    EXPECT_TRUE(s.cancelled.empty());

    // A pinch: it cancels the pad's own handling of both touches, and the one-finger pan stays out.
    Log pinch(s.pinch);
    s.dispatcher.touchBegan(at(3, 0, 0, 1), s.chain());
    s.dispatcher.touchBegan(at(4, 100, 0, 1), s.chain());
    s.dispatcher.touchMoved(at(4, 200, 0, 1.1));
    // Fingers 3 and 4 start 100 apart and end 205 apart, so the pinch begins. It then cancels both
    // touches, which the test expects as ids 3 then 4.
    s.dispatcher.touchMoved(at(3, -5, 0, 1.1));
    EXPECT_EQ(pinch.states.front(), S::Began);
    EXPECT_EQ(s.cancelled, std::vector<std::uint64_t>({3, 4}));
    EXPECT_EQ(pan.states.size(), 2u) << "the pan, failed with the pinch, did not begin";
    s.dispatcher.touchEnded(at(3, -5, 0, 1.2));
    s.dispatcher.touchEnded(at(4, 200, 0, 1.2));
    EXPECT_EQ(pinch.states.back(), S::Ended);
    EXPECT_EQ(s.pinch.state(), S::Possible);
    // Both recognizers are back to Possible and ready for the next touch.
    EXPECT_EQ(s.pan.state(), S::Possible);
}

TEST(GestureDispatcher, TheShouldReceiveHookKeepsATouchFromARecognizer) {
    Stack s;
    Log surface(s.surfaceTap);
    QGraphicsRectItem button;
    // The hook is asked for each touch. Returning false keeps that touch from the surface's tap,
    // so the tap never sees it and reports nothing.
    s.surfaceTap.setShouldReceiveTouch([&](const GestureRecognizer&, const GestureTouch& t) {
        return t.item != &button;  // a touch on the button is the button's alone
    });
    GestureTouch onButton = at(1, 0, 0);
    onButton.item = &button;
    // The chain here holds only the surface's tap.
    s.dispatcher.touchBegan(onButton, {&s.surfaceTap});
    s.dispatcher.touchEnded(onButton);
    EXPECT_TRUE(surface.states.empty());
    s.dispatcher.touchBegan(at(2, 0, 0), {&s.surfaceTap});
    s.dispatcher.touchEnded(at(2, 0, 0));
    EXPECT_EQ(surface.states.size(), 1u);
}

TEST(GestureDispatcher, ARecognizerDestroyedMidGestureIsForgotten) {
    GestureDispatcher dispatcher;
    auto pan = std::make_unique<PanGestureRecognizer>();
    TapGestureRecognizer other;
    int otherCalls = 0;
    other.setAction([&](GestureRecognizer&) { ++otherCalls; });
    // The pan's action destroys the pan itself's owner: the dispatcher goes on safely.
    dispatcher.touchBegan(at(1, 0, 0), {pan.get(), &other});
    // The action is installed after touchBegan, so it first runs when the 50-point move crosses
    // the pan threshold. Resetting the unique_ptr then deletes the pan inside its own callback.
    pan->setAction([&](GestureRecognizer&) { pan.reset(); });
    dispatcher.touchMoved(at(1, 50, 0));
    EXPECT_EQ(pan, nullptr);
    dispatcher.touchMoved(at(1, 60, 0));
    dispatcher.touchEnded(at(1, 60, 0));
    // The later events must not reach the deleted pan. The tap, already failed by a move far past
    // its 10-point tolerance, never fires, and the touch is still removed when it ends.
    EXPECT_EQ(otherCalls, 0);
    EXPECT_EQ(dispatcher.touchCount(), 0u);
}

TEST(GestureDispatcher, ACancelledTouchCancelsARunningGesture) {
    Stack s;
    Log pan(s.pan);
    s.dispatcher.touchBegan(at(1, 0, 0), s.chain());
    s.dispatcher.touchMoved(at(1, 50, 0));
    s.dispatcher.touchCancelled(at(1, 50, 0));
    // Cancelling a touch while the pan is running makes the pan report Cancelled instead of Ended.
    EXPECT_EQ(pan.states, std::vector<S>({S::Began, S::Cancelled}));
    EXPECT_EQ(s.pan.state(), S::Possible);
}

class TouchInputTest : public test::UiTest {};

TEST_F(TouchInputTest, AMouseIsOneTouchAndTouchesMadeIntoMouseEventsAreNotCountedTwice) {
    TouchInput input;
    std::vector<InputPoint> points;
    std::vector<InputZoom> zooms;
    auto mouse = [&](QEvent::Type type, QPointF p, Qt::MouseButtons buttons,
                     Qt::MouseEventSource source = Qt::MouseEventNotSynthesized) {
        // The same point serves as local, scene and global position. Left is the button that
        // changed and buttons is the set held down, while source says whether Qt made the event
        // from a touch.
        QMouseEvent e(type, p, p, p, Qt::LeftButton, buttons, Qt::NoModifier, source);
        input.read(&e, points, zooms);
    };
    // A move with no button held is a hover and gives no point.
    mouse(QEvent::MouseMove, {1, 1}, Qt::NoButton);  // hover
    mouse(QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {9, 5}, Qt::LeftButton);
    // This synthesized move gives no point: of the five events, only the press, the real move and
    // the release produce the three points checked below.
    mouse(QEvent::MouseMove, {20, 5}, Qt::LeftButton, Qt::MouseEventSynthesizedByQt);
    mouse(QEvent::MouseButtonRelease, {9, 5}, Qt::NoButton);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].phase, InputPoint::Phase::Began);
    EXPECT_EQ(points[1].phase, InputPoint::Phase::Moved);
    EXPECT_EQ(points[2].phase, InputPoint::Phase::Ended);
    // Every mouse point shares the single id kMouseTouchId.
    for (const InputPoint& p : points) EXPECT_EQ(p.id, kMouseTouchId);
    // An empty down() after the release means no touch is still held.
    EXPECT_TRUE(input.down().empty());
}

TEST_F(TouchInputTest, ACancelledSequenceCancelsEveryTouchOfItsDeviceStillDown) {
    TouchInput input;
    std::vector<InputPoint> points;
    std::vector<InputZoom> zooms;
    QPointingDevice* screen = QTest::createTouchDevice();
    QEventPoint a(1, QEventPoint::State::Pressed, {10, 10}, {10, 10});
    QEventPoint b(2, QEventPoint::State::Pressed, {20, 20}, {20, 20});
    QTouchEvent begin(QEvent::TouchBegin, screen, Qt::NoModifier, {a, b});
    input.read(&begin, points, zooms);
    // The cancel event carries no points of its own, yet both touches pressed on this device come
    // out as Cancelled.
    QTouchEvent cancel(QEvent::TouchCancel, screen, Qt::NoModifier, QList<QEventPoint>{});
    input.read(&cancel, points, zooms);
    // These are the two Began points from the press, then one Cancelled point for each touch still
    // down, each with its own id.
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[2].phase, InputPoint::Phase::Cancelled);
    EXPECT_EQ(points[3].phase, InputPoint::Phase::Cancelled);
    EXPECT_NE(points[2].id, points[3].id);
    EXPECT_TRUE(input.down().empty());
}

TEST_F(TouchInputTest, ATouchpadZoomWithoutABeginBeginsOnItsFirstStep) {
    TouchInput input;
    std::vector<InputPoint> points;
    std::vector<InputZoom> zooms;
    const QPointingDevice* pad = QPointingDevice::primaryPointingDevice();
    QNativeGestureEvent zoom(Qt::ZoomNativeGesture, pad, 2, {5, 5}, {5, 5}, {5, 5}, 0.25, {}, 0);
    QNativeGestureEvent end(Qt::EndNativeGesture, pad, 2, {5, 5}, {5, 5}, {5, 5}, 0, {}, 0);
    input.read(&zoom, points, zooms);
    input.read(&end, points, zooms);
    // A zoom step with no begin first yields Began, then a Changed carrying the 0.25 delta. The
    // first end closes the pinch, and this second end adds nothing.
    input.read(&end, points, zooms);  // a second end belongs to no pinch
    ASSERT_EQ(zooms.size(), 3u);
    EXPECT_EQ(zooms[0].phase, InputZoom::Phase::Began);
    EXPECT_EQ(zooms[1].phase, InputZoom::Phase::Changed);
    EXPECT_DOUBLE_EQ(zooms[1].delta, 0.25);
    EXPECT_EQ(zooms[2].phase, InputZoom::Phase::Ended);
}

}  // namespace
}  // namespace lv::ui
