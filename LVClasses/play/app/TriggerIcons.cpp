/*
 * Takes a trigger image from the resources, or draws a plain one, stamps the slot number on it
 * when one is given, and encodes the result as PNG bytes. triggerImage supplies the image that
 * triggerIcon encodes, with drawText in between for numbered icons.
 */
#include "LVClasses/play/app/TriggerIcons.h"

#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include "platform/ui/Images.h"

namespace lv::play {

namespace {

std::vector<std::uint8_t> encodePng(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

}  // namespace

QImage drawText(const QString& text, const QImage& image, QPointF point, double scale) {
    const QSizeF size = image.deviceIndependentSize();
    // Logical size times scale gives pixels: a 40 x 40 image at scale 2 becomes 80 x 160 pixels,
    // which is 40 x 80 logical.
    QImage out(QSize(qRound(size.width() * scale), qRound(size.height() * 2 * scale)),
               QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(scale);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.drawImage(QRectF(QPointF(0, 0), size), image);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // The painter works in logical coordinates once the device-pixel ratio is set, so 13 pixels
    // here is 13 logical units.
    font.setPixelSize(13);  // 13 points of the play area's coordinates
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(1, 1, 1, 1));
    // toAlignedRect rounds the rectangle outward to whole units.
    painter.drawText(QRectF(point, size).toAlignedRect(), Qt::AlignLeft | Qt::AlignTop, text);
    painter.end();
    return out;
}

QImage triggerImage(const std::string& name) {
    QImage image = ui::imageFile(name);
    if (!image.isNull()) return image;
    // A plain stand-in: an arrow for the transpose triggers, a pad outline for the slot triggers.
    image = QImage(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgbF(0, 0.8f, 0.8f, 1), 2));
    if (name == "Up" || name == "Down") {
        QPainterPath arrow;
        const bool up = name == "Up";
        // The up arrow's tip is at (20, 8) with its base at y 30; the down arrow mirrors it, with
        // its tip at (20, 32) and its base at y 10.
        arrow.moveTo(20, up ? 8 : 32);
        arrow.lineTo(34, up ? 30 : 10);
        arrow.lineTo(6, up ? 30 : 10);
        arrow.closeSubpath();
        painter.setBrush(QColor::fromRgbF(0, 0.8f, 0.8f, 1));
        painter.drawPath(arrow);
    } else {
        painter.drawEllipse(QRectF(4, 4, 32, 32));
    }
    return image;
}

std::vector<std::uint8_t> triggerIcon(const QImage& image, const std::string& number) {
    // Without a number, the image is encoded at its own size, not doubled.
    if (number.empty()) return encodePng(image);
    return encodePng(
        drawText(QString::fromStdString(number), image, QPointF(15, 16), image.devicePixelRatio()));
}

}  // namespace lv::play
