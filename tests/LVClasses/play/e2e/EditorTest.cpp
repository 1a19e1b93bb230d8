// Lunavel launched whole: the padlayout menu's create opens the editor on a copy of the slot in play, a pad
// is selected and its pitch wheel turned with a finger through the window, the turned pad is heard
// through the real engine while the finger holds, and the save writes the layout's file and puts it
// into the slot.

#include <gtest/gtest.h>

#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <vector>

#include "LVClasses/core/LVPad.h"
#include "LVClasses/core/LVPadlayout.h"
#include "LVClasses/editor/EditorGeometry.h"
#include "LVClasses/editor/EditorViewController.h"
#include "LVClasses/editor/LVEditorPad.h"
#include "LVClasses/editor/menus/NewPadlayout.h"
#include "LVClasses/play/menubar/Settings.h"
#include "LVClasses/play/surface/PlayAreaView.h"
#include "platform/files/Files.h"
#include "tests/LVClasses/core/patches/PatchSupport.h"
#include "tests/LVClasses/play/e2e/LaunchedApp.h"

namespace lv::test {
namespace {

double rms(const std::vector<float>& x) {
    double sum = 0;
    for (float v : x) sum += double(v) * v;
    return x.empty() ? 0 : std::sqrt(sum / double(x.size()));
}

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
    ASSERT_TRUE(editor->viewForPad(pad)->isActive()) << "the tap did not select the pad";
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

}  // namespace
}  // namespace lv::test
