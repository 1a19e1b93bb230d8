#include "platform/ui/WindowOverlay.h"

#include <QEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace lv::ui {

namespace {

// A rectangle mapped to whole pixels, each edge rounded on its own, so that neighbouring rectangles
// stay neighbours and an anchor fills exactly the pixels its edges fall on.
QRect toPixels(const QTransform& t, const QRect& r) {
    const QRectF f = t.mapRect(QRectF(r));
    const QPoint topLeft(static_cast<int>(std::lround(f.left())), static_cast<int>(std::lround(f.top())));
    const QPoint end(static_cast<int>(std::lround(f.right())), static_cast<int>(std::lround(f.bottom())));
    return QRect(topLeft, end - QPoint(1, 1));
}

QRect inWindow(QWidget* w, QWidget* top) {
    return QRect(w == top ? QPoint(0, 0) : w->mapTo(top, QPoint(0, 0)), w->size());
}

}  // namespace

WindowOverlay::WindowOverlay(QWidget* anchor) : QObject(anchor), anchor_(anchor) {
    container_ = new QWidget();
    container_->hide();
    container_->setAutoFillBackground(true);
    QPalette palette = container_->palette();
    palette.setColor(QPalette::Window, Qt::black);
    container_->setPalette(palette);
    schedule();
}

WindowOverlay::~WindowOverlay() {
    delete container_.data();
}

QWidget* WindowOverlay::host() const {
    return container_ ? container_->parentWidget() : nullptr;
}

void WindowOverlay::setContent(QWidget* content) {
    if (content_ == content) return;
    if (content_) content_->deleteLater();
    content_ = content;
    if (!content_) {
        if (container_) container_->hide();
        return;
    }
    content_->setParent(container_);
    if (shown_) content_->setGeometry(anchorRect_.translated(-container_->pos()));
    content_->show();
    schedule();
}

WindowOverlay::Placement WindowOverlay::place() const {
    Placement p;
    QWidget* anchor = anchor_;
    if (!anchor) return p;
    QWidget* top = anchor->window();
    QGraphicsProxyWidget* proxy = top->graphicsProxyWidget();
    QGraphicsView* view = nullptr;
    if (proxy && proxy->scene()) {
        const auto views = proxy->scene()->views();
        const auto shown =
            std::find_if(views.begin(), views.end(), [](QGraphicsView* v) { return v->isVisible(); });
        if (shown != views.end()) view = *shown;
    }
    if (view) {
        p.host = view->viewport();
        p.toHost = proxy->sceneTransform() * view->viewportTransform();
        p.onScreen = anchor->isVisible() && proxy->isVisible();
        p.watch = {view, view->viewport()};
    } else {
        // Not shown through a view: a window of its own (or no window at all while it is hidden, as
        // a panel taken out of the play area is).
        p.host = proxy ? nullptr : top;
        p.onScreen = !proxy && anchor->isVisible();
    }

    p.anchor = inWindow(anchor, top);
    QRect clip = p.anchor;
    for (QWidget* w = anchor; w != top; w = w->parentWidget()) {
        p.watch.push_back(w);
        clip &= inWindow(w->parentWidget(), top);
    }
    p.watch.push_back(top);

    // What is stacked above the anchor: the later siblings of the anchor and of each ancestor.
    p.visible = QRegion(clip);
    for (QWidget* w = anchor; w != top; w = w->parentWidget()) {
        const QObjectList& siblings = w->parentWidget()->children();
        for (auto it = siblings.begin() + siblings.indexOf(w) + 1; it != siblings.end(); ++it) {
            auto* above = qobject_cast<QWidget*>(*it);
            if (!above || above->isWindow() || above == container_) continue;
            p.watch.push_back(above);
            if (!above->isHidden()) p.visible -= inWindow(above, top);
        }
    }
    return p;
}

void WindowOverlay::update() {
    pending_ = false;
    const Placement p = place();
    watch(p.watch);
    if (!p.onScreen || !p.host || p.visible.isEmpty() || !container_) {
        hideNow();
        return;
    }
    const QRect was = container_->parentWidget() == p.host ? anchorRect_ : QRect();
    if (container_->parentWidget() != p.host) container_->setParent(p.host);
    anchorRect_ = toPixels(p.toHost, p.anchor);
    QRegion region;
    for (const QRect& r : p.visible) region += toPixels(p.toHost, r);
    // Of the anchor's pixels only: rounding must not let a neighbour's edge widen it.
    region &= anchorRect_;
    if (region.isEmpty()) {
        hideNow();
        return;
    }
    shownRegion_ = region;
    repaintHost(was, region);
    const QRect bounds = region.boundingRect();
    container_->setGeometry(bounds);
    const QRegion mask = region.translated(-bounds.topLeft());
    if (mask == QRegion(container_->rect()))
        container_->clearMask();
    else
        container_->setMask(mask);
    // Without content the anchor itself shows through.
    if (content_) {
        content_->setGeometry(anchorRect_.translated(-bounds.topLeft()));
        container_->show();
        container_->raise();
    } else {
        container_->hide();
    }

    const double scale = p.toHost.m11();
    const bool scaleChangedNow = scale != scale_;
    scale_ = scale;
    if (!shown_) {
        shown_ = true;
        if (shownChanged) shownChanged(true);
    }
    if (scaleChangedNow && scaleChanged) scaleChanged(scale_);
}

void WindowOverlay::hideNow() {
    repaintHost(anchorRect_, {});
    if (container_) container_->hide();
    anchorRect_ = {};
    shownRegion_ = {};
    if (shown_) {
        shown_ = false;
        if (shownChanged) shownChanged(false);
    }
}

void WindowOverlay::repaintHost(const QRect& was, const QRegion& shown) {
    // Content drawn as a texture of the window (a web view) can leave pixels of itself behind
    // outside its clipped container, where its whole rectangle lay: a grey dot stayed in the black
    // around the play area after a video's page scrolled out. The host paints that place again.
    QWidget* h = host();
    if (h && !was.isEmpty()) h->update(QRegion(was) - shown);
}

void WindowOverlay::watch(const std::vector<QWidget*>& widgets) {
    const bool same = widgets.size() == watched_.size() &&
                      std::equal(widgets.begin(), widgets.end(), watched_.begin(),
                                 [](QWidget* a, const QPointer<QWidget>& b) { return a == b.data(); });
    if (same) return;
    for (const QPointer<QWidget>& w : watched_)
        if (w) w->removeEventFilter(this);
    watched_.assign(widgets.begin(), widgets.end());
    for (QWidget* w : widgets) w->installEventFilter(this);
}

void WindowOverlay::schedule() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (pending_) update();
    });
}

bool WindowOverlay::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Hide:
            // Gone at once, not a turn later over whatever shows instead.
            if (anchor_ && !anchor_->isVisible()) hideNow();
            schedule();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
            schedule();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace lv::ui
