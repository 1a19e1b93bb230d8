#pragma once
// The MIDI engine's settings, read from the settings store on every message.
//
// Threads: main thread only (as the settings store).

#include "LVClasses/midi/LVMidiHost.h"

namespace lv {

class LVController;

class LVControllerMidiSettings final : public LVMidiSettings {
public:
    explicit LVControllerMidiSettings(const LVController& controller) : controller_(controller) {}
    int midiPressure() const override;
    // The mapping's entry under the voice number as decimal text; 0 when missing.
    int touchChannel(int voice) const override;

private:
    const LVController& controller_;
};

}  // namespace lv
