/*
 * Tests the padlayout menu as the menu bar opens it over slot 1 of the fixture's five slots: which
 * rows it shows for a built-in, an editor-made and a library layout, how the template picker and
 * the name field feed the create screen, and that each screen row asks the bar to dismiss the
 * popover before its screen callback runs. The screen callbacks log into the bar's own call list
 * and keep their arguments, so one vector shows both order and payload. Each test arranges slot 1
 * before it calls open().
 */
#include <QKeyEvent>
#include <QLineEdit>

#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/editor/menus/BasedUponMenu.h"
#include "LVClasses/editor/menus/MenuLook.h"
#include "LVClasses/editor/menus/NewPadlayout.h"
#include "tests/LVClasses/editor/menus/MenusFixture.h"

namespace lv::test {
namespace {

using Tag = NewPadlayout::Tag;

// The menu as the menu bar opens it over slot 1, with its screens recorded in the bar's log (so the
// order of closing the popover and opening a screen shows).
class PadlayoutMenu : public MenusFixture {
protected:
    PadlayoutMenu() { fillSlots(); }
    // A test that never calls open() leaves the stack null, and deleting null does nothing; the
    // menu is not deleted separately here.
    ~PadlayoutMenu() override { delete stack; }

    void putIntoSlot1(const std::shared_ptr<LVPadlayout>& layout) {
        // The list is copied, slot 1 replaced and the whole list set back; since fillSlots made
        // slot 1 current, the menu then opens over this layout.
        auto held = play().padlayouts();
        held[1] = layout;
        play().setPadlayouts(held);
    }
    void open() {
        NewPadlayoutScreens screens;
        // Appending to the bar's log, behind any "dismiss" the menu already sent, is what lets
        // tests check that the popover closes before a screen opens.
        screens.createNewPadlayout = [this](std::shared_ptr<LVPadlayout> templ,
                                            std::optional<std::string> name) {
            bar.calls.push_back("create");
            created = {templ, name};
        };
        screens.editPadlayout = [this](std::shared_ptr<LVPadlayout> layout) {
            bar.calls.push_back("edit");
            edited = layout;
        };
        screens.openLibrary = [this] { bar.calls.push_back("library"); };
        menu = new NewPadlayout(*controller, &bar, screens, loop);
        stack = new ui::NavigationStack(menu, root.get());
        menu->setNavController(stack);
        stack->setGeometry(0, 0, 360, 444);
        stack->show();
    }
    LVPlayController& play() { return controller->playController(); }
    // The tags of a section's rows, as shown.
    std::vector<int> tags(int section) const {
        std::vector<int> out;
        // The loop ends at the first row for which cellAt gives null, so a section with no rows
        // yields an empty vector.
        for (int r = 0; ui::TableCell* cell = menu->table()->cellAt({section, r}); ++r)
            out.push_back(cell->property("tag").toInt());
        return out;
    }
    void tapRow(Tag tag) {
        ui::TableCell* cell = menu->cellWithTag(tag);
        // An ASSERT inside a helper returns only from the helper, so the calling test goes on and
        // later checks fail on the missing screen.
        ASSERT_TRUE(cell) << "no row with tag " << tag;
        tap(cell, QPoint(60, 22));
    }
    BasedUponMenu* picker() const { return menu->BasedUponMenuController(); }
    // Taps the picker's row showing text (the empty layout is in section 0).
    void choose(const QString& text) {
        // Only sections 0 and 1 are searched; the first cell whose text matches is tapped and the
        // search stops.
        for (int s = 0; s < 2; ++s)
            for (int r = 0; ui::TableCell* cell = picker()->table()->cellAt({s, r}); ++r)
                if (cell->textLabel()->text() == text) return tap(cell, QPoint(60, 22));
        // Reached only when no cell in either section shows the text.
        FAIL() << "no template " << text.toStdString();
    }

