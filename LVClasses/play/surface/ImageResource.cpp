/*
 * Loads a named PNG from the resources' images folder once and keeps the result in a static cache,
 * null or not. A later call for the same name returns the stored copy without reading the file or
 * logging again.
 */
#include "LVClasses/play/surface/ImageResource.h"

#include <cstdio>
#include <map>

#include "platform/files/Files.h"

namespace lv::play {

QImage resourceImage(const std::string& name) {
    static std::map<std::string, QImage> cache;
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    const std::string path = files::resourcesPath() + "/images/" + name + ".png";
    QImage image(QString::fromStdString(path));
    if (image.isNull())
        std::fprintf(stderr, "lunavel: image \"%s\" cannot be read from %s; drawing a plain one\n",
                     name.c_str(), path.c_str());
    cache.emplace(name, image);
    return image;
}

}  // namespace lv::play
