#include "LVClasses/picture/LVPadlayoutExporter.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

namespace lv {

namespace {

// Labels are in the light Gillius ADF face, the free face that stands in for "GillSans-Light"
// throughout the screens. Sizes are pixels: the picture is drawn at scale 1, a point to a pixel.
// Qt's PNG quality: 100 - quality maps onto zlib's levels 0 to 9; 80 gives level 1.
constexpr int kPngQuality = 80;

QFont labelFont(int pixels) {
    QFont font(QStringLiteral("Gillius ADF"));
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Light);
    font.setPixelSize(pixels);
    return font;
}

}  // namespace

void LVPadlayoutExporter::draw(QPainter& painter, const LVPadlayout& layout, QSizeF viewSize,
                               double surfaceHeight, bool cosmoriaPreview) {
    if (surfaceHeight <= 0) return;
    const float a = cosmoriaPreview ? 0.8f : 1.0f;
    const QColor colour = cosmoriaPreview ? QColor::fromRgbF(0, 0, 0, a) : QColor::fromRgbF(1, 1, 1, a);
    const QFont font = labelFont(cosmoriaPreview ? 5 : 30);
    const QFontMetricsF metrics(font, painter.device());
    const float s = static_cast<float>(viewSize.height()) / static_cast<float>(surfaceHeight);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    QPen pen(colour);
    pen.setWidthF(1.0);
    painter.setBrush(Qt::NoBrush);

    const auto pads = layout.pads();
    for (const auto& pad : *pads) {
        if (!pad) continue;
        const Point c = pad->center();
        const float r = pad->radius();
        const float R = s * r;
        const float x = s * (static_cast<float>(c.x) - r) + 1;
        const float y = s * (static_cast<float>(c.y) - r) + 1;
        const float d = 2 * R - 2;
        if (!(d > 0)) continue;  // a pad too small to hold its own rim (or not a number)

        painter.setPen(pen);
        painter.drawEllipse(QRectF(x, y, d, d));

        // The label, wrapped by words within the circle's width; what does not fit the circle's
        // height is cut off, and the block is centred on the pad's centre.
        const QString text = QString::fromStdString(pad->padLabel());
        if (text.isEmpty()) continue;
        const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
        const qreal needed = metrics.boundingRect(QRectF(0, 0, d, d), flags, text).height();
        const qreal h = std::min<qreal>(needed, d);
        const QRectF box(x, y + R - h / 2, d, h);
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
        painter.drawText(box, flags, text);
        painter.restore();
    }
    painter.restore();
}

QImage LVPadlayoutExporter::imageForPadlayout(const LVPadlayout& layout, double surfaceHeight) {
    QImage image(kPictureWidth, kPictureHeight, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    image.setDevicePixelRatio(1.0);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter, layout, QSizeF(kPictureWidth, kPictureHeight), surfaceHeight, false);
    painter.end();
    return image;
}

Bytes pngForPadlayout(const LVPadlayout& layout, double surfaceHeight) {
    const QImage image = LVPadlayoutExporter::imageForPadlayout(layout, surfaceHeight);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A light zlib level: the picture is mostly transparent, so it compresses nearly as well as at
    // the default level in a fraction of the time.
    if (image.isNull() || !image.save(&buffer, "PNG", kPngQuality)) return {};
    return Bytes(png.begin(), png.end());
}

}  // namespace lv