    NewPadlayout* menu = nullptr;
    ui::NavigationStack* stack = nullptr;
    std::pair<std::shared_ptr<LVPadlayout>, std::optional<std::string>> created;
    std::shared_ptr<LVPadlayout> edited;
};

// section1 and section2 are the expected row tags of those sections; shareEnabled is whether the
// share row takes taps.
struct RowsCase {
    const char* what;
    bool editable, custom;
    std::vector<int> section1, section2;
    bool shareEnabled;
};

// Gives gtest the case's description to print when a case fails.
void PrintTo(const RowsCase& k, std::ostream* out) {
    *out << k.what;
}

class PadlayoutMenuRows : public PadlayoutMenu, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(PadlayoutMenuRows, ShowsTheRowsTheLayoutAllows) {
    const RowsCase& k = GetParam();
    auto layout = makeLayout("Current", {makePad("P", 300, 300, 80, 60)});
    layout->setObjectID("CUR");
    layout->setEditable(k.editable);
    layout->setIsCustom(k.custom);
    layout->setUserRating(3.5f);
    putIntoSlot1(layout);
    open();
    // Section 0 is the same for every kind of layout.
    EXPECT_EQ(tags(0), (std::vector<int>{Tag::Name, Tag::Template, Tag::Create}));
    EXPECT_EQ(tags(1), k.section1);
    EXPECT_EQ(tags(2), k.section2);
    EXPECT_EQ(menu->cellWithTag(Tag::Share)->interactive(), k.shareEnabled);
    // Only the library case has a rate row, so the rating set to 3.5 above is checked only there.
    if (menu->cellWithTag(Tag::Rate)) {
        EXPECT_EQ(menu->ratingView()->value(), 3.5f);
    }
    // Not selectable: the name and rate rows; the template row shows the current layout by default.
    EXPECT_FALSE(menu->cellWithTag(Tag::Name)->selectable());
    EXPECT_EQ(menu->cellWithTag(Tag::Template)->detailLabel()->text(), "Current");
}

// Instances are named case0 to case2 by index, since the descriptions hold spaces that a gtest
// name cannot.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PadlayoutMenuRows,
    ::testing::Values(
        RowsCase{"built-in", false, false, {Tag::Share}, {Tag::Library}, false},
        RowsCase{"made in the editor", true, true, {Tag::Edit, Tag::Share}, {Tag::Library}, true},
        RowsCase{"from the library", false, true, {Tag::Share}, {Tag::Library, Tag::Rate}, true}),
    [](const ::testing::TestParamInfo<RowsCase>& param) { return "case" + std::to_string(param.index); });

TEST_F(PadlayoutMenu, CreateClosesThePopoverFirstAndStartsFromTheCurrentLayoutByDefault) {
    auto layout = makeLayout("Current", {});
    putIntoSlot1(layout);
    open();
    tapRow(Tag::Create);
    EXPECT_EQ(bar.calls, (std::vector<std::string>{"dismiss", "create"}));
    EXPECT_EQ(created.first, layout);
    EXPECT_FALSE(created.second.has_value());  // nothing typed: the editor's default name
}

TEST_F(PadlayoutMenu, TheTemplatePickerChoosesEmptyOrAListedLayoutAndTheTypedNameGoesAlong) {
    storeCustom("MINE", "Mine");
    putIntoSlot1(makeLayout("Current", {}));
    open();
    tapRow(Tag::Template);
    ASSERT_TRUE(picker());
    ASSERT_EQ(stack->top(), picker());
    // On first opening the picker shows list 0.
    EXPECT_EQ(picker()->ListType(), 0);
    EXPECT_FALSE(picker()->checkedIndexPath());  // the current layout is in neither list

    choose(loc("NewPadlayout Empty"));
    EXPECT_EQ(stack->top(), menu);
    EXPECT_EQ(menu->cellWithTag(Tag::Template)->detailLabel()->text(), loc("NewPadlayout Empty"));
    EXPECT_EQ(menu->BasedUponPadlayout(), nullptr);

    // The custom list; the picker, kept, marks the template chosen so far.
    tapRow(Tag::Template);
    // Reopened after "Empty" was chosen, the picker marks row {0, 0}, so it kept the earlier
    // choice.
    EXPECT_EQ(picker()->checkedIndexPath(), (ui::IndexPath{0, 0}));
    // Both the segment control and the list are switched, as a tap on the segment would do.
    picker()->listControl()->setSelectedIndex(1);
    picker()->segmentSwitch(1);
    choose("Mine");
    EXPECT_EQ(menu->cellWithTag(Tag::Template)->detailLabel()->text(), "Mine");
    tapRow(Tag::Template);
    EXPECT_EQ(picker()->ListType(), 1);
    EXPECT_EQ(picker()->checkedIndexPath(), (ui::IndexPath{1, 0}));
    stack->pop(false);

    // A typed name of any script and length goes to the editor as typed; Return ends editing.
    const QString name = QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd \U0001F3B5 ") + QString(5000, 'x');
    menu->nameField()->setFocus();
    // A key event with no key code but with text is how an input method's commit reaches the
    // field.
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                    name);  // as an input method commits it
    QCoreApplication::sendEvent(menu->nameField(), &typed);
    QTest::keyClick(menu->nameField(), Qt::Key_Return);
    EXPECT_FALSE(menu->nameField()->hasFocus());
    tapRow(Tag::Create);
    ASSERT_TRUE(created.first);
    EXPECT_EQ(created.first->objectID(), "MINE");
    // The name arrives as the UTF-8 std::string of exactly what was typed.
    EXPECT_EQ(created.second, name.toStdString());
}

TEST_F(PadlayoutMenu, AnEmptiedNameFieldGivesAnEmptyNameNotNone) {
    open();
    // Unlike the untouched field in the create test, which gives no name, a field typed in and
    // emptied gives an empty name.
    QTest::keyClicks(menu->nameField(), "ab");
    QTest::keyClick(menu->nameField(), Qt::Key_Backspace);
    QTest::keyClick(menu->nameField(), Qt::Key_Backspace);
    tapRow(Tag::Create);
    EXPECT_EQ(created.second, std::string());
}

TEST_F(PadlayoutMenu, EditAndLibraryOpenTheirScreensAfterThePopoverCloses) {
    auto layout = makeLayout("Mine", {});
    layout->setEditable(true);
    layout->setIsCustom(true);
    putIntoSlot1(layout);
    open();
    tapRow(Tag::Edit);
    EXPECT_EQ(edited, layout);
    tapRow(Tag::Library);
    // Each screen row logs its own "dismiss" before its screen opens.
    EXPECT_EQ(bar.calls, (std::vector<std::string>{"dismiss", "edit", "dismiss", "library"}));
}

}  // namespace
}  // namespace lv::test
