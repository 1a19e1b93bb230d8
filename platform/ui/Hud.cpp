/*
 * Shows a rounded dark box centred in its parent, holding a spinner or image above a label. Every
 * setter re-runs relayout, which sizes the box from the picture, the text and the minimum size.
 * Showing and hiding run through the fade_ transition, with a fade picture standing in during the
 * fade. A delayed hide is a run-loop timer whose id is kept so that a later call or the destructor
 * can cancel it. finishHiding ends every hide, and runs the owner's callback after scheduling any
 * self-deletion.
 */
#include "platform/ui/Hud.h"

#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "platform/ui/Look.h"

namespace lv::ui {

namespace {
// The margin around the content and between the text and the box edge.
constexpr int kPadding = 20;
constexpr int kSpinner = 37;
}  // namespace

Hud::Hud(QWidget* parent, RunLoop& loop) : QWidget(parent), loop_(loop) {
    hide();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    label_ = new QLabel(this);
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    label_->setFont(screenFont("Gill Sans", 18));
    label_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    spinner_ = new ActivityIndicator(this, Qt::white);
}

Hud::~Hud() {
    cancelDelayedHide();
    FadePicture::drop(fadePicture_, false);
}

void Hud::setMode(Mode mode) {
    mode_ = mode;
    relayout();
}

void Hud::setImage(const QPixmap& image) {
    image_ = image;
    relayout();
}

void Hud::setLabelText(const QString& text) {
    label_->setText(text);
    relayout();
}

void Hud::setLabelFont(const QFont& font) {
    label_->setFont(font);
    relayout();
}

void Hud::setMinSize(QSize size) {
    minSize_ = size;
    relayout();
}

void Hud::relayout() {
    const QSize picture = mode_ == Mode::CustomView ? image_.size() : QSize(kSpinner, kSpinner);
    // Text is no wider than the parent minus four paddings, but at least 100. For example, a
    // parent 400 wide allows 320; with no parent, 300 is allowed.
    const int maxText = parentWidget() ? std::max(100, parentWidget()->width() - 4 * kPadding) : 300;
    const bool hasText = !label_->text().isEmpty();
    const QSize text = hasText ? label_->sizeHint().boundedTo(QSize(maxText, 200)) : QSize(0, 0);
    // For example, a spinner with text 150 by 20 gives w = max(0, 77, 190) = 190, contentH = 37 +
    // 8 + 20 = 65 and h = 105.
    const int w = std::max({minSize_.width(), picture.width() + 2 * kPadding, text.width() + 2 * kPadding});
    const int contentH = picture.height() + (hasText ? 8 + text.height() : 0);
    const int h = std::max(minSize_.height(), contentH + 2 * kPadding);
    const QRect area = parentWidget() ? parentWidget()->rect() : QRect(0, 0, w, h);
    setGeometry(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h);
    const int top = (h - contentH) / 2;
    indicator_ = QRect((w - picture.width()) / 2, top, picture.width(), picture.height());
    // The label gets half a padding each side, wider than the text measure, so wrapped lines keep
    // their centring.
    label_->setGeometry(kPadding / 2, top + picture.height() + 8, w - kPadding, text.height());
    label_->setVisible(hasText);
    spinner_->setGeometry(indicator_);
    spinner_->setVisible(mode_ == Mode::Indeterminate);
    update();
}

void Hud::showAnimated(bool animated) {
    cancelDelayedHide();
    // A show that interrupts a fade-out starts from that fade's current alpha, so the box does not
    // flash.
    const double from = fadePicture_ && fade_.running() && !showing_ ? fadePicture_->alpha() : 0.0;
    fade_.cancel();
    FadePicture::drop(fadePicture_, false);
    showing_ = true;
    relayout();
    raise();
    show();
    if (!animated) return;
    fadePicture_ = new FadePicture(this, from, false);
    fade_.start(
        this, true,
        [this, from](double t) {
            if (fadePicture_) fadePicture_->setAlpha(from + (1.0 - from) * t);
        },
        [this] { FadePicture::drop(fadePicture_, true); });
}

void Hud::hideAnimated(bool animated) {
    cancelDelayedHide();
    // Hiding a box that is not showing does nothing more, though a pending delayed hide has
    // already been dropped.
    if (!showing_) return;
    showing_ = false;
    // Fades out from an interrupted fade-in's alpha, or otherwise from fully opaque.
    const double from = fadePicture_ ? fadePicture_->alpha() : 1.0;
    fade_.cancel();
    FadePicture::drop(fadePicture_, true);
    if (animated) fadePicture_ = new FadePicture(this, from, true);
    fade_.start(
        this, animated,
        [this, from](double t) {
            if (fadePicture_) fadePicture_->setAlpha(from * (1.0 - t));
        },
        [this] { finishHiding(); });
}

void Hud::hideAnimated(bool animated, RunLoop::Seconds delay) {
    cancelDelayedHide();
    QPointer<Hud> self = this;
    delayedHide_ = loop_.postAfter(delay, [self, animated] {
        if (!self) return;
        // The id is cleared first, so cancelDelayedHide() inside hideAnimated does not cancel the
        // timer that is running now.
        self->delayedHide_ = 0;
        self->hideAnimated(animated);
    });
}

void Hud::cancelDelayedHide() {
    if (delayedHide_ != 0) loop_.cancel(delayedHide_);
    delayedHide_ = 0;
}

void Hud::finishHiding() {
    hide();
    FadePicture::drop(fadePicture_, false);
    // deleteLater keeps the object alive for the callback below.
    if (removeOnHide_) deleteLater();
    if (onHidden_) {
        auto callback = onHidden_;  // the owner may drop the overlay in it
        callback();
    }
}

void Hud::raiseShowing(QWidget* parent) {
    if (!parent) return;
    for (QObject* child : parent->children()) {
        auto* hud = dynamic_cast<Hud*>(child);  // Hud has no meta-object of its own
        // Skips overlays that are neither showing nor still fading.
        if (!hud || (!hud->showing_ && !hud->fade_.running())) continue;
        // While it fades, its picture stands in for it, just under it.
        if (hud->fadePicture_) hud->fadePicture_->raise();
        hud->raise();
    }
}

void Hud::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // An alpha of 204 is 80 % of 255.
    p.setBrush(QColor(0, 0, 0, 204));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    if (mode_ == Mode::CustomView && !image_.isNull()) p.drawPixmap(indicator_, image_);
}

}  // namespace lv::ui
