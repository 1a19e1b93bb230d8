/*
 * Exercises the table page, swipe-to-delete and control widgets by driving them as a user would
 * and checking what the pages record. SamplePage and EditablePage are TablePage subclasses that
 * build a fresh cell each time the table asks and count or log what they are told: builds,
 * selections and deletions. The fixtures put a page on a NavigationStack under the root widget, so
 * the table is laid out and shown before any test body runs. The tests then send taps, swipes,
 * context menus, keys and reloads, and compare the table's cells, selection and layout with the
 * page's own data. The control tests check that Switch, Slider and SegmentedControl report only
 * changes a user makes.
 */
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/Table.h"
#include "tests/platform/ui/UiFixture.h"

namespace lv::ui {
namespace {

using test::UiTest;

// Two sections: a switch row and a slider row, then a plain row, a row that cannot be chosen, a row
// that takes no touches, and a footer.
class SamplePage : public TablePage {
public:
    SamplePage() : TablePage(TableView::Style::Grouped) {}
    int sectionCount() const override { return 2; }
    // Five rows in all, so the first show builds 5 cells and each reload builds 5 more.
    int rowCount(int section) const override { return section == 0 ? 2 : 3; }
    TableCell* cellFor(IndexPath path) override {
        auto* cell = new TableCell(TableCell::Style::Value1);
        cell->setText(QString("row %1.%2").arg(path.section).arg(path.row));
        if (path == IndexPath{0, 0}) {
            auto* sw = new Switch;
            // The switch takes its state from stored only when the cell is built, so a later
            // change to stored shows only after a reload.
            sw->setOn(stored);
            sw->setOnValueChanged([this](bool on) { stored = on; });
            cell->setAccessoryWidget(sw);
        } else if (path == IndexPath{0, 1}) {
            auto* slider = new Slider;
            // Same 0.6 to 1.5 range as the Slider tests below.
            slider->setRange(0.6f, 1.5f);
            slider->setValue(level);
            slider->setOnValueChanged([this](float v) { level = v; });
            cell->setAccessoryWidget(slider);
        } else if (path == IndexPath{1, 0}) {
            cell->setDetail("detail");
            cell->setAccessory(TableCell::Accessory::DisclosureIndicator);
        } else if (path == IndexPath{1, 1}) {
            // A tap here adds nothing to selections: after this row and row 0.0 are tapped, the
            // count is 2, not 3.
            cell->setSelectable(false);
        } else {
            auto* sw = new Switch;
            sw->setOnValueChanged([this](bool) { ++lockedSwitchChanges; });
            cell->setAccessoryWidget(sw);
            // Row 1.2 has a live switch but a cell that takes no touches; the test expects
            // lockedSwitchChanges to stay 0.
            cell->setInteractive(false);
        }
        ++built;
        return cell;
    }
    // Only section 1 has a footer (50 points); section 0's height is 0.
    int footerHeight(int section) const override { return section == 1 ? 50 : 0; }
    QWidget* footerFor(int) override { return new QLabel("footer"); }
    void didSelect(IndexPath path) override {
        selections.push_back(path);
        // Deselecting straight away lets the test check that no cell stays highlighted and
        // selectedRow is empty after a tap.
        table()->deselect(path, true);
    }

