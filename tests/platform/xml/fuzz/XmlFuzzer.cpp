// libFuzzer target: the reader of padlayout XML files must turn any bytes into a layout (empty for
// what is not a layout file) without crashing, hanging, reading out of bounds or building more than
// the file could honestly hold. Built and run by scripts/fuzz with clang's sanitizers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "LVClasses/core/LVController.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const lv::Bytes bytes(data, data + size);
    auto layout = lv::LVController::readPadlayoutXml(bytes, "fuzz", 3, {1024, 768});
    std::size_t text = 0;
    for (const auto& pad : *layout->pads()) {
        // What reaches the painter and the engine is finite.
        if (!std::isfinite(pad->radius()) || !std::isfinite(pad->center().x) ||
            !std::isfinite(pad->frequency()))
            std::abort();
        text += pad->label() ? pad->label()->size() : 0;
    }
    // Labels are text of the file itself: never more of it than the file holds.
    if (text > size) std::abort();
    return 0;
}
