#pragma once
// The image blur behind modal screens: a tent-kernel blur (two box passes, edges extended), a
// saturation boost and a tint laid over the result. The dark effect is what the library browser and
// the welcome screen put behind their panels: the screen that was there, blurred and darkened.
//
// Threads: any thread (images only, no widgets).

#include <QColor>
#include <QImage>

namespace lv::ui {

struct BlurEffect {
    // The tent kernel's radius in pixels: two box passes whose widths add up to 2 * radius + 2.
    int radius = 0;
    // Laid over the blurred image (source over); transparent for none.
    QColor tint = Qt::transparent;
    // 1 keeps the colours, 0 gives grey, above 1 strengthens them.
    double saturation = 1.0;

    // Radius 30, saturation 1.8, tint white 0.11 at alpha 0.5.
    static BlurEffect dark();
};

// A new image of image's size (premultiplied ARGB32) with effect applied; a null image stays null.
QImage applyBlur(const QImage& image, const BlurEffect& effect);

}  // namespace lv::ui