    bool stored = false;
    float level = 1.0f;
    int built = 0;
    int lockedSwitchChanges = 0;
    std::vector<IndexPath> selections;
};

class TableTest : public UiTest {
protected:
    TableTest() {
        page = new SamplePage;
        stack = new NavigationStack(page, root.get());
        // 500 points is more than the content height checked below, so all five cells are in
        // place.
        stack->setGeometry(0, 0, 320, 500);
        stack->show();
    }
    SamplePage* page;
    NavigationStack* stack;
};

TEST_F(TableTest, BuildsEveryRowWhenItAppears) {
    EXPECT_EQ(page->built, 5);
    ASSERT_NE(page->table()->cellAt({1, 2}), nullptr);
    EXPECT_EQ(page->table()->cellAt({2, 0}), nullptr);
    EXPECT_EQ(page->table()->cellAt({1, 0})->detailLabel()->text(), "detail");
    // Rows, then the second section's footer: 18 + 2 * 44 + 18 + 3 * 44 + 50.
    EXPECT_EQ(page->table()->contentHeight(), 18 + 88 + 18 + 132 + 50 + 18);
    auto* sw = static_cast<Switch*>(page->table()->cellAt({0, 0})->accessoryWidget());
    EXPECT_FALSE(sw->isOn());
    page->stored = true;
    // Rebuilds every row, so built goes 5 to 10 and the switch must be fetched again from the new
    // cell.
    page->reload();
    EXPECT_EQ(page->built, 10);
    sw = static_cast<Switch*>(page->table()->cellAt({0, 0})->accessoryWidget());
    EXPECT_TRUE(sw->isOn());  // shows the value it was built with
}

TEST_F(TableTest, TapsSelectRowsAndControlsActOnTheirOwn) {
    TableView* t = page->table();
    // 22 is half the row height; x 40 is on the text, away from the accessory.
    tap(t->cellAt({1, 0}), QPoint(40, 22));  // on the text
    ASSERT_EQ(page->selections.size(), 1u);
    EXPECT_EQ(page->selections[0], (IndexPath{1, 0}));
    EXPECT_FALSE(t->cellAt({1, 0})->highlighted());  // deselected by the page
    EXPECT_FALSE(t->selectedRow().has_value());

    tap(t->cellAt({1, 1}));                  // not selectable
    tap(t->cellAt({0, 0}), QPoint(40, 22));  // the switch row's text: selects, does not flip
    EXPECT_FALSE(page->stored);
    EXPECT_EQ(page->selections.size(), 2u);

    // Tapping the accessory itself flips the switch through its callback without selecting the
    // row.
    tap(t->cellAt({0, 0})->accessoryWidget());  // the switch itself
    EXPECT_TRUE(page->stored);
    EXPECT_EQ(page->selections.size(), 2u);
}

TEST_F(TableTest, CellThatTakesNoTouchesIgnoresItsControlToo) {
    TableCell* cell = page->table()->cellAt({1, 2});
    auto* sw = static_cast<Switch*>(cell->accessoryWidget());
    tap(cell);
    // Mapped to root coordinates so the tap goes through normal hit-testing instead of straight to
    // the switch.
    tapAt(sw->mapTo(root.get(), sw->rect().center()));
    EXPECT_EQ(page->lockedSwitchChanges, 0);
    EXPECT_FALSE(sw->isOn());
    EXPECT_TRUE(page->selections.empty());
}

TEST_F(TableTest, ReloadFromASelectionIsSafe) {
    struct ReloadingPage : SamplePage {
        // Reloading inside the table's own tap handling replaces the cell being tapped while its
        // handler is still running.
        void didSelect(IndexPath) override { reload(); }
    };
    auto* reloading = new ReloadingPage;
    stack->push(reloading, false);
    tap(reloading->table()->cellAt({1, 0}));
    // After flush, built is 10: 5 when pushed and 5 from the reload.
    flush();
    EXPECT_EQ(reloading->built, 10);
}

// A plain list of five rows of which the odd ones may be deleted; a delete takes the entry and the row.
class EditablePage : public TablePage {
public:
    EditablePage() : TablePage(TableView::Style::Plain) {}
    // Row count follows names, so a delete must shrink names before the table updates.
    int rowCount(int) const override { return static_cast<int>(names.size()); }
    TableCell* cellFor(IndexPath path) override {
        auto* cell = new TableCell;
        cell->setText(names[static_cast<std::size_t>(path.row)]);
        return cell;
    }
    void didSelect(IndexPath path) override { selections.push_back(path.row); }
    bool canEditRow(IndexPath path) const override {
        // Odd last digit means editable: "r3" gives 3 % 2 == 1, while "r0", "r2" and "r4" give 0.
        return names[static_cast<std::size_t>(path.row)].back().digitValue() % 2 == 1;
    }
    void commitDelete(IndexPath path) override {
        deleted.push_back(names[static_cast<std::size_t>(path.row)]);
        // Erased before deleteRow so rowCount already matches the table's new row count.
        names.erase(names.begin() + path.row);
        table()->deleteRow(path, true);
    }
    std::vector<QString> texts() const {
        std::vector<QString> out;
        // Walks rows until cellAt returns null, giving the texts in row order.
        for (int r = 0; table()->cellAt({0, r}); ++r)
            out.push_back(table()->cellAt({0, r})->textLabel()->text());
        return out;
    }
    std::vector<QString> names{"r0", "r1", "r2", "r3", "r4"};
    std::vector<QString> deleted;
    std::vector<int> selections;
};

class DeleteTest : public UiTest {
protected:
    DeleteTest() {
        page = new EditablePage;
        stack = new NavigationStack(page, root.get());
        stack->setGeometry(0, 0, 320, 400);
        stack->show();
    }
    TableView* table() const { return page->table(); }
    void swipe(int row, int dx, int dy = 0) {
        TableCell* cell = table()->cellAt({0, row});
        const QPoint from(250, 22);
        QTest::mousePress(cell, Qt::LeftButton, Qt::NoModifier, from);
        // Built by hand so the move carries the held left button in its buttons state.
        QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(dx, dy)),
                         cell->mapToGlobal(QPointF(from + QPoint(dx, dy))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(cell, &move);
        QTest::mouseRelease(cell, Qt::LeftButton, Qt::NoModifier, from + QPoint(dx, dy));
    }
    EditablePage* page;
    NavigationStack* stack;
};

TEST_F(DeleteTest, SwipeRightClickAndKeyDeleteOnlyEditableRows) {
    swipe(1, -20);  // too short: a press that slid off nothing, no button
    EXPECT_FALSE(table()->deleteButtonRow());
    swipe(2, -80);  // an even row offers no delete
    EXPECT_FALSE(table()->deleteButtonRow());
    swipe(1, -40, 60);  // mostly downwards: not a swipe
    EXPECT_FALSE(table()->deleteButtonRow());
    const std::size_t taps = page->selections.size();  // those presses were taps
    swipe(1, -80);
    // "r1" is editable and 80 points left is enough to bring out the button.
    ASSERT_EQ(table()->deleteButtonRow(), (IndexPath{0, 1}));
    EXPECT_EQ(page->selections.size(), taps);  // the swipe's release chose nothing

    // A tap elsewhere puts the button away without choosing the row.
    tap(table()->cellAt({0, 3}));
    EXPECT_FALSE(table()->deleteButtonRow());
    EXPECT_EQ(page->selections.size(), taps);

    swipe(3, -80);
    tap(table()->deleteButton());
    // Lets the deletion finish so texts() sees the final rows.
    flush();
    EXPECT_EQ(page->deleted, (std::vector<QString>{"r3"}));
    EXPECT_EQ(page->texts(), (std::vector<QString>{"r0", "r1", "r2", "r4"}));

    // A right click shows the same button.
    TableCell* second = table()->cellAt({0, 1});
    // Right click at the same spot a tap would use, on "r1".
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(40, 22), second->mapToGlobal(QPoint(40, 22)));
    QCoreApplication::sendEvent(second, &menu);
    EXPECT_EQ(table()->deleteButtonRow(), (IndexPath{0, 1}));
    // Escape on the table puts the button away.
    QTest::keyClick(table(), Qt::Key_Escape);
    EXPECT_FALSE(table()->deleteButtonRow());

