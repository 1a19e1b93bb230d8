/*
 * Draws one pad: an optional note label and a circular ring whose border, fill and shadow show the
 * pad's state. The widget is ten points larger than the pad's frame on each side. Core reaches the
 * view only through a PadFaceHandle given to the pad, which forwards calls while the widget
 * exists. glow fills the ring at once. unglow fades fill and border width back to the plain look
 * with one reused animation. paintEvent blends the captured start values toward the current ring
 * by fadeProgress_.
 */
#include "LVClasses/play/surface/LVPadView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "LVClasses/core/LVPad.h"
#include "LVClasses/core/LVViews.h"
#include "platform/ui/Look.h"

namespace lv::play {

namespace {

// Room around the frame for the shaker mark's shadow (radius 7, offset 1) and the ring's overhang.
constexpr double kMargin = 10;

const QColor kPlainBorder = ui::rgba(0.1f, 0.8f, 0.7f, 0.9f);
const QColor kShakerBorder = ui::rgba(247.0f / 255.0f, 1.0f, 21.0f / 255.0f, 0.9f);
const QColor kClear = QColor::fromRgbF(0, 0, 0, 0);

// What core calls on the pad's face, forwarded to the widget while it exists.
class PadFaceHandle final : public lv::LVPadFace {
public:
    // The widget is held in a QPointer, which turns null when the widget is deleted, so calls from
    // a pad that outlives its view do nothing.
    explicit PadFaceHandle(play::LVPadView* view) : view_(view) {}
    void glow(float size) override {
        if (view_) view_->glow(size);
    }
    void unglow() override {
        if (view_) view_->unglow();
    }
    void bringToFront() override {
        if (view_) view_->raise();
    }
    void setLabelText(const std::string& text) override {
        if (view_) view_->setLabelText(QString::fromStdString(text));
    }
    void shake(float intensity) override {
        if (view_) view_->shake(intensity);
    }
    void unshake() override {
        if (view_) view_->unshake();
    }
    play::LVPadView* widget() const { return view_.data(); }

private:
    QPointer<play::LVPadView> view_;
};

// Blends every channel, alpha included, in a straight line: t 0 gives a and t 1 gives b. Alpha
// 0.85 toward 0 at t 0.5 gives 0.425.
QColor mix(const QColor& a, const QColor& b, double t) {
    auto l = [t](float x, float y) { return static_cast<float>(x + (y - x) * t); };
    return QColor::fromRgbF(l(a.redF(), b.redF()), l(a.greenF(), b.greenF()), l(a.blueF(), b.blueF()),
                            l(a.alphaF(), b.alphaF()));
}

}  // namespace

LVPadView::LVPadView(const QRectF& frame, QWidget* parent) : QWidget(parent) {
    // Mouse input passes through, and no background is filled, so only what paintEvent draws
    // shows.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    // The handle exists before the pad constructor runs its body, which gives this same handle to
    // the pad.
    handle_ = std::make_shared<PadFaceHandle>(this);
    ring_.fill = kClear;
    setFrame(frame);
    // pad_ is not set yet at this point, so this call always gives the plain look.
    updateShakeStatus();
}

LVPadView::LVPadView(const std::shared_ptr<LVPad>& pad, QWidget* parent)
    : LVPadView(QRectF(0, 0, 2.0 * (pad ? pad->radius() : 0), 2.0 * (pad ? pad->radius() : 0)), parent) {
    pad_ = pad;
    if (!pad) return;
    labelText_ = QString::fromStdString(pad->padLabel());
    pad->setView(handle_);
}

LVPadView::~LVPadView() = default;

LVPadView* LVPadView::fromHandle(const lv::LVPadFace* handle) {
    // Only handles made in this file resolve; any other face, or one whose widget is gone, gives
    // null.
    auto* h = dynamic_cast<const PadFaceHandle*>(handle);
    return h ? h->widget() : nullptr;
}

void LVPadView::setFrame(const QRectF& frame) {
    frame_ = frame;
    // A 60-point frame at (100,100) gives an 80 by 80 widget at (90,90), rounded outward to whole
    // pixels.
    setGeometry(frame.adjusted(-kMargin, -kMargin, kMargin, kMargin).toAlignedRect());
    update();
}

void LVPadView::setCenter(QPointF center) {
    QRectF f = frame_;
    f.moveCenter(center);
    setFrame(f);
}

void LVPadView::setLabelText(const QString& text) {
    labelText_ = text;
    update();
}

void LVPadView::setHideNotename(bool hide) {
    hideNotename_ = hide;
    update();
}

void LVPadView::setShowShakerStatus(bool show) {
    showShakerStatus_ = show;
    updateShakeStatus();
}

void LVPadView::updateShakeStatus() {
    auto p = pad_.lock();
    if (p && p->shakerMode() && showShakerStatus_)
        applyShakerMarkLook();
    else
        applyPlainLook();
}

void LVPadView::toggleShakerMode() {
    // Flips the mode on the pad if it still exists, then rebuilds the look from the new mode.
    if (auto p = pad_.lock()) p->setShakerMode(!p->shakerMode());
    updateShakeStatus();
}

void LVPadView::applyPlainLook() {
    ring_.border = kPlainBorder;
    ring_.borderWidth = 1;
    ring_.shadowOpacity = 0;
    update();
}

void LVPadView::applyShakerMarkLook() {
    ring_.border = kShakerBorder;
    ring_.borderWidth = 1;
    ring_.shadowColor = Qt::white;
    ring_.shadowOffset = QPointF(1, 1);
    ring_.shadowOpacity = 0.5;
    ring_.shadowRadius = 7;
    update();
}

void LVPadView::glow(float size) {
    // Any running fade is cut short first, so the glow shows at once.
    stopFade();
    ring_.borderWidth = 0;
    // The size argument becomes the green channel: 0.5 gives (200/255, 0.5, 30/255, 0.85), with no
    // border.
    ring_.fill = ui::rgba(200.0f / 255.0f, size, 30.0f / 255.0f, 0.85f);
    update();
}

void LVPadView::unglow() {
    if (ring_.borderWidth == 1 && ring_.fill.alphaF() <= 0) return;  // already out (or fading out)
    // The fade starts from what shows now (a fade already running continues from where it is).
    const QColor fromFill = isFading() ? mix(fadeFromFill_, kClear, fadeProgress_) : ring_.fill;
    const double fromWidth =
        isFading() ? fadeFromWidth_ + (1 - fadeFromWidth_) * fadeProgress_ : ring_.borderWidth;
    // stopFade forces progress to 1, which is why the start values are captured above it.
    stopFade();
    ring_.borderWidth = 1;
    ring_.fill = kClear;
    const auto duration = ui::transitionDuration();
    // With no transition duration the ring switches straight to the plain look.
    if (duration.count() <= 0) {
        update();
        return;
    }
    fadeFromFill_ = fromFill;
    fadeFromWidth_ = fromWidth;
    fadeProgress_ = 0;
    if (!fade_) {
        // One animation per pad view, made on the first fade and reused: a touch sliding over many
        // pads fades each of them without making anything new.
        fade_ = new QVariantAnimation(this);
        fade_->setStartValue(0.0);
        fade_->setEndValue(1.0);
        QObject::connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            fadeProgress_ = v.toDouble();
            update();
        });
        QObject::connect(fade_, &QVariantAnimation::finished, this, [this] {
            fadeProgress_ = 1;
            update();
        });
    }
    // The duration is set on every fade, so a changed transition duration takes effect at the next
    // unglow.
    fade_->setDuration(static_cast<int>(duration.count()));
    fade_->start();
}

