#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <string>

#include "LVClasses/play/menubar/Settings.h"
#include "LVClasses/play/surface/LVPadlayoutView.h"
#include "LVClasses/play/surface/MasterViewController.h"
#include "LVClasses/play/surface/PlayAreaView.h"
#include "tests/LVClasses/play/menubar/MenuBarTestAccess.h"
#include "tests/LVClasses/play/surface/RootScreenTestAccess.h"
#include "tests/LVClasses/play/surface/SurfaceFixture.h"

using namespace lv;
using namespace lv::test;

namespace {

class RootScreenTest : public SurfaceFixture {
protected:
    RootScreenTest() {
        root = std::make_unique<MasterViewController>(*controller);
        root->view()->show();
        bar = root->settingsView()->view();
    }
    ~RootScreenTest() override { root.reset(); }

    std::unique_ptr<MasterViewController> root;
    QWidget* bar = nullptr;  // the menu bar's view
};

TEST(RootScreenRect, ComparesVersionsNumerically) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    for (const Case& c : {Case{"8.0", "8.0", 0}, Case{"8", "8.0", 0}, Case{"7.1.2", "8.0", -1},
                          Case{"10.2", "8.0", 1}, Case{"8.0.1", "8.0", 1}, Case{"", "8.0", -1}})
        EXPECT_EQ(MasterViewController::compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(RootScreenRect, OlderSystemsReportBoundsInPortrait) {
    const Rect landscape{{0, 0}, {1024, 768}};
    EXPECT_EQ(MasterViewController::contentRectFor({1024, 768}, "8.0"), landscape);
    EXPECT_EQ(MasterViewController::contentRectFor({1024, 768}, "12.4"), landscape);
    EXPECT_EQ(MasterViewController::contentRectFor({768, 1024}, "7.1"), landscape);
}

TEST_F(RootScreenTest, StacksItsLayersInTheirPlaces) {
    EXPECT_EQ(root->contentRect(), (Rect{{0, 0}, {1024, 768}}));
    EXPECT_EQ(controller->contentRect(), root->contentRect());
    QWidget* v = root->view();
    EXPECT_EQ(v->size(), QSize(1024, 768));
    const QObjectList& kids = v->children();
    const auto order = [&](QObject* o) { return kids.indexOf(o); };
    EXPECT_EQ(order(root->backgroundView()), 0);
    EXPECT_LT(order(root->backgroundView()), order(root->padlayoutContainerView()));
    EXPECT_LT(order(root->padlayoutContainerView()), order(bar));
    EXPECT_LT(order(bar), order(root->infoButton()));
    EXPECT_EQ(root->backgroundView()->geometry(), QRect(0, 0, 1024, 768));
    EXPECT_EQ(root->padlayoutContainerView()->geometry(), QRect(0, 0, 1024, 768));
    EXPECT_EQ(bar->geometry(), QRect(0, 768, 1024, 49));  // parked below the play area
    EXPECT_EQ(root->infoButton()->geometry(), QRect(10, 741, 15, 15));
    EXPECT_DOUBLE_EQ(MasterViewControllerTestAccess::infoButtonAlpha(*root), 0.6);
}

TEST_F(RootScreenTest, TheInfoButtonSlidesTheBarInAndItHidesItselfAgain) {
    controller->setHideToolbarState(true);
    const std::size_t timers = loop.scheduledCount();
    QTest::mousePress(root->infoButton(), Qt::LeftButton);  // acts on touch-down
    EXPECT_TRUE(MasterViewControllerTestAccess::animating(*root));
    EXPECT_EQ(loop.scheduledCount(), timers + 1);  // the bar's auto-hide count runs
    MasterViewControllerTestAccess::finishAnimations(*root);
    EXPECT_EQ(bar->geometry(), QRect(0, 719, 1024, 49));
    EXPECT_DOUBLE_EQ(MasterViewControllerTestAccess::infoButtonAlpha(*root), 0.0);
    QTest::mouseRelease(root->infoButton(), Qt::LeftButton);

    loop.advance(RunLoop::Seconds(9));  // the bar's own count hides it through the root screen
    MasterViewControllerTestAccess::finishAnimations(*root);
    EXPECT_EQ(bar->geometry(), QRect(0, 768, 1024, 49));
    EXPECT_DOUBLE_EQ(MasterViewControllerTestAccess::infoButtonAlpha(*root), 0.5);
}

TEST_F(RootScreenTest, AHideDuringTheSlideInEndsParked) {
    root->showMenubar();
    root->hideMenubar();
    MasterViewControllerTestAccess::finishAnimations(*root);
    EXPECT_EQ(bar->geometry(), QRect(0, 768, 1024, 49));
    EXPECT_DOUBLE_EQ(MasterViewControllerTestAccess::infoButtonAlpha(*root), 0.5);
}

TEST_F(RootScreenTest, TheCheckButtonIsMadeOnceAndEndsShakerSelection) {
    play().setShakerPadsModeOn();  // shows the check button through the root screen
    QAbstractButton* check = root->shakerCheckButton();
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->geometry(), QRect(984, 728, 40, 40));
    EXPECT_DOUBLE_EQ(MasterViewControllerTestAccess::shakerCheckButtonAlpha(*root), 0.6);
    EXPECT_FALSE(check->isHidden());
    EXPECT_TRUE(root->infoButton()->isHidden());
    root->showShakerModeCheckButton();
    EXPECT_EQ(root->shakerCheckButton(), check);

    QTest::mousePress(check, Qt::LeftButton);
    MasterViewControllerTestAccess::finishAnimations(*root);
    EXPECT_TRUE(check->isHidden());
    EXPECT_FALSE(play().setShakerPadsMode());
    EXPECT_FALSE(root->infoButton()->isHidden());
    EXPECT_EQ(bar->geometry(), QRect(0, 768, 1024, 49));  // the bar stays hidden
    QTest::mouseRelease(check, Qt::LeftButton);
    QTest::mousePress(root->infoButton(), Qt::LeftButton);  // and the info button brings it up
    MasterViewControllerTestAccess::finishAnimations(*root);
    EXPECT_EQ(bar->geometry(), QRect(0, 719, 1024, 49));
}

TEST_F(RootScreenTest, OnlyLandscapeIsOfferedAndARotationSilencesTheVoices) {
    EXPECT_TRUE(
        MasterViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
    EXPECT_TRUE(
        MasterViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeRight));
    EXPECT_FALSE(
        MasterViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation::Portrait));
    EXPECT_FALSE(MasterViewController::shouldAutorotateToInterfaceOrientation(
        InterfaceOrientation::PortraitUpsideDown));
    EXPECT_TRUE(MasterViewController::prefersStatusBarHidden());

