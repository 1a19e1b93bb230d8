/*
 * Stands a grabbed picture of a widget in that widget's place. The constructor copies the widget's
 * geometry, stacks itself under it and hides it; paint draws the picture at the current opacity;
 * drop shows the widget again if asked and clears the caller's pointer.
 */
#include "platform/ui/FadePicture.h"

#include <QPainter>
#include <algorithm>

namespace lv::ui {

FadePicture::FadePicture(QWidget* target, double opacity)
    : QWidget(target->parentWidget()), target_(target), shot_(target->grab()), opacity_(opacity) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(target->geometry());
    stackUnder(target);
    target->hide();
    show();
}

void FadePicture::setOpacity(double opacity) {
    opacity_ = std::clamp(opacity, 0.0, 1.0);
    update();
}

void FadePicture::drop(QPointer<FadePicture>& picture, bool showTarget) {
    if (!picture) return;
    if (showTarget && picture->target_) picture->target_->show();
    picture->hide();
    picture->deleteLater();
    // Nulls the caller's pointer, so a second drop returns at once.
    picture = nullptr;
}

void FadePicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setOpacity(opacity_);
    p.drawPixmap(0, 0, shot_);
}

}  // namespace lv::ui
