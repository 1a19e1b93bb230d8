/*
 * Touch points from TouchInput, handed-over drags and wheel notches are all turned into press,
 * move and release calls. These move the content through place(). On release, and for each wheel
 * notch, a page is chosen and snapTo starts an eased Animation on the run loop that keeps calling
 * place(). place() keeps the offset between zero and content width minus view width, and reports
 * didScroll only when the offset changes. finger_ is the one touch that scrolls, and handed_ shuts
 * out the view's own touches while a handed-over drag runs. PageControl keeps its current dot
 * inside the page count and steps it on taps.
 */
#include "platform/ui/PagedScroll.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace lv::ui {

PagedScroll::PagedScroll(QWidget* parent, RunLoop& loop) : QWidget(parent), snap_(loop) {
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Drags are timed on the run loop's clock, as the snap is.
    input_.setClock([&loop] { return loop.now().count(); });
    // Made once every member exists: adding a child already sends this widget events.
    content_ = new QWidget(this);
    content_->move(0, 0);
}

void PagedScroll::setContentSize(QSize size) {
    content_->resize(size);
    // Placing again pulls the offset back into range when the content has narrowed.
    place(offset_);
}

int PagedScroll::pageForOffset(double x, double pageWidth) {
    if (pageWidth <= 0) return 0;
    // With a width of 100, an offset of 49 gives floor(-0.01) + 1 = 0, and 50 gives floor(0) + 1 =
    // 1. A width of zero or less gives 0.
    return static_cast<int>(std::floor((x - pageWidth / 2) / pageWidth)) + 1;
}

int PagedScroll::pageCount() const {
    if (width() <= 0) return 0;
    // The epsilon keeps an exact fit from rounding up: 300 / 100 gives 3 pages and 250 / 100 also
    // gives 3. There is always at least one page once the view has width, and none at width 0.
    return std::max(1, static_cast<int>(std::ceil(static_cast<double>(content_->width()) / width() - 1e-9)));
}

double PagedScroll::maxOffset() const {
    // Content narrower than the view cannot scroll, so the bound is 0.
    return std::max(0.0, static_cast<double>(content_->width() - width()));
}

void PagedScroll::place(double x) {
    const double kept = std::clamp(x, 0.0, maxOffset());
    const bool changed = kept != offset_;
    offset_ = kept;
    // The content moves opposite to the offset, rounded to whole points.
    content_->move(static_cast<int>(std::lround(-offset_)), 0);
    if (changed && didScroll) didScroll();
}

void PagedScroll::setContentOffset(double x, bool animated) {
    // A running snap is stopped first; the animated move passes no completion callback, so only
    // didScroll reports it.
    snap_.cancel();
    if (!animated) {
        place(x);
        return;
    }
    const double from = offset_;
    const double to = std::clamp(x, 0.0, maxOffset());
    // Recorded so that wheel steps count from where this move ends.
    snapTarget_ = to;
    snap_.start(AnimationTiming::eased(AnimationTiming::Curve::EaseOut, kSnapDuration),
                [this, from, to](double p) { place(lerp(from, to, p)); });
}

void PagedScroll::snapTo(int page) {
    const int last = std::max(0, pageCount() - 1);
    page = std::clamp(page, 0, last);
    const double from = offset_;
    // Capped at maxOffset so the last page ends flush with the content: with content 250 and width
    // 100, page 2 snaps to 150, not 200.
    const double to = std::min(maxOffset(), static_cast<double>(page) * width());
    snapTarget_ = to;
    snap_.start(
        AnimationTiming::eased(AnimationTiming::Curve::EaseOut, kSnapDuration),
        [this, from, to](double p) { place(lerp(from, to, p)); },
        [this](bool finished) {
            // Only a snap that reports it finished calls didEndDecelerating.
            if (finished && didEndDecelerating) didEndDecelerating();
        });
}

void PagedScroll::press(QPointF at, double time) {
    // A finger that lands during a snap catches the content where it is.
    snap_.cancel();
    pressed_ = true;
    // A press alone does not scroll; a drag starts only after enough horizontal travel in move().
    dragging_ = false;
    pressAt_ = at;
    lastAt_ = at;
    lastTime_ = time;
    pressOffset_ = offset_;
    velocity_ = 0;
}

void PagedScroll::move(QPointF at, double time) {
    if (!pressed_) return;
    if (!dragging_) {
        // The threshold is 4 points across; vertical travel never starts a drag.
        if (std::abs(at.x() - pressAt_.x()) < 4) return;
        dragging_ = true;
        if (willBeginDragging) willBeginDragging();
    }
    const double dt = time - lastTime_;
    if (dt > 0) {
        const double v = -(at.x() - lastAt_.x()) / dt;
        // The velocity is the offset's rate, opposite in sign to the finger, smoothed 0.6 new to
        // 0.4 old: a finger moving -10 in 0.02 s gives 500, and with 200 before, velocity_ becomes
        // 380.
        velocity_ = 0.6 * v + 0.4 * velocity_;
    }
    lastAt_ = at;
    lastTime_ = time;
    // The offset is measured from the press point each time, so small rounding does not add up
    // over a drag.
    place(pressOffset_ - (at.x() - pressAt_.x()));
}

