// How endpoints of either MIDI system are named on screen, and how our ports to them are named.

#include "platform/midi/MidiSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Our port to a destination is named after it, the same at every run: cut to the system's limit
// without splitting a character, and told apart from the names already taken.
TEST(MidiSystemNames, SendingPortsAreNamedAfterTheirDestination) {
    struct Case {
        const char* destination;
        std::size_t limit;
        std::vector<std::string> taken;
        const char* name;
    };
    const Case cases[] = {
        {"fluidsynth:midi_00", 64, {}, "to fluidsynth:midi_00"},
        {"fluidsynth:midi_00", 64, {"to fluidsynth:midi_00"}, "to fluidsynth:midi_00 (2)"},
        {"fluidsynth:midi_00",
         64,
         {"to fluidsynth:midi_00", "to fluidsynth:midi_00 (2)"},
         "to fluidsynth:midi_00 (3)"},
        {"Synth:Synth MIDI 1", 10, {}, "to Synth:S"},
        {"Synth:Synth MIDI 1", 10, {"to Synth:S"}, "to Syn (2)"},
        {"Piano:Flügel", 12, {}, "to Piano:Fl"},  // the two bytes of "ü" stay together
    };
    for (const auto& c : cases)
        EXPECT_EQ(MidiSystem::sendPortName(c.destination, c.limit, c.taken), c.name) << c.destination;
}

}  // namespace
}  // namespace lv
