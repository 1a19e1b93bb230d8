#pragma once
// A popover: a frameless panel with an arrow that points at an anchor rectangle of the root view,
// a child widget of that root view (never a window of its own). It appears at once and fades out,
// and a tap anywhere outside it closes it, unless the tap lands on one of its pass-through views (or
// inside one), which then works as if the popover were not there. Kit overlays stacked above the
// popover (an alert, another popover) are not "outside" either.
//
// The content is one widget, usually a NavigationStack. The popover takes the size of its content
// (setContentSize, else the content's sizeHint(), which a NavigationStack takes from its top page's
// preferred size) and lays itself out again whenever the content asks for it (updateGeometry()).

#include <QEvent>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/ui/Snapshot.h"
#include "platform/ui/Transition.h"

namespace lv::ui {

// The side the arrow points to; a set of them lets the popover choose (in the order down, up,
// left, right) the first one for which it fits.
enum class Arrow : unsigned { Up = 1, Down = 2, Left = 4, Right = 8, Any = 15 };
constexpr Arrow operator|(Arrow a, Arrow b) {
    return static_cast<Arrow>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool has(Arrow set, Arrow one) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(one)) != 0;
}

class Popover : public QWidget {
public:
    static constexpr int kArrowLength = 13;  // from the body to the tip
    static constexpr int kArrowBase = 28;
    static constexpr int kFrame = 6;    // frame around the content
    static constexpr int kRadius = 10;  // corner radius of the body
    static constexpr int kMargin = 10;  // kept free along the root view's edges
    static constexpr QSize kDefaultContentSize{320, 480};

    // Where a popover goes, in the root view's coordinates.
    struct Geometry {
        Arrow arrow = Arrow::Down;  // the one direction chosen
        QRect frame;                // the whole widget: body and arrow
        QRect body;                 // the rounded panel
        QRect content;              // where the content sits (may be smaller than asked, to fit)
        QPoint tip;                 // the arrow's tip, on the anchor's edge
    };
    static Geometry layout(const QRect& anchor, QSize contentSize, Arrow arrows, const QRect& bounds);

    explicit Popover(QWidget* root);
    ~Popover() override;

    // Takes ownership of content; an earlier content is deleted.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    // A fixed content size; an empty size returns to the content's own preferred size.
    void setContentSize(QSize size);
    // Views that keep working while the popover is open: a tap on them or inside them passes.
    void setPassthroughViews(const std::vector<QWidget*>& views);

    // Shows the popover pointing at anchor (in the root view's coordinates). Presenting an open
    // popover again moves it to the new anchor; presenting one that is fading out brings it back.
    void present(const QRect& anchor, Arrow arrows, bool animated);
    // Closes it (from code: the callbacks below are not called). Nothing when it is not open.
    void dismiss(bool animated);
    // Open: from present() until dismiss() or a tap outside starts closing it.
    bool isPresented() const { return presented_; }
    const Geometry& geometry() const { return geometry_; }
    QRect anchor() const { return anchor_; }

    // Asked on a tap outside; answering false keeps the popover open (the tap is still absorbed).
    void setShouldDismiss(std::function<bool()> callback) { shouldDismiss_ = std::move(callback); }
    // Called after a tap outside has closed the popover.
    void setDidDismiss(std::function<void()> callback) { didDismiss_ = std::move(callback); }
    // Deletes the popover (and its content) once it has closed.
    void setDeleteWhenDismissed(bool on) { deleteWhenDismissed_ = on; }

    // Lays the popover out again at its anchor, at the content's current size.
    void relayout();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QSize wantedContentSize() const;
    bool isOutside(QWidget* target) const;
    void setFilterInstalled(bool on);
    void closeFromOutside();
    void finishClosing();

    QWidget* root_;
    QPointer<QWidget> content_;
    QSize contentSize_;
    std::vector<QPointer<QWidget>> passthrough_;
    std::function<bool()> shouldDismiss_;
    std::function<void()> didDismiss_;
    bool deleteWhenDismissed_ = false;
    bool presented_ = false;
    bool filterInstalled_ = false;
    bool swallowing_ = false;
    QPointer<QObject> swallowed_;  // the widget that press went to: events to others pass
    // The press last let through: Qt offers it again to each parent that does not accept it.
    struct Press {
        QEvent::Type type = QEvent::None;
        quint64 timestamp = 0;
        QPointF global;
    } passed_;  // absorbing the rest of the press that closed or hit the popover's outside
    QRect anchor_;
    Arrow arrows_ = Arrow::Down;
    Geometry geometry_;
    Transition fade_;
    QPointer<FadePicture> fadePicture_;  // stands in for the popover while it fades out
};

}  // namespace lv::ui
