// Lunavel launched whole, its padlayout menu, editor and slot chooser used as a player uses them,
// through clicks and keys on the window: a new layout is made from the empty template and named, two
// pads are added, the layout is saved into the slot in play, and the slot chooser lists it, checked;
// a share with the server down says that it failed.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <filesystem>

#include "LVClasses/editor/EditorSurface.h"
#include "LVClasses/editor/EditorViewController.h"
#include "LVClasses/editor/menus/BasedUponMenu.h"
#include "LVClasses/editor/menus/MenuLook.h"
#include "LVClasses/editor/menus/NewPadlayout.h"
#include "LVClasses/editor/menus/PadlayoutSettings.h"
#include "LVClasses/play/menubar/Settings.h"
#include "LVClasses/play/menubar/SettingsMenu.h"
#include "LVClasses/play/surface/MasterViewController.h"
#include "LVClasses/play/surface/PlayAreaView.h"
#include "platform/ui/Hud.h"
#include "platform/ui/Look.h"
#include "platform/ui/Popover.h"
#include "platform/ui/Sheets.h"
#include "tests/LVClasses/play/e2e/LaunchedApp.h"
#include "tests/LVClasses/play/menubar/MenuBarTestAccess.h"
#include "tests/LVClasses/play/surface/RootScreenTestAccess.h"
#include "tests/support/RunLoopPump.h"

namespace lv::test {
namespace {

class Menus : public ::testing::Test {
protected:
    Menus() {
        ui::setTransitionDuration(std::chrono::milliseconds(0));
        app.launch();
        view = app.delegate().window()->findChild<play::PlayAreaView*>();
        area = view ? view->playArea() : nullptr;
        bar = dynamic_cast<Settings*>(app.delegate().MainViewController()->settingsView());
    }
    // Lets the program run: posted work, deferred deletes, and its animations' time.
    void settle(double seconds = 0.0) {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            app.loop.advance(RunLoop::Seconds(seconds / 3));
        }
    }
    QPoint inWindow(QWidget* w, QPoint p) const { return view->mapFromScene(QPointF(w->mapTo(area, p))); }
    // A click of the mouse on the window, where w (a widget of the play area) shows at p.
    void click(QWidget* w, QPoint p = QPoint(-1, -1)) {
        ASSERT_TRUE(w);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          inWindow(w, p.x() < 0 ? w->rect().center() : p));
        settle(0.5);
    }
    // A click on an item of the editor's own surface.
    void click(editor::EditorViewController* e, QGraphicsItem* item) {
        ASSERT_TRUE(item);
        editor::EditorSurface* s = e->surface();
        const QPoint inViewport = s->mapFromScene(item->sceneBoundingRect().center());
        click(s->viewport(), inViewport);
    }
    template <class T>
    T* shown() const {
        // Our screens have no meta-object of their own: findChildren<T> would match any widget.
        for (QWidget* w : area->findChildren<QWidget*>())
            if (auto* t = dynamic_cast<T*>(w); t && t->isVisible()) return t;
        return nullptr;
    }
    ui::TableCell* rowWithText(ui::TableView* table, const QString& text) const {
        for (int s = 0; s < 3; ++s)
            for (int r = 0; ui::TableCell* cell = table->cellAt({s, r}); ++r)
                if (cell->textLabel()->text() == text) return cell;
        return nullptr;
    }

    LaunchedApp app;
    play::PlayAreaView* view = nullptr;
    QWidget* area = nullptr;
    Settings* bar = nullptr;
};

