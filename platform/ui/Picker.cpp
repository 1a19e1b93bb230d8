/*
 * Draws one or more wheels of text rows side by side, taking their counts and titles from a
 * PickerDataSource. Each Wheel keeps its row count, its chosen row and a fractional offset, which
 * is the row drawn at the middle, and paintEvent draws only the rows near that offset. Every way
 * of choosing a row ends in settle(): selectRow, a drag or tap that ends in mouseReleaseEvent, and
 * a turn of the mouse wheel. settle() sets the chosen row at once and moves offset toward it with
 * the wheel's Transition. Wheels exist only after setDataSource or reloadAll; until then
 * componentCount() is 0 and every per-component call returns early.
 */
#include "platform/ui/Picker.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "platform/ui/Look.h"

namespace lv::ui {

namespace {
// Pixels the pointer must move vertically from the press before the gesture counts as a drag
// rather than a tap.
constexpr double kDragThreshold = 4.0;
}

Picker::Picker(QWidget* parent) : QWidget(parent) {
    setFont(screenFont("Gill Sans", 20));
    resize(sizeHint());
}

Picker::~Picker() = default;

void Picker::setDataSource(PickerDataSource* source) {
    source_ = source;
    reloadAll();
}

void Picker::reloadAll() {
    // A negative count from the source counts as zero, and with no source every wheel is removed.
    const int count = source_ ? std::max(0, source_->componentCount()) : 0;
    while (static_cast<int>(wheels_.size()) < count) wheels_.push_back(std::make_unique<Wheel>());
    // Growing keeps the existing wheels, so their chosen rows survive the reload; shrinking drops
    // the wheels past count.
    wheels_.resize(static_cast<std::size_t>(count));
    for (int c = 0; c < count; ++c) reload(c);
}

void Picker::reload(int component) {
    if (component < 0 || component >= componentCount()) return;
    Wheel& w = *wheels_[static_cast<std::size_t>(component)];
    // The running scroll is ended before offset is written below, so a later animation step cannot
    // overwrite it.
    w.scroll.finish();
    w.rows = source_ ? std::max(0, source_->rowCount(component)) : 0;
    // A chosen row is kept when it is still in range: selected 7 with 5 new rows becomes 4, -1
    // with 3 rows becomes 0, and any wheel with 0 rows gets -1.
    w.selected = w.rows == 0 ? -1 : std::clamp(w.selected, 0, w.rows - 1);
    // The wheel jumps to its chosen row without animation; an empty wheel gets offset 0.
    w.offset = std::max(0, w.selected);
    update();
}

void Picker::selectRow(int row, int component, bool animated) {
    if (component < 0 || component >= componentCount()) return;
    const Wheel& w = *wheels_[static_cast<std::size_t>(component)];
    if (w.rows == 0) return;
    // report is false, so choosing a row from code never calls didSelect.
    settle(component, std::clamp(row, 0, w.rows - 1), animated, false);
}

int Picker::selectedRow(int component) const {
    if (component < 0 || component >= componentCount()) return -1;
    return wheels_[static_cast<std::size_t>(component)]->selected;
}

void Picker::setShowsSelectionIndicator(bool on) {
    indicator_ = on;
    update();
}

QRect Picker::wheelRect(int component) const {
    // The floor of 1 avoids a division by zero when there are no wheels.
    const int n = std::max(1, componentCount());
    // Integer division splits the width without gaps: width 100 over 3 wheels gives columns 0–33,
    // 33–66 and 66–100.
    const int x0 = width() * component / n;
    const int x1 = width() * (component + 1) / n;
    return QRect(x0, 0, x1 - x0, height());
}

int Picker::wheelAt(QPoint pos) const {
    for (int c = 0; c < componentCount(); ++c)
        if (wheelRect(c).contains(pos)) return c;
    return -1;
}

QRect Picker::rowRect(int row, int component) const {
    if (component < 0 || component >= componentCount()) return {};
    const Wheel& w = *wheels_[static_cast<std::size_t>(component)];
    const QRect col = wheelRect(component);
    // The row's centre lies (row - offset) rows from the middle: with height 216, offset 2.0 and
    // row 3, y = 108 + 32 - 16 = 124, just below the middle row's 92–124.
    const double y = height() / 2.0 + (row - w.offset) * kRowHeight - kRowHeight / 2.0;
    return QRect(col.x(), static_cast<int>(std::lround(y)), col.width(), kRowHeight);
}

void Picker::settle(int component, int row, bool animated, bool report) {
    Wheel& w = *wheels_[static_cast<std::size_t>(component)];
    const bool changed = row != w.selected;
    w.selected = row;  // chosen at once; the scroll only shows it
    const double from = w.offset;
    // Wheels are held through unique_ptr, so this address stays valid when wheels_ grows.
    Wheel* wheel = &w;
    // A hidden picker is never animated.
    w.scroll.start(
        this, animated && isVisible(),
        [this, wheel, from, row](double t) {
            wheel->offset = from + (row - from) * t;
            update();
        },
        nullptr);
    // didSelect is called only for user gestures, and only when the row differs from the one
    // chosen before.
    if (report && changed && source_) source_->didSelect(row, component);
}

void Picker::mousePressEvent(QMouseEvent* event) {
    dragWheel_ = wheelAt(event->position().toPoint());
    // A press outside every wheel or on an empty wheel starts no gesture; dragWheel_ = -1 makes
    // the move and release handlers ignore it.
    if (dragWheel_ < 0 || wheels_[static_cast<std::size_t>(dragWheel_)]->rows == 0) {
        dragWheel_ = -1;
        return;
    }
    Wheel& w = *wheels_[static_cast<std::size_t>(dragWheel_)];
    // Cancelling leaves offset where the animation had got to, so the drag continues from the
    // drawn position.
    w.scroll.cancel();
    dragStartY_ = event->position().y();
    dragStartOffset_ = w.offset;
    dragged_ = false;
}

void Picker::mouseMoveEvent(QMouseEvent* event) {
    if (dragWheel_ < 0) return;
    const double dy = event->position().y() - dragStartY_;
    // Once set, dragged_ stays true for the rest of the gesture, even if the pointer comes back
    // near the start.
    if (std::abs(dy) > kDragThreshold) dragged_ = true;
    if (!dragged_) return;
    Wheel& w = *wheels_[static_cast<std::size_t>(dragWheel_)];
    // Moving down shows earlier rows, and the clamp allows 0.4 of a row past either end: start
    // offset 3 and dy 64 give 1.0.
    w.offset = std::clamp(dragStartOffset_ - dy / kRowHeight, -0.4, w.rows - 1 + 0.4);
    update();
}

void Picker::mouseReleaseEvent(QMouseEvent* event) {
    if (dragWheel_ < 0) return;
    const int component = dragWheel_;
    dragWheel_ = -1;
    Wheel& w = *wheels_[static_cast<std::size_t>(component)];
    double target = w.offset;
    // Height 216 and a tap at y 172 give (172 - 108) / 32 = 2, which settles on the row two below
    // the middle.
    if (!dragged_) target += (event->position().y() - height() / 2.0) / kRowHeight;  // a tap on a row
    settle(component, std::clamp(static_cast<int>(std::lround(target)), 0, w.rows - 1), true, true);
}

void Picker::wheelEvent(QWheelEvent* event) {
    const int component = wheelAt(event->position().toPoint());
    if (component < 0) return;
    const Wheel& w = *wheels_[static_cast<std::size_t>(component)];
    // Only the sign of the vertical delta counts, so each event moves exactly one row, and
    // scrolling up moves to an earlier row.
    const int step = event->angleDelta().y() > 0 ? -1 : event->angleDelta().y() < 0 ? 1 : 0;
    if (w.rows == 0 || step == 0) return;
    settle(component, std::clamp(w.selected + step, 0, w.rows - 1), true, true);
    event->accept();
}

void Picker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    const double middle = height() / 2.0;
    for (int c = 0; c < componentCount(); ++c) {
        const Wheel& w = *wheels_[static_cast<std::size_t>(c)];
        const QRect col = wheelRect(c);
        // The clip keeps long titles inside their own column; it is cleared after each wheel.
        p.setClipRect(col);
        // Only rows within half the height of offset, plus one on each side, are drawn: with
        // middle 108 and offset 5, first = floor(5 - 3.375) - 1 = 0.
        const int first = std::max(0, static_cast<int>(std::floor(w.offset - middle / kRowHeight)) - 1);
        const int last =
            std::min(w.rows - 1, static_cast<int>(std::ceil(w.offset + middle / kRowHeight)) + 1);
        for (int r = first; r <= last; ++r) {
            const QRect rr = rowRect(r, c);
            // distance is 0 at the middle and 1 at the top or bottom edge, so alpha fades from 1
            // to 0.25 there and never drops below 0.15.
            const double distance = std::abs(rr.center().y() - middle) / std::max(1.0, middle);
            QColor ink = r == w.selected ? QColor(20, 20, 20) : QColor(90, 90, 90);
            ink.setAlphaF(static_cast<float>(std::clamp(1.0 - 0.75 * distance, 0.15, 1.0)));
            p.setPen(ink);
            p.drawText(rr.adjusted(6, 0, -6, 0), Qt::AlignCenter, source_ ? source_->title(r, c) : QString());
        }
        p.setClipping(false);
    }
    if (indicator_) {
        // The band is one row high, centred and across all wheels; it is painted after the rows,
        // so it lies over them.
        const QRectF band(0, middle - kRowHeight / 2.0, width(), kRowHeight);
        QColor fill = tintColor();
        fill.setAlphaF(0.12f);
        p.fillRect(band, fill);
        p.setPen(QPen(tintColor(), 1.0));
        p.drawLine(band.topLeft(), band.topRight());
        p.drawLine(band.bottomLeft(), band.bottomRight());
    }
}

}  // namespace lv::ui