    // The Delete key deletes the selected row, when it may be deleted.
    tap(table()->cellAt({0, 2}));  // "r2": even
    // "r2" is even, so canEditRow refuses and nothing is deleted.
    QTest::keyClick(table(), Qt::Key_Delete);
    tap(table()->cellAt({0, 1}));  // "r1"
    QTest::keyClick(table(), Qt::Key_Delete);
    flush();
    // Only "r1" is added after "r3", confirming the Delete key skipped "r2".
    EXPECT_EQ(page->deleted, (std::vector<QString>{"r3", "r1"}));
    EXPECT_EQ(page->texts(), (std::vector<QString>{"r0", "r2", "r4"}));
}

TEST_F(DeleteTest, RowsBelowMoveUpWithTheirSelection) {
    tap(table()->cellAt({0, 4}));
    ASSERT_EQ(table()->selectedRow(), (IndexPath{0, 4}));
    page->names.erase(page->names.begin() + 1);
    // Without animation, so rows below move at once.
    table()->deleteRow({0, 1}, false);
    // The row at 4 is now at 3 and the selection moved with it.
    EXPECT_EQ(table()->selectedRow(), (IndexPath{0, 3}));
    EXPECT_TRUE(table()->cellAt({0, 3})->highlighted());
    EXPECT_EQ(table()->cellAt({0, 4}), nullptr);
    // Row 1 now holds the former row 2, one row height down.
    EXPECT_EQ(table()->cellAt({0, 1})->y(), TableCell::kHeight);
    // A tap on a moved row reports its new place.
    tap(table()->cellAt({0, 2}));
    // The moved row reports its new index, 2, not its old 3.
    EXPECT_EQ(page->selections.back(), 2);
    // Deleting the selected row drops the selection.
    page->names.erase(page->names.begin() + 2);
    // Row 2 is the selected row here, since EditablePage does not deselect on a tap.
    table()->deleteRow({0, 2}, false);
    EXPECT_FALSE(table()->selectedRow());
}

// In the scaled play area a deleted row fades where it stood and leaves nothing behind.
TEST_F(UiTest, ADeletedRowFadesInPlaceAndLeavesNothingInAScaledView) {
    test::ScaledArea scaled;
    auto* page = new EditablePage;
    page->names = {"r0", "r1"};  // the last row goes, so no row moves over its place
    auto* stack = new NavigationStack(page, scaled.area);
    stack->setGeometry(0, 0, 320, 400);
    stack->show();
    const QImage before = scaled.shown();
    TableCell* cell = page->table()->cellAt({0, 1});
    // The row's place in area coordinates, mapped to pixels of the scaled shot.
    const QRect row = scaled.inView(QRect(cell->mapTo(scaled.area, QPoint(0, 0)), cell->size()));
    // The text's ink in the row's place; everything else of the window.
    const auto ink = [&](const QImage& shot) {
        // Sums darkness (255 minus lightness), so more visible text gives a larger total.
        long sum = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x) sum += 255 - shot.pixelColor(x, y).lightness();
        return sum;
    };
    const auto outside = [&](QImage shot) {
        // Paints over a copy, so comparing two results ignores the row's own pixels.
        QPainter(&shot).fillRect(row, Qt::magenta);
        return shot;
    };

