/*
 * Builds the label and the close button inside kFrame and stacks the notice under the first widget
 * after layer among root's children. Its visibility then follows the sound state and whether the
 * player closed it since sound was last there.
 */
#include "LVClasses/play/app/SoundNotice.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "platform/localisation/Localisation.h"
#include "platform/ui/Look.h"

namespace lv::play {

SoundNotice::SoundNotice(QWidget* root, QWidget* layer) : QWidget(root) {
    setGeometry(kFrame);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setText(QString::fromStdString(localized("NoSoundOutputKey")));
    label_->setFont(ui::screenFont("GillSans", 17));
    label_->setStyleSheet("color: white; background: transparent;");
    label_->setAlignment(Qt::AlignCenter);
    // The label runs from x 16 up to the square close button: with the 560 x 38 frame, it is 560 -
    // 16 - 38 = 506 wide.
    label_->setGeometry(16, 0, kFrame.width() - 16 - kFrame.height(), kFrame.height());
    auto* close = new QPushButton(QStringLiteral("\u00d7"), this);
    close->setAccessibleName(QString::fromStdString(localized("Close")));
    close->setFont(ui::screenFont("GillSans", 24));
    close->setFlat(true);
    close->setFocusPolicy(Qt::NoFocus);
    close->setStyleSheet("QPushButton { color: white; border: none; background: transparent; }");
    // A square the frame's height at the right edge, at x = 560 - 38 = 522.
    close->setGeometry(kFrame.width() - kFrame.height(), 0, kFrame.height(), kFrame.height());
    close_ = close;
    connect(close, &QPushButton::clicked, this, [this] {
        closed_ = true;
        hide();
    });
    // Above the playing surface, below whatever lies over it (the menu bar, screens shown later).
    const QObjectList& layers = root->children();
    // When layer is not among root's children, at is -1, the loop never runs, and the notice keeps
    // the place Qt gave it when it was made.
    const qsizetype at = layers.indexOf(layer);
    for (qsizetype i = at + 1; at >= 0 && i < layers.size(); ++i) {
        if (auto* above = qobject_cast<QWidget*>(layers[i]); above && above != this) {
            stackUnder(above);
            break;
        }
    }
    hide();
}

void SoundNotice::setSoundOutput(bool sound) {
    // Sound coming back clears the close, so the next loss of sound shows the notice again.
    if (sound) closed_ = false;
    sound_ = sound;
    setVisible(!sound_ && !closed_);
}

void SoundNotice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 190));
    painter.drawRoundedRect(QRectF(rect()), 9, 9);
}

}  // namespace lv::play
