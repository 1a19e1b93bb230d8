#pragma once
// What the MIDI screens need of the layers above them: the application delegate's state machine
// and MIDI engine, and the menu bar that owns the popover they are shown in. The menu bar
// implements it (forwarding the first two to the application delegate); tests use a small double.
//
// Threads: main thread only.

namespace lv {

class LVMidiController;

class LVMidiScreensHost {
public:
    virtual ~LVMidiScreensHost() = default;
    // Runs the audio and MIDI state machine after a MIDI or sound-routing setting changed.
    virtual void updateAudioAndMidiState() = 0;
    // The MIDI output engine; null until MIDI output is first switched on.
    virtual LVMidiController* midiEngine() = 0;
    // Closes the menu bar's open popover (nothing when none is open).
    virtual void padlayoutDismiss() = 0;
};

}  // namespace lv
