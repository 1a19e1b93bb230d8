#include <QKeyEvent>
#include <QLineEdit>

#include "LVClasses/editor/menus/MenuLook.h"
#include "LVClasses/editor/popovers/EditorPopovers.h"
#include "LVClasses/editor/popovers/PadSettings.h"
#include "LVClasses/midi/ui/LVMidiChannelSelectViewController.h"
#include "platform/ui/Controls.h"
#include "tests/LVClasses/editor/EditorFixture.h"

namespace lv::test {
namespace {

// The real editor with the popovers the program gives it, editing a layout of two pads.
class Popovers : public EditorFixture {
protected:
    Popovers() {
        editor->setPopovers(&popovers);
        first = makePad("", 300, 300, 80, 60);
        first->setLabel(std::nullopt);
        second = makePad("B", 600, 300, 80, 64);
        second->setMidiChannel(16);
        layout = makeLayout("Song", {first, second});
        edit(layout);
        working = editor->padlayout();
    }
    // The editor works on a copy: its own pad objects.
    std::shared_ptr<LVPad> workingPad(int i) const { return (*working->pads())[static_cast<std::size_t>(i)]; }
    PadSettings* openPadSettings(int i) {
        editor->SettingsButton(viewOf(workingPad(i)));
        return dynamic_cast<PadSettings*>(top());
    }
    EditorMenu* openLayoutMenu() {
        editor->EditorSettingsButton();
        return dynamic_cast<EditorMenu*>(top());
    }
    ui::Page* top() const {
        ui::Popover* p = editor->PopoverController();
        auto* stack = p ? dynamic_cast<ui::NavigationStack*>(p->content()) : nullptr;
        return stack ? stack->top() : nullptr;
    }
    ui::NavigationStack* stackOf(ui::Page* page) const { return page->navigation(); }
    static void tap(QWidget* w, QPoint at = QPoint(-1, -1)) {
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at.x() < 0 ? w->rect().center() : at);
    }
    static void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(field, Qt::Key_Backspace);
        } else {
            QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                            text);  // as an input method commits
            QCoreApplication::sendEvent(field, &typed);
        }
    }

    EditorPopovers popovers;
    std::shared_ptr<LVPad> first, second;
    std::shared_ptr<LVPadlayout> layout, working;
};

TEST_F(Popovers, PadSettingsShowsTheChannelAndComesBackFromThePickerWithTheNewOne) {
    PadSettings* page = openPadSettings(1);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), loc("PadDetails"));
    EXPECT_EQ(page->table()->cellAt({1, 0})->detailLabel()->text(), "16");
    editor->PopoverController()->dismiss(false);
    flush();

    page = openPadSettings(0);
    EXPECT_EQ(page->table()->cellAt({1, 0})->detailLabel()->text(), loc("midiChannelAuto"));
    tap(page->table()->cellAt({1, 0}), QPoint(40, 22));
    auto* picker = page->midiChannelSelect();
    ASSERT_TRUE(picker);
    ASSERT_EQ(stackOf(page)->top(), picker);
    EXPECT_EQ(picker->currentPad(), workingPad(0));
    picker->didSelect(5, 0);  // the wheel settled on channel 5
    stackOf(page)->pop(false);
    EXPECT_EQ(page->table()->cellAt({1, 0})->detailLabel()->text(), "5");
    EXPECT_EQ(workingPad(0)->midiChannel(), 5);
    // The picker is made once per popover.
    tap(page->table()->cellAt({1, 0}), QPoint(40, 22));
    EXPECT_EQ(page->midiChannelSelect(), picker);
    EXPECT_EQ(first->midiChannel(), 0);  // the layout the editor was given is untouched
}

TEST_F(Popovers, ALabelShowsOnThePadAndAnEmptyOneBringsTheNoteNameBack) {
    PadSettings* page = openPadSettings(0);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->labelField()->placeholderText().toStdString(), workingPad(0)->notename());
    struct Case {
        QString typed;
        std::string label;  // what the pad then holds
    } cases[] = {
        {"Kick", "Kick"},
        {QString::fromUtf8("\u0645\u0631\u062d\u0628\u0627 \U0001F941"),
         "\u0645\u0631\u062d\u0628\u0627 \U0001F941"},
        {QString(5000, 'w'), std::string(5000, 'w')},
        {"", ""},
    };
    for (const Case& k : cases) {
        type(page->labelField(), k.typed);
        QTest::keyClick(page->labelField(), Qt::Key_Return);
        EXPECT_FALSE(page->labelField()->hasFocus());
        EXPECT_EQ(workingPad(0)->label(), k.label);
        const std::string shown = k.label.empty() ? workingPad(0)->notename() : k.label;
        EXPECT_EQ(editor::LVEditorPadTestAccess::labelText(*viewOf(workingPad(0))).toStdString(), shown)
            << k.label.size();
    }
    // MIDI only, straight into the pad.
    auto* sw = dynamic_cast<ui::Switch*>(page->table()->cellAt({1, 1})->accessoryWidget());
    ASSERT_TRUE(sw);
    tap(sw);
    EXPECT_TRUE(workingPad(0)->midiOnly());
}

TEST_F(Popovers, ALabelBeingTypedIsKeptWhenThePopoverCloses) {
    PadSettings* page = openPadSettings(1);
    type(page->labelField(), "Snare");
    editor->PopoverController()->dismiss(false);  // closed while the field is still being edited
    flush();
    EXPECT_EQ(workingPad(1)->label(), "Snare");
}

TEST_F(Popovers, LayoutMenuWritesNameAndCreatorAtEveryKeystrokeAndTellsNoCreatorFromAnEmptyOne) {
    controller->setUserName(std::string("Ada"));
    EditorMenu* page = openLayoutMenu();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), loc("EditorMenuTitle"));
    EXPECT_EQ(page->padlayout(), working);  // the working copy itself
    EXPECT_EQ(page->nameField()->text(), "Song");
    EXPECT_EQ(page->creatorField()->text(), "Ada");  // no creator: the user's name is offered

    QTest::keyClick(page->nameField(), Qt::Key_X);
    EXPECT_EQ(working->name(), "Songx");
    type(page->nameField(), "");
    EXPECT_EQ(working->name(), std::string());  // emptied: an empty name, not the default
    type(page->creatorField(), "Bo");
    EXPECT_EQ(working->creator(), "Bo");
    EXPECT_EQ(controller->userName(), "Bo");
    EXPECT_EQ(defaults->stringForKey("userName"), "Bo");
    editor->PopoverController()->dismiss(false);
    flush();

    // A creator that is empty text shows an empty field, not the user's name.
    working->setCreator(std::string());
    page = openLayoutMenu();
    EXPECT_EQ(page->creatorField()->text(), "");
    EXPECT_EQ(layout->name(), "Song");  // the layout given to the editor is untouched
}

TEST_F(Popovers, SnappingSwitchedOffIsStoredAtOnce) {
    controller->setSnapIn(true);
    EditorMenu* page = openLayoutMenu();
    auto* sw = dynamic_cast<ui::Switch*>(page->table()->cellAt({1, 0})->accessoryWidget());
    ASSERT_TRUE(sw);
    EXPECT_TRUE(sw->isOn());
    tap(sw);
    EXPECT_FALSE(controller->SnapIn());
    EXPECT_FALSE(defaults->boolForKey("SnapIn"));  // the editor's next gesture step reads it
    EXPECT_FALSE(defaults->hasUnsynchronizedChanges());
}

}  // namespace
}  // namespace lv::test
