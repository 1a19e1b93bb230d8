// The welcome card and the tutorial: the playground layouts, the cards' slide and the pads' springs on
// the run loop's clock, paging, and no voice left sounding when a playground goes.

#include <QDir>
#include <QFontMetricsF>
#include <QLabel>
#include <QPointingDevice>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cmath>

#include "LVClasses/core/LVPad.h"
#include "LVClasses/play/LVWelcomeViewController.h"
#include "LVClasses/play/surface/LVPadView.h"
#include "LVClasses/play/surface/LVPadlayoutView.h"
#include "LVClasses/play/surface/PlayAreaView.h"
#include "platform/ui/PagedScroll.h"
#include "tests/LVClasses/play/surface/SurfaceFixture.h"

namespace lv::play {
struct LVWelcomeViewControllerTestAccess {
    static LVPadlayoutView* currentSurface(const LVWelcomeViewController& s) { return s.currentSurface(); }
    static bool animating(const LVWelcomeViewController& s) { return s.animating(); }
    static double padScale(const LVWelcomeViewController& s, const LVPadView* v) { return s.padScale(v); }
};
}  // namespace lv::play

namespace lv::test {
namespace {
using Access = play::LVWelcomeViewControllerTestAccess;

using play::LVWelcomeViewController;

TEST(WelcomeLayouts, EachPageHasItsPadsAroundTheMiddleOfTheScreen) {
    struct Pad {
        double dx, dy;
        float midi, radius;
    };
    const std::vector<Pad> a{{230, 0, 60, 150}};
    const std::vector<Pad> b{{180, 70, 60, 100}, {270, -70, 62, 100}};
    const std::vector<Pad> c{{70, -50, 60, 80}, {190, -50, 64, 80}, {310, -50, 67, 80}, {430, -50, 71, 80},
                             {120, 60, 62, 80}, {240, 60, 65, 80},  {360, 60, 69, 80}};
    const std::vector<std::pair<std::shared_ptr<LVPadlayout>, std::vector<Pad>>> table{
        {LVWelcomeViewController::makeLayoutA(1024, 768), a},
        {LVWelcomeViewController::makeLayoutB(1024, 768), b},
        {LVWelcomeViewController::makeLayoutC(1024, 768), c}};
    for (const auto& [layout, want] : table) {
        const auto pads = layout->pads();
        ASSERT_EQ(pads->size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            const LVPad& pad = *(*pads)[i];
            EXPECT_EQ(pad.center().x, 512 + want[i].dx) << i;
            EXPECT_EQ(pad.center().y, 384 + want[i].dy) << i;
            EXPECT_EQ(pad.midi(), want[i].midi);
            EXPECT_EQ(pad.radius(), want[i].radius);
            EXPECT_FALSE(pad.label().has_value()) << "the pads show their note names";
            EXPECT_NEAR(pad.frequency(), 440.0 * std::pow(2.0, (want[i].midi - 69) / 12.0), 0.01);
        }
    }
    EXPECT_EQ((std::vector<int>{0, 1, 0, 2, -1}),
              (std::vector<int>{
                  LVWelcomeViewController::layoutForPage(0), LVWelcomeViewController::layoutForPage(1),
                  LVWelcomeViewController::layoutForPage(2), LVWelcomeViewController::layoutForPage(3),
                  LVWelcomeViewController::layoutForPage(4)}));
}

class WelcomeTest : public SurfaceFixture {
protected:
    WelcomeTest() {
        root = std::make_unique<QWidget>();
        root->resize(1024, 768);
        QPalette palette = root->palette();
        palette.setColor(QPalette::Window, QColor(0x11, 0x22, 0x33));  // a play screen of one colour
        root->setPalette(palette);
        root->setAutoFillBackground(true);
        root->show();
        device = QTest::createTouchDevice();
    }
    ~WelcomeTest() override {
        screen.reset();
        root.reset();
    }
    LVWelcomeViewController& open(bool tutorialMode) {
        screen = std::make_unique<LVWelcomeViewController>(*controller, root.get(), loop);
        screen->setTutorialMode(tutorialMode);
        screen->present([this] { ++dismissed; });
        return *screen;
    }
    void advance(double seconds) { loop.advance(RunLoop::Seconds(seconds)); }
    // Drags the tutorial pages by dx points with the mouse, slowly, and lets them come to rest.
    void swipe(int dx, double rest = 0.5) {
        ui::PagedScroll* scroll = screen->tutorialScrollView();
        QTest::mousePress(scroll, Qt::LeftButton, Qt::NoModifier, QPoint(225, 300));
        for (int i = 1; i <= 10; ++i) {
            advance(0.1);
            QTest::mouseMove(scroll, QPoint(225 + dx * i / 10, 300));
        }
        QTest::mouseRelease(scroll, Qt::LeftButton, Qt::NoModifier, QPoint(225 + dx, 300));
        advance(rest);
    }
    std::vector<double> scales(play::LVPadlayoutView* surface) const {
        std::vector<double> out;
        for (play::LVPadView* v : surface->padViews()) out.push_back(Access::padScale(*screen, v));
        return out;
    }
    void saveShot(const QString& name) {
        const QString folder = QStringLiteral(LV_BUILD_DIR "/screenshots");
        QDir().mkpath(folder);
        EXPECT_TRUE(root->grab().save(folder + "/" + name));
    }

