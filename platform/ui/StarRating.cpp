/*
 * Draws five stars, each filled from the left as far as the value covers it, and turns touches
 * into values. setValue and setStep both go through snapped, which rounds to the nearest step.
 * valueAt instead rounds a finger position up to the step that covers it, and then snaps that. A
 * press starts tracking, each move sets the value, and the release sets it once more and reports
 * it.
 */
#include "platform/ui/StarRating.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "platform/ui/Look.h"

namespace lv::ui {

namespace {

// A five-pointed star filling a square of side size at (x, y).
QPainterPath starPath(double x, double y, double size) {
    QPainterPath path;
    const double cx = x + size / 2, cy = y + size / 2 + size * 0.04;
    const double outer = size * 0.46, inner = outer * 0.4;
    // Ten points, 36 degrees apart, starting at the top and alternating between the outer and
    // inner radius. The centre sits 4% of size low so that the star looks centred in its square.
    for (int i = 0; i < 10; ++i) {
        const double r = (i % 2 == 0) ? outer : inner;
        const double a = -M_PI / 2 + i * M_PI / 5;
        const QPointF pt(cx + r * std::cos(a), cy + r * std::sin(a));
        if (i == 0) {
            path.moveTo(pt);
        } else {
            path.lineTo(pt);
        }
    }
    path.closeSubpath();
    return path;
}

}  // namespace

StarRating::StarRating(QWidget* parent) : QWidget(parent), colour_(tintColor()) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(sizeHint());
}

float StarRating::snapped(float value) const {
    // Clamped both before and after rounding: with a step of 0.3, a value of 5 rounds to 17 steps,
    // which is 5.1, and is pulled back to 5.
    if (!std::isfinite(value)) return 0.0f;
    value = std::clamp(value, 0.0f, static_cast<float>(kStars));
    if (step_ > 0.0f) value = std::clamp(std::round(value / step_) * step_, 0.0f, static_cast<float>(kStars));
    return value;
}

void StarRating::setValue(float value) {
    value = snapped(value);
    if (value == value_) return;
    value_ = value;
    update();
}

void StarRating::setStep(float step) {
    step_ = std::isfinite(step) ? step : 0.0f;
    // Runs the current value through the new step, so that it snaps at once.
    setValue(value_);
}

void StarRating::setColour(const QColor& colour) {
    colour_ = colour;
    update();
}

void StarRating::setTouchEnabled(bool on) {
    touchEnabled_ = on;
    setAttribute(Qt::WA_TransparentForMouseEvents, !on);
}

float StarRating::valueAt(double x) const {
    // The star under the finger counts up to the step that covers the finger: a touch on the left
    // half of the third star gives 2.5 with a step of 0.5, on its right half 3.
    const double starWidth = width() > 0 ? width() / static_cast<double>(kStars) : kStarSize;
    const double raw = x / starWidth;
    // This also catches NaN. Any x at or left of the stars' left edge gives 0.
    if (!(raw > 0.0)) return 0.0f;
    if (step_ <= 0.0f) return snapped(static_cast<float>(raw));
    return snapped(static_cast<float>(std::ceil(raw / step_) * step_));
}

void StarRating::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double size = std::min(width() / static_cast<double>(kStars), static_cast<double>(height()));
    const double top = (height() - size) / 2;
    for (int i = 0; i < kStars; ++i) {
        const double left =
            i * (width() / static_cast<double>(kStars)) + (width() / double(kStars) - size) / 2;
        const QPainterPath star = starPath(left, top, size);
        // With a value of 2.5, the third star (i = 2) gets 0.5, so only its left half is filled.
        // The outline below is drawn on every star, so empty stars still show.
        const double fill = std::clamp(static_cast<double>(value_) - i, 0.0, 1.0);
        if (fill > 0.0) {
            p.save();
            p.setClipRect(QRectF(left, top, size * fill, size));
            p.fillPath(star, colour_);
            p.restore();
        }
        p.setPen(QPen(colour_, 1.0));
        p.drawPath(star);
    }
}

void StarRating::mousePressEvent(QMouseEvent* event) {
    if (!touchEnabled_ || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    tracking_ = true;
    setValue(valueAt(event->position().x()));
    event->accept();
}

void StarRating::mouseMoveEvent(QMouseEvent* event) {
    if (!tracking_) return QWidget::mouseMoveEvent(event);
    setValue(valueAt(event->position().x()));
}

void StarRating::mouseReleaseEvent(QMouseEvent* event) {
    if (!tracking_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    tracking_ = false;
    setValue(valueAt(event->position().x()));
    if (released_) released_(value_);
}

}  // namespace lv::ui
