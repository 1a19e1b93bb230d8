#pragma once
// What the voices need of the MIDI output engine. Core declares it so that a voice can drive MIDI
// without depending on the MIDI library above it; LVMidiController (LVClasses/midi) implements it and
// the app shell hands the one engine to the voice pool.
//
// Threads: every method is main thread only (the voices call it from touch handling). No locks.
//
// The touchpoint / voice argument is the calling voice's index in the voice pool, not a platform
// touch. The pad may be null (a voice that has never played a pad): a null pad counts as MIDI
// channel 0 (channel by touch), note 0 and fine tune 0. Velocities and values are 0 to 127
// (the touch size times 127, truncated). No method reports an error: an inactive engine or one
// with nowhere to deliver drops the call silently.

#include <memory>

namespace lv {

class LVPad;

class LVMidiOutput {
public:
    virtual ~LVMidiOutput() = default;

    // Note on with the pad's note on the channel for (touchpoint, pad); velocity 0 goes out as 1.
    virtual void sendMidiNoteOn(const std::shared_ptr<LVPad>& pad, int velocity, int touchpoint) = 0;
    // Note off; always carries velocity 0, whatever velocity is given.
    virtual void sendMidiNoteOff(const std::shared_ptr<LVPad>& pad, int velocity, int touchpoint) = 0;
    // Key pressure or channel pressure, as the MIDIPressure setting says; value 0 goes out as 1.
    virtual void sendMidiAftertouch(const std::shared_ptr<LVPad>& pad, int value, int touchpoint) = 0;
    // bend is 0 to 1 (distance from the pad's centre over its radius, or 0). Stores this voice's
    // wheel position for the channel and sends the mean of the channel's positions.
    virtual void sendMidiPitchbend(float bend, int touchpoint, const std::shared_ptr<LVPad>& pad) = 0;
    // Control change 68 (legato footswitch) with value as given.
    virtual void sendMidiLegatoWidthVelocity(int value, int touchpoint,
                                             const std::shared_ptr<LVPad>& pad) = 0;
    // Forgets the voice's wheel position on the pad's channel; sends nothing; works while inactive.
    virtual void resetPitchwheelForPad(const std::shared_ptr<LVPad>& pad, int voice) = 0;
};

}  // namespace lv
