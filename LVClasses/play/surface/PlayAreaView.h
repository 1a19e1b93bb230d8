#pragma once
// The window's content: the root screen's fixed play area (1024 x 768 points) scaled uniformly to
// fill the window, centred, with black bars where the window's shape differs. Nothing is reflowed:
// every screen keeps its point frames, and touches, the mouse and the pen reach the widgets inside
// in play-area points.
//
// Built on a graphics view holding the play area in a proxy, which forwards touch events with their
// positions mapped (contact sizes stay in screen pixels, as TouchSize.h expects). Main thread only.

#include <QGraphicsScene>
#include <QGraphicsView>

class QGraphicsProxyWidget;

namespace lv::play {

class PlayAreaView : public QGraphicsView {
public:
    // Shows playArea (a top-level widget of the play area's size, which must not take touch events
    // itself: the proxy hands them to the widget under the touch). The view does not own it: it is
    // released, hidden, when the view goes.
    explicit PlayAreaView(QWidget* playArea, QWidget* parent = nullptr);
    ~PlayAreaView() override;

    // Window pixels per play-area point.
    double scaleFactor() const { return scale_; }
    QWidget* playArea() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void fit();

    QGraphicsScene scene_;
    QGraphicsProxyWidget* proxy_ = nullptr;
    QSizeF area_;
    double scale_ = 1;
};

}  // namespace lv::play
