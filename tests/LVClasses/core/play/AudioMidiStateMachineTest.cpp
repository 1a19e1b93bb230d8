// The audio and MIDI state machine over the real engine and real patches, with the shell's parts it
// switches (audio output, MIDI engine, inter-app connections) as a recording stand-in: one run in a
// mode, a second run after the inputs changed, and what that second run did.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "LVClasses/core/LVAudioMidiStateMachine.h"
#include "LVClasses/core/LVVoice.h"
#include "tests/LVClasses/core/play/CoreDoubles.h"

namespace lv::test {
namespace {

using Machine = LVAudioMidiStateMachine;
using Path = Machine::MidiPath;

// The shell's parts as plain state, each switch recorded as a line.
struct RecordingOutside final : Machine::Outside {
    bool interAppConnected() const override { return connected; }
    bool midiPortConnected() const override { return midiPort; }
    bool audioActive() const override { return audio; }
    void switchAudio(bool on) override {
        audio = on;
        calls.push_back(on ? "audio on" : "audio off");
    }
    bool midiActive() const override { return midi; }
    void startMidi(Path path) override {
        midi = true;
        calls.push_back(path == Path::InterApp ? "midi inter-app" : "midi destinations");
    }
    void setNetworkMidi(bool on) override { calls.push_back(on ? "network on" : "network off"); }
    void stopMidi() override {
        midi = false;
        calls.push_back("midi off");
    }
    void trackEvent(const std::string& name) override { calls.push_back("event " + name); }

    bool connected = false, midiPort = false, audio = true, midi = false;
    std::vector<std::string> calls;
};

// The settings and connections of one run: A MIDI port connected, M MIDIOut, S sound with MIDI,
// C connected, N network MIDI.
struct Inputs {
    bool A, M, S, C, N;
};

class StateMachineFixture : public ::testing::Test {
protected:
    // The pool is built from the machine's patches, as the application delegate hands them on.
    struct MachineShell final : FakeShell {
        const Machine* machine = nullptr;
        std::vector<int> voicePatchDollarZeros() const override { return machine->voicePatchDollarZeros(); }
        int mainPatchDollarZero() const override { return machine->mainPatchDollarZero(); }
    };

    StateMachineFixture() {
        char tmpl[] = "/tmp/lv-machine-XXXXXX";
        dir = ::mkdtemp(tmpl);
        ::setenv("LV_DOCUMENTS_DIR", (dir + "/documents").c_str(), 1);
        RunLoop::setMain(&loop);
        PdBase::openAudio(0, 2, 44100);
        PdBase::computeAudio(true);
        defaults = std::make_unique<UserDefaults>(dir + "/defaults.plist");
        controller = std::make_unique<LVController>(*defaults, loop);
        controller->setNumberOfVoices(8);
        machine = std::make_unique<Machine>(
            *controller, outside, std::string(::getenv("LV_SOURCE_DIR")) + "/tests/fixtures/delegate", 2);
        shell.machine = machine.get();
        controller->setAppShell(&shell);
        machine->openMainPatch();
    }
    ~StateMachineFixture() override {
        controller->setAppShell(nullptr);
        machine.reset();
        controller.reset();
        defaults.reset();
        RunLoop::setMain(nullptr);
        std::filesystem::remove_all(dir);
    }

    void set(const Inputs& in) {
        outside.midiPort = in.A;
        outside.connected = in.C;
        controller->setMIDIOut(in.M);
        controller->setLunavelSoundWhenMIDIOn(in.S);
        controller->setEnableNetworkMIDI(in.N);
    }
    std::vector<int> dollarZeros() const { return machine->voicePatchDollarZeros(); }
    int logged(const std::string& line) const {
        const auto all = lines.lines();
        return static_cast<int>(std::count(all.begin(), all.end(), line));
    }
    // Renders one tick, which delivers the queued messages.
    static void tick() {
        float out[2 * 64];
        PdBase::processFloat(1, nullptr, out);
    }