    std::unique_ptr<QWidget> root;
    std::unique_ptr<LVWelcomeViewController> screen;
    QPointingDevice* device = nullptr;
    int dismissed = 0;
};

TEST_F(WelcomeTest, TheStartButtonSlidesTheCardsAndThePadSpringsUpAfterItsDelay) {
    auto& s = open(false);
    advance(0.4);  // the cross-dissolve
    ASSERT_TRUE(s.contentView());
    EXPECT_EQ(s.contentView()->geometry(), QRect(302, 109, 420, 550));
    EXPECT_EQ(s.tutorialView(), nullptr);
    saveShot("welcome-card.png");

    s.tutorialButton();
    EXPECT_EQ(s.tutorialView()->x(), 1024 + 100);
    auto* pad = s.playgroundSurface(0)->padViews().at(0);
    advance(0.55);
    EXPECT_EQ(s.tutorialView()->geometry(), QRect(50, 34, 450, 700));
    flushDeletes();
    EXPECT_EQ(s.contentView(), nullptr) << "the welcome card is removed once it has slid out";
    EXPECT_EQ(Access::padScale(s, pad), 0.0) << "the pad waits 0.6 s";
    double most = 0;
    for (int i = 0; i < 40; ++i) {
        advance(1.0 / 60);
        most = std::max(most, Access::padScale(s, pad));
    }
    EXPECT_GT(most, 1.0) << "a damping of 0.6 swings past";
    advance(1);
    EXPECT_EQ(Access::padScale(s, pad), 1.0);
    EXPECT_EQ(pad->frame(), QRectF(512 + 230 - 150, 384 - 150, 300, 300));
    EXPECT_FALSE(Access::animating(s));
}

// Every text of both cards is read whole: a one-line label holds its text in its width, a wrapping one
// holds its lines in its height (a label cuts what does not fit, at both ends when centred).
TEST_F(WelcomeTest, EveryTextFitsItsLabel) {
    auto& s = open(false);
    advance(0.4);
    QList<QLabel*> labels = s.contentView()->findChildren<QLabel*>();
    s.tutorialButton();
    labels += s.tutorialView()->findChildren<QLabel*>();
    ASSERT_GE(labels.size(), 3 + 5 + 8);
    for (const QLabel* label : labels) {
        const QFontMetricsF metrics(label->font());
        const QString text = label->text();
        if (label->wordWrap()) {
            const QRectF needed = metrics.boundingRect(QRectF(0, 0, label->width(), 10000),
                                                       Qt::AlignCenter | Qt::TextWordWrap, text);
            EXPECT_LE(needed.height(), label->height()) << text.toStdString();
        } else {
            EXPECT_LE(metrics.horizontalAdvance(text), label->width()) << text.toStdString();
        }
    }
}

TEST_F(WelcomeTest, PagesShowTheirPlaygroundsAndThirdPagePadsGrowInTurn) {
    auto& s = open(true);
    EXPECT_EQ(s.contentView(), nullptr) << "straight into the tutorial";
    EXPECT_EQ(s.tutorialView()->x(), 50);
    advance(2);

    swipe(-200);  // less than half a page: back to page 0, nothing changes
    EXPECT_EQ(s.currentPage(), 0);
    EXPECT_EQ(Access::currentSurface(s), s.playgroundSurface(0));
    EXPECT_EQ(scales(Access::currentSurface(s)), std::vector<double>{1.0});

    swipe(-300);
    EXPECT_EQ(s.currentPage(), 1);
    EXPECT_EQ(s.tutorialPageControl()->currentPage(), 1);
    EXPECT_FALSE(s.playgroundSurface(0)->isVisible());
    advance(2);
    swipe(-300);
    advance(2);
    swipe(-300, ui::PagedScroll::kSnapDuration + 0.02);  // the page's springs have just started
    ASSERT_EQ(s.currentPage(), 3);
    play::LVPadlayoutView* c = Access::currentSurface(s);
    ASSERT_EQ(c, s.playgroundSurface(2));
    // Pad order is MIDI 60, 64, 67, 71, 62, 65, 69; each starts 0.1 s after the one before.
    advance(0.05);
    for (std::size_t started = 1; started <= 7; ++started, advance(0.1)) {
        const auto now = scales(c);
        for (std::size_t i = 0; i < 7; ++i) {
            if (i < started)
                EXPECT_GT(now[i], 0.0) << "pad " << i << " at step " << started;
            else
                EXPECT_EQ(now[i], 0.0) << "pad " << i << " at step " << started;
        }
    }
    advance(1);
    EXPECT_EQ(scales(c), std::vector<double>(7, 1.0));
    saveShot("tutorial-page3.png");

    swipe(-300);
    EXPECT_EQ(s.currentPage(), 4);
    EXPECT_EQ(Access::currentSurface(s), nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(s.playgroundSurface(i)->isVisible());
}

TEST_F(WelcomeTest, ANoteHeldWhileThePageChangesOrTheScreenClosesIsReleased) {
    auto& s = open(true);
    advance(2);
    // A finger on the large C4 pad; the page changes under it.
    QTest::touchEvent(s.playgroundSurface(0), device).press(0, QPoint(742, 384));
    ASSERT_EQ(play().touchCount(), 1u);
    ASSERT_FALSE(strikes().empty()) << "the pad did not sound";
    swipe(-300);
    EXPECT_EQ(play().touchCount(), 0u);
    EXPECT_EQ(play().availableVoices().size(), 8u);

    // A finger on page 1's pad, then close in the middle of its spring.
    advance(2);
    swipe(300);
    QTest::touchEvent(s.playgroundSurface(0), device).press(1, QPoint(742, 384));
    ASSERT_EQ(play().touchCount(), 1u);
    s.closeButtonPressed();
    EXPECT_EQ(play().touchCount(), 0u);
    EXPECT_EQ(play().availableVoices().size(), 8u);
    advance(0.5);
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(Access::animating(s));
    EXPECT_FALSE(s.view()->isVisible());
    s.closeButtonPressed();  // a second press changes nothing
    advance(0.5);
    EXPECT_EQ(dismissed, 1);
}

TEST_F(WelcomeTest, ClosingDuringTheSlideEndsItAndLeavesNothingHalfWay) {
    auto& s = open(false);
    advance(0.4);
    s.tutorialButton();
    advance(0.2);
    s.closeButtonPressed();
    EXPECT_EQ(s.tutorialView()->x(), 50);
    EXPECT_EQ(scales(s.playgroundSurface(0)), std::vector<double>{1.0});
    advance(0.5);
    EXPECT_FALSE(Access::animating(s));
    EXPECT_EQ(dismissed, 1);
    screen.reset();
    flushDeletes();  // the dissolve's pictures go at the next turn of the event loop
    EXPECT_TRUE(root->findChildren<play::LVPadlayoutView*>().isEmpty())
        << "the playground went with the screen";
}

// In the window, where the play area is scaled, the screen dissolves in and out where it stands,
// takes the touches meanwhile, and once gone leaves nothing behind in what the window shows.
TEST_F(WelcomeTest, DissolvesInPlaceAndLeavesNothingInAScaledWindow) {
    auto* under = new QPushButton("under", root.get());  // the play screen's own control
    under->setGeometry(20, 20, 60, 60);
    under->show();
    int underClicks = 0;
    QObject::connect(under, &QPushButton::clicked, [&] { ++underClicks; });
    play::PlayAreaView window(root.get());
    window.resize(1280, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto shown = [&] {
        QTest::qWait(50);  // painted
        return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage before = shown();

    auto& s = open(false);
    advance(0.15);  // half way
    const QImage rising = shown();
    QTest::mouseClick(window.viewport(), Qt::LeftButton, {},
                      window.mapFromScene(QRectF(under->geometry()).center()));
    EXPECT_EQ(underClicks, 0) << "a touch got past the screen while it dissolved";
    advance(0.2);
    const QImage full = shown();
    EXPECT_FALSE(Access::animating(s));

    // Where the screen changes the window most, half way is half way between.
    QPoint most;
    int change = 0;
    for (int y = 0; y < full.height(); y += 2)
        for (int x = 0; x < full.width(); x += 2) {
            const int d = std::abs(qGray(full.pixel(x, y)) - qGray(before.pixel(x, y)));
            if (d > change) change = d, most = QPoint(x, y);
        }
    ASSERT_GT(change, 60);
    const auto part = [&](const QImage& shot) {
        return double(qGray(shot.pixel(most)) - qGray(before.pixel(most))) /
               (qGray(full.pixel(most)) - qGray(before.pixel(most)));
    };
    EXPECT_NEAR(part(rising), 0.5, 0.2) << "at " << most.x() << "," << most.y();

    s.closeButtonPressed();
    advance(0.15);
    EXPECT_NEAR(part(shown()), 0.5, 0.2) << "dissolving out where it stands";
    advance(0.2);
    EXPECT_EQ(dismissed, 1);
    flushDeletes();
    EXPECT_EQ(shown(), before);
    window.viewport()->update();  // everything painted afresh: nothing was left behind
    EXPECT_EQ(shown(), before);
}

}  // namespace
}  // namespace lv::test
