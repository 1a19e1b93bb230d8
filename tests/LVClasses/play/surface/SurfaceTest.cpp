/*
 * Drives a four-pad surface with synthetic touch, mouse, tablet and cancel events and checks what
 * reaches the engine: strikes, lists of size and state, and the voice pool. Each event goes to the
 * surface, which finds the nearest pad, takes or returns a voice through the controller and sends
 * to that voice's receivers. The tests also check that the layout owns its surface and pad views,
 * that a surface dropped on a worker thread is deleted only when the main thread flushes deferred
 * deletes, and that shaker marking and note-name flags reach every pad view.
 */
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>
#include <QTouchEvent>
#include <memory>
#include <thread>

#include "LVClasses/play/surface/LVPadView.h"
#include "LVClasses/play/surface/LVPadlayoutView.h"
#include "tests/LVClasses/play/surface/SurfaceFixture.h"

using namespace lv;
using namespace lv::test;
using SurfaceView = lv::play::LVPadlayoutView;

namespace {

// A surface of four pads in a row (A to D, 200 points apart, radius 80) shown as its own window.
class SurfaceTest : public SurfaceFixture {
protected:
    SurfaceTest() {
        layout = makeLayout("row", {makePad("A", 200, 300, 80, 60), makePad("B", 400, 300, 80, 62),
                                    makePad("C", 600, 300, 80, 64), makePad("D", 800, 300, 80, 65)});
        // The window is 1024 by 768, so the pads at x 200 to 800 and y 300 all lie inside it.
        surface = new SurfaceView(QRectF(0, 0, 1024, 768), layout, *controller);
        surface->show();
        device = QTest::createTouchDevice();
    }
    // Dropping the layout here, in the body, means the base fixture's destructor flushes the
    // deferred delete of the surface while the base fixture's controller and engine still exist.
    ~SurfaceTest() override { layout.reset(); }

    // A QTest touch sequence commits when it is destroyed, so a chained temporary such as
    // touch().press(...) is delivered at the end of its statement.
    QTest::QTouchEventWidgetSequence touch() { return QTest::touchEvent(surface, device); }
    // The lists that reached the engine: (voice patch, lsize, lstate).
    struct Sent {
        // The receiver name parsed as a number, 1001 to 1008.
        int voice;
        float size;
        // In these tests 1 is a touch beginning, 2 a move and 0 an end or cancel.
        float state;
    };
    // Consumes everything the engine recorded, so calling it and ignoring the result clears what
    // came before.
    std::vector<Sent> lists() {
        std::vector<Sent> out;
        for (const auto& m : engine.take())
            if (m.kind == "list") out.push_back({std::stoi(m.receiver), m.values.at(1), m.values.at(6)});
        return out;
    }

