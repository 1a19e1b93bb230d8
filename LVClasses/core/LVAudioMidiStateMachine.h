#pragma once
// The audio and MIDI state machine: which patches are open, whether the opened voice patches or ten
// silent MIDI voices make up the voice pool, whether audio runs and which path MIDI takes. Every run
// decides afresh from the settings (MIDIOut, LunavelSoundWhenMIDIOn, EnableNetworkMIDI) and the
// inter-app connections; nothing of an earlier run is remembered but the patches themselves.
//
// While audio runs nothing here holds the engine lock: a mode change keeps the voice patches open
// (the kept sound voices) and releases or reuses them with queued messages. Patches are opened and
// closed only when the voices first load and when the engine's rate changes, inside a pause that
// fades the sound out and back in (PdBase::LoadPause).
//
// The audio output, the MIDI output engine and the inter-app connections belong to the shell above
// core; the machine reaches them through Outside.
//
// Threads: main thread only, every method.

#include <memory>
#include <string>
#include <vector>

#include "platform/pd/PdFile.h"

namespace lv {

class LVController;

class LVAudioMidiStateMachine {
public:
    enum class Voices { Sound, Midi };
    enum class MidiPath { Off, Destinations, InterApp };

    // What one run reads.
    struct Inputs {
        bool midiPortConnected = false;  // a host takes notes from our inter-app MIDI port
        bool midiOut = false;            // the MIDIOut setting
        bool soundWithMidi = false;      // the LunavelSoundWhenMIDIOn setting
        bool connected = false;          // any inter-app connection (audio or MIDI)
    };
    // What a run makes of them. A host on the MIDI port wins over the setting; without sound, audio
    // runs only for a host that listens.
    struct Mode {
        Voices voices = Voices::Sound;
        bool audio = true;
        MidiPath midi = MidiPath::Off;
        bool operator==(const Mode&) const = default;
    };
    static Mode modeFor(const Inputs& in);

    // The parts of the shell a run switches.
    class Outside {
    public:
        virtual ~Outside() = default;
        virtual bool interAppConnected() const = 0;
        virtual bool midiPortConnected() const = 0;
        // Off while there is no audio output; switching then does nothing.
        virtual bool audioActive() const = 0;
        virtual void switchAudio(bool on) = 0;
        // Off while there is no MIDI engine yet.
        virtual bool midiActive() const = 0;
        // Makes the MIDI engine when there is none (sending through the inter-app port when it is
        // made for that path), routes it to path and switches it on if it is off.
        virtual void startMidi(MidiPath path) = 0;
        // The network session of the running MIDI engine.
        virtual void setNetworkMidi(bool on) = 0;
        virtual void stopMidi() = 0;
        virtual void trackEvent(const std::string& name) = 0;
    };

    // One entry of voicePatches(): an opened "voice.pd" (shared with the kept sound voices), or the
    // text of a silent MIDI voice.
    struct VoicePatch {
        std::shared_ptr<PdFile> file;
        std::string text;
        // An opened patch handle with a file path.
        static bool isOpened(const std::shared_ptr<PdFile>& file) {
            return file && file->isValid() && !file->path().empty();
        }
        bool isOpenedPatch() const { return isOpened(file); }
    };

    // Patches are opened from resourcesPath ("main.pd", "voice.pd"); the engine has outputChannels.
    LVAudioMidiStateMachine(LVController& controller, Outside& outside, std::string resourcesPath,
                            int outputChannels);
    ~LVAudioMidiStateMachine();
    LVAudioMidiStateMachine(const LVAudioMidiStateMachine&) = delete;
    LVAudioMidiStateMachine& operator=(const LVAudioMidiStateMachine&) = delete;

    // Opens "main.pd" (logs either way). The signal objects must be registered first.
    void openMainPatch();
    // One run: voices, audio and the MIDI path as modeFor() says, then the voice pool rebuilt.
    void update();
    // The connections changed: switches audio on when it is off and a connection exists, then runs.
    // Ignored until the first run, which reads every input afresh anyway.
    void connectionsChanged();
    // The engine now runs at rate: the signal objects fixed their delay lengths for the old one, so
    // every patch is reopened at the new rate inside one pause, the machine runs, and the main
    // patch's settings are sent again.
    void sampleRateChanged(int rate);

    // Audio on or off; switching off fades a ringing tail out over one tick rather than stopping it
    // dead, and it fades in when audio comes back.
    void setAudioActive(bool on);

    PdFile* mainPatch() const { return mainPatch_.get(); }
    const std::vector<VoicePatch>& voicePatches() const { return voicePatches_; }
    int mainPatchDollarZero() const { return mainPatch_ ? mainPatch_->dollarZero() : 0; }
    // The voice pool's entries: each opened voice patch's dollar-zero, 0 for a MIDI voice.
    std::vector<int> voicePatchDollarZeros() const;

private:
    // Makes sure voicePatches_ holds numberOfVoices opened voice patches; nothing when the count is
    // right. The kept sound voices come back as they are; only when they are not all there are they
    // all opened afresh (a load: one pause). True when voicePatches_ changed (the pool is then to be
    // rebuilt).
    bool loadVoicePatches();
    // Ten silent voices "MIDI voice 0" to "MIDI voice 9"; always true, as loadVoicePatches. The sound
    // voices' patches stay open (closing one would hold the engine lock while sound plays).
    bool loadMidiVoices();
    // Releases every kept sound voice with a queued message (the silent list, state 0): it rings down
    // in a tenth of a second and stops computing.
    void muteVoicePatches();
    void log(const std::string& line) const;

    LVController& controller_;
    Outside& outside_;
    std::string resourcesPath_;
    int outputChannels_;
    bool ran_ = false;
    std::unique_ptr<PdFile> mainPatch_;
    std::vector<VoicePatch> voicePatches_;
    // The opened voice patches, kept across MIDI-only spells until the engine's rate changes.
    std::vector<std::shared_ptr<PdFile>> soundVoices_;
};

}  // namespace lv