    // A long transition means the shot at 300 ms catches the row part way through its fade.
    setTransitionDuration(std::chrono::milliseconds(1200));
    page->names.pop_back();
    page->table()->deleteRow({0, 1}, true);
    QTest::qWait(300);
    const QImage fading = scaled.shown();
    // Waits past the whole duration, then flushes, so the fade has ended.
    QTest::qWait(1200);
    flush();
    const QImage after = scaled.shown();
    EXPECT_LT(ink(fading), ink(before)) << "fades";
    EXPECT_GT(ink(fading), ink(after)) << "drawn where it stood while it fades";
    EXPECT_EQ(outside(fading), outside(after)) << "drawn somewhere else while it fades";
    // Matching a fresh repaint shows no stale pixels were left where the row was.
    EXPECT_EQ(after, scaled.repainted()) << "left behind";
    EXPECT_EQ(page->texts(), std::vector<QString>{"r0"});
}

// ---- controls ------------------------------------------------------------------------------------

TEST_F(UiTest, SwitchReportsUserChangesOnly) {
    Switch sw(root.get());
    std::vector<bool> seen;
    sw.setOnValueChanged([&](bool on) { seen.push_back(on); });
    sw.show();
    // A change from code is not reported.
    sw.setOn(true);
    EXPECT_TRUE(seen.empty());
    tap(&sw);
    tap(&sw);
    // The first tap turns the switch off from true, the second turns it back on.
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

struct SliderCase {
    float min, max, start;
    Qt::Key key;
    float expected;
};

// Runs the same test once for each SliderCase given below.
class SliderEnds : public UiTest, public ::testing::WithParamInterface<SliderCase> {};

TEST_P(SliderEnds, UserMovesReachTheEndsExactly) {
    const SliderCase& c = GetParam();
    Slider slider(root.get());
    slider.setRange(c.min, c.max);
    slider.setValue(c.start);
    std::vector<float> seen;
    slider.setOnValueChanged([&](float v) { seen.push_back(v); });
    slider.show();
    QTest::keyClick(&slider, c.key);
    ASSERT_EQ(seen.size(), 1u);
    // Compared exactly, so the value must land on the range end with no rounding error.
    EXPECT_EQ(seen.back(), c.expected);  // exactly, not nearly
    EXPECT_EQ(slider.value(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Ranges, SliderEnds,
                         ::testing::Values(SliderCase{0.0f, 1.0f, 0.4f, Qt::Key_Home, 0.0f},
                                           SliderCase{0.6f, 1.5f, 1.0f, Qt::Key_Home, 0.6f},
                                           SliderCase{0.6f, 1.5f, 1.0f, Qt::Key_End, 1.5f},
                                           SliderCase{0.1f, 1.5f, 0.3f, Qt::Key_End, 1.5f}),
                         [](const auto& param) {
                             // Names each case by its key and position, such as Home0 or End2.
                             return std::string(param.param.key == Qt::Key_Home ? "Home" : "End") +
                                    std::to_string(param.index);
                         });

TEST_F(UiTest, SliderKeepsValuesFromCodeExactlyAndInRange) {
    Slider slider(root.get());
    int reports = 0;
    slider.setOnValueChanged([&](float) { ++reports; });
    slider.setRange(0.6f, 1.5f);
    slider.setValue(0.7f);
    EXPECT_EQ(slider.value(), 0.7f);
    // Out of range: clamped to 1.5, and below to 0.6, with no report for either.
    slider.setValue(2.0f);
    EXPECT_EQ(slider.value(), 1.5f);
    slider.setValue(0.0f);
    EXPECT_EQ(slider.value(), 0.6f);
    EXPECT_EQ(reports, 0);
}

TEST_F(UiTest, SegmentedControlReportsANewChoice) {
    SegmentedControl control(root.get());
    control.addSegment("Off");
    control.addSegment("Poly");
    control.addSegment("Channel");
    control.resize(180, 30);
    control.show();
    // Set before the callback, so this choice is not recorded.
    control.setSelectedIndex(1);
    std::vector<int> seen;
    control.setOnValueChanged([&](int i) { seen.push_back(i); });
    tap(&control, control.segmentRect(2).center());
    // Tapping the chosen segment again reports nothing.
    tap(&control, control.segmentRect(2).center());  // already chosen
    control.setSelectedIndex(7);                     // no such segment
    // Only the first tap on segment 2 was reported; index 7 left the choice at 2.
    EXPECT_EQ(seen, std::vector<int>{2});
    EXPECT_EQ(control.selectedIndex(), 2);
}

}  // namespace
}  // namespace lv::ui