    std::string dir;
    ManualRunLoop loop;
    EngineRecorder engine;
    LogCatcher lines{"app"};
    RecordingOutside outside;
    MachineShell shell;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<LVController> controller;
    std::unique_ptr<Machine> machine;
};

enum class Voices { Kept, Midi };

struct Transition {
    const char* name;
    Inputs from, to;
    Voices voices;                   // after the second run
    std::vector<std::string> calls;  // what the second run switched, in order
    bool reported;                   // the second run logs "Updated Audio and MIDI states"
};

void PrintTo(const Transition& t, std::ostream* os) {
    *os << t.name;
}

const Inputs kSoundOnly{false, false, false, false, false};
const Inputs kMidiOnlyAlone{false, true, false, false, false};
const Inputs kMidiOnlyHeard{false, true, false, true, false};
const Inputs kMidiWithSoundAndNetwork{false, true, true, false, true};
const Inputs kHostTakesMidiKeepSound{true, false, true, true, false};
const Inputs kHostTakesMidiOnly{true, true, false, true, false};

// clang-format off
const Transition kTransitions[] = {
    {"SoundOnlyAgain", kSoundOnly, kSoundOnly, Voices::Kept, {}, true},
    {"SoundToMidiOnlyAlone", kSoundOnly, kMidiOnlyAlone, Voices::Midi,
     {"audio off", "midi destinations", "network off"}, true},
    {"MidiOnlyAloneBackToSound", kMidiOnlyAlone, kSoundOnly, Voices::Kept,
     {"audio on", "midi off", "event MIDI Off"}, true},
    {"MidiOnlyAloneThenAHostListens", kMidiOnlyAlone, kMidiOnlyHeard, Voices::Midi,
     {"audio on", "midi destinations", "network off"}, true},
    {"MidiOnlyHeardThenTheHostGoes", kMidiOnlyHeard, kMidiOnlyAlone, Voices::Midi,
     {"audio off", "midi destinations", "network off"}, true},
    {"SoundToMidiWithSoundAndNetwork", kSoundOnly, kMidiWithSoundAndNetwork, Voices::Kept,
     {"midi destinations", "network on"}, true},
    {"MidiOnlyAloneToMidiWithSound", kMidiOnlyAlone, kMidiWithSoundAndNetwork, Voices::Kept,
     {"audio on", "midi destinations", "network on"}, true},
    // A host on the MIDI port wins over the setting, and the network session is left alone.
    {"SoundToHostKeepingSound", kSoundOnly, kHostTakesMidiKeepSound, Voices::Kept, {"midi inter-app"}, false},
    {"MidiOnlyAloneToHostMidiOnly", kMidiOnlyAlone, kHostTakesMidiOnly, Voices::Midi,
     {"audio on", "midi inter-app"}, false},
    {"HostMidiOnlyGoesWithMidiOutOff", kHostTakesMidiOnly, kSoundOnly, Voices::Kept,
     {"midi off", "event MIDI Off"}, true},
    {"HostMidiOnlyGoesWithMidiOutOn", kHostTakesMidiOnly, kMidiOnlyAlone, Voices::Midi,
     {"audio off", "midi destinations", "network off"}, true},
};
// clang-format on

class StateMachineTransitions : public StateMachineFixture,
                                public ::testing::WithParamInterface<Transition> {};

TEST_P(StateMachineTransitions, SecondRunSwitchesOnlyWhatTheModeChangeNeeds) {
    const Transition& t = GetParam();
    machine->update();  // sound only: the voice patches open once
    const std::vector<int> sound = dollarZeros();
    ASSERT_EQ(sound.size(), 8u);
    set(t.from);
    machine->update();
    set(t.to);
    outside.calls.clear();
    lines.clear();

    machine->update();

    EXPECT_EQ(outside.calls, t.calls);
    if (t.voices == Voices::Kept) {
        EXPECT_EQ(dollarZeros(), sound) << "the voice patches were opened afresh";
    } else {
        EXPECT_EQ(dollarZeros(), std::vector<int>(10, 0));
        EXPECT_EQ(machine->voicePatches()[9].text, "MIDI voice 9");
    }
    EXPECT_EQ(controller->playController().availableVoices().size(), dollarZeros().size());
    EXPECT_EQ(logged("Updated Audio and MIDI states"), t.reported ? 1 : 0);
    EXPECT_EQ(controller->AudiobusMIDIOut(), t.to.A);
    for (const auto& line : lines.lines()) EXPECT_EQ(line.find("opened patch"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Modes, StateMachineTransitions, ::testing::ValuesIn(kTransitions),
                         [](const auto& row) { return std::string(row.param.name); });

// MIDI-only voices stand in for the sound voices without closing them: the sound voices are released
// (they ring down) rather than left sounding under the MIDI notes.
TEST_F(StateMachineFixture, MidiOnlyReleasesEveryKeptSoundVoice) {
    machine->update();
    const std::vector<int> sound = dollarZeros();
    for (int dz : sound) engine.bind(std::to_string(dz) + "-pluck");
    set(kMidiOnlyAlone);
    machine->update();
    tick();
    const auto got = engine.take();
    ASSERT_EQ(got.size(), sound.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].receiver, std::to_string(sound[i]) + "-pluck");
        EXPECT_EQ(got[i].values,
                  std::vector<float>(LVVoice::kSilentList.begin(), LVVoice::kSilentList.end()));
    }
}

// A rate change reopens every patch at the new rate, also the sound voices kept through a MIDI-only
// spell: coming back must not bring voices made at the old rate.
TEST_F(StateMachineFixture, RateChangeReopensEveryPatchEvenTheKeptSoundVoices) {
    machine->update();
    const std::vector<int> before = dollarZeros();
    const int mainBefore = machine->mainPatchDollarZero();
    set(kMidiOnlyAlone);
    machine->update();

    machine->sampleRateChanged(48000);
    EXPECT_EQ(PdBase::sampleRate(), 48000.0f);
    EXPECT_EQ(dollarZeros(), std::vector<int>(10, 0)) << "the mode outlives the reopening";
    EXPECT_NE(machine->mainPatchDollarZero(), mainBefore);
    EXPECT_TRUE(
        PdBase::hasReceiver(PdBase::receiver(std::to_string(machine->mainPatchDollarZero()) + "-reverbon")));
    EXPECT_FALSE(PdBase::hasReceiver(PdBase::receiver(std::to_string(mainBefore) + "-reverbon")));

    set(kSoundOnly);
    machine->update();
    const std::vector<int> after = dollarZeros();
    ASSERT_EQ(after.size(), 8u);
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_NE(after[i], before[i]);
        EXPECT_TRUE(PdBase::hasReceiver(PdBase::receiver(std::to_string(after[i]) + "-pluck")));
        EXPECT_FALSE(PdBase::hasReceiver(PdBase::receiver(std::to_string(before[i]) + "-pluck")));
    }
}

TEST_F(StateMachineFixture, ConnectionsChangingBeforeTheFirstRunAreIgnoredAndAfterItSwitchAudioOn) {
    outside.audio = false;
    outside.connected = true;
    machine->connectionsChanged();
    EXPECT_TRUE(outside.calls.empty());
    EXPECT_TRUE(dollarZeros().empty());

    set(kMidiOnlyAlone);
    machine->update();
    ASSERT_FALSE(outside.audio);
    outside.connected = true;
    outside.calls.clear();
    machine->connectionsChanged();
    EXPECT_EQ(outside.calls, (std::vector<std::string>{"audio on", "midi destinations", "network off"}));
}

}  // namespace
}  // namespace lv::test
