// Lunavel launched whole: the padlayout menu's create opens the editor on a copy of the slot in play, a pad
// is selected and its pitch wheel turned with a finger through the window, the turned pad is heard
// through the real engine while the finger holds, and the save writes the layout's file and puts it
// into the slot.

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

#include "LVClasses/core/LVPad.h"
#include "LVClasses/core/LVPadlayout.h"
#include "LVClasses/editor/EditorGeometry.h"
#include "LVClasses/editor/EditorSurface.h"
#include "LVClasses/editor/EditorViewController.h"
#include "LVClasses/editor/LVEditorPad.h"
#include "LVClasses/editor/menus/NewPadlayout.h"
#include "LVClasses/play/menubar/Settings.h"
#include "LVClasses/play/surface/PlayAreaView.h"
#include "platform/files/Files.h"
#include "platform/localisation/Localisation.h"
#include "platform/ui/Sheets.h"
#include "tests/LVClasses/core/patches/PatchSupport.h"
#include "tests/LVClasses/editor/EditorTestAccess.h"
#include "tests/LVClasses/play/e2e/LaunchedApp.h"

namespace lv::test {
namespace {

using patchtest::rms;

TEST(EndToEnd, ThePadlayoutMenuOpensTheEditorWhoseWheelIsHeardAndWhoseSaveFillsTheSlot) {
    LaunchedApp app;
    app.launch();
    const int rate = app.delegate().audioController()->sampleRate();
    auto* view = app.delegate().window()->findChild<play::PlayAreaView*>();
    ASSERT_NE(view, nullptr);
    // The root screen lives in the play area (a scene of the window's view), not among its widgets.
    auto* bar = view->playArea()->findChild<QPushButton*>("editMenu");
    ASSERT_NE(bar, nullptr);
    const std::int64_t slot = app.play().currentPadlayout();
    auto before = app.play().getCurrentPadlayout();
    ASSERT_TRUE(before && !before->pads()->empty());

    bar->click();
    app.loop.runPending();
    NewPadlayout* menu = nullptr;
    for (QWidget* w : view->playArea()->findChildren<QWidget*>())
        if (auto* m = dynamic_cast<NewPadlayout*>(w)) menu = m;
    ASSERT_NE(menu, nullptr) << "the padlayout button opened no padlayout menu";
    menu->createNew();  // from the slot's layout, the template by default
    app.loop.runPending();
    editor::EditorViewController* editor = nullptr;
    for (QWidget* w : view->playArea()->findChildren<QWidget*>())
        if (auto* e = dynamic_cast<editor::EditorViewController*>(w)) editor = e;
    ASSERT_NE(editor, nullptr) << "create opened no editor";
    ASSERT_TRUE(editor->isVisible());
    ASSERT_EQ(editor->padlayout()->pads()->size(), before->pads()->size());

    // A finger through the window: tap the first pad, then turn its pitch wheel two notes up.
    auto pad = editor->padlayout()->pads()->front();
    const QPointF c(pad->center().x, pad->center().y);
    const double r = pad->radius();
    QPointingDevice* finger = QTest::createTouchDevice();
    auto at = [&](QPointF p) { return view->mapFromScene(p); };
    QTest::touchEvent(view->viewport(), finger).press(0, at(c));
    QTest::touchEvent(view->viewport(), finger).release(0, at(c));
    ASSERT_TRUE(editor::EditorViewControllerTestAccess::viewForPad(*editor, pad)->isActive())
        << "the tap did not select the pad";
    app.render(rate / 10);

    const float note = pad->midi();
    const QPointF ring = c + QPointF(1.12 * r, 0);
    QTest::touchEvent(view->viewport(), finger).press(0, at(ring));
    for (int i = 1; i <= 20; ++i) {
        const double a = i * 2.2 * editor::kSlice / 20;
        QTest::touchEvent(view->viewport(), finger)
            .move(0, at(c + 1.12 * r * QPointF(std::cos(a), std::sin(a))));
    }
    EXPECT_EQ(pad->midi(), note + 2);
    app.loop.runPending();
    app.render(rate / 20);
    const std::vector<float> held = app.render(rate / 2);
    EXPECT_GT(rms(held), 0.005) << "the audition is silent";
    const double heard = patchtest::fundamental(held, pad->frequency(), rate);
    EXPECT_NEAR(1200 * std::log2(heard / pad->frequency()), 0, 10) << "not the turned pad's pitch";
    QTest::touchEvent(view->viewport(), finger)
        .release(0, at(c + 1.12 * r * QPointF(std::cos(0.115), std::sin(0.115))));
    app.loop.runPending();

    // A touchpad's pinch over another pad (not selected) makes it larger about its centre.
    if (editor->padlayout()->pads()->size() > 1) {
        auto other = editor->padlayout()->pads()->at(1);
        const float radius = other->radius();
        const QPointF oc(other->center().x, other->center().y);
        const QPointF p = at(oc);
        const QPointingDevice* touchpad = QPointingDevice::primaryPointingDevice();
        for (auto [type, value] :
             {std::pair{Qt::BeginNativeGesture, 0.0}, std::pair{Qt::ZoomNativeGesture, 0.2},
              std::pair{Qt::ZoomNativeGesture, 0.1}, std::pair{Qt::EndNativeGesture, 0.0}}) {
            QNativeGestureEvent e(type, touchpad, 2, p, p, view->viewport()->mapToGlobal(p), value, {});
            QCoreApplication::sendEvent(view->viewport(), &e);
        }
        EXPECT_GT(other->radius(), radius * 1.2f) << "the touchpad pinch did not reach the pad";
        EXPECT_EQ(other->center().x, oc.x());
    }

    // The save: the layout's own file (a new one for a built-in layout), the slot replaced, closed.
    editor->saveButton()->click();
    app.loop.advance(std::chrono::seconds(1));
    EXPECT_FALSE(editor->isVisible());
    auto now = app.play().padlayouts().at(static_cast<std::size_t>(slot));
    EXPECT_EQ(now->objectID(), editor->padlayout()->objectID());
    EXPECT_EQ(now->pads()->front()->midi(), note + 2);
    const std::string file = LVController::getCustomLayoutsPath() + "/" + *now->objectID();
    auto bytes = files::readFile(file, 1 << 22);
    ASSERT_TRUE(bytes) << file;
    EXPECT_EQ(LVController::decodeCustomFile(*bytes)->pads()->front()->midi(), note + 2);
}

// The editor opened from the padlayout menu, on a layout of three pads of radius 100, 104 and 200.
struct MouseEditor {
    LaunchedApp app;
    play::PlayAreaView* view = nullptr;
    editor::EditorViewController* editor = nullptr;
    std::vector<std::shared_ptr<LVPad>> pads;

