/*
 * Checks the picker's wheels against a two-wheel data source: a choice set from code is kept
 * within each wheel's rows and reaches the source never, while a tap or a drag moves a row into
 * the centre band and reports it once through didSelect. The fixture sets the source before
 * showing the picker and clears it in the destructor body, before the member source is destroyed,
 * so the picker keeps no pointer to a dead source.
 */
#include <utility>
#include <vector>

#include "platform/ui/Picker.h"
#include "tests/platform/ui/UiFixture.h"

namespace lv::ui {
namespace {

using test::UiTest;

// Two wheels like the channel-per-touch picker: 8 touches and 16 channels.
class TwoWheels : public PickerDataSource {
public:
    int componentCount() const override { return 2; }
    // The first wheel's row count follows the touches field, so a test can shrink it and reload;
    // the second always has 16 rows.
    int rowCount(int component) const override { return component == 0 ? touches : 16; }
    QString title(int row, int component) const override {
        return component == 0 ? QString("Touch %1").arg(row + 1) : QString("Channel %1").arg(row + 1);
    }
    // Only selections the user makes land here, as (row, component), so an empty list proves
    // code-driven choices stay silent.
    void didSelect(int row, int component) override { seen.emplace_back(row, component); }
    int touches = 8;
    std::vector<std::pair<int, int>> seen;
};

class PickerTest : public UiTest {
protected:
    PickerTest() {
        picker = new Picker(root.get());
        picker->setGeometry(0, 50, 300, 216);
        picker->setDataSource(&source);
        picker->show();
    }
    ~PickerTest() override { picker->setDataSource(nullptr); }
    TwoWheels source;
    Picker* picker;
};

TEST_F(PickerTest, ChoosingFromCodeReportsNothing) {
    EXPECT_EQ(picker->selectedRow(0), 0);
    picker->selectRow(4, 1, true);
    // Row 99 of a 16-row wheel is clamped to the last row, 15.
    picker->selectRow(99, 1, true);  // kept within the wheel
    EXPECT_EQ(picker->selectedRow(1), 15);
    // A component past the two wheels has no selection and gives -1.
    EXPECT_EQ(picker->selectedRow(2), -1);
    EXPECT_TRUE(source.seen.empty());
}

TEST_F(PickerTest, TapOnARowMovesItIntoTheBand) {
    picker->selectRow(4, 1, false);
    const QRect below = picker->rowRect(6, 1);
    tap(picker, below.center());
    EXPECT_EQ(picker->selectedRow(1), 6);
    // The band sits at the picker's middle: with a height of 216 its top is 108 minus half a row.
    EXPECT_EQ(picker->rowRect(6, 1).top(), picker->height() / 2 - Picker::kRowHeight / 2);
    // A tap on the row already in the band reports nothing more, so only {6, 1} is heard.
    tap(picker, picker->rowRect(6, 1).center());  // the row already in the band
    EXPECT_EQ(source.seen, (std::vector<std::pair<int, int>>{{6, 1}}));
}

TEST_F(PickerTest, DragSettlesOnTheNearestRow) {
    const QPoint start(75, picker->height() / 2);
    QTest::mousePress(picker, Qt::LeftButton, Qt::NoModifier, start);
    for (int dy = 10; dy <= 100; dy += 10)  // 100 points up: a little over three rows
        QTest::mouseMove(picker, start - QPoint(0, dy));
    QTest::mouseRelease(picker, Qt::LeftButton, Qt::NoModifier, start - QPoint(0, 100));
    EXPECT_EQ(picker->selectedRow(0), 3);
    EXPECT_EQ(source.seen, (std::vector<std::pair<int, int>>{{3, 0}}));
}

TEST_F(PickerTest, ReloadKeepsTheChoiceWithinFewerRows) {
    picker->selectRow(7, 0, false);
    source.touches = 5;
    picker->reloadAll();
    // Row 7 of 8 becomes row 4, the last of 5; with no rows the wheel has no selection at all.
    EXPECT_EQ(picker->selectedRow(0), 4);
    source.touches = 0;
    picker->reloadAll();
    EXPECT_EQ(picker->selectedRow(0), -1);
    // (75, 108) is the band's middle in the first wheel, the same x the drag test uses.
    tap(picker, QPoint(75, 108));  // an empty wheel takes taps without harm
    EXPECT_TRUE(source.seen.empty());
}

}  // namespace
}  // namespace lv::ui
