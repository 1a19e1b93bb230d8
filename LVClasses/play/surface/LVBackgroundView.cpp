/*
 * Paints a radial gradient over the whole widget, rebuilt from the current size on every paint.
 * The view ignores mouse input, so touches go to the widgets beneath it.
 */
#include "LVClasses/play/surface/LVBackgroundView.h"

#include <QPaintEvent>
#include <QPainter>

#include "platform/ui/Look.h"

namespace lv::play {

LVBackgroundView::LVBackgroundView(const QRectF& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame.toRect());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QRadialGradient LVBackgroundView::gradient(QSizeF size) {
    const QPointF centre(size.width() / 2, size.height() / 2);
    // The radius is the width minus 80, clamped at zero: a 400-wide view reaches its end colour
    // 320 points from the centre.
    QRadialGradient g(centre, std::max(0.0, size.width() - 80), centre);
    g.setColorAt(0, ui::rgba(0.0f, 46.0f / 255.0f, 66.0f / 255.0f, 1.0f));
    g.setColorAt(1, ui::rgba(0.0f, 11.0f / 255.0f, 11.0f / 255.0f, 0.5f));
    g.setSpread(QGradient::PadSpread);  // the end colour continues to the corners
    return g;
}

void LVBackgroundView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), gradient(QSizeF(size())));
}

}  // namespace lv::play
