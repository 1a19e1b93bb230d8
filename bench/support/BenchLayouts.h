#pragma once
// Layouts the benchmarks share.

#include <memory>
#include <optional>
#include <string>

#include "LVClasses/core/LVController.h"

namespace lv::bench {

// An eight by eight grid of pads with labels and channels: a large, realistic layout (its archive is
// about 7 KB).
inline std::shared_ptr<LVPadlayout> layout64() {
    auto l = std::make_shared<LVPadlayout>();
    l->setName(std::string("Sixty-four"));
    l->setObjectID(LVController::createUUID());
    l->setDescription(std::string("an eight by eight grid"));
    l->setCreator(std::string("bench"));
    auto pads = std::make_shared<PadList>();
    for (int i = 0; i < 64; ++i) {
        auto p = std::make_shared<LVPad>();
        p->setCenter({64.0 + 128.0 * (i % 8), 48.0 + 96.0 * (i / 8)});
        p->setRadius(40.5f);
        p->setMidi(static_cast<float>(36 + i));
        p->setFinetune(0.01f * static_cast<float>(i % 7));
        p->setLabel(i % 4 == 0 ? std::optional<std::string>("pad " + std::to_string(i)) : std::nullopt);
        p->setNumber(i);
        p->setMidiChannel(i % 17);
        pads->push_back(p);
    }
    l->setPads(pads);
    return l;
}

}  // namespace lv::bench