    auto pads = PadList{makePad("A", 500, 400, 300, 69)};
    play().dispatchTouch(7, 1, {500, 400}, {500, 400}, 1.0, 0.5f, 1, pads);
    engine.take();
    root->willRotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft, 0.3);
    const auto sent = engine.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].receiver, "1001-pluck");
    EXPECT_EQ(play().touchCount(), 1u);  // the touch keeps its voice until it ends
}

TEST_F(RootScreenTest, ShowsOneSurfaceAtATimeInTheContainer) {
    auto first = makeLayout("one", {makePad("A", 200, 300, 80, 60)});
    auto second = makeLayout("two", {makePad("B", 400, 300, 80, 62)});
    play().setPadlayouts({first, second});
    play().changePadlayout(0, 0);
    auto* s1 = play::LVPadlayoutView::fromHandle(first->view().get());
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(s1->parentWidget(), root->padlayoutContainerView());
    EXPECT_EQ(s1->geometry(), QRect(0, 0, 1024, 768));
    EXPECT_FALSE(s1->isHidden());
    play().changePadlayout(1, 0);
    auto* s2 = play::LVPadlayoutView::fromHandle(second->view().get());
    ASSERT_NE(s2, nullptr);
    EXPECT_TRUE(s1->isHidden());
    EXPECT_FALSE(s2->isHidden());
    play().changePadlayout(0, 0);  // made once, shown again
    EXPECT_EQ(play::LVPadlayoutView::fromHandle(first->view().get()), s1);
    EXPECT_FALSE(s1->isHidden());

    // A slot that gets a new layout drops the old surface.
    QPointer<QWidget> old = s2;
    play().setPadlayouts({first});
    second.reset();
    flushDeletes();
    EXPECT_TRUE(old.isNull());
}

