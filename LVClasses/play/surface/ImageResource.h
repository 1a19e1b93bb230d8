#pragma once
// Images of the screens, by the names the screens give them ("check", ...), read from the resource
// folder's images/ as PNG files. A missing or unreadable image is logged once per name and
// answered with a null image, so that the caller draws its plain fallback. Main thread only.

#include <QImage>
#include <string>

namespace lv::play {

QImage resourceImage(const std::string& name);

}  // namespace lv::play
