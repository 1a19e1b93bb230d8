/*
 * Paints and drives the small cell controls: a switch drawn as a track and a knob, a slider that
 * maps a float range onto 10000 integer QSlider steps, a segmented control that paints itself and
 * finds its own hits, a spinner stepped by a timer, and a label that paints a shadow under its
 * text. The switch, the slider and the segmented control pass the user's changes to their changed_
 * callback and keep values set from code away from it. The switch listens to clicked() only, the
 * slider guards its own updates with updating_, and the segmented control reports only from
 * mouseReleaseEvent.
 */
#include "platform/ui/Controls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "platform/ui/Images.h"
#include "platform/ui/Look.h"

namespace lv::ui {

// ---- Switch -------------------------------------------------------------------------------------

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    resize(sizeHint());
    // clicked() comes from the user only (a click or the space key), never from setChecked().
    QObject::connect(this, &QAbstractButton::clicked, this, [this](bool on) {
        if (changed_) changed_(on);
    });
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.4);  // greyed: it cannot be flipped
    const QSize s = sizeHint();
    // The track keeps the sizeHint size, centred in whatever size the widget has, and is inset
    // half a pixel so its one-pixel outline lands on whole pixels.
    const QRectF track(0.5 + (width() - s.width()) / 2.0, 0.5 + (height() - s.height()) / 2.0,
                       s.width() - 1.0, s.height() - 1.0);
    const double r = track.height() / 2.0;
    p.setPen(QPen(isChecked() ? tintColor() : QColor(214, 214, 214), 1.0));
    p.setBrush(isChecked() ? tintColor() : QColor(255, 255, 255));
    p.drawRoundedRect(track, r, r);
    // Height 31 gives a track 30 high and a knob 27 across, 1.5 in from the track's edge; the knob
    // sits on the right when the switch is on.
    const double knob = track.height() - 3.0;
    const double x = isChecked() ? track.right() - 1.5 - knob : track.left() + 1.5;
    p.setPen(QPen(QColor(0, 0, 0, 40), 1.0));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
    // A faint dark layer over the track while it is pressed.
    if (isDown()) {
        p.setBrush(QColor(0, 0, 0, 20));
        p.drawRoundedRect(track, r, r);
    }
}

void Switch::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // No pointing hand over a switch that cannot be flipped.
    if (event->type() == QEvent::EnabledChange)
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// ---- Slider -------------------------------------------------------------------------------------

Slider::Slider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    QSlider::setRange(0, kSteps);
    // One step is 100 of the 10000 (1%), and a page is 1000 (10%).
    setSingleStep(kSteps / 100);
    setPageStep(kSteps / 10);
    resize(sizeHint());
    const QColor tint = tintColor();
    setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal { height: 3px; background: #b6b6b6; border-radius: 1px; }"
                       "QSlider::sub-page:horizontal { background: %1; border-radius: 1px; }"
                       "QSlider::handle:horizontal { background: white; border: 1px solid #c8c8c8;"
                       " width: 26px; height: 26px; margin: -12px 0; border-radius: 13px; }")
            .arg(tint.name()));
    QObject::connect(this, &QSlider::valueChanged, this, [this](int step) {
        // This change was made by showValue: value_ stays exact and nothing is reported.
        if (updating_) return;
        // The ends map exactly to the minimum and the maximum; between them, range 0 to 2 and step
        // 2500 give 0 + 2 * 0.25 = 0.5.
        if (step <= 0)
            value_ = minimum_;
        else if (step >= kSteps)
            value_ = maximum_;
        else
            value_ = minimum_ + (maximum_ - minimum_) * (static_cast<float>(step) / kSteps);
        if (changed_) changed_(value_);
    });
}

void Slider::setRange(float minimum, float maximum) {
    minimum_ = minimum;
    // A maximum below the minimum collapses the range to that one value; the current value is then
    // clamped again.
    maximum_ = std::max(minimum, maximum);
    setValue(value_);
}

void Slider::setValue(float value) {
    value_ = std::clamp(value, minimum_, maximum_);
    showValue();
}

void Slider::showValue() {
    const float span = maximum_ - minimum_;
    // Value 0.5 in the range 0 to 2 shows at step lround(0.25 * 10000) = 2500; an empty range
    // shows step 0.
    const int step = span > 0.0f ? static_cast<int>(std::lround((value_ - minimum_) / span * kSteps)) : 0;
    updating_ = true;
    QSlider::setValue(step);
    updating_ = false;
}

// ---- SegmentedControl ---------------------------------------------------------------------------

SegmentedControl::SegmentedControl(QWidget* parent) : QWidget(parent) {
    setFont(screenFont("Gill Sans", 13));
    setCursor(Qt::PointingHandCursor);
}

void SegmentedControl::addSegment(const QString& text) {
    segments_.push_back({text, {}});
    updateGeometry();
    update();
}

void SegmentedControl::addSegment(const QPixmap& image) {
    segments_.push_back({{}, image});
    updateGeometry();
    update();
}

QString SegmentedControl::segmentText(int index) const {
    return index >= 0 && index < count() ? segments_[static_cast<std::size_t>(index)].text : QString();
}

void SegmentedControl::setSelectedIndex(int index) {
    if (index < -1 || index >= count()) return;
    selected_ = index;
    update();
}

QRect SegmentedControl::segmentRect(int index) const {
    if (index < 0 || index >= count()) return {};
    const int n = count();
    // Edges are rounded down, so the segments tile the width with no gap: width 100 and 3 segments
    // give 0-33, 33-66 and 66-100.
    const int x0 = width() * index / n;
    const int x1 = width() * (index + 1) / n;
    return QRect(x0, 0, x1 - x0, height());
}

