#pragma once
// The playing surface of one padlayout: one pad view per pad, and every touch on it. Each touch is
// measured (TouchSize.h) and handed to the play controller, which gives a new touch a voice from its
// pool and passes the touch's later events to that voice. In shaker-pad selection mode a new touch
// toggles the shaker flag of the nearest pad instead of playing.
//
// Input: touch screens (QTouchEvent: the contact size from each point's ellipse diameters where the
// device reports an area, the force from its pressure where it reports pressure), a mouse (one touch
// of middle size, no force) and a pen (one touch of middle size, its pressure the force). Only the
// points that changed are dispatched: Qt lists stationary points in every touch event. Qt's touch
// cancel, and hiding the surface in the middle of a gesture, end every touch the surface holds as
// cancelled, so that no voice stays taken, and so does the layout letting go of the surface (its slot
// gets another layout while fingers are down); so does a new gesture on a device whose earlier touches
// never reported their end (a mouse release lost to a window switch, a touch sequence cut off).
//
// Coordinates are the surface's own, in points of the play area. The layout owns the surface through
// handle() (its view); the surface refers back to the layout without owning it. Main thread only.

#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "LVClasses/core/Geometry.h"
#include "LVClasses/core/LVPadlayout.h"

class QTabletEvent;
class QTouchEvent;

namespace lv {
class LVController;
class LVPlayController;
class LVPadlayoutView;
}  // namespace lv

namespace lv::play {

class LVPadView;

class LVPadlayoutView : public QWidget {
public:
    // An empty surface with frame (in the parent's coordinates) that takes touches and the mouse.
    explicit LVPadlayoutView(const QRectF& frame, QWidget* parent = nullptr);
    // A surface showing layout: one pad view per pad, centred on the pad's centre, later pads above
    // earlier ones; each pad's view and then the layout's view are set. The play controller and the
    // controller default to the shared ones.
    LVPadlayoutView(const QRectF& frame, const std::shared_ptr<LVPadlayout>& layout,
                    QWidget* parent = nullptr);
    LVPadlayoutView(const QRectF& frame, const std::shared_ptr<LVPadlayout>& layout, LVController& controller,
                    QWidget* parent = nullptr);
    ~LVPadlayoutView() override;

    std::shared_ptr<LVPadlayout> padlayout() const { return padlayout_.lock(); }
    // What the layout holds as its view. While the layout holds it the surface lives; when the last
    // holder lets go the surface is deleted. Forwards nothing once the widget is gone.
    std::shared_ptr<lv::LVPadlayoutSurface> handle() const { return handle_.lock(); }
    static LVPadlayoutView* fromHandle(const lv::LVPadlayoutSurface* handle);

    bool hideNotenames() const { return hideNotenames_; }
    void setHideNotenames(bool hide);
    bool showShakerPadStatus() const { return showShakerPadStatus_; }
    void setShowShakerPadStatus(bool show);

    // The pad whose centre is nearest to location (surface points); null when there is none.
    std::shared_ptr<LVPad> getPadForTouch(Point location) const;
    // The pad views, in pad order.
    const std::vector<LVPadView*>& padViews() const { return padViews_; }

    // One touch, measured and dispatched (also the entry point of the benchmarks and of other input
    // paths). phase: a Phase (began 0, moved 1, stationary 2, ended 3, cancelled 4).
    // contactSize: see TouchSize.h (0 = none reported); force: none when none is reported.
    void onTouch(std::uint64_t touch, int phase, Point location, Point prevLocation, double timestamp,
                 double contactSize, std::optional<double> force, double maximumForce = 1.0);
    // Ends every touch the surface holds as cancelled.
    void cancelAllTouches();
    // Stops handing touches to the play state, forgetting those that are down (the layout has let
    // go of the surface, which is about to be deleted, and has ended them first).
    void detach();
    // Touches the surface has seen begin and not yet end.
    std::size_t activeTouchCount() const { return active_.size(); }

    // A touch's phase, as onTouch takes it.
    enum Phase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Cancelled = 4 };

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Active {
        std::uint64_t touch;
        Point last;
        double timestamp;
        double contactSize;
        std::uint64_t source;  // the device it came from (see sourceOf in the source)
    };
    void touchEvent(QTouchEvent* event);
    void selectShakerPad(Point location);
    void remember(std::uint64_t touch, Point location, double timestamp, double contactSize, bool ended);
    Active* find(std::uint64_t touch);
    // Ends, as cancelled, the touches of source that are still held: a new touch sequence begins on
    // that device, so their end was lost on the way (a grab taken away, a window switch).
    void cancelStale(std::uint64_t source, std::uint64_t except = 0);

    std::weak_ptr<LVPadlayout> padlayout_;
    std::weak_ptr<lv::LVPadlayoutSurface> handle_;
    LVController* controller_ = nullptr;
    LVPlayController* play_ = nullptr;
    std::vector<LVPadView*> padViews_;
    std::vector<Active> active_;
    std::uint64_t source_ = 0;  // the device of the event being handled
    bool hideNotenames_ = false;
    bool showShakerPadStatus_ = false;
};

}  // namespace lv::play