TEST_F(RootScreenTest, APresentedScreenCoversThePlayArea) {
    auto* modal = new QWidget;
    root->presentViewController(modal);
    EXPECT_EQ(modal->parentWidget(), root->view());
    EXPECT_EQ(modal->geometry(), QRect(0, 0, 1024, 768));
    EXPECT_FALSE(modal->isHidden());
}

}  // namespace

namespace {

// The play area scaled into windows of other sizes: a touch lands on the same point of the play area.
class PlayAreaTest : public SurfaceFixture, public ::testing::WithParamInterface<QSize> {};

TEST_P(PlayAreaTest, ScalesThePlayAreaUniformlyAndMapsTouchesIntoIt) {
    MasterViewController root(*controller);
    play::PlayAreaView window(root.view());
    auto layout = makeLayout("one", {makePad("A", 200, 300, 40, 60)});
    play().setPadlayouts({layout});
    play().changePadlayout(0, 0);
    window.resize(GetParam());
    window.show();
    const double s = std::min(GetParam().width() / 1024.0, GetParam().height() / 768.0);
    EXPECT_DOUBLE_EQ(window.scaleFactor(), s);

    // The pad's centre as the window shows it: scaled, and centred between the black bars.
    const QPointF offset((GetParam().width() - 1024 * s) / 2, (GetParam().height() - 768 * s) / 2);
    const QPoint at = (offset + QPointF(200, 300) * s).toPoint();
    const QPointF inArea = window.mapToScene(at);  // within a window pixel of the centre
    EXPECT_NEAR(inArea.x(), 200, 1.5);
    EXPECT_NEAR(inArea.y(), 300, 1.5);
    auto* device = QTest::createTouchDevice();
    QTest::touchEvent(window.viewport(), device).press(0, at);
    EXPECT_EQ(strikes(), std::vector<int>{1001});
    QTest::touchEvent(window.viewport(), device).release(0, at);
    EXPECT_EQ(play().touchCount(), 0u);
}

// The root screen as a player meets it in windows of every shape: the bar comes with a click on the
// info button where it is drawn, each bar button is drawn where a click on it lands, and nothing of
// the bar is drawn anywhere else (an effect or a child drawn outside the one transform shows here as
// bright pixels outside the buttons, or as no bar at all).
class BarInEveryWindow : public SurfaceFixture, public ::testing::WithParamInterface<QSize> {};

TEST_P(BarInEveryWindow, IsDrawnAndHitWhereThePlayAreaIs) {
    const QSize size = GetParam();
    MasterViewController root(*controller);
    play::PlayAreaView window(root.view());
    window.resize(size);
    window.show();
    Settings* bar = root.settingsView();
    ASSERT_NE(bar, nullptr);
    bar->fillPadlayouts();
    const double s = window.scaleFactor();
    // A widget's rectangle in the root view, as the window draws it.
    const auto drawn = [&](QWidget* w) {
        const QRect inRoot(w->mapTo(root.view(), QPoint(0, 0)), w->size());
        return window.mapFromScene(QRectF(inRoot)).boundingRect();
    };
    const auto bright = [](QRgb p) { return std::max({qRed(p), qGreen(p), qBlue(p)}) > 120; };
    const auto brightIn = [&](const QImage& shot, const QRect& r) {
        int n = 0;
        for (int y = std::max(r.top(), 0); y <= std::min(r.bottom(), shot.height() - 1); ++y)
            for (int x = std::max(r.left(), 0); x <= std::min(r.right(), shot.width() - 1); ++x)
                n += bright(shot.pixel(x, y));
        return n;
    };

    // The info button is drawn (a light ring) where it is; a click there brings the bar.
    const QRect info = drawn(root.infoButton());
    EXPECT_GT(brightIn(window.grab().toImage(), info), 0) << "no info button drawn";
    QTest::mousePress(window.viewport(), Qt::LeftButton, {}, info.center());
    QTest::mouseRelease(window.viewport(), Qt::LeftButton, {}, info.center());
    MasterViewControllerTestAccess::finishAnimations(root);
    const QImage shot = window.grab().toImage();
    if (size == QSize(1280, 900)) {
        const QString folder = QStringLiteral(LV_BUILD_DIR "/screenshots");
        QDir().mkpath(folder);
        shot.save(folder + "/root-bar-1280x900.png");
    }

    // The bar's band: 49 points at the bottom of the play area, inside the window, darker than the
    // background just above it.
    const QRect band = drawn(bar->view());
    EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(band.adjusted(1, 1, -1, -1))) << "bar outside the window";
    EXPECT_NEAR(band.height(), 49 * s, 2);
    EXPECT_NEAR(band.bottom() + 1, (size.height() + 768 * s) / 2, 2);

