// The overlay over a widget of the scaled play area: where its container and content lie in
// the window at several window sizes, what of it a scroll view clips and a later sibling covers, and
// that it hides with its anchor. A plain widget stands for the content.

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <cmath>

#include "platform/ui/WindowOverlay.h"
#include "tests/platform/ui/UiFixture.h"

namespace lv::ui::test {
namespace {

// The 1024 x 768 area in a graphics view, scaled uniformly to the window and centred, as the program
// shows it; a 700 x 540 panel at (162, 114) with a 700 x 495 clipping page view whose wide content
// holds a 620 x 349 anchor at (40 + 700, 90) on its second page.
struct WithApplication {
    WithApplication() { lv::test::application<QApplication>(); }
};

class OverlayFixture : public ::testing::Test, private WithApplication {
protected:
    OverlayFixture() {
        area = new QWidget;
        area->resize(1024, 768);
        panel = new QWidget(area);
        panel->setGeometry(162, 114, 700, 540);
        page = new QWidget(panel);
        page->setGeometry(0, 0, 700, 495);
        content = new QWidget(page);
        content->setGeometry(0, 0, 3500, 495);
        anchor = new QWidget(content);
        anchor->setGeometry(740, 90, 620, 349);
        proxy = scene.addWidget(area);  // shows the area and what it holds
        scene.setSceneRect(0, 0, 1024, 768);
        view.setFrameShape(QFrame::NoFrame);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        overlay = new WindowOverlay(anchor);
        overlay->shownChanged = [this](bool shown) { changes.push_back(shown); };
        player = new QWidget;
        overlay->setContent(player);
        fit(1280, 900);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    ~OverlayFixture() override { proxy->setWidget(nullptr), delete area; }

    void fit(int w, int h) {
        view.resize(w, h);
        scale = std::min(w / 1024.0, h / 768.0);
        view.setTransform(QTransform::fromScale(scale, scale));
        view.centerOn(512, 384);
    }
    // Lets the overlay follow what changed.
    void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // A rectangle of the area in window pixels, as the view draws it.
    QRectF inWindow(QRect inArea) const { return view.mapFromScene(QRectF(inArea)).boundingRect(); }
    static void expectNear(const QRect& got, const QRectF& want, const char* what) {
        EXPECT_LE(std::abs(got.left() - want.left()), 1) << what;
        EXPECT_LE(std::abs(got.top() - want.top()), 1) << what;
        EXPECT_LE(std::abs(got.x() + got.width() - want.right()), 1) << what;
        EXPECT_LE(std::abs(got.y() + got.height() - want.bottom()), 1) << what;
    }
    void scrollTo(int x) { content->move(-x, 0); }

    QGraphicsScene scene;
    QGraphicsView view{&scene};
    QGraphicsProxyWidget* proxy;
    QWidget *area, *panel, *page, *content, *anchor, *player;
    WindowOverlay* overlay;
    double scale = 1;
    std::vector<bool> changes;
};

TEST_F(OverlayFixture, TheContentFillsTheAnchorsPlaceInTheWindowAtEveryWindowSize) {
    scrollTo(700);
    const QRect anchorInArea(162 + 40, 114 + 90, 620, 349);
    for (QSize size : {QSize(1280, 900), QSize(800, 600), QSize(1920, 1080), QSize(1024, 768)}) {
        fit(size.width(), size.height());
        settle();
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(overlay->shown());
        EXPECT_DOUBLE_EQ(overlay->scale(), scale);
        EXPECT_EQ(overlay->container()->parentWidget(), view.viewport());
        EXPECT_TRUE(player->isVisible());
        expectNear(overlay->anchorRect(), inWindow(anchorInArea), "anchor");
        // Wholly in view: the container is the anchor, unmasked, and the content fills it.
        EXPECT_EQ(overlay->container()->geometry(), overlay->anchorRect());
        EXPECT_TRUE(overlay->container()->mask().isEmpty());
        EXPECT_EQ(player->geometry(), QRect(QPoint(0, 0), overlay->anchorRect().size()));
    }
    EXPECT_EQ(changes, std::vector<bool>{true});
}

TEST_F(OverlayFixture, HalfScrolledOnlyTheVisiblePartShowsWithTheContentOffsetInside) {
    fit(800, 600);
    scrollTo(700 + 390);  // the anchor's left 350 points are scrolled out
    settle();
    ASSERT_TRUE(overlay->shown());
    const QRect visibleInArea(162, 114 + 90, 270, 349);
    expectNear(overlay->container()->geometry(), inWindow(visibleInArea), "visible part");
    expectNear(overlay->anchorRect(), inWindow(QRect(162 - 350, 114 + 90, 620, 349)), "whole anchor");
    EXPECT_EQ(player->pos(), overlay->anchorRect().topLeft() - overlay->container()->pos());
    EXPECT_LT(player->x(), 0);

    scrollTo(0);  // the first page: the anchor lies wholly outside the page view
    settle();
    EXPECT_FALSE(overlay->shown());
    EXPECT_FALSE(overlay->container()->isVisible());
    scrollTo(700);
    settle();
    EXPECT_TRUE(overlay->container()->isVisible());
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
}

// Content drawn as a texture of the window (a web view) left a dot of itself where its rectangle
// lay outside the clipped container, in the black around the play area, once its page scrolled out:
// the view paints again wherever the content lay and no longer shows.
TEST_F(OverlayFixture, TheViewPaintsAgainWhereTheContentLayAndNoLongerShows) {
    struct PaintLog : QObject {
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
        QRegion painted;
    } log;
    view.viewport()->installEventFilter(&log);
    for (QSize size : {QSize(1280, 900), QSize(800, 600)}) {
        SCOPED_TRACE(size.width());
        fit(size.width(), size.height());
        scrollTo(700 + 200);  // the anchor's left part lies beyond the page view's left edge
        settle();
        QTest::qWait(30);
        ASSERT_TRUE(overlay->shown());
        for (int x : {700 + 560, 0}) {  // nearly out, then wholly out
            const QRect was = overlay->anchorRect();
            const QRegion hidden = (QRegion(was) - overlay->shownRegion()) & view.viewport()->rect();
            log.painted = {};
            scrollTo(x);
            settle();
            QTest::qWait(30);
            EXPECT_FALSE(hidden.isEmpty()) << x;
            EXPECT_EQ(hidden - log.painted, QRegion()) << x;
        }
        EXPECT_FALSE(overlay->shown());
    }
}

TEST_F(OverlayFixture, HidesWithItsAnchorOrItsPanelAndComesBackWhenShownAgain) {
    scrollTo(700);
    settle();
    ASSERT_TRUE(overlay->shown());

    anchor->hide();  // hidden at once, without waiting for a turn of the event loop
    EXPECT_FALSE(overlay->container()->isVisible());
    anchor->show();
    settle();
    EXPECT_TRUE(overlay->container()->isVisible());

    // The panel taken out of the area, as closing it does, then put back.
    panel->hide();
    panel->setParent(nullptr);
    settle();
    EXPECT_FALSE(overlay->shown());
    EXPECT_FALSE(overlay->container()->isVisible());
    EXPECT_EQ(overlay->container()->parentWidget(), view.viewport()) << "kept out of the lone panel";
    panel->setParent(area);
    panel->move(162, 114);
    panel->show();
    settle();
    EXPECT_TRUE(overlay->container()->isVisible());
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false, true}));

