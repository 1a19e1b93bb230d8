/*
 * Implements the editor's touchable items: frames with scale about the middle, recursive hit
 * testing, an image button with press tracking, and a plain centred text. The surface hands
 * touches to the item hitTest returns; EditorButton tracks one touch from begin to end and fires
 * its callback only when the touch lifts near it.
 */
#include "LVClasses/editor/EditorItem.h"

#include <QPainter>

namespace lv::editor {

EditorItem::EditorItem(QGraphicsItem* parent) : QGraphicsObject(parent) {}

void EditorItem::setSize(QSizeF size) {
    prepareGeometryChange();
    size_ = size;
    // Scale and rotation act about the middle, so frame() grows evenly around the centre.
    setTransformOriginPoint(size.width() / 2, size.height() / 2);
}

QRectF EditorItem::frame() const {
    return mapRectToParent(bounds());
}

void EditorItem::setFrame(const QRectF& frame) {
    // A non-positive scale is treated as 1 to avoid dividing by it: scale 2 and a 200-wide frame
    // give size 100.
    const double k = scale() > 0 ? scale() : 1.0;
    setSize(frame.size() / k);
    setPos(frame.center() - QPointF(size_.width() / 2, size_.height() / 2));
}

EditorItem* EditorItem::hitTest(QPointF p) {
    if (!isVisible() || opacity() < 0.01) return nullptr;
    // stable_sort keeps list order among equal z, and reverse iteration visits the topmost first;
    // children that are not EditorItems, such as TextItem, are skipped.
    QList<QGraphicsItem*> children = childItems();
    // Topmost first: higher stacking order, then later in the list.
    std::stable_sort(children.begin(), children.end(),
                     [](QGraphicsItem* a, QGraphicsItem* b) { return a->zValue() < b->zValue(); });
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* child = dynamic_cast<EditorItem*>(*it);
        if (!child) continue;
        if (EditorItem* hit = child->hitTest(child->mapFromParent(p))) return hit;
    }
    return takesTouches_ && bounds().contains(p) ? this : nullptr;
}

void EditorItem::addRecognizer(std::unique_ptr<ui::GestureRecognizer> recognizer) {
    recognizers_.push_back(std::move(recognizer));
}

// ---- EditorButton -----------------------------------------------------------------------------------

EditorButton::EditorButton(const QPixmap& image, QSizeF size, QGraphicsItem* parent)
    : EditorItem(parent), image_(image) {
    setSize(size);
}

void EditorButton::click() {
    if (clicked_) clicked_();
}

void EditorButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const QRectF b = bounds();
    if (isHighlighted()) {
        // The touch glow: a soft white disc behind the image.
        QRadialGradient glow(b.center(), std::min(b.width(), b.height()) / 2);
        glow.setColorAt(0, QColor(255, 255, 255, 150));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        painter->setPen(Qt::NoPen);
        painter->setBrush(glow);
        painter->drawEllipse(b);
    }
    if (image_.isNull()) return;
    QSizeF s = image_.deviceIndependentSize();
    // Only scaled down, never up, keeping the aspect ratio; then centred.
    if (s.width() > b.width() || s.height() > b.height()) s.scale(b.size(), Qt::KeepAspectRatio);
    const QRectF target(b.center() - QPointF(s.width() / 2, s.height() / 2), s);
    painter->setOpacity(painter->opacity() * (isHighlighted() && dims_ ? 0.5 : 1.0));
    painter->drawPixmap(target, image_, image_.rect());
}

void EditorButton::touchBegan(std::uint64_t id, QPointF) {
    // A second touch is ignored while one already presses the button.
    if (down_) return;
    down_ = true;
    pressed_ = id;
    inside_ = true;
    update();
}

void EditorButton::touchMoved(std::uint64_t id, QPointF p, QPointF) {
    if (!down_ || id != pressed_) return;
    // A finger may stray a little off the button and come back, as on a touch screen.
    const bool inside = bounds().adjusted(-30, -30, 30, 30).contains(p);
    if (inside != inside_) {
        inside_ = inside;
        update();
    }
}

void EditorButton::touchEnded(std::uint64_t id, QPointF p) {
    if (!down_ || id != pressed_) return;
    // Updates inside_ from the lift point first; down_ clears before click, so the callback sees
    // the button unhighlighted.
    touchMoved(id, p, p);
    const bool fire = inside_;
    down_ = false;
    update();
    if (fire) click();
}

void EditorButton::touchCancelled(std::uint64_t id) {
    if (!down_ || id != pressed_) return;
    down_ = false;
    update();
}

// ---- TextItem -------------------------------------------------------------------------------------------

TextItem::TextItem(const QFont& font, QGraphicsItem* parent) : QGraphicsItem(parent), font_(font) {}

void TextItem::setRect(const QRectF& rect) {
    prepareGeometryChange();
    rect_ = rect;
}

void TextItem::setText(const QString& text) {
    text_ = text;
    update();
}

void TextItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setFont(font_);
    painter->setPen(Qt::white);
    painter->drawText(rect_, Qt::AlignCenter | Qt::TextSingleLine, text_);
}

}  // namespace lv::editor