void LVPadView::stopFade() {
    if (fade_ && fade_->state() != QAbstractAnimation::Stopped) fade_->stop();
    // Progress is forced to 1 even when no animation was ever made.
    fadeProgress_ = 1;
}

void LVPadView::shake(float intensity) {
    // The green channel follows the intensity; unshake puts the full shaker mark back.
    ring_.border = ui::rgba(247.0f / 255.0f, intensity, 21.0f / 255.0f, 0.9f);
    update();
}

void LVPadView::unshake() {
    applyShakerMarkLook();
}

void LVPadView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The translation undoes the 10-point margin, so (0,0) is the frame's top-left corner from
    // here on.
    p.translate(frame_.topLeft() - QPointF(geometry().topLeft()));
    const double w = frame_.width();

    if (!hideNotename_ && !labelText_.isEmpty()) {
        // The label box is inset one point, and text too long for its width is cut with an
        // ellipsis.
        const QRectF label(1, 1, w - 2, w - 2);
        p.setFont(ui::screenFont("GillSans-Light", 16));
        p.setPen(QColor::fromRgbF(1, 1, 1, 0.9f * 0.9f));  // text alpha 0.9 in a view at alpha 0.9
        const QString text = p.fontMetrics().elidedText(labelText_, Qt::ElideRight,
                                                        static_cast<int>(std::max(0.0, label.width())));
        p.drawText(label, Qt::AlignCenter, text);
    }

    // The ring sits one point into its holder, which sits one point into this view.
    const QRectF ringRect(2, 2, w - 2, w - 2);
    // During a fade both values blend from the captured start toward the current ring. For
    // example, a border width fading from 0 to 1 draws 0.25 at progress 0.25.
    const QColor fill = isFading() ? mix(fadeFromFill_, ring_.fill, fadeProgress_) : ring_.fill;
    const double width = isFading() ? fadeFromWidth_ + (ring_.borderWidth - fadeFromWidth_) * fadeProgress_
                                    : ring_.borderWidth;

    if (ring_.shadowOpacity > 0 && ring_.shadowRadius > 0) {
        // A soft shadow of the ring's shape: concentric strokes, fading with their distance.
        const QRectF s = ringRect.translated(ring_.shadowOffset);
        // One stroke per point of shadow radius. Radius 7 draws 7 rings, widest first, each with
        // alpha 0.5 × 0.35 × k², where k runs from 1/8 for the outer ring to 7/8 for the inner.
        const int steps = static_cast<int>(ring_.shadowRadius);
        for (int i = steps; i >= 1; --i) {
            QColor c = ring_.shadowColor;
            const double k = 1.0 - static_cast<double>(i) / (steps + 1);
            c.setAlphaF(static_cast<float>(ring_.shadowOpacity * 0.35 * k * k));
            p.setPen(QPen(c, 2.0 * i + width));
            // The shadow strokes also fill their disc only while the ring has a visible fill.
            p.setBrush(fill.alphaF() > 0 ? QBrush(c) : Qt::NoBrush);
            p.drawEllipse(s.adjusted(width / 2, width / 2, -width / 2, -width / 2));
        }
    }
    // The fill is drawn before the border, so the border stroke stays on top.
    if (fill.alphaF() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(ringRect);
    }
    if (width > 0) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ring_.border, width));
        // The stroke is inset by half its width, so it stays inside ringRect.
        p.drawEllipse(ringRect.adjusted(width / 2, width / 2, -width / 2, -width / 2));
    }
}

}  // namespace lv::play
