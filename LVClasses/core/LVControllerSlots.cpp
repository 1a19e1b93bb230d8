// The slot operations of LVController that hand layouts to the play controller.

#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPlayController.h"
#include "platform/archive/KeyedArchive.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/LogLimit.h"

namespace lv {

void LVController::updatePadlayouts(const std::vector<std::string>& names,
                                    const std::vector<std::int32_t>& transpositions) {
    PadlayoutList slots = playController_->padlayouts();
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A legacy transposition list shorter than its names gives the rest transposition 0.
        auto layout = LoadPadlayout(names[i], i < transpositions.size() ? transpositions[i] : 0);
        layout->setSpriteName("padlayout" + std::to_string(i));
        slots.push_back(std::move(layout));
    }
    playController_->setPadlayouts(slots);
    defaults().setData("LoadedPadlayouts", encodeSlotList(slots));
}

std::optional<PadlayoutList> LVController::readSlotList(const Bytes& bytes, std::string& why) {
    try {
        PadlayoutList layouts = decodeSlotList(bytes);
        for (const auto& layout : layouts) {
            if (!layout) {
                why = "a slot holds no padlayout";
                return std::nullopt;
            }
        }
        return layouts;
    } catch (const std::exception& e) {
        why = e.what();
        return std::nullopt;
    }
}

bool LVController::downloadPadlayoutWithLayout(const std::shared_ptr<LVPadlayout>& layout) {
    if (!layout) return false;
    // Played in place of the player's own layout, it would be saved over it by the next edit.
    if (const auto id = layout->objectID(); id && isOwnPadlayout(*id)) {
        log("download not stored: keeping the user's own layout " + outsideText(*id));
        return false;
    }
    layout->setEditable(false);
    layout->setIsCustom(true);
    // The archive carries the sharer's own vote; this installation has not voted on it yet.
    layout->setUserRating(0);
    storePadlayout(*layout);
    changeToPadlayout(layout);
    return true;
}

void LVController::changeToPadlayout(const std::shared_ptr<LVPadlayout>& layout) {
    playController_->ChangePadlayoutFromList(playController_->currentPadlayout(), layout);
}

std::shared_ptr<LVPadlayout> LVController::currentPadlayout() const {
    return playController_->getCurrentPadlayout();
}

bool LVController::currentPadlayoutEditable() const {
    auto layout = currentPadlayout();
    return layout && layout->editable();
}

}  // namespace lv
