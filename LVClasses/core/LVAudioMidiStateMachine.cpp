#include "LVClasses/core/LVAudioMidiStateMachine.h"

#include <cstdint>

#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/core/LVVoice.h"
#include "platform/log/Log.h"
#include "platform/pd/PdBase.h"

namespace lv {

namespace {

constexpr int kMidiVoices = 10;

}  // namespace

LVAudioMidiStateMachine::Mode LVAudioMidiStateMachine::modeFor(const Inputs& in) {
    if (!in.midiPortConnected && !in.midiOut) return Mode{Voices::Sound, true, MidiPath::Off};
    const MidiPath path = in.midiPortConnected ? MidiPath::InterApp : MidiPath::Destinations;
    if (in.soundWithMidi) return Mode{Voices::Sound, true, path};
    return Mode{Voices::Midi, in.connected, path};
}

LVAudioMidiStateMachine::LVAudioMidiStateMachine(LVController& controller, Outside& outside,
                                                 std::string resourcesPath, int outputChannels)
    : controller_(controller),
      outside_(outside),
      resourcesPath_(std::move(resourcesPath)),
      outputChannels_(outputChannels) {}

LVAudioMidiStateMachine::~LVAudioMidiStateMachine() {
    // The voices before the main patch they send to.
    voicePatches_.clear();
    soundVoices_.clear();
    mainPatch_.reset();
}

void LVAudioMidiStateMachine::log(const std::string& line) const {
    // The shell's own lines.
    logInfo("app", line);
}

void LVAudioMidiStateMachine::openMainPatch() {
    mainPatch_ = PdFile::openFileNamed("main.pd", resourcesPath_);
    if (mainPatch_) {
        log("opened Mainpatch with $0 = " + std::to_string(mainPatch_->dollarZero()));
    } else {
        log("error: couldn't open patch");
    }
}

std::vector<int> LVAudioMidiStateMachine::voicePatchDollarZeros() const {
    std::vector<int> out;
    out.reserve(voicePatches_.size());
    for (const auto& entry : voicePatches_) out.push_back(entry.file ? entry.file->dollarZero() : 0);
    return out;
}

void LVAudioMidiStateMachine::setAudioActive(bool on) {
    if (outside_.audioActive() == on) return;
    if (on) {
        outside_.switchAudio(true);
        return;
    }
    // It fades in when audio comes back.
    PdBase::LoadPause fade;
    outside_.switchAudio(false);
}

void LVAudioMidiStateMachine::update() {
    ran_ = true;
    const Mode mode = modeFor(Inputs{outside_.midiPortConnected(), controller_.MIDIOut(),
                                     controller_.LunavelSoundWhenMIDIOn(), outside_.interAppConnected()});
    const bool voicesChanged = mode.voices == Voices::Sound ? loadVoicePatches() : loadMidiVoices();
    if (mode.voices == Voices::Midi) muteVoicePatches();
    LVPlayController& play = controller_.playController();
    // The pool is rebuilt once a run: here when MIDI is off, after the engine started otherwise.
    if (voicesChanged && mode.midi == MidiPath::Off) play.fillUpVoices();
    setAudioActive(mode.audio);
    if (mode.midi == MidiPath::Off) {
        if (outside_.midiActive()) {
            outside_.stopMidi();
            outside_.trackEvent("MIDI Off");
        }
        // With the host gone and MIDI out off, the MIDI pages must show their switch again rather
        // than "Audiobus MIDI" for a path that no longer exists.
        controller_.setAudiobusMIDIOut(false);
    } else {
        outside_.startMidi(mode.midi);
        controller_.setAudiobusMIDIOut(mode.midi == MidiPath::InterApp);
        // After activation, which itself turns the network session off. A host's MIDI port takes
        // the notes alone.
        if (mode.midi == MidiPath::Destinations) outside_.setNetworkMidi(controller_.EnableNetworkMIDI());
        // Whether or not the voices changed: the pool's voices take the engine, which may be new.
        play.fillUpVoices();
        if (mode.midi == MidiPath::InterApp) return;
    }
    log("Updated Audio and MIDI states");
}

void LVAudioMidiStateMachine::connectionsChanged() {
    // The inter-app layer also reports its own ports appearing, before anything is to be brought
    // in line.
    if (!ran_) return;
    if (!outside_.audioActive() && outside_.interAppConnected()) outside_.switchAudio(true);
    update();
}

void LVAudioMidiStateMachine::sampleRateChanged(int rate) {
    log("sample rate changed to " + std::to_string(rate) + ", reopening the patches");
    // One pause for the whole reopening: the sound fades out and back in once.
    PdBase::LoadPause pause;
    PdBase::openAudio(0, outputChannels_, rate);
    const bool hadMain = mainPatch_ != nullptr;
    mainPatch_.reset();
    voicePatches_.clear();
    soundVoices_.clear();
    if (hadMain) openMainPatch();
    update();
    controller_.playController().setup();
}

bool LVAudioMidiStateMachine::loadVoicePatches() {
    const std::int64_t wanted = controller_.numberOfVoices();
    std::int64_t opened = 0;
    for (const auto& entry : voicePatches_) opened += entry.isOpenedPatch() ? 1 : 0;
    if (opened == wanted) return false;
    voicePatches_.clear();
    // Coming back from MIDI-only voices takes no load.
    std::int64_t kept = 0;
    for (const auto& file : soundVoices_) kept += VoicePatch::isOpened(file) ? 1 : 0;
    if (kept == wanted && static_cast<std::int64_t>(soundVoices_.size()) == wanted) {
        for (const auto& file : soundVoices_) voicePatches_.push_back(VoicePatch{file, {}});
        return true;
    }
    // One pause for all of them: the sound fades out and back in once, not at every patch.
    PdBase::LoadPause pause;
    soundVoices_.clear();
    for (int i = 0; i < wanted; ++i) {
        std::shared_ptr<PdFile> file = PdFile::openFileNamed("voice.pd", resourcesPath_);
        if (file) {
            log("opened patch with $0 = " + std::to_string(file->dollarZero()) + ", iteration " +
                std::to_string(i));
            soundVoices_.push_back(file);
            voicePatches_.push_back(VoicePatch{std::move(file), {}});
        } else {
            log("error: couldn't open patch, iteration " + std::to_string(i));
        }
    }
    return true;
}

bool LVAudioMidiStateMachine::loadMidiVoices() {
    voicePatches_.clear();
    for (int i = 0; i < kMidiVoices; ++i)
        voicePatches_.push_back(VoicePatch{nullptr, "MIDI voice " + std::to_string(i)});
    return true;
}

void LVAudioMidiStateMachine::muteVoicePatches() {
    for (const auto& file : soundVoices_) {
        if (file && file->isValid())
            PdBase::queueList(LVVoice::patchReceiver(file->dollarZero(), "pluck"), LVVoice::kSilentList);
    }
}

}  // namespace lv
