#pragma once
// A widget of the window kept over a widget of the scaled play area, in window pixels.
//
// Some widgets cannot be drawn through the graphics view that scales the play area to the window (a
// web view drew only a stripe there and stopped redrawing). Such a widget, the content, lives instead
// as a child of the graphics view's viewport, outside the scene, drawn by the window itself, inside a
// container that WindowOverlay keeps over the place its anchor (an ordinary widget in the play area,
// standing for it) occupies in the window. The container is not a native window of its own: a web
// view in a second native child drew nothing (its GPU context found no OpenGL surface there), while
// as plain children the window composes every web view with its other widgets.
//
// - the anchor's rectangle is mapped through the proxy and the view's transform; the content gets
//   that whole rectangle, and scale() says how many window pixels one anchor pixel takes;
// - the container is only the part of it that its ancestors let show (a scroll view scrolls the anchor
//   in and out), with what widgets stacked above the anchor cover (later siblings of the anchor and
//   of each ancestor: an alert, an overlay, a sheet) cut out of it by a mask;
// - it hides when the anchor is hidden, is removed from the window or is wholly covered or scrolled out.
//
// Where the anchor's window is not shown through a graphics view, the container is a child of that
// window, unscaled. Changes are followed through events of the anchor, its ancestors, the
// widgets above it and the view (moves, resizes, show and hide, reparenting, stacking), and applied
// on the next turn of the event loop, once the view has fitted itself; update() applies them at once.
//
// The overlay belongs to its anchor (a child QObject) and takes the content along when it goes.
// Touches and the mouse over the shown part go to the content: it lies on top.
//
// Threads: main thread only.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QTransform>
#include <QWidget>
#include <functional>
#include <vector>

namespace lv::ui {

class WindowOverlay : public QObject {
public:
    explicit WindowOverlay(QWidget* anchor);
    ~WindowOverlay() override;
    WindowOverlay(const WindowOverlay&) = delete;
    WindowOverlay& operator=(const WindowOverlay&) = delete;

    // The content, reparented into the container (which owns it from then on); null: none (the old
    // content goes). The container shows only while it has content.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    // The container: a child of host(), with the shown part's geometry.
    QWidget* container() const { return container_; }
    // The widget the container lives in (the view's viewport), or null before the first placement.
    QWidget* host() const;

    // Whether some part of the anchor shows now.
    bool shown() const { return shown_; }
    // The whole anchor in host pixels, and the part of it that shows (the container's geometry, the
    // covered parts cut out): empty while nothing shows.
    QRect anchorRect() const { return anchorRect_; }
    QRegion shownRegion() const { return shownRegion_; }
    // Host pixels per anchor pixel.
    double scale() const { return scale_; }

    // Told when the anchor starts or stops showing, and when the scale changes.
    std::function<void(bool shown)> shownChanged;
    std::function<void(double scale)> scaleChanged;

    // Places the container now.
    void update();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Placement {
        QWidget* host = nullptr;
        QTransform toHost;  // anchor's window -> host pixels
        QRect anchor;       // in the anchor's window
        QRegion visible;    // in the anchor's window
        bool onScreen = false;
        std::vector<QWidget*> watch;  // whose changes move or cover it
    };
    Placement place() const;
    void watch(const std::vector<QWidget*>& widgets);
    void schedule();
    void hideNow();
    // Has the host paint again where the content lay (was, in host pixels) but no longer shows.
    void repaintHost(const QRect& was, const QRegion& shown);

    QPointer<QWidget> anchor_;
    QPointer<QWidget> container_;
    QPointer<QWidget> content_;
    std::vector<QPointer<QWidget>> watched_;
    QRect anchorRect_;
    QRegion shownRegion_;
    double scale_ = 1;
    bool shown_ = false;
    bool pending_ = false;
};

}  // namespace lv::ui
