/*
 * Checks the pad view's look and drawing: the ring's border, fill and shadow when plain, glowing,
 * shaken or shaker-marked; how unglow fades while glow shows at once; where the ring, fill and
 * note label land in a rendered image; and that the view copes with its pad or itself going away.
 * Each test builds a pad of radius 50 at (100, 100) for MIDI note 60 and a view of it, with
 * transitions set to zero so every look applies at once. A last test checks the background's
 * radial gradient.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <chrono>

#include "LVClasses/core/LVPad.h"
#include "LVClasses/play/surface/LVBackgroundView.h"
#include "LVClasses/play/surface/LVPadView.h"
#include "platform/ui/Look.h"
#include "tests/LVClasses/play/surface/SurfaceFixture.h"

using namespace lv;
using PadWidget = lv::play::LVPadView;

namespace {

// The unlit border colour; kShaker is the border while the shaker mark shows, and its green
// channel is what shake(s) replaces with s.
const QColor kPlain = ui::rgba(0.1f, 0.8f, 0.7f, 0.9f);
const QColor kShaker = ui::rgba(247.0f / 255.0f, 1.0f, 21.0f / 255.0f, 0.9f);

class PadViewTest : public ::testing::Test {
protected:
    PadViewTest() {
        test::application<QApplication>();
        // Zero transitions make each look change visible before the next line;
        // UnglowFadesWhileGlowShowsAtOnce sets 250 ms again for its own fade.
        ui::setTransitionDuration(std::chrono::milliseconds(0));
        pad = std::make_shared<LVPad>();
        pad->setCenter({100, 100});
        pad->setRadius(50);
        pad->setMidi(60);
        view = std::make_unique<PadWidget>(pad);
    }
    // Sets 250 ms again once each test ends, so later suites in the same process don't inherit the
    // zero duration.
    ~PadViewTest() override { ui::setTransitionDuration(std::chrono::milliseconds(250)); }

    // The view drawn alone on a transparent image (widget pixels).
    QImage render() {
        QImage img(view->size(), QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        // DrawChildren puts the label in the image too; the transparent fill makes anything not
        // drawn read as alpha 0.
        view->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        return img;
    }
    // The pixel at a point of the 2r frame.
    QColor at(const QImage& img, QPointF inFrame) {
        // Moves frame coordinates into image pixels by adding the frame's top-left and taking off
        // the widget's position: with the frame at (0, 0) and a widget placed at (50, 50), the
        // frame point (51, 51) reads pixel (1, 1).
        const QPointF p = inFrame + view->frame().topLeft() - QPointF(view->geometry().topLeft());
        return img.pixelColor(p.toPoint());
    }

    std::shared_ptr<LVPad> pad;
    std::unique_ptr<PadWidget> view;
};

TEST_F(PadViewTest, ANewViewShowsThePlainLookAndThePadsLabel) {
    // The pad's flag alone doesn't show the mark on a new view, because its status display starts
    // off.
    pad->setShakerMode(true);
    PadWidget fresh(pad);
    EXPECT_EQ(fresh.ring().border, kPlain);
    EXPECT_EQ(fresh.ring().borderWidth, 1);
    EXPECT_EQ(fresh.ring().fill.alpha(), 0);
    EXPECT_EQ(fresh.ring().shadowOpacity, 0);
    // MIDI note 60 is labelled C4.
    EXPECT_EQ(fresh.labelText(), "C4");
    // The frame spans 2r = 100 points from the origin, even though the pad's centre is at (100,
    // 100).
    EXPECT_EQ(fresh.frame(), QRectF(0, 0, 100, 100));
    // fromHandle maps the pad's handle back to a widget; building `fresh` made it the pad's view
    // in place of the fixture's own view.
    EXPECT_EQ(PadWidget::fromHandle(pad->view().get()), &fresh);  // the latest view of the pad
}

// Each case sets the pad's flag and the view's status display; only when both are on does the mark
// show.
struct LookCase {
    const char* what;
    bool shakerPad;
    bool showStatus;
    bool shaker;  // expect the shaker mark
};

class PadViewLooks : public PadViewTest, public ::testing::WithParamInterface<LookCase> {};

TEST_P(PadViewLooks, TheShakerMarkNeedsTheFlagAndTheStatus) {
    const LookCase& c = GetParam();
    pad->setShakerMode(c.shakerPad);
    view->setShowShakerStatus(c.showStatus);
    EXPECT_EQ(view->ring().border, c.shaker ? kShaker : kPlain) << c.what;
    // The white, offset, 7-point shadow appears only with the mark; otherwise its opacity stays 0.
    EXPECT_EQ(view->ring().shadowOpacity, c.shaker ? 0.5 : 0.0) << c.what;
    if (c.shaker) {
        EXPECT_EQ(view->ring().shadowColor, QColor(Qt::white));
        EXPECT_EQ(view->ring().shadowOffset, QPointF(1, 1));
        EXPECT_EQ(view->ring().shadowRadius, 7);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PadViewLooks,
                         ::testing::Values(LookCase{"plain pad, status shown", false, true, false},
                                           LookCase{"shaker pad, status hidden", true, false, false},
                                           LookCase{"shaker pad, status shown", true, true, true}));

TEST_F(PadViewTest, ToggleFlipsTheFlagButShowsTheMarkOnlyWithTheStatus) {
    // Toggling flips the pad's flag at once, but the border stays plain until the status display
    // is switched on.
    view->toggleShakerMode();
    EXPECT_TRUE(pad->shakerMode());
    EXPECT_EQ(view->ring().border, kPlain);
    view->setShowShakerStatus(true);
    EXPECT_EQ(view->ring().border, kShaker);
    view->toggleShakerMode();
    EXPECT_FALSE(pad->shakerMode());
    EXPECT_EQ(view->ring().border, kPlain);
}

TEST_F(PadViewTest, GlowFillsTheRingAndUnglowBringsTheBorderBack) {
    // Glow keeps red at 200/255 and blue at 30/255, sets green to the strength and drops the
    // border: glow(0.4) gives rgba(200/255, 0.4, 30/255, 0.85) with border width 0.
    for (float s : {0.0f, 0.4f, 1.0f}) {
        view->glow(s);
        EXPECT_EQ(view->ring().borderWidth, 0) << s;
        EXPECT_EQ(view->ring().fill, ui::rgba(200.0f / 255.0f, s, 30.0f / 255.0f, 0.85f)) << s;
    }
    view->unglow();
    EXPECT_EQ(view->ring().borderWidth, 1);
    EXPECT_EQ(view->ring().fill.alpha(), 0);
    EXPECT_EQ(view->ring().border, kPlain);
}

TEST_F(PadViewTest, UnglowFadesWhileGlowShowsAtOnce) {
    ui::setTransitionDuration(std::chrono::milliseconds(250));
    view->glow(1.0f);
    EXPECT_FALSE(view->isFading());
    view->unglow();
    // ring() already holds the unlit look while isFading is true, so ring() alone can't tell a
    // running fade from a finished one.
    EXPECT_TRUE(view->isFading());  // the look is set; the fade is still showing
    EXPECT_EQ(view->ring().borderWidth, 1);
    // The centre pixel still renders lit at the fade's start, because the fade is drawn over the
    // new look.
    const QColor mid = at(render(), QPointF(51, 51));
    EXPECT_GT(mid.alpha(), 100);  // still lit at the start of the fade
    view->glow(0.5f);             // a new touch cuts the fade short
    EXPECT_FALSE(view->isFading());
    view->unglow();
    view->unglow();  // a second unglow while fading does not restart from the glow
    EXPECT_TRUE(view->isFading());
}

TEST_F(PadViewTest, ShakeColoursTheBorderAndUnshakeShowsTheMarkAlways) {
    view->shake(0.45f);
    // Shake swaps the shaker colour's green channel for the amount: 0.45 here, with red and blue
    // as in kShaker.
    EXPECT_EQ(view->ring().border, ui::rgba(247.0f / 255.0f, 0.45f, 21.0f / 255.0f, 0.9f));
    EXPECT_EQ(view->ring().borderWidth, 1);
    ASSERT_FALSE(view->showShakerStatus());
    // Unlike the looks table above, unshake shows the mark even though the status display is off.
    view->unshake();
    EXPECT_EQ(view->ring().border, kShaker);
    EXPECT_EQ(view->ring().shadowOpacity, 0.5);
}

TEST_F(PadViewTest, DrawsTheRingTheFillAndTheLabel) {
    const QImage plain = render();
    // The ring's border runs through (2, r + 1) and (2r - 0.5, r + 1): one point further right than
    // the frame's centre. The middle stays clear but for the label.
    EXPECT_GT(at(plain, QPointF(99, 51)).alpha(), 100);
    EXPECT_GT(at(plain, QPointF(2, 51)).alpha(), 100);
    EXPECT_EQ(at(plain, QPointF(0, 51)).alpha(), 0);
    // (51, 20) lies inside the ring and above the label, so it stays clear until glow fills it.
    EXPECT_EQ(at(plain, QPointF(51, 20)).alpha(), 0);
    EXPECT_EQ(at(plain, QPointF(0.5, 0.5)).alpha(), 0);  // outside the circle

    // A full glow fills that same point with the glow colour at alpha 0.85, within 0.02 on each
    // channel.
    view->glow(1.0f);
    const QColor lit = at(render(), QPointF(51, 20));
    EXPECT_NEAR(lit.redF(), 200.0 / 255.0, 0.02);
    EXPECT_NEAR(lit.greenF(), 1.0, 0.02);
    EXPECT_NEAR(lit.blueF(), 30.0 / 255.0, 0.02);
    EXPECT_NEAR(lit.alphaF(), 0.85, 0.02);

    view->unglow();
    view->setHideNotename(true);
    const QImage hidden = render();
    bool any = false;
    // Searches the label's box, x 30 to 69 and y 40 to 59 of the frame, for any drawn pixel.
    for (int y = 40; y < 60; ++y)
        for (int x = 30; x < 70; ++x) any = any || at(hidden, QPointF(x, y)).alpha() > 0;
    EXPECT_FALSE(any) << "the label is hidden";
    view->setHideNotename(false);
    bool text = false;
    const QImage shown = render();
    for (int y = 40; y < 60; ++y)
        for (int x = 30; x < 70; ++x) text = text || at(shown, QPointF(x, y)).alpha() > 0;
    EXPECT_TRUE(text) << "the label shows";
}

TEST_F(PadViewTest, TheViewOutlivesNeitherItsPadNorItsHandle) {
    auto handle = pad->view();
    view.reset();
    handle->glow(1.0f);  // the pad's view is gone: nothing happens
    // A view whose pad has been released must run toggleShakerMode without it, and then reports a
    // null pad.
    PadWidget orphan(pad);
    pad.reset();
    orphan.toggleShakerMode();
    EXPECT_EQ(orphan.pad(), nullptr);
}

TEST(BackgroundView, ReachesItsEndColour944PointsFromTheCentre) {
    test::application<QApplication>();
    const QRadialGradient g = play::LVBackgroundView::gradient(QSizeF(1024, 768));
    EXPECT_EQ(g.center(), QPointF(512, 384));
    // The 1024 by 768 rect's corners are 640 points from its centre (half-diagonal of 512 by 384),
    // inside this radius.
    EXPECT_EQ(g.radius(), 944);

    play::LVBackgroundView background(QRectF(0, 0, 1024, 768));
    QImage img(1024, 768, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    background.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    const QColor centre = img.pixelColor(512, 384);
    // At the centre the gradient's start colour is fully opaque.
    EXPECT_EQ(centre, QColor(0, 46, 66, 255));
    // A corner lies 640 points out: two thirds of the way.
    const QColor corner = img.pixelColor(0, 0);
    // Alpha falls from 1 by half across the radius: at 640 of 944 points it is 1 - 0.5 × 640 / 944
    // ≈ 0.66.
    EXPECT_NEAR(corner.alphaF(), 1.0 - 0.5 * 640.0 / 944.0, 0.02);
    // Beyond the end circle the end colour continues.
    const QRadialGradient wide = play::LVBackgroundView::gradient(QSizeF(200, 2000));
    QImage tall(200, 2000, QImage::Format_ARGB32);
    tall.fill(Qt::transparent);
    QPainter(&tall).fillRect(tall.rect(), wide);
    EXPECT_EQ(tall.pixelColor(100, 0), QColor(0, 11, 11, 128));
}

}  // namespace
