#pragma once
// One sounding voice, bound to one opened instance of the voice patch through its dollar-zero. It
// turns a touch on a padlayout into the voice parameter list (15 numbers, sent to "<$0>-pluck") and a
// strike (a bang to "<$0>-banger"), glows the pad it plays, and drives the MIDI output engine.
//
// The voice parameter list, in order: lfreq (period of the bent pitch, ms), lsize (touch size 0..1),
// lcutoff, lhighgain, llowgain, ldistance (distance from the pad centre over its radius), lstate
// (1 struck, 2 moved or held, 0 released; a whole number), lfreqhz (bent pitch, Hz), lx1 (x over the
// play area's width), lx2 (1 - lx1), lspeed, lnoisefilter, lnoiseamp, lbleepamp, lfmVol.
//
// No infinity or NaN ever reaches the engine or the MIDI engine: a speed from two events with the
// same timestamp keeps the voice's last finite speed (5 for a new voice); a pad of frequency 0 or a
// radius of 0 keeps the period of the last list (or the silent list's); any other value that comes
// out non-finite (a NaN position, say) takes the last list's value at its place, or the silent
// list's when the voice has none.
//
// Threads: main thread only. Engine sends go through the engine's lock-free queue (platform/pd), to
// receivers resolved when the voice is made (without an engine then, its sends reach nothing), so a
// touch event neither allocates nor takes the engine lock.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "LVClasses/core/Geometry.h"
#include "LVClasses/core/LVMidiOutput.h"
#include "LVClasses/core/LVPadlayout.h"
#include "platform/pd/PdBase.h"

namespace lv {

class LVController;
class LVPad;
class LVPlayController;

class LVVoice {
public:
    using List = std::array<float, 15>;
    enum Position {
        kFreq,
        kSize,
        kCutoff,
        kHighGain,
        kLowGain,
        kDistance,
        kState,
        kFreqHz,
        kX1,
        kX2,
        kSpeed,
        kNoiseFilter,
        kNoiseAmp,
        kBleepAmp,
        kFmVol
    };

    // The width of the landscape play area that lx1 divides by (design: a fixed 1024 x 768 space).
    static constexpr float kPlayAreaWidth = 1024.0f;
    // The silent list: what silent() sends.
    static constexpr List kSilentList = {4.285038f, 0,    2000, 0.9f, 0.1f, 0.5f, 0, 235,
                                         0.5f,      0.5f, 5,    157,  0,    0,    0};

    // The receiver named for the voice patch instance dollarZero ("<dollarZero>-<name>"), resolved
    // now; none for dollar-zero 0 (a placeholder) or before the engine is started.
    static PdBase::Receiver patchReceiver(int dollarZero, const char* name);

    // A voice numbered number, bound to the voice patch instance dollarZero (0 for a placeholder,
    // whose sends reach no receiver). Settings are read from controller, the count of voices in use
    // from pool. Nothing is sent; the two receivers are resolved now.
    LVVoice(int number, int dollarZero, const LVController& controller, const LVPlayController& pool);

    int number() const { return number_; }
    int dollarZero() const { return dollarZero_; }

    // One touch event. phase: 1 began, 2 moved, 0 ended. size: the measured touch size 0..1; force
    // is ignored. Surface points.
    void onTouch(int phase, Point location, Point prevLocation, double timestamp, float size, float force,
                 const PadList& pads);

    // The editor's audition: tuning sends the pad's audition list (no strike), tuningTouch strikes it,
    // tuningStop releases it.
    void tuning(const std::shared_ptr<LVPad>& pad);
    void tuningTouch();
    void tuningStop();
    // One shaker stroke on pad at intensity 0..1: the stroke list, a strike, the release. No MIDI.
    void shake(const std::shared_ptr<LVPad>& pad, float intensity);
    // Unglows the current pad, ends its MIDI note (legato off, pitch wheel reset, note-off) and sends
    // the silent list; the last list stays. The touch starts no MIDI note after this, not even by
    // gliding onto another pad, until the voice's next touch begins.
    void silent();
    // Sets the list's FM volume to 0 (or its state to released) and sends it.
    void silentSustain(List& list);
    void silentWithList(List& list);

    // A uniformly drawn whole number from min to max inclusive.
    static int generateRandomNumberBetweenMin(int min, int max);
    // Euclidean distance: x difference squared in single precision, added to the y difference squared
    // in double precision, square root in single precision.
    static float distanceBetweenPoints(Point a, Point b);

    // The voice's last MIDI note and whether it still sounds (its note-off not yet sent).
    const LVMidiNote& midiNote() const { return note_; }
    bool midiNoteSounding() const { return sounding_; }

    const std::shared_ptr<LVPad>& currentPad() const { return currentPad_; }
    void setCurrentPad(std::shared_ptr<LVPad> pad) { currentPad_ = std::move(pad); }
    // Where the voice's MIDI messages go; null sends none.
    void setMidiOutput(LVMidiOutput* midi) { midi_ = midi; }

    // The list last sent for the current note; hasLastList() is false for a new voice.
    const List& lastList() const { return lastList_; }
    bool hasLastList() const { return hasLastList_; }
    double prevTimestamp() const { return prevTimestamp_; }
    float prevSize() const { return prevSize_; }

private:
    void send(const List& list) const;
    void bang() const;
    void makeFinite(List& list) const;
    void midiNoteOn(const std::shared_ptr<LVPad>& pad, int velocity);
    void midiNoteOff(int velocity);
    void midiAftertouch(int velocity);
    void midiPitchbend(float bend);
    void midiResetPitchwheel();
    void midiLegatoOn();
    void midiLegatoOff();

    int number_;
    int dollarZero_;
    const LVController& controller_;
    const LVPlayController& pool_;
    PdBase::Receiver pluckTo_, bangTo_;  // resolved when the voice is made
    LVMidiOutput* midi_ = nullptr;
    LVMidiNote note_;        // the voice's last note, as its note-on sent it
    bool sounding_ = false;  // note_ was sent and has had no note-off yet
    LVMidiNote legato_;      // the note the touch turned the legato controller on with
    bool legatoOn_ = false;  // legato_ holds the controller on and has had no legato off yet
    bool silenced_ = false;  // the touch was silenced: no new note until the next touch begins
    std::shared_ptr<LVPad> currentPad_;
    List lastList_{};
    bool hasLastList_ = false;
    double prevTimestamp_ = 0;
    float prevSize_ = 0;
    float lastSpeed_ = 5;
};

}  // namespace lv
