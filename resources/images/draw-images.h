#pragma once
// What the picture-drawing programs (draw-*-images.cpp, run by scripts/draw-images) share: the white
// ink with round pens, a picture written as PNG at its scale, and the program's frame around the
// drawings.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <cstdio>
#include <functional>

namespace images {

inline const QColor kWhite(255, 255, 255);

// A pen with round caps and joins, as every drawn line of the screens has.
inline QPen pen(double width, QColor colour = kWhite, Qt::PenStyle style = Qt::SolidLine) {
    QPen p(colour, width, style);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

// Draws paint (in points, antialiased, on transparency) into folder/name.png at scale 1, or
// folder/name@2x.png at twice the point size. Says on standard error when the file cannot be written.
inline bool picture(const QString& folder, const QString& name, QSize points, double scale,
                    const std::function<void(QPainter&)>& paint) {
    QImage image(points * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    paint(p);
    p.end();
    const QString path = folder + "/" + name + (scale > 1 ? "@2x.png" : ".png");
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// An icon: drawn at twice its point size, for sharp edges on scaled screens.
inline bool icon(const QString& folder, const QString& name, QSize points,
                 const std::function<void(QPainter&)>& paint) {
    return picture(folder, name, points, 2.0, paint);
}

// main() of a drawing program: "<program> <output folder>"; drawAll draws every picture into the
// folder and says whether all were written. Exits 0 when they were, 1 when not, 2 on a wrong call.
inline int run(int argc, char** argv, const char* program,
               const std::function<bool(const QString& folder)>& drawAll) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", program);
        return 2;
    }
    return drawAll(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}

}  // namespace images