    std::shared_ptr<LVPadlayout> layout;
    SurfaceView* surface = nullptr;  // owned by the layout
    QPointingDevice* device = nullptr;
};

TEST_F(SurfaceTest, TheLayoutOwnsItsSurfaceAndEachPadItsView) {
    ASSERT_EQ(SurfaceView::fromHandle(layout->view().get()), surface);
    ASSERT_EQ(surface->padViews().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& pad = (*layout->pads())[i];
        play::LVPadView* view = surface->padViews()[i];
        EXPECT_EQ(play::LVPadView::fromHandle(pad->view().get()), view);
        // Each pad view is a square of twice the radius, 160 points, centred on its pad.
        EXPECT_EQ(view->frame(), QRectF(pad->center().x - 80, pad->center().y - 80, 160, 160));
        EXPECT_EQ(view->pad(), pad);
    }
    // Later pads lie above earlier ones.
    const QObjectList& kids = surface->children();
    EXPECT_LT(kids.indexOf(surface->padViews()[0]), kids.indexOf(surface->padViews()[3]));

    QPointer<SurfaceView> alive = surface;
    // Dropping the layout only posts the surface for deletion, so the QPointer is null only after
    // the flush.
    layout.reset();  // the last holder lets go
    flushDeletes();
    EXPECT_TRUE(alive.isNull());
}

TEST_F(SurfaceTest, AWorkerDroppingTheLastLayoutLeavesTheSurfaceToTheMainThread) {
    touch().press(0, QPoint(200, 300));
    ASSERT_EQ(play().touchCount(), 1u);
    QPointer<SurfaceView> alive = surface;
    // The lambda takes the layout by move, so the worker holds the last reference and its reset is
    // the release.
    std::thread worker([held = std::move(layout)]() mutable { held.reset(); });
    // The main thread goes on playing while the worker lets go.
    touch().move(0, QPoint(210, 300));
    worker.join();
    ASSERT_FALSE(alive.isNull());  // nothing is torn down before the main thread gets to it
    flushDeletes();
    EXPECT_TRUE(alive.isNull());
    // The held touch ended like any touch on a surface that goes: its voice is back.
    EXPECT_EQ(play().touchCount(), 0u);
    EXPECT_EQ(play().availableVoices().size(), 8u);
}

TEST_F(SurfaceTest, NineTouchesOnEightVoicesLeaveTheNinthSilentForItsWholeLife) {
    auto begin = touch();
    // All nine points fall between x 200 and 280, nearest to pad A, so every strike is on A. Only
    // eight voices exist, so voices 1001 to 1008 strike in order and touch 8 gets none.
    for (int k = 0; k < 9; ++k) begin.press(k, QPoint(200 + 10 * k, 300));
    begin.commit();
    EXPECT_EQ(strikes(), allVoices());
    EXPECT_EQ(play().VoicesPlayed(), 8u);
    EXPECT_TRUE(play().availableVoices().empty());

    // The first touch ends: its voice is free, but the ninth touch never takes it.
    auto end0 = touch();
    end0.release(0, QPoint(200, 300));
    for (int k = 1; k < 9; ++k) end0.stationary(k);
    end0.commit();
    // Only touch 0's voice, 1001, is back in the pool.
    EXPECT_EQ(poolDollarZeros(), std::vector<int>{1001});
    engine.take();
    auto move8 = touch();
    for (int k = 1; k < 8; ++k) move8.stationary(k);
    move8.move(8, QPoint(420, 310));
    move8.commit();
    // Touch 8 moving onto pad C sends nothing: a touch that began without a voice does not pick up
    // a freed one later.
    EXPECT_TRUE(engine.take().empty());

    auto rest = touch();
    for (int k = 1; k < 9; ++k) rest.release(k, QPoint(400, 300));
    rest.commit();
    EXPECT_EQ(play().availableVoices().size(), 8u);
    EXPECT_EQ(surface->activeTouchCount(), 0u);
}

TEST_F(SurfaceTest, OnlyTheTouchesThatChangedAreDispatched) {
    touch().press(0, QPoint(200, 300)).press(1, QPoint(600, 300));
    lists();
    touch().move(0, QPoint(210, 300)).stationary(1);
    const auto sent = lists();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].voice, 1001);
    // Only touch 0 moved, so one list is sent, from its voice 1001, with state 2.
    EXPECT_EQ(sent[0].state, 2.0f);
    touch().release(0, QPoint(210, 300)).release(1, QPoint(600, 300));
}

TEST_F(SurfaceTest, TheVoiceFreedLastIsHandedOutNext) {
    touch().press(0, QPoint(200, 300));
    touch().press(1, QPoint(600, 300)).stationary(0);
    touch().release(0, QPoint(200, 300)).stationary(1);
    // Touch 0 had 1001 and touch 1 had 1002. The freed 1001 goes to the front of the pool, ahead
    // of the voices never taken.
    EXPECT_EQ(poolDollarZeros(), (std::vector<int>{1001, 1003, 1004, 1005, 1006, 1007, 1008}));
    strikes();
    touch().press(2, QPoint(400, 300)).stationary(1);
    // The new touch is handed 1001 from the front of the pool, not 1003.
    EXPECT_EQ(strikes(), std::vector<int>{1001});
    touch().release(1, QPoint(600, 300)).release(2, QPoint(400, 300));
}

TEST_F(SurfaceTest, CancelledTouchesGiveTheirVoicesBackLikeEndedOnes) {
    touch().press(0, QPoint(200, 300)).press(1, QPoint(600, 300));
    lists();
    QTouchEvent cancel(QEvent::TouchCancel, device);
    // A TouchCancel with no points must still end every touch the surface holds.
    QApplication::sendEvent(surface, &cancel);
    const auto sent = lists();
    ASSERT_EQ(sent.size(), 2u);  // each voice hears its touch end
    for (const Sent& s : sent) EXPECT_EQ(s.state, 0.0f);
    EXPECT_EQ(play().touchCount(), 0u);
    EXPECT_EQ(play().availableVoices().size(), 8u);
    EXPECT_EQ(surface->activeTouchCount(), 0u);
}

