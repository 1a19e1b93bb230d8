/*
 * Shows the editor's own scene at a fixed size and routes every input through its own dispatch
 * instead of the scene's. Top-level items sit in subviews_ with z-values equal to their index, so
 * hit tests and drawing agree on one order. Each touch gets a Held record on Began that lasts
 * until Ended or Cancelled. Each phase goes first to the gesture dispatcher with the chain from
 * chainFor, then to the hit item unless a recognizer has cancelled it. Ctrl+wheel and key zooms
 * become one-shot pinches through zoomStep.
 */
#include "LVClasses/editor/EditorSurface.h"

#include <QEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace lv::editor {

EditorSurface::EditorSurface(QSizeF size, const QPixmap& background, QWidget* parent)
    : QGraphicsView(parent), size_(size), background_(background) {
    scene_.setSceneRect(QRectF(QPointF(), size));
    scene_.setItemIndexMethod(QGraphicsScene::NoIndex);  // items move at every drag step
    setScene(&scene_);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
    setInteractive(false);  // every input goes through viewportEvent
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    setFixedSize(size.toSize());
    // A recognizer that takes a gesture over cancels the item's touch here; the Held record stays
    // until the touch ends, so later phases still reach the dispatcher but not the item.
    dispatcher_.setOnCancelTouch([this](std::uint64_t id) { cancelTarget(id); });
}

EditorSurface::~EditorSurface() {
    // Ends held touches while the items and recognizers are still alive, before the subviews are
    // let go.
    cancelAllTouches();
    // The items belong to their screen, not to the scene.
    removeAllSubviews();
}

void EditorSurface::restack() {
    // The z-value equals the index, so subviews_ order is the stacking order the scene draws and
    // hitTest walks.
    for (std::size_t i = 0; i < subviews_.size(); ++i) subviews_[i]->setZValue(static_cast<double>(i));
}

void EditorSurface::addSubview(EditorItem* item) {
    if (!item) return;
    // Removing first means adding an item already present moves it to the top instead of listing
    // it twice.
    removeSubview(item);
    subviews_.push_back(item);
    // The scene test keeps an item already in this scene from being added to it again.
    if (item->scene() != &scene_) scene_.addItem(item);
    item->setZValue(static_cast<double>(subviews_.size() - 1));
}

void EditorSurface::removeSubview(EditorItem* item) {
    auto it = std::find(subviews_.begin(), subviews_.end(), item);
    if (it == subviews_.end()) return;
    subviews_.erase(it);
    if (item->scene() == &scene_) scene_.removeItem(item);
    restack();
}

void EditorSurface::bringSubviewToFront(EditorItem* item) {
    auto it = std::find(subviews_.begin(), subviews_.end(), item);
    // An item not listed, or already on top, leaves the order alone.
    if (it == subviews_.end() || it + 1 == subviews_.end()) return;
    // Moves the item to the end and keeps the others' order: [A, B, C] with A brought forward
    // becomes [B, C, A], z 0, 1, 2.
    std::rotate(it, it + 1, subviews_.end());
    restack();
}

void EditorSurface::removeAllSubviews() {
    for (EditorItem* item : subviews_)
        if (item->scene() == &scene_) scene_.removeItem(item);
    subviews_.clear();
}

bool EditorSurface::contains(const EditorItem* item) const {
    return std::find(subviews_.begin(), subviews_.end(), item) != subviews_.end();
}

void EditorSurface::addRecognizer(std::unique_ptr<ui::GestureRecognizer> recognizer) {
    recognizers_.push_back(std::move(recognizer));
}

EditorItem* EditorSurface::hitTest(QPointF p) const {
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        // Tests from the top item down, each in its own coordinates; an item returns the item hit
        // inside it, or null so the touch falls through to the one below.
        if (EditorItem* hit = (*it)->hitTest((*it)->mapFromScene(p))) return hit;
    }
    return nullptr;
}

