#pragma once
// The screens' images from the resource folder's images/: "name" (a trailing ".png" is allowed, as
// the screens name some of them) is read from "name@2x.png" (drawn at twice the point size) or else
// "name.png". A missing image gives an empty pixmap and one log line per name.
//
// Threads: main thread only (pixmaps belong to the GUI thread).

#include <QPixmap>
#include <string_view>

namespace lv::ui {

QPixmap image(std::string_view name);

// A copy of image in which every visible pixel takes colour (a template image, drawn in the tint).
QPixmap tinted(const QPixmap& image, const QColor& colour);

}  // namespace lv::ui