    // Without content the anchor shows through; with it again the container is back.
    overlay->setContent(nullptr);
    settle();
    EXPECT_TRUE(overlay->shown());
    EXPECT_FALSE(overlay->container()->isVisible());
    player = new QWidget;
    overlay->setContent(player);
    settle();
    EXPECT_TRUE(overlay->container()->isVisible());

    // The anchor deleted: the container and the content go with it.
    QPointer<QWidget> container = overlay->container();
    QPointer<QWidget> gone = player;
    delete anchor;
    EXPECT_TRUE(container.isNull());
    EXPECT_TRUE(gone.isNull());
}

TEST_F(OverlayFixture, WhatLaterSiblingsCoverIsCutOutOfTheContainer) {
    fit(1024, 768);
    scrollTo(700);
    settle();
    // An alert over the play area, overlapping the anchor's lower right corner, and an overlay in the
    // panel over its upper left; a widget stacked below the panel covers nothing.
    auto* below = new QWidget(area);
    below->setGeometry(0, 0, 1024, 768);
    below->lower();
    below->show();
    auto* alert = new QWidget(area);
    alert->setGeometry(700, 500, 200, 100);
    alert->show();
    auto* hud = new QWidget(panel);
    hud->setGeometry(0, 0, 100, 150);
    hud->show();
    settle();
    const QRegion shown = overlay->shownRegion();
    const QRect whole = overlay->anchorRect();
    EXPECT_EQ(overlay->container()->geometry(), whole);
    EXPECT_FALSE(shown.contains(QPoint(750, 550)));  // under the alert
    EXPECT_FALSE(shown.contains(QPoint(210, 210)));  // under the overlay
    EXPECT_TRUE(shown.contains(QPoint(500, 300)));
    EXPECT_EQ(overlay->container()->mask(), shown.translated(-whole.topLeft()));

    // Raised above the alert, the panel is covered by nothing of the area.
    panel->raise();
    hud->hide();
    settle();
    EXPECT_TRUE(overlay->container()->mask().isEmpty());
    EXPECT_EQ(overlay->shownRegion(), QRegion(whole));

    // A sheet covering all of the anchor hides it.
    auto* sheet = new QWidget(area);
    sheet->setGeometry(0, 0, 1024, 768);
    sheet->show();
    settle();
    EXPECT_FALSE(overlay->shown());
    delete sheet;
    settle();
    EXPECT_TRUE(overlay->shown());
}

}  // namespace
}  // namespace lv::ui::test