std::vector<ui::GestureRecognizer*> EditorSurface::chainFor(EditorItem* target) const {
    std::vector<ui::GestureRecognizer*> chain;
    // Walks from the hit item up through its parents, so the deepest item's recognizers come first
    // and the surface's own come last.
    for (QGraphicsItem* item = target; item; item = item->parentItem()) {
        if (auto* e = dynamic_cast<EditorItem*>(item))
            for (const auto& r : e->recognizers()) chain.push_back(r.get());
    }
    for (const auto& r : recognizers_) chain.push_back(r.get());
    return chain;
}

EditorSurface::Held* EditorSurface::find(std::uint64_t id) {
    for (Held& h : touches_)
        if (h.id == id) return &h;
    return nullptr;
}

void EditorSurface::cancelTarget(std::uint64_t id) {
    Held* h = find(id);
    // Cancels the item's touch only once; a second cancel of the same id does nothing.
    if (!h || h->cancelled) return;
    h->cancelled = true;
    if (h->target) h->target->touchCancelled(id);
}

void EditorSurface::cancelAllTouches() {
    std::vector<std::uint64_t> ids;
    // The ids are copied first because handle erases each touch from touches_ while this loop
    // runs.
    for (const Held& h : touches_) ids.push_back(h.id);
    for (std::uint64_t id : ids) {
        ui::InputPoint p;
        p.phase = ui::InputPoint::Phase::Cancelled;
        p.id = id;
        // handle maps viewport points to the scene, so the last scene point is mapped back to the
        // viewport here.
        if (Held* h = find(id)) p.position = viewportTransform().map(h->last);
        handle(p);
    }
    // Closes any pinch still under way.
    dispatcher_.zoomEnded(0);
}

bool EditorSurface::viewportEvent(QEvent* event) {
    if (wheelZoom(event)) return true;
    points_.clear();
    zooms_.clear();
    // Events that TouchInput does not turn into points or zooms go to the view unchanged.
    if (!input_.read(event, points_, zooms_)) return QGraphicsView::viewportEvent(event);
    for (const ui::InputPoint& p : points_) handle(p);
    for (const ui::InputZoom& z : zooms_) handle(z);
    event->accept();
    return true;
}

void EditorSurface::handle(const ui::InputPoint& point) {
    using Phase = ui::InputPoint::Phase;
    // Every position is turned from viewport into surface points before anything else.
    const QPointF at = viewportTransform().inverted().map(point.position);
    ui::GestureTouch touch;
    touch.id = point.id;
    touch.position = at;
    touch.timestamp = point.timestamp;
    if (point.phase == Phase::Began) {
        // A Began for an id still held first cancels the old touch, so one id never has two
        // records.
        if (find(point.id)) {
            ui::InputPoint lost = point;
            lost.phase = Phase::Cancelled;
            handle(lost);
        }
        EditorItem* target = hitTest(at);
        touches_.push_back({point.id, target, at, false});
        touch.item = target;
        // Recognizers see the touch before the item does: one that takes the gesture over cancels
        // the item's touch before the item acts on a touch that is not its own.
        dispatcher_.touchBegan(touch, chainFor(target));
        // The record is looked up again after each dispatcher call instead of reusing a pointer
        // taken before it.
        Held* h = find(point.id);
        if (h && h->target && !h->cancelled) h->target->touchBegan(point.id, h->target->mapFromScene(at));
        return;
    }
    Held* h = find(point.id);
    // A phase for an id that never began, or has already ended, is ignored.
    if (!h) return;
    const QPointF previous = h->last;
    h->last = at;
    switch (point.phase) {
        case Phase::Moved:
            dispatcher_.touchMoved(touch);
            if ((h = find(point.id)) && h->target && !h->cancelled)
                h->target->touchMoved(point.id, h->target->mapFromScene(at),
                                      h->target->mapFromScene(previous));
            return;
        case Phase::Ended:
            dispatcher_.touchEnded(touch);
            if ((h = find(point.id)) && h->target && !h->cancelled)
                h->target->touchEnded(point.id, h->target->mapFromScene(at));
            break;
        case Phase::Cancelled:
            // The dispatcher gets the last known point, not the cancel event's.
            touch.position = previous;
            dispatcher_.touchCancelled(touch);
            if ((h = find(point.id)) && h->target && !h->cancelled) h->target->touchCancelled(point.id);
            break;
        case Phase::Began:
            break;
    }
    // Ended and Cancelled drop the record; Moved returned above and keeps it.
    touches_.erase(std::remove_if(touches_.begin(), touches_.end(),
                                  [&](const Held& held) { return held.id == point.id; }),
                   touches_.end());
}

