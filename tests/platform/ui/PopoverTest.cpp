/*
 * Tests the popover in two parts. A table of anchors, content sizes and allowed arrows checks the
 * static layout on a 1024x768 screen: where the body goes, which arrow is chosen and where its tip
 * lands. A fixture then presents a popover in the root view and checks which taps and touches
 * close it, which reach pass-through views or overlays, and which are only absorbed, along with
 * the shouldDismiss and didDismiss callbacks, deletion on dismiss, fades cut short and a
 * navigation page's preferred size. Buttons in the fixture count clicks, so each test can tell
 * where a tap ended up.
 */
#include <QPointer>
#include <QPushButton>

#include "platform/ui/Navigation.h"
#include "platform/ui/Popover.h"
#include "tests/platform/ui/UiFixture.h"

namespace lv::ui {
namespace {

using test::UiTest;

// ---- where the popover goes ----------------------------------------------------------------------

struct LayoutCase {
    const char* name;
    QRect anchor;
    QSize content;
    // The allowed directions, combined with |; chosen is the one the layout picks from them.
    Arrow arrows;
    Arrow chosen;
    QRect body;
    // Where the arrow's point lands, on the anchor's edge facing the body.
    QPoint tip;
};

class PopoverLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PopoverLayout, PlacesBodyAndArrow) {
    const LayoutCase& c = GetParam();
    const auto g = Popover::layout(c.anchor, c.content, c.arrows, QRect(0, 0, 1024, 768));
    EXPECT_EQ(g.arrow, c.chosen);
    EXPECT_EQ(g.body, c.body);
    EXPECT_EQ(g.tip, c.tip);
    // The body is the content plus 6 on each side: a 320x350 content gives a 332x362 body.
    EXPECT_EQ(g.content, g.body.adjusted(6, 6, -6, -6));
    EXPECT_TRUE(g.frame.contains(g.body));
}

// The lambda at the end names each instance after its case, so a failure reads as, for example,
// Anchors/PopoverLayout.PlacesBodyAndArrow/settings. Worked numbers: in slot1 the body ends at 341
// + 362 = 703, 13 above the tip at 716, and is centred on the tip's x of 375. In settings the
// body's right edge stops at 682 + 332 = 1014, 10 short of the screen. In flipsUp the body starts
// at 53, 13 below the tip at the anchor's bottom, 40. In left the body starts at 173, 13 right of
// the anchor, and its middle, 74 + 256, is the tip's y of 330.
INSTANTIATE_TEST_SUITE_P(Anchors, PopoverLayout,
                         ::testing::Values(
                             // Centred over the anchor, above it, the tip on the anchor's top edge.
                             LayoutCase{"slot1",
                                        {365, 716, 20, 20},
                                        {320, 350},
                                        Arrow::Down,
                                        Arrow::Down,
                                        {209, 341, 332, 362},
                                        {375, 716}},
                             // Pushed in from the right edge; the tip stays over the anchor.
                             LayoutCase{"settings",
                                        {845, 716, 20, 20},
                                        {320, 350},
                                        Arrow::Down,
                                        Arrow::Down,
                                        {682, 341, 332, 362},
                                        {855, 716}},
                             // Against the left edge the tip keeps clear of the rounded corner.
                             LayoutCase{"leftEdge",
                                        {0, 716, 20, 20},
                                        {320, 350},
                                        Arrow::Down,
                                        Arrow::Down,
                                        {10, 341, 332, 362},
                                        {34, 716}},
                             // Too tall for the room above: shortened, not moved off the screen.
                             LayoutCase{"tooTall",
                                        {500, 716, 20, 20},
                                        {300, 900},
                                        Arrow::Down,
                                        Arrow::Down,
                                        {354, 10, 312, 693},
                                        {510, 716}},
                             // No room above: the other allowed side.
                             LayoutCase{"flipsUp",
                                        {500, 20, 20, 20},
                                        {300, 200},
                                        Arrow::Down | Arrow::Up,
                                        Arrow::Up,
                                        {354, 53, 312, 212},
                                        {510, 40}},
                             // Down or left, no room above: to the right of the anchor, pointing left.
                             LayoutCase{"left",
                                        {100, 300, 60, 60},
                                        {300, 500},
                                        Arrow::Down | Arrow::Left,
                                        Arrow::Left,
                                        {173, 74, 312, 512},
                                        {160, 330}}),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- presenting and closing ----------------------------------------------------------------------

class PopoverTest : public UiTest {
protected:
    // The content widget holds the inside button and is handed to the popover. surface is a
    // separate child of the root, so it can be made a pass-through view.
    PopoverTest() {
        below = new QPushButton("below", root.get());
        below->setGeometry(20, 20, 100, 40);
        surface = new QWidget(root.get());
        surface->setGeometry(20, 100, 300, 300);
        onSurface = new QPushButton("pad", surface);
        onSurface->setGeometry(10, 10, 80, 40);
        popover = new Popover(root.get());
        auto* content = new QWidget;
        inside = new QPushButton("inside", content);
        inside->setGeometry(10, 10, 100, 40);
        popover->setContent(content);
        popover->setContentSize({320, 350});
        popover->setDidDismiss([this] { ++closedByTap; });
        QObject::connect(below, &QPushButton::clicked, [this] { ++belowClicks; });
        QObject::connect(onSurface, &QPushButton::clicked, [this] { ++surfaceClicks; });
        QObject::connect(inside, &QPushButton::clicked, [this] { ++insideClicks; });
    }
    // The same anchor as the settings case, so the tip is expected at (855, 716).
    void present() { popover->present({845, 716, 20, 20}, Arrow::Down, true); }

    QPushButton* below;
    QWidget* surface;
    QPushButton* onSurface;
    QPushButton* inside;
    Popover* popover;
    int closedByTap = 0, belowClicks = 0, surfaceClicks = 0, insideClicks = 0;
};

TEST_F(PopoverTest, PresentsAsAChildOfTheRootAtItsAnchor) {
    present();
    EXPECT_TRUE(popover->isPresented());
    EXPECT_TRUE(popover->isVisible());
    EXPECT_FALSE(popover->isWindow());
    EXPECT_EQ(popover->geometry().tip, QPoint(855, 716));
    EXPECT_EQ(popover->content()->size(), QSize(320, 350));
}

// The first outside tap is used up in closing, so below sees no click. didDismiss is counted in
// closedByTap.
TEST_F(PopoverTest, TapOutsideClosesItAndReachesNothingBelow) {
    present();
    tap(below);
    EXPECT_FALSE(popover->isPresented());
    EXPECT_FALSE(popover->isVisible());
    EXPECT_EQ(closedByTap, 1);
    EXPECT_EQ(belowClicks, 0);
    tap(below);  // closed now: the next tap works as usual
    EXPECT_EQ(belowClicks, 1);
    EXPECT_EQ(closedByTap, 1);
}

// Touch events take their own path from mouse taps, so closing is checked for them separately.
TEST_F(PopoverTest, TouchOutsideClosesItToo) {
    present();
    QPointingDevice* device = QTest::createTouchDevice();
    QTest::touchEvent(root.get(), device).press(0, QPoint(60, 40), root.get());
    QTest::touchEvent(root.get(), device).release(0, QPoint(60, 40), root.get());
    EXPECT_FALSE(popover->isPresented());
    EXPECT_EQ(belowClicks, 0);
}

TEST_F(PopoverTest, TapsInsideAndOnPassThroughViewsLeaveItOpen) {
    popover->setPassthroughViews({surface});
    present();
    tap(inside);
    tap(onSurface);  // inside a pass-through view
    tap(surface);    // the pass-through view itself
    EXPECT_TRUE(popover->isPresented());
    EXPECT_EQ(insideClicks, 1);
    EXPECT_EQ(surfaceClicks, 1);
    tap(below);  // not passing through
    EXPECT_FALSE(popover->isPresented());
    EXPECT_EQ(belowClicks, 0);
}

// A finger already playing on the surface keeps reaching it while a mouse press closes the popover.
TEST_F(PopoverTest, ClosingTapLeavesOtherTouchesAlone) {
    // The widget accepts all three touch phases, so after the begin has been accepted it keeps
    // receiving the updates and the end of that touch point. The counters show what still reaches
    // it.
    struct Surface : QWidget {
        explicit Surface(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_AcceptTouchEvents); }
        bool event(QEvent* e) override {
            if (e->type() == QEvent::TouchUpdate) ++moves;
            if (e->type() == QEvent::TouchEnd) ++ends;
            if (e->type() == QEvent::TouchBegin || e->type() == QEvent::TouchUpdate ||
                e->type() == QEvent::TouchEnd) {
                e->accept();
                return true;
            }
            return QWidget::event(e);
        }
        int moves = 0, ends = 0;
    };
    auto* playing = new Surface(root.get());
    playing->setGeometry(400, 100, 200, 200);
    playing->show();
    QPointingDevice* device = QTest::createTouchDevice();
    // The finger goes down before the popover opens, so that touch already belongs to the playing
    // surface.
    QTest::touchEvent(root->windowHandle(), device).press(0, QPoint(450, 150));
    present();

    // The mouse press and release that close the popover are interleaved with the touch's move and
    // release. The touch must still deliver exactly one update and one end.
    QTest::mousePress(root->windowHandle(), Qt::LeftButton, Qt::NoModifier, below->geometry().center());
    QTest::touchEvent(root->windowHandle(), device).move(0, QPoint(460, 160));
    QTest::mouseRelease(root->windowHandle(), Qt::LeftButton, Qt::NoModifier, below->geometry().center());
    QTest::touchEvent(root->windowHandle(), device).release(0, QPoint(460, 160));
    EXPECT_FALSE(popover->isPresented());
    EXPECT_EQ(belowClicks, 0);
    EXPECT_EQ(playing->moves, 1);
    EXPECT_EQ(playing->ends, 1);
}

// With the root as a pass-through view every point inside it counts as passing through, so nothing
// outside the popover closes it.
TEST_F(PopoverTest, RootAsPassThroughKeepsEverythingUsable) {
    popover->setPassthroughViews({root.get()});
    present();
    tap(below);
    EXPECT_TRUE(popover->isPresented());
    EXPECT_EQ(belowClicks, 1);
}

// When shouldDismiss refuses, the tap is still swallowed, nothing closes and didDismiss is not
// called.
TEST_F(PopoverTest, RefusedDismissalKeepsItOpenAndStillAbsorbsTheTap) {
    popover->setShouldDismiss([] { return false; });
    present();
    tap(below);
    EXPECT_TRUE(popover->isPresented());
    EXPECT_EQ(belowClicks, 0);
    EXPECT_EQ(closedByTap, 0);
}

// The button is created after the popover and raised above it, so it stands over it in the root
// rather than outside, and a tap on it neither closes the popover nor is lost.
TEST_F(PopoverTest, OverlayAboveIsNotOutside) {
    present();
    auto* alert = new QPushButton("alert", root.get());
    alert->setGeometry(400, 300, 100, 40);
    alert->show();
    alert->raise();
    int alertClicks = 0;
    QObject::connect(alert, &QPushButton::clicked, [&] { ++alertClicks; });
    tap(alert);
    EXPECT_TRUE(popover->isPresented());
    EXPECT_EQ(alertClicks, 1);
}

// A dismissal from code does not call didDismiss. The deletion happens only once events are
// processed, hence the flush before checking the pointer.
TEST_F(PopoverTest, DismissFromCodeIsSilentAndCanDeleteIt) {
    QPointer<Popover> watch = popover;
    popover->setDeleteWhenDismissed(true);
    present();
    popover->dismiss(true);
    EXPECT_EQ(closedByTap, 0);
    popover->dismiss(true);  // twice: nothing more
    flush();
    EXPECT_TRUE(watch.isNull());
    tap(below);
    EXPECT_EQ(belowClicks, 1);
}

TEST_F(PopoverTest, PresentingAgainMovesItToTheNewAnchor) {
    present();
    popover->present({365, 716, 20, 20}, Arrow::Down, true);
    EXPECT_TRUE(popover->isPresented());
    EXPECT_EQ(popover->geometry().tip, QPoint(375, 716));
}

// Cutting off a fade-in removes the graphics effect and hides the popover at once. A fade-out is
// shown by a FadePicture sibling in the root; the loop keeps the last one found.
TEST_F(PopoverTest, InterruptedAnimationsLeaveNothingHalfOpen) {
    setTransitionDuration(std::chrono::milliseconds(250));
    present();
    popover->dismiss(false);  // while fading in
    EXPECT_FALSE(popover->isVisible());
    EXPECT_EQ(popover->graphicsEffect(), nullptr);

    present();
    popover->dismiss(true);  // fading out, a picture of it standing in...
    const FadePicture* picture = nullptr;
    for (auto* w : root->findChildren<QWidget*>())
        if (auto* p = dynamic_cast<FadePicture*>(w)) picture = p;
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->isVisible());
    tap(below);  // ...lets taps through, and closes nothing twice
    EXPECT_EQ(belowClicks, 1);
    EXPECT_EQ(closedByTap, 0);
    present();  // ...and comes back open
    EXPECT_TRUE(popover->isPresented());
    // The picture let taps through during the fade-out, and presenting again must make the popover
    // itself take mouse input once more.
    EXPECT_FALSE(popover->testAttribute(Qt::WA_TransparentForMouseEvents));
    tap(inside);
    EXPECT_EQ(insideClicks, 1);
}

