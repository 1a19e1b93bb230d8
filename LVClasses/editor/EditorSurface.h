#pragma once
// The editor's surface: a graphics view of its own scene in the fixed 1024 x 768 space, whose top-level
// items (the pad views, the guide layer, the button bar, the hint) are kept in one stacking order,
// bottom to top, that every "bring to front" changes. It turns the touches, the mouse and a touchpad's
// pinch it receives into touches (platform/ui TouchInput), finds the item each touch lands on with the
// items' own hit tests, hands the touch to the gesture recognizers of that item, of the items under it
// and of the surface itself (the deepest first), and then to the item itself. A mouse wheel turned with
// Ctrl held is a touchpad's pinch in whole notches: each notch one zoom step of kWheelNotchFactor
// (larger away from the player, smaller towards), begun and ended on its own.
//
// Why a graphics view: the pad views are scaled (a pinch, the grow of a new pad), their wheels turned
// and read back, stacked and brought to the front, and a touch on an unselected pad's ring must fall
// through to the pad below; graphics items do all of that in one coordinate space, which the play
// area's own transform scales to the window with everything else of the root screen.
//
// Main thread only.

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPixmap>
#include <QPointer>
#include <memory>
#include <vector>

#include "LVClasses/editor/EditorItem.h"
#include "platform/ui/Gestures.h"
#include "platform/ui/TouchInput.h"

namespace lv::editor {

class EditorSurface : public QGraphicsView {
public:
    // A surface of size points showing background stretched over it.
    EditorSurface(QSizeF size, const QPixmap& background, QWidget* parent = nullptr);
    ~EditorSurface() override;

    // The size change of one wheel notch: large enough that a pad snapped to another's size leaves it
    // at the next notch (the size snap holds within 10 points), small enough for fine sizes.
    static constexpr double kWheelNotchFactor = 1.06;

    QSizeF size() const { return size_; }

    // The top-level items, bottom to top. Adding puts an item on top; removing deletes nothing.
    const std::vector<EditorItem*>& subviews() const { return subviews_; }
    void addSubview(EditorItem* item);
    void removeSubview(EditorItem* item);
    void bringSubviewToFront(EditorItem* item);
    // Removes every top-level item from the surface (and the scene) without deleting them.
    void removeAllSubviews();
    bool contains(const EditorItem* item) const;

    // Recognizers of the surface itself (it owns them): they see every touch that lands anywhere.
    void addRecognizer(std::unique_ptr<ui::GestureRecognizer> recognizer);
    // The item a touch at p (surface points) lands on; none for the bare surface.
    EditorItem* hitTest(QPointF p) const;
    // One pinch of factor, begun and ended at once, as a touchpad's zoom at p (surface points) over
    // target (none: the bare surface): the recognizers of target, the items under it and the surface
    // take it.
    void zoomStep(EditorItem* target, QPointF p, double factor, double timestamp);
    // The touches held; ends them all as cancelled (the screen goes away under the fingers).
    std::size_t touchCount() const { return touches_.size(); }
    void cancelAllTouches();
    // Times touches by clock (seconds) instead of the events' timestamps (tests move it by hand).
    void setTouchClock(std::function<double()> clock) { input_.setClock(std::move(clock)); }

protected:
    bool viewportEvent(QEvent* event) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;

private:
    struct Held {
        std::uint64_t id;
        QPointer<EditorItem> target;
        QPointF last;  // surface points
        bool cancelled = false;
    };
    Held* find(std::uint64_t id);
    void handle(const ui::InputPoint& point);
    void handle(const ui::InputZoom& zoom);
    // A Ctrl+wheel event; false when it is no such event.
    bool wheelZoom(QEvent* event);
    std::vector<ui::GestureRecognizer*> chainFor(EditorItem* target) const;
    void cancelTarget(std::uint64_t id);
    void restack();

    QSizeF size_;
    QPixmap background_;
    QGraphicsScene scene_;
    std::vector<EditorItem*> subviews_;
    std::vector<std::unique_ptr<ui::GestureRecognizer>> recognizers_;
    ui::TouchInput input_;
    ui::GestureDispatcher dispatcher_;
    std::vector<Held> touches_;
    std::vector<ui::InputPoint> points_;  // reused for every event
    std::vector<ui::InputZoom> zooms_;
    int wheelAngle_ = 0;  // eighths of a degree turned with Ctrl towards the next whole notch
};

}  // namespace lv::editor