void EditorSurface::handle(const ui::InputZoom& zoom) {
    const QPointF at = viewportTransform().inverted().map(zoom.position);
    switch (zoom.phase) {
        case ui::InputZoom::Phase::Began: {
            ui::GestureTouch touch;
            // The same id zoomStep uses, set apart from the mouse touch's id.
            touch.id = ui::kMouseTouchId - 1;
            touch.position = at;
            touch.timestamp = zoom.timestamp;
            touch.item = hitTest(at);
            dispatcher_.zoomBegan(touch, chainFor(dynamic_cast<EditorItem*>(touch.item)));
            break;
        }
        case ui::InputZoom::Phase::Changed:
            dispatcher_.zoomChanged(zoom.delta, zoom.timestamp);
            break;
        case ui::InputZoom::Phase::Ended:
            dispatcher_.zoomEnded(zoom.timestamp);
            break;
    }
}

bool EditorSurface::wheelZoom(QEvent* event) {
    if (event->type() != QEvent::Wheel) return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    if (!(wheel->modifiers() & Qt::ControlModifier)) {
        // A wheel turned without Ctrl resets the partial notch and scrolls as usual.
        wheelAngle_ = 0;
        return false;
    }
    // A Ctrl wheel is consumed even when it adds up to no whole notch yet.
    event->accept();
    const QPoint angle = wheel->angleDelta();
    // The vertical turn is used if there is one, otherwise the horizontal.
    wheelAngle_ += angle.y() != 0 ? angle.y() : angle.x();
    // 120 eighths of a degree make one notch; a fine-stepping wheel adds up to whole ones.
    const int notches = wheelAngle_ / 120;
    if (notches == 0) return true;
    // Division truncates toward zero: steps of 40 give 40, 80, then 120, one notch leaving 0; a
    // total of -130 gives one notch down, leaving -10.
    wheelAngle_ -= notches * 120;
    const QPointF at = viewportTransform().inverted().map(wheel->position());
    EditorItem* target = hitTest(at);
    for (int i = 0; i < std::abs(notches); ++i)
        zoomStep(target, at, notches > 0 ? kWheelNotchFactor : 1.0 / kWheelNotchFactor,
                 static_cast<double>(wheel->timestamp()) / 1000.0);
    return true;
}

void EditorSurface::zoomStep(EditorItem* target, QPointF p, double factor, double timestamp) {
    ui::GestureTouch touch;
    touch.id = ui::kMouseTouchId - 1;
    touch.position = p;
    touch.timestamp = timestamp;
    touch.item = target;
    dispatcher_.zoomBegan(touch, chainFor(target));
    // The pinch change is the factor less one: 1.06 gives 0.06, and 1/1.06 about -0.057.
    dispatcher_.zoomChanged(factor - 1.0, touch.timestamp);
    dispatcher_.zoomEnded(touch.timestamp);
}

void EditorSurface::drawBackground(QPainter* painter, const QRectF&) {
    // Black shows where there is no background; the background pixmap is stretched over the whole
    // scene rect.
    painter->fillRect(sceneRect(), Qt::black);
    if (!background_.isNull()) painter->drawPixmap(sceneRect(), background_, background_.rect());
}

}  // namespace lv::editor
