#pragma once
// A QApplication for the screen-kit tests (offscreen platform), a 1024 x 768 root view shown as the
// main window, and transitions of zero length so that every end state is there at once.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <memory>

#include "platform/ui/Look.h"
#include "tests/support/QtApplication.h"

namespace lv::ui::test {

class UiTest : public ::testing::Test {
protected:
    UiTest() {
        lv::test::application<QApplication>();
        setTransitionDuration(std::chrono::milliseconds(0));
        root = std::make_unique<QWidget>();
        root->resize(1024, 768);
        root->show();
    }
    ~UiTest() override {
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static void flush() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A click in the middle of w, delivered as a real press and release would be.
    static void tap(QWidget* w, QPoint at = QPoint(-1, -1)) {
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at.x() < 0 ? w->rect().center() : at);
    }
    // A click at a point of the root view, delivered through the window to whatever lies there.
    void tapAt(QPoint inRoot) {
        QTest::mouseClick(root->windowHandle(), Qt::LeftButton, Qt::NoModifier, inRoot);
    }
    std::unique_ptr<QWidget> root;
};

// A black 1024 x 768 area drawn scaled through a graphics view, as the program shows its screens,
// and what the window shows of it.
class ScaledArea {
public:
    ScaledArea() {
        area = new QWidget;
        area->resize(1024, 768);
        fill(area, Qt::black);
        scene_.addWidget(area);  // the scene's proxy owns the area
        view_.setFrameShape(QFrame::NoFrame);
        view_.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view_.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view_.setTransform(QTransform::fromScale(1.25, 1.25));
        view_.resize(1280, 960);
        view_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view_));
    }
    static void fill(QWidget* w, QColor colour) {
        QPalette palette = w->palette();
        palette.setColor(QPalette::Window, colour);
        w->setPalette(palette);
        w->setAutoFillBackground(true);
    }
    QImage shown() {
        QTest::qWait(50);  // painted
        return view_.screen()->grabWindow(view_.winId()).toImage();
    }
    // What the window shows once all of it has been painted afresh: pixels an earlier drawing left
    // behind, which only the window still shows, are gone from it.
    QImage repainted() {
        view_.viewport()->update();
        return shown();
    }
    // Where a point of the area is in what the window shows.
    QPoint inView(QPoint inArea) const { return view_.mapFromScene(QPointF(inArea)); }
    QRect inView(QRect inArea) const { return view_.mapFromScene(QRectF(inArea)).boundingRect(); }
    // A click at a point of the area, delivered through the window as a player's would be.
    void click(QPoint inArea) { QTest::mouseClick(view_.viewport(), Qt::LeftButton, {}, inView(inArea)); }

    QWidget* area;

private:
    QGraphicsScene scene_;
    QGraphicsView view_{&scene_};
};

}  // namespace lv::ui::test
