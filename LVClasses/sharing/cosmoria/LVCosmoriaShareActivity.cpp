#include "LVClasses/sharing/cosmoria/LVCosmoriaShareActivity.h"

#include "LVClasses/sharing/cosmoria/LVCosmoria.h"
#include "platform/localisation/Localisation.h"
#include "platform/ui/Images.h"

namespace lv {

std::string LVCosmoriaShareActivity::activityType() const {
    return "com.velomarq.activity.cosmoriaShare";
}

std::string LVCosmoriaShareActivity::activityTitle() const {
    return localized("Lunavel Cosmoria");
}

QPixmap LVCosmoriaShareActivity::activityImage() const {
    return ui::image("cosmoria");
}

void LVCosmoriaShareActivity::prepareWithActivityItems(const ShareItems&) {
    share();
}

void LVCosmoriaShareActivity::share() {
    // The copy of the layout is taken here, on the main thread; the upload runs on a worker.
    if (padlayout_) cosmoria_.startShare(*padlayout_, false);
}

}  // namespace lv
