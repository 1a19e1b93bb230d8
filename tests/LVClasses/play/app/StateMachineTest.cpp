// The audio and MIDI state machine against a real JACK server: the inputs come from the settings
// and from another program connecting to our ports; the outcome is read from the engine objects.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/LVClasses/play/app/DelegateFixture.h"

namespace lv::test {
namespace {

enum class Voices { Patches, Midi };
enum class Path { InterApp, Destinations, Off };

struct Row {
    const char* name;
    bool A, M, S, C, N;  // MIDI port connected, MIDIOut, sound with MIDI, connected, network MIDI
    Voices voices;
    bool audio;
    Path path;
};

// One row per mode. A MIDI port connection is itself an inter-app connection, so "MIDI port
// connected but not connected" cannot happen over JACK and has no row.
const Row kRows[] = {
    {"InterAppKeepsSound", true, false, true, true, false, Voices::Patches, true, Path::InterApp},
    {"InterAppMidiOnly", true, true, false, true, false, Voices::Midi, true, Path::InterApp},
    {"DestinationsKeepSound", false, true, true, false, true, Voices::Patches, true, Path::Destinations},
    {"DestinationsKeepSoundConnected", false, true, true, true, false, Voices::Patches, true,
     Path::Destinations},
    {"DestinationsMidiOnlyConnected", false, true, false, true, true, Voices::Midi, true, Path::Destinations},
    {"DestinationsMidiOnlyAlone", false, true, false, false, false, Voices::Midi, false, Path::Destinations},
    {"SoundOnly", false, false, false, false, false, Voices::Patches, true, Path::Off},
    {"SoundOnlyConnected", false, false, true, true, false, Voices::Patches, true, Path::Off},
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

class StateMachineTable : public DelegateTest, public ::testing::WithParamInterface<Row> {};

TEST_P(StateMachineTable, RowGivesItsMode) {
    const Row& row = GetParam();
    controller->setMIDIOut(row.M);
    controller->setLunavelSoundWhenMIDIOn(row.S);
    controller->setEnableNetworkMIDI(row.N);
    HostProgram host;
    ASSERT_TRUE(host.ok());
    if (row.C) host.connectAudio(true);
    if (row.A) host.connectMidi(true);
    ASSERT_TRUE(settle(row.C, row.A));
    lines.clear();

    delegate->updateAudioAndMidiState();

    const std::vector<int> dz = dollarZeros();
    if (row.voices == Voices::Patches) {
        ASSERT_EQ(dz.size(), 8u);
        for (int d : dz) EXPECT_GT(d, 0);
    } else {
        EXPECT_EQ(dz, std::vector<int>(10, 0));
        EXPECT_EQ(delegate->VoicePatches()[9].text, "MIDI voice 9");
    }
    EXPECT_EQ(play().availableVoices().size(), dz.size());
    EXPECT_EQ(audioOn(), row.audio);

    auto* midi = delegate->lvMidiController();
    if (row.path == Path::Off) {
        EXPECT_TRUE(midi == nullptr || !midi->isActive());
    } else {
        ASSERT_NE(midi, nullptr);
        EXPECT_TRUE(midi->isActive());
        EXPECT_EQ(midi->audiobusMIDI(), row.path == Path::InterApp);
        ASSERT_NE(midi->midi(), nullptr);
        if (row.path == Path::Destinations) {
            EXPECT_EQ(midi->midi()->networkEnabled(), row.N);
        }
    }
    EXPECT_EQ(controller->AudiobusMIDIOut(), row.path == Path::InterApp);
    EXPECT_EQ(logged("Updated Audio and MIDI states"), row.A ? 0 : 1);
    EXPECT_TRUE(events.events.empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, StateMachineTable, ::testing::ValuesIn(kRows),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(DelegateTest, LaunchOpensEightVoicePatchesOnceAndASecondRunKeepsThem) {
    delegate->updateAudioAndMidiState();
    const std::vector<int> first = dollarZeros();
    ASSERT_EQ(first.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(
            logged("opened patch with $0 = " + std::to_string(first[i]) + ", iteration " + std::to_string(i)),
            1);
    }
    EXPECT_TRUE(audioOn());
    EXPECT_EQ(delegate->lvMidiController(), nullptr);
    const std::shared_ptr<LVVoice> voice = play().availableVoices().front();

    lines.clear();
    delegate->updateAudioAndMidiState();
    EXPECT_EQ(dollarZeros(), first);
    EXPECT_EQ(play().availableVoices().front(), voice) << "the pool was rebuilt";
    EXPECT_EQ(lines.lines(), std::vector<std::string>{"Updated Audio and MIDI states"});
    EXPECT_TRUE(events.events.empty()) << "MIDI was never on";
}

// A mode change opens and closes nothing while sound may be playing: the voice patches stay open
// through MIDI-only mode and come back as they were.
TEST_F(DelegateTest, MidiOnlyAndBackKeepsTheVoicePatchesOpenAndReportsMidiOffOnce) {
    delegate->updateAudioAndMidiState();
    const std::vector<int> before = dollarZeros();

    controller->setMIDIOut(true);  // without sound, nobody connected
    delegate->updateAudioAndMidiState();
    EXPECT_EQ(dollarZeros(), std::vector<int>(10, 0));
    EXPECT_FALSE(audioOn());
    const std::shared_ptr<LVVoice> placeholder = play().availableVoices().front();
    delegate->updateAudioAndMidiState();
    EXPECT_NE(play().availableVoices().front(), placeholder) << "MIDI-out runs rebuild the pool";

    controller->setMIDIOut(false);
    lines.clear();
    delegate->updateAudioAndMidiState();
    EXPECT_EQ(dollarZeros(), before) << "the voice patches were opened afresh";
    EXPECT_EQ(lines.lines(), std::vector<std::string>{"Updated Audio and MIDI states"});
    EXPECT_EQ(play().availableVoices().size(), 8u);
    EXPECT_TRUE(audioOn());
    EXPECT_FALSE(delegate->lvMidiController()->isActive());
    EXPECT_EQ(events.events, std::vector<std::string>{"MIDI Off"});

    delegate->updateAudioAndMidiState();
    EXPECT_EQ(events.events.size(), 1u) << "MIDI was already off";
}

TEST_F(DelegateTest, MissingVoicePatchIsLoggedAndRetriedOnTheNextRun) {
    std::filesystem::remove(resources + "/voice.pd");
    delegate->updateAudioAndMidiState();
    EXPECT_TRUE(dollarZeros().empty());
    EXPECT_TRUE(play().availableVoices().empty());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(logged("error: couldn't open patch, iteration " + std::to_string(i)), 1);
    EXPECT_TRUE(audioOn());

    std::filesystem::copy_file(fixtures() + "/voice.pd", resources + "/voice.pd");
    delegate->updateAudioAndMidiState();
    EXPECT_EQ(dollarZeros().size(), 8u);
    EXPECT_EQ(play().availableVoices().size(), 8u);
}

TEST_F(DelegateTest, HostConnectingSwitchesAudioOnAndItsMidiPortWinsOverTheSetting) {
    controller->setMIDIOut(true);
    delegate->updateAudioAndMidiState();  // MIDI only, nobody listening: silent
    ASSERT_FALSE(audioOn());

    HostProgram host;
    ASSERT_TRUE(host.ok());
    host.connectAudio(true);  // the notification runs the machine on the main loop
    ASSERT_TRUE(pumpUntil(loop, [&] { return audioOn(); }));
    EXPECT_EQ(dollarZeros(), std::vector<int>(10, 0));

    controller->setMIDIOut(false);
    host.connectMidi(true);
    ASSERT_TRUE(pumpUntil(loop, [&] { return controller->AudiobusMIDIOut(); }));
    auto* midi = delegate->lvMidiController();
    ASSERT_TRUE(midi->isActive());
    EXPECT_TRUE(midi->audiobusMIDI());

    // A note reaches the host through the MIDI port.
    midi->sendMidiNoteOn(LVMidiPad{.midi = 60}, 100, 0);
    ASSERT_TRUE(pumpUntil(loop, [&] { return host.firstStatus() != 0; }));
    EXPECT_EQ(host.firstStatus() & 0xf0, 0x90);
    EXPECT_EQ(host.firstNote(), 60);

    // The host goes: sound only again, and the MIDI pages show their switch again.
    host.connectMidi(false);
    host.connectAudio(false);
    ASSERT_TRUE(pumpUntil(loop, [&] { return !controller->AudiobusMIDIOut(); }));
    ASSERT_TRUE(settle(false, false));
    EXPECT_FALSE(midi->isActive());
    EXPECT_EQ(events.events, std::vector<std::string>{"MIDI Off"});
    EXPECT_EQ(dollarZeros().size(), 8u);
    EXPECT_TRUE(audioOn());
}

// A JACK server killed (as a crash) under the running program with MIDI out on: the program lives
// on without sound, and a new server of the same name is joined again with the audio client's ports
// and the MIDI layer's client.
TEST_F(DelegateTest, AServerKilledUnderMidiOutIsSurvivedAndItsSuccessorJoined) {
    controller->setMIDIOut(true);
    controller->setLunavelSoundWhenMIDIOn(true);
    delegate->updateAudioAndMidiState();
    AudioController& audio = *delegate->audioController();
    ASSERT_EQ(audio.backend(), AudioController::Backend::Jack);

    server().crash();
    ASSERT_TRUE(pumpUntil(loop, [&] { return audio.backend() == AudioController::Backend::None; }));
    for (int i = 0; i < 2; ++i) loop.advance(RunLoop::Seconds(1));  // the MIDI layer's rescans

    server().restart();
    jack_client_t* other = jack_client_open("other", JackNoStartServer, nullptr);
    ASSERT_NE(other, nullptr);
    auto hasMidiClient = [&] {
        char* uuid = jack_get_uuid_for_client_name(other, "Lunavel MIDI");
        const bool found = uuid != nullptr;
        jack_free(uuid);
        return found;
    };
    EXPECT_TRUE(pumpUntil(loop, [&] {
        loop.advance(RunLoop::Seconds(1));
        return jack_port_by_name(other, "Lunavel:Lunavel Output L") &&
               jack_port_by_name(other, "Lunavel:MIDISend") && hasMidiClient();
    })) << "the audio ports or the MIDI client did not come back";
    EXPECT_TRUE(audio.isActive());
    jack_client_close(other);
}

}  // namespace
}  // namespace lv::test
