#include "platform/ui/Images.h"

#include <QFile>
#include <QPainter>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "platform/files/Files.h"

namespace lv::ui {

QPixmap image(std::string_view name) {
    static std::map<std::string, QPixmap, std::less<>> cache;
    static std::set<std::string, std::less<>> missing;
    if (name.ends_with(".png")) name.remove_suffix(4);
    if (auto it = cache.find(name); it != cache.end()) return it->second;

    const QString folder = QString::fromStdString(files::resourcesPath() + "/images/");
    const QString base = folder + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    QPixmap pixmap;
    if (QFile::exists(base + "@2x.png") && pixmap.load(base + "@2x.png")) {
        pixmap.setDevicePixelRatio(2.0);
    } else if (!(QFile::exists(base + ".png") && pixmap.load(base + ".png"))) {
        if (missing.emplace(name).second)
            std::fprintf(stderr, "Image missing: %.*s\n", static_cast<int>(name.size()), name.data());
        return {};
    }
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
    p.fillRect(QRectF(QPointF(0, 0), source.deviceIndependentSize()), colour);
    return out;
}

}  // namespace lv::ui
