/*
 * Implements the screens' text button, which paints its own centred title rather than using a
 * style, and a factory for white labels that let touches through to the page below.
 */
#include "LVClasses/play/TextButton.h"

#include <QLabel>
#include <QPainter>

#include "platform/ui/Look.h"

namespace lv::play {

TextButton::TextButton(const QString& title, const QFont& font, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setFont(font);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
}

void TextButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    // isDown() is read on every repaint, so the pressed colour follows the button's state without
    // any stored flag.
    p.setPen(isDown() ? ui::rgba(0.0f, 0.5f, 0.5f, 1.0f) : ui::tintColor());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text());
}

QLabel* makeScreenLabel(QWidget* parent, const QRect& frame, const QString& text, double points, bool wrap) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(frame);
    label->setFont(ui::screenFont("GillSans-Light", points));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(wrap);
    // Plain text keeps markup characters in the text from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet("QLabel { color: white; background: transparent; }");
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace lv::play
