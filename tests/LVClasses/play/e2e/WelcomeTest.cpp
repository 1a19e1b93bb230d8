// Lunavel's first start through its real start-up: the welcome card over the blurred play screen, the
// tutorial's pad heard through the engine, the page changed under a held finger, the screen closed
// and the play screen as it was; a second start shows no welcome card.

#include <gtest/gtest.h>

#include <QPointingDevice>
#include <QTest>

#include <cmath>

#include "LVClasses/core/LVPad.h"
#include "LVClasses/play/Info.h"
#include "LVClasses/play/LVWelcomeViewController.h"
#include "LVClasses/play/menubar/Settings.h"
#include "LVClasses/play/surface/LVPadlayoutView.h"
#include "LVClasses/play/surface/PlayAreaView.h"
#include "platform/ui/PagedScroll.h"
#include "tests/LVClasses/core/patches/PatchSupport.h"
#include "tests/LVClasses/play/e2e/LaunchedApp.h"

namespace lv::test {
namespace {

using patchtest::rms;

TEST(EndToEnd, TheFirstStartWelcomesThePlayerAndTheTutorialPadsPlayThroughTheEngine) {
    LaunchedApp app;
    app.launch(true);
    play::LVWelcomeViewController* welcome = app.welcome();
    ASSERT_NE(welcome, nullptr) << "no welcome card on a first start";
    app.loop.advance(RunLoop::Seconds(0.5));
    ASSERT_TRUE(welcome->contentView() && welcome->contentView()->isVisible());
    const auto slot = app.play().getCurrentPadlayout();

    auto* area = app.delegate().window()->findChild<play::PlayAreaView*>();
    ASSERT_NE(area, nullptr);
    QPointingDevice* finger = QTest::createTouchDevice();
    const QPoint start = area->mapFromScene(QPointF(512, 384));
    QTest::mouseClick(area->viewport(), Qt::LeftButton, Qt::NoModifier, start);
    ASSERT_NE(welcome->tutorialView(), nullptr) << "the start button did not open the tutorial";
    app.loop.advance(RunLoop::Seconds(2));

    // The large C4 pad, played where the window shows it.
    const int rate = app.delegate().audioController()->sampleRate();
    app.render(rate / 4);
    const LVPad& c4 = *welcome->playgroundLayout(0)->pads()->front();
    const QPoint at = area->mapFromScene(QPointF(c4.center().x, c4.center().y));
    QTest::touchEvent(area->viewport(), finger).press(0, at);
    ASSERT_EQ(app.play().touchCount(), 1u) << "the touch did not reach the playground";
    app.loop.runPending();
    EXPECT_GT(rms(app.render(rate / 2)), 0.01) << "the tutorial pad is silent";

    // The page turns under the finger: the voice is let go.
    welcome->tutorialScrollView()->setContentOffset(450);
    welcome->scrollViewDidEndDecelerating();
    EXPECT_EQ(welcome->currentPage(), 1);
    EXPECT_EQ(app.play().touchCount(), 0u);
    QTest::touchEvent(area->viewport(), finger).release(0, at);

    app.closeWelcome();
    EXPECT_EQ(app.welcome(), nullptr);
    EXPECT_EQ(app.play().getCurrentPadlayout(), slot) << "the play screen is as it was";
    EXPECT_EQ(app.play().availableVoices().size(), 8u);

    app.launch(true);
    EXPECT_EQ(app.welcome(), nullptr) << "a second start shows no welcome card";
}

TEST(EndToEnd, TheInfoButtonShowsTheInfoPanelWhoseTutorialRowOpensTheTutorialWhileANoteIsHeld) {
    LaunchedApp app;
    app.launch();
    auto* root = dynamic_cast<play::AppRootScreen*>(app.delegate().MainViewController());
    ASSERT_NE(root, nullptr);
    Settings* bar = dynamic_cast<Settings*>(root->settingsView());
    ASSERT_NE(bar, nullptr);
    bar->infoButton()->click();
    auto* info = dynamic_cast<play::Info*>(bar->InfoView());
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->view()->isVisible()) << "the info button shows the panel";
    EXPECT_EQ(bar->menuDisplayed(), info->view());

    // A note held on the play screen while the tutorial opens over it.
    auto* area = app.delegate().window()->findChild<play::PlayAreaView*>();
    const LVPad& pad = *app.play().getCurrentPadlayout()->pads()->front();
    QPointingDevice* finger = QTest::createTouchDevice();
    const QPoint at = area->mapFromScene(QPointF(pad.center().x, pad.center().y));
    bar->infoButton()->click();  // the panel goes away again
    EXPECT_EQ(bar->menuDisplayed(), nullptr);
    QTest::touchEvent(area->viewport(), finger).press(0, at);
    ASSERT_EQ(app.play().touchCount(), 1u);
    bar->infoButton()->click();
    info->didSelectRow(0);
    EXPECT_FALSE(info->view()->isVisible()) << "the panel closes before the tutorial appears";
    EXPECT_EQ(bar->menuDisplayed(), nullptr);
    play::LVWelcomeViewController* tutorial = app.welcome();
    ASSERT_NE(tutorial, nullptr);
    EXPECT_TRUE(tutorial->tutorialMode());
    EXPECT_EQ(tutorial->contentView(), nullptr) << "no welcome card on the way to the tutorial";
    QTest::touchEvent(area->viewport(), finger).release(0, at);
    EXPECT_EQ(app.play().touchCount(), 0u) << "the held note ended";
    app.closeWelcome();
    EXPECT_EQ(app.welcome(), nullptr);
}

}  // namespace
}  // namespace lv::test
