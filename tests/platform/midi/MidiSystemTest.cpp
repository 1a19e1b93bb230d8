// How endpoints of either MIDI system are named on screen.

#include "platform/midi/MidiSystem.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(MidiSystemNames, DisplayNamesDropTheSequencersNumbersOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"Synth:Synth MIDI 1 20:0", "Synth:Synth MIDI 1"},  // ALSA sequencer
        {"Midi Through:Midi Through Port-0 14:0", "Midi Through:Midi Through Port-0"},
        {"system:midi_playback_1", "system:midi_playback_1"},  // JACK
        {"a2j:Keys 3:4", "a2j:Keys"},
        {"Piano 88", "Piano 88"},
        {"Piano 1:", "Piano 1:"},
        {"Piano :2", "Piano :2"},
        {"", "Unknown name"},
        {" 20:0", "Unknown name"},
    };
    for (const auto& [endpoint, shown] : cases)
        EXPECT_EQ(MidiSystem::displayName(endpoint), shown) << endpoint;
}

}  // namespace
}  // namespace lv
