#pragma once
// The pieces the editor's surface is made of. The surface is a graphics scene (EditorSurface.h): every
// thing on it that takes touches is an EditorItem, a graphics object with a frame in its parent's
// coordinates that can be scaled about its middle and turned, a hit test of its own, touch handlers and
// the gesture recognizers attached to it. EditorButton is the plain image button of the bar, the hint
// and the pads; TextItem a centred text that takes no touch.
//
// Main thread only.

#include <QFont>
#include <QGraphicsObject>
#include <QPixmap>
#include <functional>
#include <vector>

#include "platform/ui/Gestures.h"

namespace lv::editor {

class EditorItem : public QGraphicsObject {
public:
    explicit EditorItem(QGraphicsItem* parent = nullptr);

    // Its extent in its parent's coordinates, with its scale about its middle (UIKit's frame).
    QRectF frame() const;
    // Places it so that frame() becomes frame, keeping its scale.
    void setFrame(const QRectF& frame);
    // Its own extent, unscaled: (0, 0) and its size.
    QRectF bounds() const { return QRectF(QPointF(), size_); }
    QPointF centre() const { return frame().center(); }
    QRectF boundingRect() const override { return bounds(); }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

    // The item that takes a touch at p (its own coordinates): the topmost child item that takes it,
    // else this item when it takes touches and p lies in it, else none. Hidden and fully transparent
    // items take nothing.
    virtual EditorItem* hitTest(QPointF p);
    // Whether the item itself takes touches (it always may hand them to its children).
    bool takesTouches() const { return takesTouches_; }
    void setTakesTouches(bool on) { takesTouches_ = on; }

    // The touches the surface hands it, in its own coordinates. A cancelled touch is one that a
    // recognizer took over, or whose sequence the window system cancelled (a grab taken away).
    virtual void touchBegan(std::uint64_t /*id*/, QPointF /*p*/) {}
    virtual void touchMoved(std::uint64_t /*id*/, QPointF /*p*/, QPointF /*previous*/) {}
    virtual void touchEnded(std::uint64_t /*id*/, QPointF /*p*/) {}
    virtual void touchCancelled(std::uint64_t /*id*/) {}

    // Recognizers attached to it (it owns them).
    void addRecognizer(std::unique_ptr<ui::GestureRecognizer> recognizer);
    const std::vector<std::unique_ptr<ui::GestureRecognizer>>& recognizers() const { return recognizers_; }

protected:
    void setSize(QSizeF size);

private:
    QSizeF size_;
    bool takesTouches_ = true;
    std::vector<std::unique_ptr<ui::GestureRecognizer>> recognizers_;
};

// An image button that fires when a touch that began on it lifts on it. While pressed it glows and,
// when dimsWhenHighlighted, draws its image darker.
class EditorButton : public EditorItem {
public:
    EditorButton(const QPixmap& image, QSizeF size, QGraphicsItem* parent = nullptr);

    void setOnClicked(std::function<void()> clicked) { clicked_ = std::move(clicked); }
    void setDimsWhenHighlighted(bool on) { dims_ = on; }
    bool isHighlighted() const { return down_; }
    // As a finished touch on it would.
    void click();

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;
    void touchBegan(std::uint64_t id, QPointF p) override;
    void touchMoved(std::uint64_t id, QPointF p, QPointF previous) override;
    void touchEnded(std::uint64_t id, QPointF p) override;
    void touchCancelled(std::uint64_t id) override;

private:
    QPixmap image_;
    std::function<void()> clicked_;
    std::uint64_t pressed_ = 0;  // the touch pressing it, while down_
    bool down_ = false;
    bool inside_ = false;
    bool dims_ = true;
};

// A text centred in a rectangle, white, of one font; takes no touch.
class TextItem : public QGraphicsItem {
public:
    TextItem(const QFont& font, QGraphicsItem* parent = nullptr);
    void setRect(const QRectF& rect);
    void setText(const QString& text);
    QString text() const { return text_; }
    QRectF boundingRect() const override { return rect_; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

private:
    QFont font_;
    QRectF rect_;
    QString text_;
};

}  // namespace lv::editor
