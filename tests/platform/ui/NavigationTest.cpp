#include <QLabel>
#include <QPointer>

#include "platform/ui/Navigation.h"
#include "tests/platform/ui/UiFixture.h"

namespace lv::ui {
namespace {

using test::UiTest;

class CountingPage : public Page {
public:
    explicit CountingPage(const QString& title) { setTitle(title); }
    int appearances = 0;

protected:
    void willAppear() override { ++appearances; }
};

class NavigationTest : public UiTest {
protected:
    NavigationTest() {
        rootPage = new CountingPage("Settings");
        stack = new NavigationStack(rootPage, root.get());
        stack->setGeometry(100, 100, 320, 394);
        stack->show();
    }
    CountingPage* rootPage;
    NavigationStack* stack;
};

TEST_F(NavigationTest, BarFollowsTheTopPage) {
    EXPECT_EQ(rootPage->appearances, 1);  // shown with its stack
    EXPECT_FALSE(stack->backButton()->isVisible());
    int done = 0;
    rootPage->setRightButton("Done", [&] { ++done; });
    EXPECT_TRUE(stack->rightButton()->isVisible());

    auto* general = new CountingPage("General");
    stack->push(general, true);
    EXPECT_EQ(stack->top(), general);
    EXPECT_EQ(general->appearances, 1);
    EXPECT_EQ(stack->titleLabel()->text(), "General");
    EXPECT_TRUE(stack->backButton()->isVisible());
    EXPECT_TRUE(stack->backButton()->text().endsWith("Settings"));
    EXPECT_FALSE(stack->rightButton()->isVisible());  // the pushed page has none of its own

    int pagesDone = 0;
    general->setRightButton("Done", [&] { ++pagesDone; });
    tap(stack->rightButton());
    EXPECT_EQ(pagesDone, 1);
    EXPECT_EQ(done, 0);
}

TEST_F(NavigationTest, BackButtonPopsAndDropsThePage) {
    QPointer<CountingPage> general = new CountingPage("General");
    stack->push(general, true);
    tap(stack->backButton());
    EXPECT_EQ(stack->top(), rootPage);
    EXPECT_EQ(rootPage->appearances, 2);
    EXPECT_EQ(stack->titleLabel()->text(), "Settings");
    flush();
    EXPECT_TRUE(general.isNull());
    stack->pop(true);  // at the root: nothing
    EXPECT_EQ(stack->depth(), 1);
}

TEST_F(NavigationTest, KeptPageOutlivesItsStackAndCanBeShownAgain) {
    auto kept = std::make_unique<CountingPage>("Kept");
    kept->setOwnedByStack(false);
    kept->setTitleView(new QLabel("title view"));
    stack->push(kept.get(), false);
    EXPECT_FALSE(stack->titleLabel()->isVisible());
    EXPECT_EQ(kept->titleView()->parentWidget()->parentWidget(), stack);  // in the bar

    delete stack;
    flush();
    ASSERT_NE(kept->titleView(), nullptr);  // given back to its page
    EXPECT_EQ(kept->navigation(), nullptr);
    EXPECT_EQ(kept->titleView()->parentWidget(), kept.get());

    auto* again = new NavigationStack(kept.get(), root.get());
    again->show();
    EXPECT_EQ(kept->navigation(), again);
    EXPECT_EQ(kept->appearances, 2);
}

// A title view as wide as the bar (the pad's MIDI channel page makes one) is narrowed to the room
// between the buttons, as the title is, so the back button under it still takes its taps.
TEST_F(NavigationTest, AWideTitleViewLeavesTheBackButtonTappable) {
    auto* page = new CountingPage("MIDI channel");
    auto* wide = new QLabel("MIDI channel");
    wide->setAlignment(Qt::AlignCenter);
    wide->setGeometry(0, 0, 320, 44);
    page->setTitleView(wide);
    stack->push(page, false);
    ASSERT_TRUE(stack->backButton()->isVisible());
    const QRect back = stack->backButton()->geometry();
    EXPECT_FALSE(wide->geometry().intersects(back)) << "the title view covers the back button";
    EXPECT_EQ(wide->x(), stack->width() - (wide->x() + wide->width())) << "still centred on the bar";

    tapAt(stack->mapTo(root.get(), back.center()));
    EXPECT_EQ(stack->top(), rootPage);
}

TEST_F(NavigationTest, PushDuringASlideCompletesTheFirst) {
    setTransitionDuration(std::chrono::milliseconds(300));
    auto* a = new CountingPage("A");
    auto* b = new CountingPage("B");
    stack->push(a, true);
    EXPECT_TRUE(stack->transitionRunning());
    stack->push(b, true);
    EXPECT_EQ(stack->depth(), 3);
    EXPECT_EQ(a->pos(), QPoint(0, NavigationStack::kBarHeight));  // where the first slide ends
    EXPECT_FALSE(rootPage->isVisible());                          // covered once the first slide ended
    stack->pop(true);
    stack->pop(true);  // while the first pop still slides
    EXPECT_EQ(stack->depth(), 1);
    EXPECT_TRUE(rootPage->isVisible());
    EXPECT_EQ(stack->titleLabel()->text(), "Settings");
}

}  // namespace
}  // namespace lv::ui