TEST_F(SurfaceTest, ANewGestureEndsTouchesWhoseEndWasLost) {
    // A mouse release lost to a window switch: the next press still plays, and the old voice is back.
    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, QPoint(200, 300));
    // The second press with no release in between ends the first touch, so there is still one
    // touch and seven voices are free.
    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, QPoint(600, 300));
    EXPECT_EQ(play().touchCount(), 1u);
    EXPECT_EQ(play().availableVoices().size(), 7u);
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, QPoint(600, 300));
    EXPECT_EQ(play().touchCount(), 0u);

    // A touch sequence cut off: the device's next sequence begins while the old point is still held.
    touch().press(0, QPoint(200, 300));
    lists();
    // Point id 7 is new, while point 0 from the earlier sequence is still held.
    QEventPoint fresh(7, QEventPoint::Pressed, QPointF(600, 300), QPointF(600, 300));
    QTouchEvent begin(QEvent::TouchBegin, device, Qt::NoModifier, {fresh});
    QApplication::sendEvent(surface->windowHandle(), &begin);  // through the window, as delivered
    const auto sent = lists();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].state, 0.0f);  // the old touch ends first
    EXPECT_EQ(sent[1].state, 1.0f);
    EXPECT_EQ(play().touchCount(), 1u);
    // Clears the held point so the fixture's teardown begins with no touches.
    surface->cancelAllTouches();
}

TEST_F(SurfaceTest, HidingTheSurfaceMidGestureEndsItsTouches) {
    touch().press(0, QPoint(200, 300));
    ASSERT_EQ(play().touchCount(), 1u);
    surface->hide();
    EXPECT_EQ(play().touchCount(), 0u);
    EXPECT_EQ(play().availableVoices().size(), 8u);
}

TEST_F(SurfaceTest, TouchesWithoutContactSizeAndTheMousePlayAtTheMiddleSize) {
    touch().press(0, QPoint(200, 300));
    auto sent = lists();
    ASSERT_EQ(sent.size(), 1u);
    // The test device reports no contact size, so the size is the middle value, 0.5.
    EXPECT_FLOAT_EQ(sent[0].size, 0.5f);
    touch().release(0, QPoint(200, 300));
    lists();

    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, QPoint(600, 300));
    QTest::mouseMove(surface, QPoint(620, 300));
    sent = lists();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].state, 1.0f);
    EXPECT_FLOAT_EQ(sent[0].size, 0.5f);
    EXPECT_EQ(sent[1].state, 2.0f);
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, QPoint(620, 300));
    sent = lists();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].state, 0.0f);
    EXPECT_EQ(play().availableVoices().size(), 8u);
}

