#pragma once
// What the voices need of the MIDI output engine. Core declares it so that a voice can drive MIDI
// without depending on the MIDI library above it; LVMidiController (LVClasses/midi) implements it and
// the app shell hands the one engine to the voice pool.
//
// A note is fixed when it starts: the note-on hands back what it went out as (channel, note number,
// the wheel centre of the pad's fine tune) and where it went (the destinations, the inter-app port or
// the network session it reached). The voice keeps that and sends the note's pressure, bend, legato
// release and note-off with exactly those, whatever happens to the pad (a transposition), the channel
// map or the routing (a host connecting the inter-app port, a destination switched off) while the note
// sounds, so that every place that heard the note-on hears exactly one note-off of that note.
//
// Threads: every method is main thread only (the voices call it from touch handling). No locks.
//
// The touchpoint / voice argument is the calling voice's index in the voice pool, not a touch
// identifier. The pad of a note-on may be null (a voice that has never played a pad): a null pad counts as
// MIDI channel 0 (channel by touch), note 0 and fine tune 0. Velocities and values are 0 to 127 (the
// touch size times 127, truncated). No method reports an error.

#include <memory>

namespace lv {

class LVPad;
class LVMidiRoute;  // where a note went; the MIDI engine's own

// One note as its note-on sent it.
struct LVMidiNote {
    int channel = 0;     // 0-15
    int note = 0;        // 0-127
    float finetune = 0;  // semitones, the pad's at the note-on: the centre of the note's wheel
    bool sent = false;   // the note-on went out (the engine was active): the fields above hold
    std::shared_ptr<const LVMidiRoute> route;  // where it went (null from an engine's stand-in)
};

// The messages of a note that was not sent go nowhere and leave the pitch-wheel table alone. Which
// messages a note gets, and when (pressure and bend only while it sounds, one note-off), is the
// voice's to decide.
class LVMidiOutput {
public:
    virtual ~LVMidiOutput() = default;

    // Note on with the pad's note on the channel for (touchpoint, pad), to where MIDI goes now;
    // velocity 0 goes out as 1. An inactive engine sends nothing and hands back a note not sent.
    virtual LVMidiNote sendMidiNoteOn(const std::shared_ptr<LVPad>& pad, int velocity, int touchpoint) = 0;
    // The note's note-off, where its note-on went; always velocity 0, whatever velocity is given.
    virtual void sendMidiNoteOff(const LVMidiNote& note, int velocity, int touchpoint) = 0;
    // Key pressure or channel pressure, as the MIDIPressure setting says; value 0 goes out as 1.
    virtual void sendMidiAftertouch(const LVMidiNote& note, int value, int touchpoint) = 0;
    // bend is 0 to 1 (distance from the pad's centre over its radius, or 0). Stores this voice's wheel
    // position on the note's channel and sends the mean of the channel's positions.
    virtual void sendMidiPitchbend(float bend, int touchpoint, const LVMidiNote& note) = 0;
    // Control change 68 (legato footswitch) with value as given.
    virtual void sendMidiLegatoWidthVelocity(int value, int touchpoint, const LVMidiNote& note) = 0;
    // Forgets the voice's wheel position on the note's channel; sends nothing.
    virtual void resetPitchwheel(const LVMidiNote& note, int voice) = 0;
    // While on, the messages sent end notes for the program itself (the surface silenced as a
    // settings page opens or a take starts), not for a player's touch: they close nothing on screen.
    virtual void setSilencing(bool on) = 0;
};

}  // namespace lv
