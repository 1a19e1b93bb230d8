#include "LVClasses/midi/LVControllerMidiSettings.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <string_view>

#include "LVClasses/core/LVController.h"

namespace lv {
namespace {
int toInt(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}
}  // namespace

int LVControllerMidiSettings::midiPressure() const {
    return toInt(controller_.MIDIPressure());
}

int LVControllerMidiSettings::touchChannel(int voice) const {
    // The key is formed on the stack: this runs for every MIDI message.
    char key[16];
    auto end = std::to_chars(key, key + sizeof key, voice).ptr;
    const auto& mapping = controller_.touchToChannelMapping();
    auto it = mapping.find(std::string_view(key, static_cast<std::size_t>(end - key)));
    return it == mapping.end() ? 0 : toInt(it->second.integerValue());
}

}  // namespace lv
