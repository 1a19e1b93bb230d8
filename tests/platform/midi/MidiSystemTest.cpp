// How endpoints of either MIDI system are named on screen, and how our ports to them are named; the
// ALSA sequencer path against a real sequencer client, where the kernel offers the sequencer.

#include "platform/midi/MidiSystem.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <RtMidi.h>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LogCatcher.h"
#include "tests/support/ManualRunLoop.h"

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

// A synthesizer on the ALSA sequencer (a client with one port that takes MIDI) is listed among the
// destinations, under its name without the sequencer's numbers, and receives what is sent to it.
// Without the kernel's sequencer (/dev/snd/seq) that cannot run: the ALSA path then says why it
// failed and MIDI goes to JACK instead, which is what is checked there.
TEST(MidiSystemAlsa, ASequencerSynthIsADestinationAndGetsWhatIsSent) {
    ::setenv("JACK_DEFAULT_SERVER", "lvtest-nobody-here", 1);  // no JACK server to fall back on
    jack_set_error_function([](const char*) {});
    ManualRunLoop loop;
    test::LogCatcher log{"midi"};
    const bool sequencer = ::access("/dev/snd/seq", R_OK | W_OK) == 0;
    auto system = std::make_unique<MidiSystem>(
        loop, MidiSystem::Options{.api = MidiApi::Alsa, .clientName = "lvtest MIDI", .networkPort = 0});
    if (!sequencer) {
        std::cout << "This machine has no ALSA sequencer (/dev/snd/seq): only the fall-back to JACK runs.\n";
        EXPECT_EQ(system->api(), MidiApi::Jack);
        EXPECT_TRUE(system->destinations().empty());
        EXPECT_EQ(log.count("MIDI: the ALSA sequencer failed ("), 1);
        EXPECT_EQ(log.count("no JACK server; MIDI goes nowhere until one starts"), 1);
    } else {
        ASSERT_EQ(system->api(), MidiApi::Alsa) << "the ALSA sequencer is there but did not open";
        RtMidiIn synth(RtMidi::LINUX_ALSA, "lvtest synth");
        synth.openVirtualPort("keys");
        system->rescan();
        std::shared_ptr<MidiConnection> found;
        for (const auto& d : system->destinations())
            if (d->name() == "lvtest synth:keys") found = d;
        ASSERT_NE(found, nullptr) << "the synth is not listed";
        const std::vector<std::uint8_t> note{0x90, 60, 100};
        ASSERT_TRUE(system->sendTo(*found, note.data(), note.size()));
        std::vector<unsigned char> got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (got.empty() && std::chrono::steady_clock::now() < deadline) {
            synth.getMessage(&got);
            if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(got, (std::vector<unsigned char>{0x90, 60, 100}));
    }
    system.reset();
    jack_set_error_function(nullptr);
    ::unsetenv("JACK_DEFAULT_SERVER");
}

}  // namespace
}  // namespace lv