TEST_F(SurfaceTest, APensPressureIsTheForce) {
    // The pen reports position and pressure, and its pressure becomes the force.
    QPointingDevice pen("pen", 77, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
                        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    auto send = [&](QEvent::Type type, QPointF at, qreal pressure) {
        QTabletEvent e(type, &pen, at, at, pressure, 0, 0, 0, 0, 0, Qt::NoModifier, Qt::LeftButton,
                       type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
        QApplication::sendEvent(surface, &e);
        EXPECT_TRUE(e.isAccepted());  // no mouse events made from it
    };
    send(QEvent::TabletPress, QPointF(200, 300), 1.0);  // full pressure: F = 2
    send(QEvent::TabletMove, QPointF(210, 300), 0.5);   // half: F = 1, the size unchanged
    const auto sent = lists();
    ASSERT_EQ(sent.size(), 2u);
    // A pen has no contact size, so the middle size 9.5 is blended with the force F: (4 × 9.5 + 2)
    // / 6 = 6.667, then (6.667 − 6) / 7 ≈ 0.095.
    EXPECT_FLOAT_EQ(sent[0].size, static_cast<float>((4.0 * 9.5 + 2.0) / 6.0 - 6.0) / 7.0f);
    // At half pressure F = 1: (38 + 1) / 6 = 6.5, then (6.5 − 6) / 7 ≈ 0.071.
    EXPECT_FLOAT_EQ(sent[1].size, static_cast<float>((4.0 * 9.5 + 1.0) / 6.0 - 6.0) / 7.0f);
    send(QEvent::TabletRelease, QPointF(210, 300), 0.0);
    EXPECT_EQ(play().touchCount(), 0u);
}

TEST_F(SurfaceTest, ATouchOnALayoutWithoutPadsTakesAVoiceAndGivesItBack) {
    auto empty = makeLayout("empty", {});
    auto* bare = new SurfaceView(QRectF(0, 0, 1024, 768), empty, *controller);
    bare->show();
    QTest::touchEvent(bare, device).press(0, QPoint(500, 400));
    EXPECT_EQ(play().touchCount(), 1u);
    // With no pad to strike, the touch still holds a voice until it ends.
    EXPECT_TRUE(strikes().empty());
    QTest::touchEvent(bare, device).release(0, QPoint(500, 400));
    EXPECT_EQ(play().availableVoices().size(), 8u);
}

TEST_F(SurfaceTest, TheNearestCentreWinsWhateverTheRadius) {
    // (290, 300) is 90 from A and 110 from B, so A wins even though it lies outside A's radius of
    // 80.
    EXPECT_EQ(surface->getPadForTouch({290, 300}), (*layout->pads())[0]);
    EXPECT_EQ(surface->getPadForTouch({310, 300}), (*layout->pads())[1]);
    // (1000, 700) lies outside every pad, and D's centre is still the nearest.
    EXPECT_EQ(surface->getPadForTouch({1000, 700}), (*layout->pads())[3]);
    auto empty = makeLayout("empty", {});
    SurfaceView bare(QRectF(0, 0, 100, 100), empty, *controller);
    // With no pads there is no nearest centre, so the result is null.
    EXPECT_EQ(bare.getPadForTouch({10, 10}), nullptr);
}

TEST_F(SurfaceTest, ShakerSelectionStopsAtTheNumberOfVoicesButAlwaysUnmarks) {
    // Three voices allow at most three pads to be marked as shakers.
    controller->setNumberOfVoices(3);
    // The layout in play is this one.
    play().setPadlayouts({layout});
    play().setCurrentPadlayout(0);
    play().setShakerPadsModeOn();
    ASSERT_TRUE(surface->showShakerPadStatus());
    auto pads = *layout->pads();
    auto tap = [&](QPoint at) {
        touch().press(0, at);
        touch().release(0, at);
    };
    tap(QPoint(200, 300));
    tap(QPoint(400, 300));
    tap(QPoint(600, 300));
    // Taps on A, B and C mark three pads, which is as many as there are voices.
    EXPECT_TRUE(pads[0]->shakerMode() && pads[1]->shakerMode() && pads[2]->shakerMode());
    tap(QPoint(800, 300));  // a fourth would be more than the voices
    EXPECT_FALSE(pads[3]->shakerMode());
    // (410, 290) is nearest B, which is already marked, so this tap clears it.
    tap(QPoint(410, 290));  // a shaker pad switches off
    EXPECT_FALSE(pads[1]->shakerMode());
    tap(QPoint(800, 300));  // and now there is room
    EXPECT_TRUE(pads[3]->shakerMode());
    // The marks show at once; nothing sounded and no voice was taken.
    EXPECT_EQ(surface->padViews()[3]->ring().border, ui::rgba(247.0f / 255.0f, 1.0f, 21.0f / 255.0f, 0.9f));
    EXPECT_EQ(surface->padViews()[1]->ring().border, ui::rgba(0.1f, 0.8f, 0.7f, 0.9f));
    EXPECT_TRUE(engine.take().empty());
    EXPECT_EQ(play().availableVoices().size(), 8u);
    play().setShakerPadsModeOff();
    EXPECT_FALSE(surface->showShakerPadStatus());
}

TEST_F(SurfaceTest, NoteNamesAndShakerMarksReachEveryPadView) {
    surface->setHideNotenames(true);
    for (auto* v : surface->padViews()) EXPECT_TRUE(v->hideNotename());
    layout->view()->setShowShakerPadStatus(true);  // through core's interface
    for (auto* v : surface->padViews()) EXPECT_TRUE(v->showShakerStatus());
    EXPECT_TRUE(surface->hideNotenames());
    EXPECT_TRUE(surface->showShakerPadStatus());
}

}  // namespace