int SegmentedControl::segmentAt(QPoint pos) const {
    if (!rect().contains(pos) || segments_.empty()) return -1;
    // The inverse of segmentRect: x * count / width, so x = 50 of 100 with 3 segments gives 150 /
    // 100 = segment 1.
    return std::clamp(pos.x() * count() / std::max(1, width()), 0, count() - 1);
}

QSize SegmentedControl::sizeHint() const {
    const QFontMetrics fm(font());
    int widest = 0;
    for (const Segment& s : segments_)
        widest =
            std::max(widest, s.image.isNull() ? fm.horizontalAdvance(s.text)
                                              : static_cast<int>(s.image.deviceIndependentSize().width()));
    // Every segment is as wide as the widest content plus 24 of padding, and the hint is at least
    // one segment wide.
    return QSize(std::max(1, count()) * (widest + 24), 29);
}

void SegmentedControl::mousePressEvent(QMouseEvent* event) {
    pressed_ = segmentAt(event->position().toPoint());
    update();
}

void SegmentedControl::mouseReleaseEvent(QMouseEvent* event) {
    const int hit = segmentAt(event->position().toPoint());
    const int pressed = pressed_;
    pressed_ = -1;
    update();
    // A choice counts only when the press and the release land on the same segment and that
    // segment is not already selected; dragging off it cancels the choice.
    if (hit < 0 || hit != pressed || hit == selected_) return;
    selected_ = hit;
    if (changed_) changed_(hit);
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tint = tintColor();
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(outline, 4, 4);
    // Clipped to the rounded outline, so the fills of the end segments follow its corners.
    p.setClipPath(clip);
    for (int i = 0; i < count(); ++i) {
        const QRect r = segmentRect(i);
        const Segment& s = segments_[static_cast<std::size_t>(i)];
        if (i == selected_)
            p.fillRect(r, tint);
        else if (i == pressed_)
            p.fillRect(r, QColor(tint.red(), tint.green(), tint.blue(), 50));
        if (s.image.isNull()) {
            p.setPen(i == selected_ ? Qt::white : tint);
            p.drawText(r, Qt::AlignCenter, s.text);
        } else {
            // A template image, drawn like a text segment.
            const QPixmap ink = tinted(s.image, i == selected_ ? QColor(Qt::white) : tint);
            // The image keeps its size but is bounded to the segment less 4 pixels, and is centred
            // in it.
            const QSize is = ink.deviceIndependentSize().toSize().boundedTo(r.size() - QSize(4, 4));
            p.drawPixmap(QRect(r.center() - QPoint(is.width() / 2, is.height() / 2), is), ink);
        }
        if (i > 0) {
            p.setPen(QPen(tint, 1.0));
            // A divider at the left edge of each segment after the first.
            p.drawLine(QPointF(r.left() + 0.5, 0), QPointF(r.left() + 0.5, height()));
        }
    }
    // The outline is drawn last and unclipped, so its whole stroke shows over the fills.
    p.setClipping(false);
    p.setPen(QPen(tint, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(outline, 4, 4);
}

// ---- ActivityIndicator --------------------------------------------------------------------------

ActivityIndicator::ActivityIndicator(QWidget* parent, QColor colour) : QWidget(parent), colour_(colour) {
    // Clicks go through to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(sizeHint());
    // 12 phases, one every 80 ms: one turn every 960 ms.
    timer_.setInterval(80);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % 12;
        update();
    });
}

void ActivityIndicator::setAlpha(double alpha) {
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    update();
}

void ActivityIndicator::showEvent(QShowEvent*) {
    // It turns only while it is shown, so a hidden spinner schedules no repaints.
    timer_.start();
}
void ActivityIndicator::hideEvent(QHideEvent*) {
    timer_.stop();
}

void ActivityIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(alpha_);
    const QPointF c = QRectF(rect()).center();
    const double r = std::min(width(), height()) / 2.0;
    for (int i = 0; i < 12; ++i) {
        // Spoke 0 points up, and the spokes go clockwise, 30 degrees apart.
        const double angle = (i * 30.0 - 90.0) * M_PI / 180.0;
        // The age counts the phases since spoke i led: the leading spoke is opaque, and each spoke
        // behind it is 0.07 fainter, down to 0.23 at age 11.
        const int age = (phase_ - i + 12) % 12;
        QColor spoke = colour_;
        spoke.setAlphaF(static_cast<float>(1.0 - age * 0.07));
        // The stroke is at least 1.5 wide: a 20x20 spinner gives r = 10 and a width of about 1.67,
        // each spoke running from 4.5 to 9.2 from the centre.
        p.setPen(QPen(spoke, std::max(1.5, r / 6.0), Qt::SolidLine, Qt::RoundCap));
        const QPointF dir(std::cos(angle), std::sin(angle));
        p.drawLine(c + dir * r * 0.45, c + dir * r * 0.92);
    }
}

// ---- ShadowLabel --------------------------------------------------------------------------------

ShadowLabel::ShadowLabel(const QString& text, QColor shadow, QPointF offset, QWidget* parent)
    : QLabel(parent), shadow_(shadow), offset_(offset) {
    setTextFormat(Qt::PlainText);
    setText(text);
}

void ShadowLabel::paintEvent(QPaintEvent* event) {
    // No painter is opened when there is nothing to shadow.
    if (!text().isEmpty() && shadow_.alpha() > 0) {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font());
        p.setPen(shadow_);
        // The same alignment and wrapping flags that the label has, so the shadow is laid out like
        // the text and shifted by offset_.
        const int flags = static_cast<int>(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0);
        p.drawText(QRectF(contentsRect()).translated(offset_), flags, text());
    }
    QLabel::paintEvent(event);  // the text itself, over its shadow
}

}  // namespace lv::ui
