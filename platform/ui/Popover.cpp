/*
 * Places a panel inside a root widget with an arrow pointing at an anchor rectangle. layout() is a
 * pure function: it chooses one arrow direction and computes the frame, body, content and tip.
 * relayout() applies that result to the root's rect and runs from present(), from content changes
 * and from LayoutRequest events. While the panel is shown or fading, an application-wide event
 * filter watches presses. A press outside the panel, outside its pass-through views and outside
 * overlays above it is absorbed, together with its moves and release, and closes the panel through
 * closeFromOutside(); dismiss() fades a FadePicture, and finishClosing() hides the panel, removes
 * the filter unless a press is still being absorbed, and may delete it.
 */
#include "platform/ui/Popover.h"

#include "platform/ui/Hud.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>

namespace lv::ui {

namespace {

// Room for the body on one side of the anchor, along the arrow's axis.
int roomFor(Arrow arrow, const QRect& anchor, const QRect& area) {
    // Down means the body sits above the anchor and Up means below it; Right puts it to the
    // anchor's left and Left to its right. The result is negative when the anchor is too close to
    // that edge.
    switch (arrow) {
        case Arrow::Down:
            return anchor.top() - Popover::kArrowLength - area.top();
        case Arrow::Up:
            // y + height is used instead of bottom(), because QRect::bottom() is one pixel less
            // than y + height.
            return area.y() + area.height() - (anchor.y() + anchor.height()) - Popover::kArrowLength;
        case Arrow::Right:
            return anchor.left() - Popover::kArrowLength - area.left();
        case Arrow::Left:
            return area.x() + area.width() - (anchor.x() + anchor.width()) - Popover::kArrowLength;
        // Combined sets such as Any reach here; layout only passes single directions.
        default:
            return 0;
    }
}

bool vertical(Arrow arrow) {
    return arrow == Arrow::Down || arrow == Arrow::Up;
}

}  // namespace

Popover::Geometry Popover::layout(const QRect& anchor, QSize contentSize, Arrow arrows, const QRect& bounds) {
    const QRect area = bounds.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    // The body must hold the content plus kFrame on every side: content 320x480 wants 332x492.
    const QSize wanted(contentSize.width() + 2 * kFrame, contentSize.height() + 2 * kFrame);

    // The first allowed direction in which the body fits whole, else the one with the most room.
    constexpr std::array order{Arrow::Down, Arrow::Up, Arrow::Left, Arrow::Right};
    // When arrows names none of the four directions, found stays false and Down is used.
    Arrow chosen = Arrow::Down;
    int bestShortfall = 0;
    bool found = false;
    // The loop stops at the first direction in order that fits; otherwise it keeps the smallest
    // shortfall, and the strict < lets the earlier direction win ties.
    for (Arrow arrow : order) {
        if (!has(arrows, arrow)) continue;
        const int need = vertical(arrow) ? wanted.height() : wanted.width();
        const int shortfall = need - roomFor(arrow, anchor, area);
        if (!found || shortfall < bestShortfall) {
            chosen = arrow;
            bestShortfall = shortfall;
            found = true;
        }
        if (shortfall <= 0) break;
    }

    Geometry g;
    g.arrow = chosen;
    // The floor of 2 * kFrame + 1 = 13 keeps the content at least 1 pixel across even when the
    // anchor touches the edge.
    const int room = std::max(2 * kFrame + 1, roomFor(chosen, anchor, area));
    const QPoint centre(anchor.x() + anchor.width() / 2, anchor.y() + anchor.height() / 2);
    // The arrow's tip stays at least kRadius + kArrowBase / 2 = 24 pixels from the body's ends, so
    // its base clears the rounded corners.
    const int inset = kRadius + kArrowBase / 2;
    if (vertical(chosen)) {
        // The body is capped to the area's width and to the room beside the anchor, so the content
        // shrinks rather than overflowing.
        const int w = std::min(wanted.width(), area.width());
        const int h = std::min(wanted.height(), room);
        // The body is centred on the anchor, then pushed inside the area: anchor centre x 20, w
        // 200 and area left 10 give x 10.
        const int x = std::clamp(centre.x() - w / 2, area.left(), area.x() + area.width() - w);
        const int y = chosen == Arrow::Down ? anchor.top() - kArrowLength - h
                                            : anchor.y() + anchor.height() + kArrowLength;
        g.body = QRect(x, y, w, h);
        // The tip sits on the anchor's edge and follows its centre, clamped inside the body's
        // inset.
        g.tip = QPoint(std::clamp(centre.x(), x + inset, x + w - inset),
                       chosen == Arrow::Down ? anchor.top() : anchor.y() + anchor.height());
        // The frame adds the arrow's length on the arrow's side: below the body for Down, above it
        // for Up.
        g.frame = chosen == Arrow::Down ? QRect(x, y, w, h + kArrowLength)
                                        : QRect(x, y - kArrowLength, w, h + kArrowLength);
    } else {
        const int w = std::min(wanted.width(), room);
        const int h = std::min(wanted.height(), area.height());
        const int y = std::clamp(centre.y() - h / 2, area.top(), area.y() + area.height() - h);
        const int x = chosen == Arrow::Right ? anchor.left() - kArrowLength - w
                                             : anchor.x() + anchor.width() + kArrowLength;
        g.body = QRect(x, y, w, h);
        g.tip = QPoint(chosen == Arrow::Right ? anchor.left() : anchor.x() + anchor.width(),
                       std::clamp(centre.y(), y + inset, y + h - inset));
        g.frame = chosen == Arrow::Right ? QRect(x, y, w + kArrowLength, h)
                                         : QRect(x - kArrowLength, y, w + kArrowLength, h);
    }
    // The content sits kFrame inside the body on every side.
    g.content = g.body.adjusted(kFrame, kFrame, -kFrame, -kFrame);
    return g;
}

Popover::Popover(QWidget* root) : QWidget(root), root_(root) {
    // The popover stays hidden until present().
    hide();
    setAttribute(Qt::WA_NoSystemBackground);
}

Popover::~Popover() {
    fade_.cancel();
    FadePicture::drop(fadePicture_, false);
    // The application-wide filter goes away with the popover.
    setFilterInstalled(false);
}

void Popover::setContent(QWidget* content) {
    if (content_ == content) return;
    // Setting the same content returns early above so it is not deleted. content_ is a QPointer,
    // so content that was already destroyed gives null here.
    delete content_.data();
    content_ = content;
    if (content_) {
        content_->setParent(this);
        content_->show();
    }
    // A popover that is not open is laid out by present() instead.
    if (presented_) relayout();
}

void Popover::setContentSize(QSize size) {
    contentSize_ = size;
    if (presented_) relayout();
}

void Popover::setPassthroughViews(const std::vector<QWidget*>& views) {
    // Stored as QPointers: a destroyed pass-through view turns null, and isOutside skips it.
    passthrough_.assign(views.begin(), views.end());
}

QSize Popover::wantedContentSize() const {
    // The fixed size comes first, then the content's sizeHint, then 320x480; empty or invalid
    // sizes are skipped.
    if (contentSize_.isValid() && !contentSize_.isEmpty()) return contentSize_;
    if (content_) {
        const QSize hint = content_->sizeHint();
        if (hint.isValid() && !hint.isEmpty()) return hint;
    }
    return kDefaultContentSize;
}

void Popover::relayout() {
    geometry_ = layout(anchor_, wantedContentSize(), arrows_, root_->rect());
    setGeometry(geometry_.frame);
    // The content's geometry moves from root coordinates to the popover's own by subtracting the
    // frame's top-left corner.
    if (content_) content_->setGeometry(geometry_.content.translated(-geometry_.frame.topLeft()));
    update();
}

void Popover::present(const QRect& anchor, Arrow arrows, bool animated) {
    anchor_ = anchor;
    arrows_ = arrows;
    if (presented_) {
        relayout();
        raise();
        Hud::raiseShowing(root_);  // a short message shown before stays over the popover
        return;
    }
    // It appears at once: a graphics effect (the way to fade a widget and its children) is drawn in
    // the wrong place inside the scaled play area and leaves stale pixels behind. A popover that is
    // fading out comes back whole.
    (void)animated;
    fade_.cancel();
    FadePicture::drop(fadePicture_, false);
    presented_ = true;
    // It takes mouse events again, which dismiss() had turned off for the fade.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    relayout();
    raise();
    Hud::raiseShowing(root_);
    show();
    // The filter goes in after show(); setFilterInstalled ignores a repeat.
    setFilterInstalled(true);
}

void Popover::dismiss(bool animated) {
    if (!presented_) return;
    // presented_ drops at once, so isPresented() and the filter treat the popover as closed while
    // it fades.
    presented_ = false;
    setAttribute(Qt::WA_TransparentForMouseEvents, true);           // taps go through while it fades out
    if (animated) fadePicture_ = new FadePicture(this, 1.0, true);  // see present() for why no effect
    fade_.start(
        this, animated,
        [this](double t) {
            if (fadePicture_) fadePicture_->setAlpha(1.0 - t);
        },
        [this] { finishClosing(); });
}

void Popover::finishClosing() {
    hide();
    FadePicture::drop(fadePicture_, false);
    // While the press that closed it is still being absorbed, the filter stays until that press's
    // release, which eventFilter handles.
    if (!swallowing_) setFilterInstalled(false);
    // finishClosing runs from fade_'s callback, so deleting later avoids destroying the popover
    // and fade_ while fade_ is still calling.
    if (deleteWhenDismissed_) deleteLater();
}

void Popover::setFilterInstalled(bool on) {
    // Nothing happens when the state is unchanged or there is no application object, so the filter
    // is never installed twice.
    if (on == filterInstalled_ || !qApp) return;
    filterInstalled_ = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool Popover::isOutside(QWidget* target) const {
    // The target, or any of its ancestors, being this popover or a pass-through view makes the
    // press inside.
    for (QWidget* w = target; w; w = w->parentWidget()) {
        if (w == this) return false;
        for (const auto& view : passthrough_)
            if (view && view == w) return false;
    }
    // An overlay of the root view stacked above this popover (an alert, another popover) is its own
    // business, not a tap outside this one.
    QWidget* top = target;
    while (top && top->parentWidget() != root_) top = top->parentWidget();
    // top is the target's ancestor that is a direct child of root. Widget children are kept in
    // stacking order and raise() moves a widget to the end, so a later index means it is above
    // this popover.
    if (top && top != this && top->isVisible()) {
        const QObjectList& siblings = root_->children();
        if (siblings.indexOf(top) > siblings.indexOf(this)) return false;
    }
    return true;
}

void Popover::closeFromOutside() {
    // When shouldDismiss_ answers false the popover stays open, but eventFilter has already
    // absorbed the press.
    if (shouldDismiss_ && !shouldDismiss_()) return;
    dismiss(true);
    // Only a tap outside calls didDismiss_; dismiss() from code does not.
    if (didDismiss_) didDismiss_();
}

bool Popover::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin: {
            if (!presented_) {  // closed: a press whose release never came ends here
                swallowing_ = false;
                // A closed popover keeps the filter while it is still fading, and finishClosing
                // removes it then.
                if (!fade_.running()) setFilterInstalled(false);
                break;
            }
            auto* target = qobject_cast<QWidget*>(watched);
            // Only presses in the root's window are judged; other windows are left alone.
            if (!target || !root_ || target->window() != root_->window()) break;
            const auto* pointer = static_cast<QPointerEvent*>(event);
            const Press press{
                event->type(), pointer->timestamp(),
                pointer->points().isEmpty() ? QPointF() : pointer->points().first().globalPosition()};
            // Qt offers an unaccepted press again to each parent, and each offer passes through
            // this filter with the same type, timestamp and position. Matching passed_ stops a
            // press let through to a pass-through view from being judged outside when it reaches a
            // parent such as the root.
            if (press.type == passed_.type && press.timestamp == passed_.timestamp &&
                press.global == passed_.global)
                break;  // the same press, handed on to a parent of a view it was let through to
            swallowing_ = false;
            if (!isOutside(target)) {
                passed_ = press;
                break;
            }
            swallowing_ = true;  // the closing tap reaches nothing below the popover
            swallowed_ = watched;
            // The press is accepted and the filter returns true, so no widget receives it.
            event->accept();
            closeFromOutside();
            return true;
        }
        case QEvent::MouseMove:
        case QEvent::TouchUpdate:
            // Only moves going to the widget that got the absorbed press are eaten; moves
            // elsewhere pass.
            if (swallowing_ && watched == swallowed_) return true;
            break;
        case QEvent::MouseButtonRelease:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            if (swallowing_ && watched == swallowed_) {
                swallowing_ = false;
                // The filter is removed here only when the popover is closed and no fade is
                // running; otherwise finishClosing removes it.
                if (!presented_ && !fade_.running()) setFilterInstalled(false);
                return true;
            }
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

bool Popover::event(QEvent* event) {
    // A child's updateGeometry() posts a LayoutRequest to its parent, so new content sizes are
    // picked up here.
    if (event->type() == QEvent::LayoutRequest && presented_) relayout();
    return QWidget::event(event);
}

void Popover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPoint origin = geometry_.frame.topLeft();
    // The half-pixel inset puts the 1-pixel outline on pixel centres inside the widget.
    const QRectF body = QRectF(geometry_.body.translated(-origin)).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPointF tip = QPointF(geometry_.tip - origin);
    const double half = kArrowBase / 2.0;
    QPolygonF arrow;
    switch (geometry_.arrow) {
        case Arrow::Down:
            // The arrow's base sits 1 pixel inside the body, so the united shape has no seam.
            arrow << QPointF(tip.x() - half, body.bottom() - 1) << tip
                  << QPointF(tip.x() + half, body.bottom() - 1);
            break;
        case Arrow::Up:
            arrow << QPointF(tip.x() - half, body.top() + 1) << tip
                  << QPointF(tip.x() + half, body.top() + 1);
            break;
        case Arrow::Right:
            arrow << QPointF(body.right() - 1, tip.y() - half) << tip
                  << QPointF(body.right() - 1, tip.y() + half);
            break;
        // The default covers Left, where the body lies to the right of the tip.
        default:
            arrow << QPointF(body.left() + 1, tip.y() - half) << tip
                  << QPointF(body.left() + 1, tip.y() + half);
            break;
    }
    QPainterPath path;
    path.addRoundedRect(body, kRadius, kRadius);
    QPainterPath pointer;
    pointer.addPolygon(arrow);
    pointer.closeSubpath();
    // Uniting the shapes draws one outline around body and arrow, with no line across the arrow's
    // base.
    path = path.united(pointer);
    p.setPen(QPen(QColor(0, 0, 0, 110), 1.0));
    p.setBrush(QColor(28, 38, 46, 246));
    p.drawPath(path);
}

}  // namespace lv::ui
