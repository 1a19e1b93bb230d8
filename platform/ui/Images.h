#pragma once
// The screens' images from the resource folder's images/: "name" (a trailing ".png" is allowed, as
// the screens name some of them) is read from "name@2x.png" (drawn at twice the point size) or else
// "name.png". A missing image gives a null image and one log line per name. This is the one place that
// reads image files for the screens and the remote triggers.
//
// Threads: main thread only (pixmaps belong to the GUI thread; imageFile needs no GUI).

#include <QImage>
#include <QPixmap>
#include <string_view>

namespace lv::ui {

QPixmap image(std::string_view name);
// The same image as a QImage (its device-pixel ratio set), for drawing without a screen.
QImage imageFile(std::string_view name);

// A copy of image in which every visible pixel takes colour (a template image, drawn in the tint).
QPixmap tinted(const QPixmap& image, const QColor& colour);

}  // namespace lv::ui
