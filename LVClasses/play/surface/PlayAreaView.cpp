/*
 * Holds the play-area widget in a graphics scene through a proxy and scales the view uniformly so
 * the scene fills the viewport, recomputing the scale on each resize. Touches and the mouse pass
 * through the proxy, while native touchpad gestures are caught in viewportEvent and re-sent to the
 * child under the pointer. The destructor detaches the widget before the scene goes.
 */
#include "LVClasses/play/surface/PlayAreaView.h"

#include <QCoreApplication>
#include <QGraphicsProxyWidget>
#include <QNativeGestureEvent>
#include <QResizeEvent>
#include <algorithm>

namespace lv::play {

PlayAreaView::PlayAreaView(QWidget* playArea, QWidget* parent) : QGraphicsView(parent) {
    // The scene rectangle is fixed from the widget's size here; later size changes of the widget
    // are not followed.
    area_ = QSizeF(playArea->size());
    proxy_ = scene_.addWidget(playArea);
    proxy_->setPos(0, 0);
    proxy_->setAcceptTouchEvents(true);
    scene_.setSceneRect(QRectF(QPointF(0, 0), area_));
    scene_.setBackgroundBrush(Qt::black);
    setScene(&scene_);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBackgroundBrush(Qt::black);
    setAlignment(Qt::AlignCenter);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    resize(area_.toSize());
    fit();
}

PlayAreaView::~PlayAreaView() {
    // The play area stays its owner's (the root screen deletes its own view).
    if (proxy_ && proxy_->widget()) proxy_->setWidget(nullptr);
    setScene(nullptr);
}

QWidget* PlayAreaView::playArea() const {
    return proxy_ ? proxy_->widget() : nullptr;
}

void PlayAreaView::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    fit();
}

bool PlayAreaView::viewportEvent(QEvent* event) {
    auto* area = playArea();
    if (event->type() != QEvent::NativeGesture || !area) return QGraphicsView::viewportEvent(event);
    // The proxy hands on touches and the mouse but not a touchpad's gestures (a pinch): they go to the
    // widget under the pointer here, in its own coordinates.
    const auto* e = static_cast<const QNativeGestureEvent*>(event);
    // The proxy sits at the scene origin, so the inverted view transform gives play-area points
    // directly.
    const QPointF inArea = viewportTransform().inverted().map(e->position());
    QWidget* target = area->childAt(inArea.toPoint());
    if (!target) target = area;
    const QPointF local = inArea - QPointF(target->mapTo(area, QPoint(0, 0)));
    QNativeGestureEvent forwarded(e->gestureType(), e->pointingDevice(), e->fingerCount(), local, local,
                                  e->globalPosition(), e->value(), e->delta());
    forwarded.setTimestamp(e->timestamp());
    QCoreApplication::sendEvent(target, &forwarded);
    return true;
}

void PlayAreaView::fit() {
    const QSizeF port(viewport()->size());
    // An empty viewport, as before the first layout, would otherwise give a zero or infinite
    // scale.
    if (area_.isEmpty() || port.isEmpty()) return;
    // The smaller ratio keeps the whole area visible: a 1920 x 1080 viewport gives min(1.875,
    // 1.40625) = 1.40625, an area of 1440 x 1080 with 240-pixel bars left and right.
    scale_ = std::min(port.width() / area_.width(), port.height() / area_.height());
    setTransform(QTransform::fromScale(scale_, scale_));
    centerOn(area_.width() / 2, area_.height() / 2);
}

}  // namespace lv::play
