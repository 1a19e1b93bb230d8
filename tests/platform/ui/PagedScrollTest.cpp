// The paged scroll view and its page control: where a drag, a flick and the wheel come to rest, and
// what the observers hear on the way.

#include <QTest>
#include <QWheelEvent>

#include "platform/ui/PagedScroll.h"
#include "tests/platform/ui/UiFixture.h"
#include "tests/support/ManualRunLoop.h"

namespace lv::ui::test {
namespace {

TEST(PagedScrollPage, ThePageIsTheOneMoreThanHalfInView) {
    struct Case {
        double x;
        int page;
    };
    for (const Case c : {Case{0, 0}, {224, 0}, {225, 1}, {449, 1}, {450, 1}, {674, 1}, {675, 2}, {1800, 4}}) {
        EXPECT_EQ(PagedScroll::pageForOffset(c.x, 450), c.page) << c.x;
    }
}

class PagedScrollTest : public UiTest {
protected:
    PagedScrollTest() {
        scroll = new PagedScroll(root.get(), loop);
        scroll->setGeometry(0, 0, 450, 670);
        scroll->setContentSize(QSize(5 * 450, 670));
        scroll->didEndDecelerating = [this] {
            rests.push_back(PagedScroll::pageForOffset(scroll->contentOffset(), 450));
        };
        scroll->willBeginDragging = [this] { ++drags; };
        scroll->show();
    }
    // A mouse drag by dx, taking seconds between press and release.
    void drag(int dx, double seconds) {
        QTest::mousePress(scroll, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
        const int steps = 6;
        for (int i = 1; i <= steps; ++i) {
            loop.advance(RunLoop::Seconds(seconds / steps));
            QTest::mouseMove(scroll, QPoint(300 + dx * i / steps, 300));
        }
        QTest::mouseRelease(scroll, Qt::LeftButton, Qt::NoModifier, QPoint(300 + dx, 300));
    }
    void settle() { loop.advance(RunLoop::Seconds(1)); }

    ManualRunLoop loop;
    PagedScroll* scroll = nullptr;
    std::vector<int> rests;
    int drags = 0;
};

TEST_F(PagedScrollTest, ASlowDragSnapsToTheNearestPageAndReportsItOnce) {
    drag(-300, 1.0);  // two thirds of a page to the left
    EXPECT_EQ(drags, 1);
    EXPECT_TRUE(scroll->decelerating());
    settle();
    EXPECT_EQ(scroll->contentOffset(), 450);
    EXPECT_EQ(rests, std::vector<int>{1});

    drag(-150, 1.0);  // a third: back to the same page
    settle();
    EXPECT_EQ(scroll->contentOffset(), 450);
    EXPECT_EQ(rests, (std::vector<int>{1, 1}));
}

TEST_F(PagedScrollTest, AFlickGoesOnToTheNextPageButNeverPastTheEnds) {
    drag(-100, 0.05);
    settle();
    EXPECT_EQ(scroll->contentOffset(), 450);
    drag(100, 0.05);
    settle();
    EXPECT_EQ(scroll->contentOffset(), 0);
    drag(100, 0.05);  // already on the first page
    settle();
    EXPECT_EQ(scroll->contentOffset(), 0);
    scroll->setContentOffset(1800);
    drag(-100, 0.05);
    settle();
    EXPECT_EQ(scroll->contentOffset(), 1800);
}

TEST_F(PagedScrollTest, TheWheelStepsOnePagePerNotchAndAProgrammedScrollReportsNoRest) {
    auto wheel = [this](int delta) {
        QWheelEvent e(QPointF(100, 100), scroll->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll, &e);
    };
    wheel(-120);
    wheel(-120);  // during the first snap: on to the page after
    settle();
    EXPECT_EQ(scroll->contentOffset(), 900);
    wheel(120);
    settle();
    EXPECT_EQ(scroll->contentOffset(), 450);
    EXPECT_EQ(rests.back(), 1);

    const auto heard = rests.size();
    scroll->setContentOffset(1350, true);
    settle();
    EXPECT_EQ(scroll->contentOffset(), 1350);
    EXPECT_EQ(rests.size(), heard);
}

// A notch against a running snap steps from the page it heads for, not from where it happens to be.
TEST_F(PagedScrollTest, ANotchBackDuringASnapReturnsToThePageItLeft) {
    auto wheel = [this](int delta) {
        QWheelEvent e(QPointF(100, 100), scroll->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll, &e);
    };
    for (const int first : {-120, 120}) {
        scroll->setContentOffset(900);
        wheel(first);
        loop.advance(RunLoop::Seconds(0.05));
        wheel(-first);
        settle();
        EXPECT_EQ(scroll->contentOffset(), 900) << first;
    }
}

TEST_F(PagedScrollTest, ThePageControlStepsTowardsTheTapUnlessDisplayOnly) {
    auto* control = new PageControl(root.get());
    control->setGeometry(100, 700, 80, 40);
    control->setNumberOfPages(5);
    control->show();
    int changes = 0;
    control->valueChanged = [&changes] { ++changes; };
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(70, 20));
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(70, 20));
    EXPECT_EQ(control->currentPage(), 2);
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(5, 20));
    EXPECT_EQ(control->currentPage(), 1);
    EXPECT_EQ(changes, 3);
    control->setCurrentPage(9);
    EXPECT_EQ(control->currentPage(), 4);
    control->setDisplayOnly(true);
    EXPECT_TRUE(control->testAttribute(Qt::WA_TransparentForMouseEvents));
}

}  // namespace
}  // namespace lv::ui::test
