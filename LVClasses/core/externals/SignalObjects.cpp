/*
 * Registers freeverb~ and compressor~ with the engine once, through a once-flag shared by every
 * call.
 */
#include "LVClasses/core/externals/SignalObjects.h"

#include <mutex>

#include "LVClasses/core/externals/externals.h"
#include "platform/pd/PdBase.h"

namespace lv {

void registerSignalObjects() {
    static std::once_flag once;
    std::call_once(once, [] {
        PdBase::setupClass(freeverb_setup);
        PdBase::setupClass(compressor_setup);
    });
}

}  // namespace lv