void PagedScroll::release(double time, bool cancelled) {
    if (!pressed_) return;
    pressed_ = false;
    // A press that never became a drag does not snap.
    if (!dragging_) return;
    dragging_ = false;
    // A pointer that stopped before letting go flicks nothing.
    if (time - lastTime_ > 0.1) velocity_ = 0;
    const double w = width();
    int page = pageForOffset(offset_, w);
    if (!cancelled && std::abs(velocity_) > kFlickSpeed) {
        const int start = static_cast<int>(std::lround(pressOffset_ / std::max(1.0, w)));
        // The flick steps on only when the page nearest the rest point is still the one the drag
        // began on, so a drag already past halfway is not advanced twice. Example: w = 100, a
        // press at offset 0, a rest at 30 and a velocity of 400 give page 1.
        if (page == start) page += velocity_ > 0 ? 1 : -1;
    }
    snapTo(page);
}

bool PagedScroll::event(QEvent* e) {
    std::vector<InputPoint> points;
    std::vector<InputZoom> zooms;
    if (input_.read(e, points, zooms)) {
        // While a handed-over drag runs, the view's own touch points are dropped but the event is
        // still taken.
        if (handed_) points.clear();
        for (const InputPoint& point : points) {
            if (point.phase == InputPoint::Phase::Began) {
                if (pressed_) continue;  // the first finger scrolls; the others are ignored
                finger_ = point.id;
                press(point.position, point.timestamp);
            } else if (point.id == finger_) {
                if (point.phase == InputPoint::Phase::Moved)
                    move(point.position, point.timestamp);
                else
                    release(point.timestamp, point.phase == InputPoint::Phase::Cancelled);
            }
        }
        // Every event TouchInput reads is consumed; the others go on to QWidget.
        e->accept();
        return true;
    }
    return QWidget::event(e);
}

void PagedScroll::drag(DragPhase phase, QPointF at, double time) {
    if (phase == DragPhase::Began) {
        // Ignored while the view's own press is active.
        if (pressed_) return;
        handed_ = true;
        press(at, time);
        return;
    }
    // Moves and ends are acted on only for a drag that was handed over.
    if (!handed_) return;
    if (phase == DragPhase::Moved) {
        move(at, time);
        return;
    }
    handed_ = false;
    // A release where the last move was keeps that move's time, so a pointer that stopped flicks nothing.
    if (phase == DragPhase::Ended && at != lastAt_) move(at, time);
    release(time, phase == DragPhase::Cancelled);
}

void PagedScroll::wheelEvent(QWheelEvent* event) {
    event->accept();
    wheel(event->angleDelta());
}

void PagedScroll::wheel(QPoint delta) {
    // Horizontal turns take precedence over vertical ones. Turns add up until they reach 120 in
    // Qt's angle-delta units, the size of one standard notch; the rest is dropped after a step.
    // Negative turns go to the next page.
    wheelRest_ += delta.x() != 0 ? delta.x() : delta.y();
    if (std::abs(wheelRest_) < 120) return;
    const int step = wheelRest_ < 0 ? 1 : -1;
    wheelRest_ = 0;
    // From the page a running snap is heading for, so quick notches go on page by page.
    const double w = std::max(1.0, static_cast<double>(width()));
    const int from = pageForOffset(snap_.running() ? snapTarget_ : offset_, w);
    snapTo(from + step);
}

void PagedScroll::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize only moves the offset back into range; it does not realign it to a page.
    place(offset_);
}

// ---- PageControl ----------------------------------------------------------------------------------

PageControl::PageControl(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void PageControl::setNumberOfPages(int n) {
    pages_ = std::max(0, n);
    // Applying the current page again clamps it to the new count.
    setCurrentPage(current_);
}

void PageControl::setCurrentPage(int page) {
    // With zero pages the current page is 0, and an unchanged page returns early with no repaint.
    const int kept = pages_ > 0 ? std::clamp(page, 0, pages_ - 1) : 0;
    if (kept == current_) return;
    current_ = kept;
    update();
}

void PageControl::setDisplayOnly(bool on) {
    setAttribute(Qt::WA_TransparentForMouseEvents, on);
}

void PageControl::paintEvent(QPaintEvent*) {
    if (pages_ <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    constexpr double kDot = 7;
    constexpr double kGap = 9;
    // Three dots give a row 3 * 7 + 2 * 9 = 39 wide, centred in the widget.
    const double total = pages_ * kDot + (pages_ - 1) * kGap;
    double x = (width() - total) / 2;
    const double y = (height() - kDot) / 2;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < pages_; ++i) {
        p.setBrush(i == current_ ? QColor(255, 255, 255) : QColor(255, 255, 255, 80));
        p.drawEllipse(QRectF(x, y, kDot, kDot));
        x += kDot + kGap;
    }
}

void PageControl::mousePressEvent(QMouseEvent* event) {
    // The press is taken so that its release is delivered here.
    event->accept();
}

void PageControl::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the widget is ignored.
    if (!rect().contains(event->position().toPoint()) || pages_ <= 0) return;
    const int before = current_;
    setCurrentPage(event->position().x() < width() / 2.0 ? current_ - 1 : current_ + 1);
    // The page is clamped, so a left tap on page 0 changes nothing and reports nothing.
    if (current_ != before && valueChanged) valueChanged();
}

}  // namespace lv::ui
