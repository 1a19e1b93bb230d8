// libFuzzer target: every reader of keyed archives from outside (a padlayout archive, a custom
// padlayout file, a slot list) must either decode or throw ArchiveError, never crash, hang or
// read out of bounds. Built and run by scripts/fuzz with clang's sanitizers.
#include <cstddef>
#include <cstdint>

#include "LVClasses/core/LVController.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lv::Bytes bytes(data, data + size);
    try {
        lv::LVPadlayout::unarchive(bytes);
    } catch (const lv::ArchiveError&) {
    }
    try {
        lv::LVController::decodeCustomFile(bytes);
    } catch (const lv::ArchiveError&) {
    }
    try {
        lv::LVController::decodeSlotList(bytes);
    } catch (const lv::ArchiveError&) {
    }
    return 0;
}