// An empty content size lets the size come from the page's preferred size plus the navigation bar.
TEST_F(PopoverTest, FollowsThePreferredSizeOfTheTopPage) {
    popover->setContentSize({});
    auto* page = new Page;
    page->setPreferredContentSize({320, 350});
    popover->setContent(new NavigationStack(page));
    present();
    EXPECT_EQ(popover->content()->size(), QSize(320, 350 + NavigationStack::kBarHeight));
    page->setPreferredContentSize({319, 349});
    // The new preferred size is applied only after pending events run.
    flush();
    EXPECT_EQ(popover->content()->size(), QSize(319, 349 + NavigationStack::kBarHeight));
}

// The program shows its screens scaled, through a graphics view. There a popover fading out is
// drawn where it stands, and once gone it leaves nothing behind in what the window shows.
TEST_F(PopoverTest, FadesOutInPlaceAndLeavesNothingInAScaledView) {
    // ScaledArea shows the play area scaled through a graphics view; inView maps an area point to
    // a point in the shown image.
    test::ScaledArea scaled;
    auto* faded = new Popover(scaled.area);
    auto* content = new QWidget;
    test::ScaledArea::fill(content, Qt::white);
    faded->setContent(content);
    faded->setContentSize({320, 350});
    const QImage before = scaled.shown();

    faded->present({845, 716, 20, 20}, Arrow::Down, true);
    const QPoint probe = scaled.inView(faded->geometry().frame.center());
    EXPECT_EQ(scaled.shown().pixelColor(probe), QColor(Qt::white));

    // A fade long enough to be caught part way however slowly the machine paints.
    setTransitionDuration(std::chrono::milliseconds(2000));
    faded->dismiss(true);
    QColor halfway;
    // Waits up to 1500 ms of the 2000 ms fade for the white centre to darken below 245.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            halfway = scaled.shown().pixelColor(probe);
            return halfway.lightness() < 245;
        },
        1500))
        << "it never began to fade";
    EXPECT_GT(halfway.lightness(), 10) << "drawn where it stands while it fades";

    // Waits up to 10 s for the picture to be removed, so a slowly painting machine still gets back
    // exactly the image from before the popover was presented.
    EXPECT_TRUE(QTest::qWaitFor([&] { return scaled.shown() == before; }, 10000))
        << "the fade left something behind";
    EXPECT_FALSE(faded->isVisible());
}

}  // namespace
}  // namespace lv::ui
