/*
 * Loads screen images by name from the resources' images folder and caches every result, misses
 * included, under the name with any ".png" suffix removed. A "@2x.png" file that exists and loads
 * wins and is marked with device-pixel ratio 2; otherwise the plain ".png" is tried. image()
 * builds on imageFile() and keeps its own pixmap cache, and tinted() repaints a pixmap's visible
 * shape in one colour. Both caches are unlocked function-local statics.
 */
#include "platform/ui/Images.h"

#include <QFile>
#include <QPainter>
#include <map>
#include <string>

#include "platform/files/Files.h"
#include "platform/log/Log.h"

namespace lv::ui {

QImage imageFile(std::string_view name) {
    // std::less<> lets find() take the string_view directly, with no temporary std::string per
    // lookup.
    static std::map<std::string, QImage, std::less<>> cache;
    // Stripping here makes "x" and "x.png" share one cache entry.
    if (name.ends_with(".png")) name.remove_suffix(4);
    if (auto it = cache.find(name); it != cache.end()) return it->second;

    const QString folder = QString::fromStdString(files::resourcesPath() + "/images/");
    const QString base = folder + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    QImage loaded;
    if (QFile::exists(base + "@2x.png") && loaded.load(base + "@2x.png")) {
        loaded.setDevicePixelRatio(2.0);
    } else if (!(QFile::exists(base + ".png") && loaded.load(base + ".png"))) {
        // Remembered as missing too, so that it is told once and the folder is not searched again.
        logWarning("images", "image \"" + std::string(name) + "\" missing from " + folder.toStdString());
        // Whatever a failed load left behind, the cached value is a null image.
        loaded = QImage();
    }
    cache.emplace(std::string(name), loaded);
    return loaded;
}

QPixmap image(std::string_view name) {
    static std::map<std::string, QPixmap, std::less<>> cache;
    if (name.ends_with(".png")) name.remove_suffix(4);
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    const QImage file = imageFile(name);
    // A null file image stays a null pixmap, and it is cached too, so the conversion is tried once
    // per name.
    QPixmap pixmap = file.isNull() ? QPixmap() : QPixmap::fromImage(file);
    cache.emplace(std::string(name), pixmap);
    return pixmap;
}

QPixmap tinted(const QPixmap& source, const QColor& colour) {
    if (source.isNull()) return source;
    QPixmap out(source.size());
    out.setDevicePixelRatio(source.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawPixmap(0, 0, source);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The painter works in logical pixels, so the fill uses the device-independent size: a
    // 64x64-pixel image at ratio 2 gets a 32x32 rect. SourceIn keeps each pixel's alpha and
    // replaces its colour.
    p.fillRect(QRectF(QPointF(0, 0), source.deviceIndependentSize()), colour);
    return out;
}

}  // namespace lv::ui
