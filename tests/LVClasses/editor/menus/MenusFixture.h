#pragma once
// The editor's menus on a 1024 x 768 root view over the real settings and layout store, play
// controller and engine (the core test fixture), with a hand-driven run loop and zero-length
// transitions. The menu bar, which lives above the editor, is a small double that records what the
// menus ask of it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "LVClasses/editor/menus/MenuBarPages.h"
#include "platform/ui/Look.h"
#include "tests/LVClasses/core/play/CoreDoubles.h"
#include "tests/support/QtApplication.h"

namespace lv::test {

struct Bar : LVPadlayoutMenuBar {
    std::vector<std::string> calls;
    void PadlayoutDismiss() override { calls.push_back("dismiss"); }
    void editMenu() override { calls.push_back("editMenu"); }
    void fillPadlayouts() override { calls.push_back("fill"); }
};

class MenusFixture : public CoreFixture {
protected:
    MenusFixture() {
        application<QApplication>();
        ui::setTransitionDuration(std::chrono::milliseconds(0));
        root = std::make_unique<QWidget>();
        root->resize(1024, 768);
        root->show();
    }
    ~MenusFixture() override {
        root.reset();
        flush();
    }
    static void flush() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static void tap(QWidget* w, QPoint at = QPoint(-1, -1)) {
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at.x() < 0 ? w->rect().center() : at);
    }
    // A layout of one pad, with an identifier, stored as a custom layout file.
    std::shared_ptr<LVPadlayout> storeCustom(const std::string& id, const std::string& name,
                                             float note = 60) {
        auto layout = makeLayout(name, {makePad("P", 300, 300, 80, note)});
        layout->setObjectID(id);
        layout->setEditable(true);
        layout->setIsCustom(true);
        EXPECT_TRUE(controller->storePadlayout(*layout));
        return layout;
    }
    // Slots 0 to 4 of plain layouts without identifiers, slot 1 current.
    void fillSlots() {
        PadlayoutList held;
        for (int i = 0; i < 5; ++i) held.push_back(makeLayout("slot" + std::to_string(i), {}));
        play().setPadlayouts(held);
        play().setCurrentPadlayout(1);
    }
    std::string customFile(const std::string& id) const { return dir + "/documents/CustomPadlayouts/" + id; }

    Bar bar;
    std::unique_ptr<QWidget> root;
};

}  // namespace lv::test