    std::vector<QPushButton*> buttons = {bar->downButton(), bar->upButton()};
    for (int k = 1; k <= 4; ++k) buttons.push_back(SettingsTestAccess::menuLayoutButton(*bar, k));
    buttons.insert(buttons.end(), {bar->editMenuButton(), bar->infoButton(), bar->SettingsButton()});
    // Everything bright in the band is a button's icon or a slot's name.
    QRegion allowed;
    for (QPushButton* b : buttons) allowed += drawn(b).adjusted(-2, -2, 2, 2);
    for (int k = 1; k <= 4; ++k)
        allowed += drawn(SettingsTestAccess::menuLayoutLabel(*bar, k)).adjusted(-2, -2, 2, 2);
    int stray = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (band.adjusted(0, 2, 0, 0).contains(x, y) && bright(shot.pixel(x, y)) &&
                !allowed.contains({x, y}))
                ++stray;
    EXPECT_EQ(stray, 0) << "bar pixels drawn outside its buttons";
    // Below the play area's top and above the bar nothing of the bar: the background's dark
    // gradient only, where an unscaled bar would show its light icons.
    const QRect above(band.left(), band.top() - static_cast<int>(60 * s), band.width(),
                      static_cast<int>(55 * s));
    EXPECT_EQ(brightIn(shot, above), 0) << "something drawn above the bar";

    // The whole bar is seen at an alpha of 0.8: its white icons are drawn as 80 % white over the band.
    const auto brightest = [&](const QRect& r) {
        int most = 0;
        for (int y = std::max(r.top(), 0); y <= std::min(r.bottom(), shot.height() - 1); ++y)
            for (int x = std::max(r.left(), 0); x <= std::min(r.right(), shot.width() - 1); ++x)
                most = std::max(most, qGray(shot.pixel(x, y)));
        return most;
    };
    for (QPushButton* b : {bar->infoButton(), bar->SettingsButton(), bar->downButton()})
        EXPECT_NEAR(brightest(drawn(b)), 0.8 * 255 + 0.2 * 20, 8) << b->objectName().toStdString();
    for (QPushButton* b : buttons) {
        const QRect at = drawn(b);
        EXPECT_GT(brightIn(shot, at), 4)
            << b->objectName().toStdString() << " not drawn at " << at.x() << "," << at.y();
        QSignalSpy clicked(b, &QPushButton::clicked);
        QTest::mouseClick(window.viewport(), Qt::LeftButton, {}, at.center());
        EXPECT_EQ(clicked.count(), 1) << b->objectName().toStdString();
        bar->PadlayoutDismiss();
        flushDeletes();
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BarInEveryWindow,
                         ::testing::Values(QSize(1024, 768), QSize(1280, 900), QSize(800, 900),
                                           QSize(1200, 768), QSize(1920, 1080), QSize(800, 600)));

INSTANTIATE_TEST_SUITE_P(Windows, PlayAreaTest,
                         ::testing::Values(QSize(1024, 768), QSize(2048, 1536), QSize(1280, 800),
                                           QSize(800, 1280)));

}  // namespace