TEST_F(Menus, ALayoutMadeFromTheMenuIsSavedIntoTheSlotAndListedInTheChooser) {
    ASSERT_TRUE(view && bar);
    const auto slot = app.play().currentPadlayout();

    // The root screen's info button brings the menu bar; its padlayout button opens the padlayout menu.
    auto* master = dynamic_cast<MasterViewController*>(app.delegate().MainViewController()->rootScreen());
    ASSERT_TRUE(master);
    click(master->infoButton());
    MasterViewControllerTestAccess::finishAnimations(*master);
    click(bar->editMenuButton());
    NewPadlayout* menu = shown<NewPadlayout>();
    ASSERT_TRUE(menu) << "the padlayout button opened no menu";

    // The empty template, and a name.
    click(menu->cellWithTag(NewPadlayout::Template));
    BasedUponMenu* picker = shown<BasedUponMenu>();
    ASSERT_TRUE(picker);
    click(rowWithText(picker->table(), loc("NewPadlayout Empty")));
    ASSERT_EQ(shown<NewPadlayout>(), menu);
    click(menu->nameField());
    QTest::keyClicks(menu->nameField(), "Duo");
    QTest::keyClick(menu->nameField(), Qt::Key_Return);

    // Create: the popover goes and the editor shows an empty layout named Duo.
    click(menu->cellWithTag(NewPadlayout::Create));
    EXPECT_FALSE(shown<NewPadlayout>());
    auto* editor = shown<editor::EditorViewController>();
    ASSERT_TRUE(editor) << "create opened no editor";
    ASSERT_TRUE(editor->padlayout());
    EXPECT_EQ(editor->padlayout()->name(), "Duo");
    EXPECT_TRUE(editor->padlayout()->pads()->empty());

    // Two pads, then save.
    click(editor, editor->helperPlusButton());
    click(editor, editor->plusButton());
    settle(1.0);
    EXPECT_EQ(editor->padlayout()->pads()->size(), 2u);
    click(editor, editor->saveButton());
    settle(1.0);

    auto held = app.play().getCurrentPadlayout();
    ASSERT_TRUE(held);
    EXPECT_EQ(app.play().currentPadlayout(), slot);
    EXPECT_EQ(held->name(), "Duo");
    EXPECT_EQ(held->pads()->size(), 2u);
    EXPECT_TRUE(held->editable());
    const std::string id = held->objectID().value_or("");
    EXPECT_TRUE(std::filesystem::exists(LVController::getCustomLayoutsPath() + "/" + id));
    EXPECT_EQ(SettingsTestAccess::menuLayoutLabel(*bar, static_cast<int>(slot))->text(), "Duo");

    // A long press on the slot's button opens the chooser; the custom list shows Duo, checked.
    QWidget* slotButton = SettingsTestAccess::menuLayoutButton(*bar, static_cast<int>(slot));
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      inWindow(slotButton, slotButton->rect().center()));
    settle(1.2);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                        inWindow(slotButton, slotButton->rect().center()));
    settle();
    auto* chooser = shown<PadlayoutSettings>();
    ASSERT_TRUE(chooser) << "the long press opened no chooser";
    ui::SegmentedControl* lists = chooser->listControl();
    click(lists, lists->segmentRect(1).center());
    ASSERT_EQ(chooser->ListType(), 1);
    ui::TableCell* row = rowWithText(chooser->PadlayoutSettingsTableView(), "Duo");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->accessory(), ui::TableCell::Accessory::Checkmark);
}

// Sharing from the menu with the server down: the player is told that the upload failed (the share
// is private, for the share sheet, which does not open), not the log alone.
TEST_F(Menus, SharingWithTheServerDownSaysThatTheUploadFailed) {
    ASSERT_TRUE(view && bar);
    auto layout = std::make_shared<LVPadlayout>();
    layout->setName("Offline");
    layout->setObjectID(LVController::createUUID());
    layout->setPads(std::make_shared<PadList>());
    layout->setEditable(true);
    layout->setIsCustom(true);
    auto inSlots = app.play().padlayouts();
    inSlots.at(app.play().currentPadlayout()) = layout;
    app.play().setPadlayouts(inSlots);

    auto* master = dynamic_cast<MasterViewController*>(app.delegate().MainViewController()->rootScreen());
    ASSERT_TRUE(master);
    click(master->infoButton());
    MasterViewControllerTestAccess::finishAnimations(*master);
    click(bar->editMenuButton());
    NewPadlayout* menu = shown<NewPadlayout>();
    ASSERT_TRUE(menu) << "the padlayout button opened no menu";
    click(menu->cellWithTag(NewPadlayout::Share));

    QWidget* root = app.delegate().MainViewController()->view();
    const auto overlays = [&] {
        std::vector<std::string> texts;
        for (auto* child : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (auto* hud = dynamic_cast<ui::Hud*>(child); hud && hud->isShowing())
                texts.push_back(hud->label()->text().toStdString());
        return texts;
    };
    ASSERT_TRUE(pumpUntil(
        app.loop, [&] { return !overlays().empty(); }, std::chrono::seconds(30)))
        << "nothing was shown";
    EXPECT_EQ(overlays(), std::vector<std::string>{loc("FailUpload").toStdString()});
    EXPECT_FALSE(shown<ui::ActionSheet>()) << "no share sheet without a link";

    // The message stays over every popover while it shows: the menu it came from, and the settings
    // popover the player opens next.
    const auto messageOnTop = [&](const char* when) {
        SCOPED_TRACE(when);
        const QObjectList& stack = root->children();
        qsizetype message = -1, popover = -1;
        for (qsizetype i = 0; i < stack.size(); ++i) {
            if (auto* hud = dynamic_cast<ui::Hud*>(stack[i]); hud && hud->isShowing()) message = i;
            if (auto* p = dynamic_cast<ui::Popover*>(stack[i]); p && p->isPresented()) popover = i;
        }
        ASSERT_GE(message, 0) << "the message is gone";
        ASSERT_GE(popover, 0) << "no popover is open";
        EXPECT_GT(message, popover) << "the message lies under the popover";
    };
    messageOnTop("padlayout menu");
    click(bar->SettingsButton());  // the first click only closes the menu, as a tap outside it
    click(bar->SettingsButton());
    ASSERT_TRUE(shown<SettingsMenu>()) << "the settings button opened no popover";
    messageOnTop("settings popover");
}

}  // namespace
}  // namespace lv::test