    void open(bool snapIn) {
        app.launch();
        app.controller().setSnapIn(snapIn);
        view = app.delegate().window()->findChild<play::PlayAreaView*>();
        ASSERT_NE(view, nullptr);
        view->playArea()->findChild<QPushButton*>("editMenu")->click();
        app.loop.runPending();
        NewPadlayout* menu = nullptr;
        for (QWidget* w : view->playArea()->findChildren<QWidget*>())
            if (auto* m = dynamic_cast<NewPadlayout*>(w)) menu = m;
        ASSERT_NE(menu, nullptr);
        menu->createNew();
        app.loop.runPending();
        for (QWidget* w : view->playArea()->findChildren<QWidget*>())
            if (auto* e = dynamic_cast<editor::EditorViewController*>(w)) editor = e;
        ASSERT_NE(editor, nullptr);
        auto layout = std::make_shared<LVPadlayout>();
        auto list = std::make_shared<PadList>();
        for (auto [x, radius] :
             {std::pair{200.0, 100.0f}, std::pair{500.0, 104.0f}, std::pair{800.0, 200.0f}}) {
            auto pad = std::make_shared<LVPad>();
            pad->setCenter({x, 300});
            pad->setRadius(radius);
            pad->setMidi(60);
            list->push_back(pad);
        }
        layout->setPads(list);
        editor->EditPadlayout(layout);
        pads = *editor->padlayout()->pads();
        ASSERT_EQ(pads.size(), 3u);
    }
    QPointF at(const std::shared_ptr<LVPad>& pad) const {
        return view->mapFromScene(QPointF(pad->center().x, pad->center().y));
    }
    void wheel(const std::shared_ptr<LVPad>& pad, int angle, Qt::KeyboardModifiers modifiers) {
        const QPointF p = at(pad);
        QWheelEvent e(p, view->viewport()->mapToGlobal(p), QPoint(), QPoint(0, angle), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view->viewport(), &e);
    }
    // A left-button drag through path (surface points): motion events 20 ms apart, then held still
    // for 300 ms before the release, so that no fling follows.
    void mouseDrag(const std::vector<QPointF>& path) {
        ulong time = 1000;
        auto send = [&](QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons held) {
            const QPointF local = view->mapFromScene(p);
            QMouseEvent m(type, local, view->viewport()->mapToGlobal(local), button, held, Qt::NoModifier);
            m.setTimestamp(time);
            QCoreApplication::sendEvent(view->viewport(), &m);
        };
        send(QEvent::MouseButtonPress, path.front(), Qt::LeftButton, Qt::LeftButton);
        for (std::size_t i = 1; i < path.size(); ++i) {
            time += 20;
            send(QEvent::MouseMove, path[i], Qt::NoButton, Qt::LeftButton);
        }
        time += 300;
        send(QEvent::MouseMove, path.back(), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, path.back(), Qt::LeftButton, Qt::NoButton);
        app.loop.runPending();
    }
};

TEST(EndToEnd, AFastMouseDragTakesThePadToWhereThePointerEnds) {
    MouseEditor e;
    ASSERT_NO_FATAL_FAILURE(e.open(false));
    const auto pad = e.pads[0];  // radius 100 at (200, 300)
    // Every jump is longer than the pad's radius: from the first motion on, the pointer is outside the
    // inner circle it went down in.
    e.mouseDrag({{200, 300}, {340, 390}, {480, 480}, {620, 560}});
    // Within the rounding of surface points to the window's pixels.
    EXPECT_NEAR(pad->center().x, 620, 2);
    EXPECT_NEAR(pad->center().y, 560, 2);
    EXPECT_EQ(editor::EditorViewControllerTestAccess::viewForPad(*e.editor, pad)->centre(),
              QPointF(pad->center().x, pad->center().y));

    // A drag that did not start in the inner circle of the selected pad moves nothing: from its
    // ring (which turns the pitch wheel) or from a corner of its frame.
    const auto other = e.pads[2];  // radius 200 at (800, 300)
    QTest::mouseClick(e.view->viewport(), Qt::LeftButton, {}, e.at(other).toPoint());
    ASSERT_TRUE(editor::EditorViewControllerTestAccess::viewForPad(*e.editor, other)->isActive());
    for (QPointF from : {QPointF(800, 300 - 224), QPointF(800 - 240, 300 - 240)}) {
        e.mouseDrag({from, from + QPointF(-150, 150), from + QPointF(-300, 300)});
        EXPECT_EQ(other->center().x, 800) << from.x() << "," << from.y();
        EXPECT_EQ(other->center().y, 300) << from.x() << "," << from.y();
    }
}

TEST(EndToEnd, CtrlWheelOverAPadResizesItByThePinchRules) {
    MouseEditor e;
    ASSERT_NO_FATAL_FAILURE(e.open(false));
    const auto pad = e.pads[0];
    const auto centre = pad->center();
    const double notch = editor::EditorSurface::kWheelNotchFactor;

    e.wheel(pad, 120, Qt::NoModifier);  // a plain wheel is no pinch
    EXPECT_EQ(pad->radius(), 100.0f);
    EXPECT_FALSE(e.editor->edited());

    e.wheel(pad, 120, Qt::ControlModifier);
    EXPECT_NEAR(pad->radius(), 100 * notch, 1e-3);
    e.wheel(pad, 60, Qt::ControlModifier);  // half a notch waits for the other half
    EXPECT_NEAR(pad->radius(), 100 * notch, 1e-3);
    e.wheel(pad, 60, Qt::ControlModifier);
    EXPECT_NEAR(pad->radius(), 100 * notch * notch, 1e-3);
    e.wheel(pad, -240, Qt::ControlModifier);
    EXPECT_NEAR(pad->radius(), 100, 1e-3);
    EXPECT_TRUE(e.editor->edited());

    // Far down and far up: the sizes settle within the pinch's limits, about the same centre.
    e.wheel(pad, -120 * 30, Qt::ControlModifier);
    EXPECT_EQ(pad->radius(), 80.0f);
    e.wheel(pad, 120 * 40, Qt::ControlModifier);
    EXPECT_EQ(pad->radius(), 280.0f);
    EXPECT_EQ(pad->center().x, centre.x);
    EXPECT_EQ(pad->center().y, centre.y);
    EXPECT_EQ(editor::EditorViewControllerTestAccess::viewForPad(*e.editor, pad)->frame().center(),
              QPointF(centre.x, centre.y));
    EXPECT_EQ(e.pads[1]->radius(), 104.0f) << "another pad changed";
}

TEST(EndToEnd, CtrlWheelSnapsToAnotherPadsSizeAndLeavesItAtTheNextNotch) {
    MouseEditor e;
    ASSERT_NO_FATAL_FAILURE(e.open(true));
    const auto pad = e.pads[0], partner = e.pads[1];
    // 250 wide, one notch would make 265: within 10 of the partner's 260, so it takes the partner's size.
    e.wheel(pad, 120, Qt::ControlModifier);
    EXPECT_EQ(pad->radius(), partner->radius());
    EXPECT_TRUE(editor::EditorViewControllerTestAccess::viewForPad(*e.editor, partner)->SnapInState())
        << "the partner drew no size guide";
    e.wheel(pad, 120, Qt::ControlModifier);
    EXPECT_NEAR(pad->radius(), 104 * editor::EditorSurface::kWheelNotchFactor, 1e-3);
}

TEST(EndToEnd, PlusAndMinusResizeTheSelectedPad) {
    MouseEditor e;
    ASSERT_NO_FATAL_FAILURE(e.open(false));
    QWidget* window = e.app.delegate().window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const auto pad = e.pads[2];

    QTest::keyClick(window->windowHandle(), Qt::Key_Plus);  // nothing selected
    for (const auto& p : e.pads) EXPECT_NE(p->radius(), 200 * editor::EditorSurface::kWheelNotchFactor);

    QTest::mouseClick(e.view->viewport(), Qt::LeftButton, {}, e.at(pad).toPoint());
    auto* selected = editor::EditorViewControllerTestAccess::viewForPad(*e.editor, pad);
    ASSERT_TRUE(selected->isActive()) << "the click did not select the pad";
    QTest::keyClick(window->windowHandle(), Qt::Key_Plus);
    EXPECT_NEAR(pad->radius(), 200 * editor::EditorSurface::kWheelNotchFactor, 1e-3);
    QTest::keyClick(window->windowHandle(), Qt::Key_Minus);
    QTest::keyClick(window->windowHandle(), Qt::Key_Minus);
    EXPECT_NEAR(pad->radius(), 200 / editor::EditorSurface::kWheelNotchFactor, 1e-3);
    EXPECT_TRUE(selected->isActive()) << "the pad lost its selection";
    // Its wheels are laid out around its new size.
    EXPECT_EQ(editor::LVEditorPadTestAccess::pitchWheelView(*selected)->boundingRect().size().toSize(),
              (selected->bounds().size() - QSizeF(2, 2)).toSize());
    EXPECT_EQ(e.pads[0]->radius(), 100.0f);
}

// Quitting while the editor holds unsaved changes asks its own discard question first, whether by
// Ctrl+Q or by closing the window; keeping on editing cancels the quit. Untouched, it quits at once.
TEST(EndToEnd, QuittingWithUnsavedEditorChangesAsksToDiscardThemFirst) {
    auto ctrlQ = [](QWidget* window) {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
    };
    {
        MouseEditor e;
        ASSERT_NO_FATAL_FAILURE(e.open(false));
        ASSERT_FALSE(e.editor->edited());
        ASSERT_NO_FATAL_FAILURE(ctrlQ(e.app.delegate().window()));
        EXPECT_FALSE(e.app.delegate().window()->isVisible()) << "nothing to lose: quit at once";
    }
    MouseEditor e;
    ASSERT_NO_FATAL_FAILURE(e.open(false));
    QWidget* window = e.app.delegate().window();
    e.mouseDrag({{200, 300}, {260, 300}});
    ASSERT_TRUE(e.editor->edited());
    const QString discard = QString::fromStdString(localized("DiscardChanges"));

    const std::function<void()> quits[] = {[&] { ASSERT_NO_FATAL_FAILURE(ctrlQ(window)); },
                                           [&] { window->close(); }};
    for (const auto& quit : quits) {
        ASSERT_NO_FATAL_FAILURE(quit());
        ui::ActionSheet* sheet = e.editor->discardSheet();
        ASSERT_TRUE(sheet && sheet->isShown()) << "quit without asking";
        EXPECT_TRUE(window->isVisible());
        ASSERT_EQ(sheet->buttonCount(), 1);
        EXPECT_EQ(sheet->button(0)->text(), discard);
        sheet->dismissWithButton(-1, false);  // a touch outside: keep editing
        e.app.loop.advance(std::chrono::seconds(1));
        EXPECT_TRUE(window->isVisible()) << "the quit went ahead";
        EXPECT_TRUE(e.editor->isVisible());
        EXPECT_TRUE(e.editor->edited());
    }

    window->close();
    ASSERT_TRUE(e.editor->discardSheet() && e.editor->discardSheet()->isShown());
    e.editor->discardSheet()->button(0)->click();
    e.app.loop.advance(std::chrono::seconds(1));
    EXPECT_FALSE(window->isVisible()) << "discarding did not quit";
}

// A touch that turns no wheel still auditions its pad: the audition ends with the touch, and with the
// editor when it closes under the finger. Silent here: 2 s on, the tail below -60 dB of the held tone.
TEST(EndToEnd, AnEditorTouchThatTurnsNoWheelFallsSilentWhenLiftedOrWhenTheEditorCloses) {
    MouseEditor e;
    ASSERT_NO_FATAL_FAILURE(e.open(false));
    LaunchedApp& app = e.app;
    play::PlayAreaView* view = e.view;
    editor::EditorViewController* editor = e.editor;
    const int rate = app.delegate().audioController()->sampleRate();
    app.render(rate / 10);

    const QPoint inside = e.at(e.pads[0]).toPoint();
    QPointingDevice* finger = QTest::createTouchDevice();
    auto hold = [&] {
        QTest::touchEvent(view->viewport(), finger).press(0, inside);
        app.loop.runPending();
        app.render(rate / 20);
        return rms(app.render(rate / 4));
    };
    auto tail = [&] {
        app.loop.runPending();
        app.render(rate * 7 / 4);
        return rms(app.render(rate / 4));
    };

    const double held = hold();
    EXPECT_GT(held, 0.005) << "the audition of the touched pad is silent";
    QTest::touchEvent(view->viewport(), finger).release(0, inside);
    const double lifted = tail();
    EXPECT_LT(lifted, held * 1e-3) << "sounding after the finger lifted: " << lifted << " of " << held;

    const double again = hold();
    EXPECT_GT(again, 0.005);
    editor->closeEditor();
    const double closed = tail();
    EXPECT_LT(closed, again * 1e-3) << "sounding after the editor closed: " << closed << " of " << again;
    app.loop.advance(std::chrono::seconds(1));
    EXPECT_FALSE(editor->isVisible());
    QTest::touchEvent(view->viewport(), finger).release(0, inside);
}

}  // namespace
}  // namespace lv::test
