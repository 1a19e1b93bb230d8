#pragma once
// What the editor screen tests share: the core test set-up (a controller over a fresh store with a
// hand-driven run loop, the real engine with recorded receivers, eight voices), a QApplication on the
// offscreen platform, and the editor shown at the play area's size, animating on the hand-moved run
// loop.
// Touches reach the surface's viewport (at the editor's origin, so surface points are viewport points)
// through Qt's delivery, timed by the test's own clock.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointingDevice>
#include <QTest>
#include <QTouchEvent>
#include <QWindow>
#include <memory>

#include "LVClasses/editor/EditorSurface.h"
#include "LVClasses/editor/EditorViewController.h"
#include "LVClasses/editor/LVEditorPad.h"
#include "platform/ui/Look.h"
#include "tests/LVClasses/core/play/CoreDoubles.h"
#include "tests/LVClasses/editor/EditorTestAccess.h"
#include "tests/support/QtApplication.h"

namespace lv::test {

class EditorFixture : public CoreFixture {
protected:
    EditorFixture() {
        application<QApplication>();
        ui::setTransitionDuration(std::chrono::milliseconds(0));
        for (int k = 0; k < 10; ++k) engine.bindVoice(1001 + k);
        shell.voices = {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008};
        controller->setNumberOfVoices(8);
        play().fillUpVoices();
        editor = std::make_unique<editor::EditorViewController>(*controller, loop);
        editor->show();
        window = editor->surface()->viewport();
        editor->surface()->setTouchClock([this] { return static_cast<double>(ms) / 1000.0; });
        device = QTest::createTouchDevice();
        engine.take();
    }
    ~EditorFixture() override {
        editor.reset();
        flush();
    }
    // Moves the run loop's clock (the editor's animations and delays) on by millis.
    void animate(int millis) {
        loop.advance(std::chrono::milliseconds(millis));
        flush();
    }
    static void flush() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Opens layout for editing as the padlayout menu does.
    void edit(const std::shared_ptr<LVPadlayout>& layout) {
        editor->EditPadlayout(layout);
        editor->viewWillAppear();
        flush();
    }
    editor::LVEditorPad* viewOf(const std::shared_ptr<LVPad>& pad) {
        return editor::EditorViewControllerTestAccess::viewForPad(*editor, pad);
    }

    // Touch events through Qt's own delivery, timed by the test's clock (ms), which each event moves on.
    QTest::QTouchEventWidgetSequence touches(int afterMs = 8) {
        ms += afterMs;
        return QTest::touchEvent(window, device);
    }
    void press(int id, QPointF p) { touches(0).press(id, p.toPoint()); }
    void moveTo(int id, QPointF p, int afterMs = 8) { touches(afterMs).move(id, p.toPoint()); }
    void release(int id, QPointF p, int afterMs = 8) { touches(afterMs).release(id, p.toPoint()); }
    void tapAt(QPointF p) {
        press(1, p);
        release(1, p);
    }
    // A drag by one finger from a to b in steps of at most step points.
    void drag(int id, QPointF a, QPointF b, double step = 5, bool lift = true) {
        press(id, a);
        const QPointF d = b - a;
        const int n = std::max(1, static_cast<int>(std::ceil(QLineF(a, b).length() / step)));
        for (int i = 1; i <= n; ++i) moveTo(id, a + d * (double(i) / n));
        if (lift) release(id, b);
    }
    // The voice messages that reached the engine since the last call: "1001-pluck list", ...
    std::vector<std::string> heard() { return engine.takeKinds(); }

    std::unique_ptr<editor::EditorViewController> editor;
    QWidget* window = nullptr;  // where touches go
    QPointingDevice* device = nullptr;
    qint64 ms = 1000;
};

}  // namespace lv::test
