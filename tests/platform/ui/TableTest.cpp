#include <QKeyEvent>
#include <vector>

#include "platform/ui/Controls.h"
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
    int rowCount(int section) const override { return section == 0 ? 2 : 3; }
    TableCell* cellFor(IndexPath path) override {
        auto* cell = new TableCell(TableCell::Style::Value1);
        cell->setText(QString("row %1.%2").arg(path.section).arg(path.row));
        if (path == IndexPath{0, 0}) {
            auto* sw = new Switch;
            sw->setOn(stored);
            sw->setOnValueChanged([this](bool on) { stored = on; });
            cell->setAccessoryWidget(sw);
        } else if (path == IndexPath{0, 1}) {
            auto* slider = new Slider;
            slider->setRange(0.6f, 1.5f);
            slider->setValue(level);
            slider->setOnValueChanged([this](float v) { level = v; });
            cell->setAccessoryWidget(slider);
        } else if (path == IndexPath{1, 0}) {
            cell->setDetail("detail");
            cell->setAccessory(TableCell::Accessory::DisclosureIndicator);
        } else if (path == IndexPath{1, 1}) {
            cell->setSelectable(false);
        } else {
            auto* sw = new Switch;
            sw->setOnValueChanged([this](bool) { ++lockedSwitchChanges; });
            cell->setAccessoryWidget(sw);
            cell->setInteractive(false);
        }
        ++built;
        return cell;
    }
    int footerHeight(int section) const override { return section == 1 ? 50 : 0; }
    QWidget* footerFor(int) override { return new QLabel("footer"); }
    void didSelect(IndexPath path) override {
        selections.push_back(path);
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
    page->reload();
    EXPECT_EQ(page->built, 10);
    sw = static_cast<Switch*>(page->table()->cellAt({0, 0})->accessoryWidget());
    EXPECT_TRUE(sw->isOn());  // shows the value it was built with
}

TEST_F(TableTest, TapsSelectRowsAndControlsActOnTheirOwn) {
    TableView* t = page->table();
    tap(t->cellAt({1, 0}), QPoint(40, 22));  // on the text
    ASSERT_EQ(page->selections.size(), 1u);
    EXPECT_EQ(page->selections[0], (IndexPath{1, 0}));
    EXPECT_FALSE(t->cellAt({1, 0})->highlighted());  // deselected by the page
    EXPECT_FALSE(t->selectedRow().has_value());

    tap(t->cellAt({1, 1}));                  // not selectable
    tap(t->cellAt({0, 0}), QPoint(40, 22));  // the switch row's text: selects, does not flip
    EXPECT_FALSE(page->stored);
    EXPECT_EQ(page->selections.size(), 2u);

    tap(t->cellAt({0, 0})->accessoryWidget());  // the switch itself
    EXPECT_TRUE(page->stored);
    EXPECT_EQ(page->selections.size(), 2u);
}

TEST_F(TableTest, CellThatTakesNoTouchesIgnoresItsControlToo) {
    TableCell* cell = page->table()->cellAt({1, 2});
    auto* sw = static_cast<Switch*>(cell->accessoryWidget());
    tap(cell);
    tapAt(sw->mapTo(root.get(), sw->rect().center()));
    EXPECT_EQ(page->lockedSwitchChanges, 0);
    EXPECT_FALSE(sw->isOn());
    EXPECT_TRUE(page->selections.empty());
}

TEST_F(TableTest, ReloadFromASelectionIsSafe) {
    struct ReloadingPage : SamplePage {
        void didSelect(IndexPath) override { reload(); }
    };
    auto* reloading = new ReloadingPage;
    stack->push(reloading, false);
    tap(reloading->table()->cellAt({1, 0}));
    flush();
    EXPECT_EQ(reloading->built, 10);
}

// ---- controls ------------------------------------------------------------------------------------

TEST_F(UiTest, SwitchReportsUserChangesOnly) {
    Switch sw(root.get());
    std::vector<bool> seen;
    sw.setOnValueChanged([&](bool on) { seen.push_back(on); });
    sw.show();
    sw.setOn(true);
    EXPECT_TRUE(seen.empty());
    tap(&sw);
    tap(&sw);
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

struct SliderCase {
    float min, max, start;
    Qt::Key key;
    float expected;
};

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
    EXPECT_EQ(seen.back(), c.expected);  // exactly, not nearly
    EXPECT_EQ(slider.value(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Ranges, SliderEnds,
                         ::testing::Values(SliderCase{0.0f, 1.0f, 0.4f, Qt::Key_Home, 0.0f},
                                           SliderCase{0.6f, 1.5f, 1.0f, Qt::Key_Home, 0.6f},
                                           SliderCase{0.6f, 1.5f, 1.0f, Qt::Key_End, 1.5f},
                                           SliderCase{0.1f, 1.5f, 0.3f, Qt::Key_End, 1.5f}),
                         [](const auto& param) {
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
    control.setSelectedIndex(1);
    std::vector<int> seen;
    control.setOnValueChanged([&](int i) { seen.push_back(i); });
    tap(&control, control.segmentRect(2).center());
    tap(&control, control.segmentRect(2).center());  // already chosen
    control.setSelectedIndex(7);                     // no such segment
    EXPECT_EQ(seen, std::vector<int>{2});
    EXPECT_EQ(control.selectedIndex(), 2);
}

}  // namespace
}  // namespace lv::ui
