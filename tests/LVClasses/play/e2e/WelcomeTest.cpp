// Lunavel's first start through its real start-up: the welcome card over the blurred play screen, the
// tutorial's pad heard through the engine, the page changed under a held finger, the screen closed
// and the play screen as it was; a second start shows no welcome card.

#include <gtest/gtest.h>

#include <QPointingDevice>
#include <QTest>

#include <cmath>

#include "LVClasses/core/LVPad.h"
#include "LVClasses/play/LVWelcomeViewController.h"
#include "LVClasses/play/surface/LVPadlayoutView.h"
#include "LVClasses/play/surface/PlayAreaView.h"
#include "platform/ui/PagedScroll.h"
#include "tests/LVClasses/play/e2e/LaunchedApp.h"

namespace lv::test {
namespace {

double rms(const std::vector<float>& x) {
    double sum = 0;
    for (float v : x) sum += double(v) * v;
    return x.empty() ? 0 : std::sqrt(sum / double(x.size()));
}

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

}  // namespace
}  // namespace lv::test
