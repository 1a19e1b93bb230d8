#pragma once
// The layout picture: a padlayout drawn as a plain diagram, one thin circle per pad with the pad's
// label centred in it. It is drawn in two styles: the picture (white, large labels) that is encoded
// as the 800 x 600 PNG uploaded with every shared layout, and the darker library preview (black at
// 80 %, tiny labels) that the library cards draw.
//
// Threads: any thread, as long as a QGuiApplication exists (the font database needs it). Nothing
// here touches a widget; the image is a QImage at device pixel ratio 1. The layout is only read:
// callers on a worker hand it a copy that no one else changes.

#include <QImage>
#include <QSizeF>

#include "LVClasses/core/LVPadlayout.h"

class QPainter;

namespace lv {

class LVPadlayoutExporter {
public:
    static constexpr int kPictureWidth = 800;
    static constexpr int kPictureHeight = 600;

    // Draws layout into painter's current coordinates, the view's top left at (0, 0): the whole
    // playing surface (surfaceHeight points high, the controller's contentRect height) is scaled by
    // viewSize.height / surfaceHeight. cosmoriaPreview picks the library preview's style. Nothing
    // is drawn where there are no pads (the background stays as it was).
    static void draw(QPainter& painter, const LVPadlayout& layout, QSizeF viewSize, double surfaceHeight,
                     bool cosmoriaPreview);

    // The 800 x 600 picture (with alpha, transparent where nothing is drawn) of layout in the
    // picture style.
    static QImage imageForPadlayout(const LVPadlayout& layout, double surfaceHeight);
};

// The picture of layout encoded as PNG; empty if encoding fails.
Bytes pngForPadlayout(const LVPadlayout& layout, double surfaceHeight);

}  // namespace lv
