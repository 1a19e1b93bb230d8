#pragma once
// The MIDI output engine. Each voice calls it while a touch plays (note on and off, key or channel
// pressure, the legato controller, pitch bend); it turns each call into the bytes of one MIDI message
// on the channel of the pad (or, for a pad without one, of the touch), keeps per channel the
// pitch-wheel positions of the voices playing on it and sends their mean, and delivers every message
// either to the destinations that are switched on or, on the inter-app path, to the inter-app MIDI
// port. While active it publishes the virtual source "Lunavel".
//
// Values from outside are made safe before they become bytes: notes and values are limited to 0-127,
// channels to 1-16, and a bend or fine tune that is not a number counts as 0, so that a damaged pad
// or channel map can never put a status byte where a data byte belongs.
//
// Each note goes out to the route of its note-on and keeps it to its note-off (LVMidiOutput.h): a
// route lists the places MIDI went at that moment (the inter-app port, or the destinations in use,
// the network session among them), held weakly, so a place that has gone since is skipped. The
// engine keeps what still sounds (notes without their note-off, legato controllers on without their
// off) with its route, so that a place about to close (the network session switched off, with the
// network row, MIDI out or an activation) first hears the legato off and the note-off of each, then
// the pitch wheel's centre on each channel where such a note was bent; the note's own note-off later
// reaches only the places still open. A destination switched off in the list stays open: the notes
// it heard start end there as they would have.
//
// Threads: main thread only (the voices, the state machine, the screens and the wrapper's rescans
// all run there). No locks. Sends do no allocation: bytes live on the stack, the pitch-wheel table
// has room for its voices from the start, and a route is made only by the first note-on after the
// routing changed.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "LVClasses/core/LVMidiOutput.h"
#include "LVClasses/midi/LVMidiHost.h"
#include "platform/midi/MidiSystem.h"
#include "platform/runloop/RunLoop.h"

namespace lv {

// The pad fields the engine reads. A voice without a pad plays as LVMidiPad{} (note 0, fine tune 0,
// channel by touch).
struct LVMidiPad {
    float midi = 0;       // note number; the fraction is dropped
    float finetune = 0;   // semitones; reaches the pitch wheel only
    int midiChannel = 0;  // 0: channel by touch; 1 to 16: fixed
};

// Where the notes of one moment went: the inter-app port, or the destinations then in use.
class LVMidiRoute {
public:
    bool interApp = false;
    std::weak_ptr<LVMidiSender> sender;
    std::vector<std::weak_ptr<MidiConnection>> destinations;
};

class LVMidiController final : public LVMidiOutput, public MidiSystemDelegate, public MidiSourceListener {
public:
    static constexpr int kChannels = 16;
    static constexpr const char* kVirtualEndpointName = "Lunavel";

    // The wrapper is made on the first setActive() on loop with options.
    LVMidiController(LVMidiSettings& settings, LVMidiHost& host, RunLoop& loop,
                     MidiSystem::Options options = {});
    ~LVMidiController() override;
    LVMidiController(const LVMidiController&) = delete;
    LVMidiController& operator=(const LVMidiController&) = delete;

    void setActive(bool active);
    bool isActive() const { return active_; }
    void setAudiobusMIDI(bool audiobusMIDI) { audiobusMIDI_ = audiobusMIDI; }
    bool audiobusMIDI() const { return audiobusMIDI_; }
    void setMidiSender(std::shared_ptr<LVMidiSender> sender) { midiSender_ = std::move(sender); }
    const std::shared_ptr<LVMidiSender>& midiSender() const { return midiSender_; }
    // The connection wrapper; null before the first setActive().
    MidiSystem* midi() const { return midi_.get(); }
    void setLVMidiDestinationsDelegate(std::weak_ptr<LVMidiDestinationsDelegate> delegate) {
        destinationsDelegate_ = std::move(delegate);
    }
    std::shared_ptr<LVMidiDestinationsDelegate> destinationsDelegate() const {
        return destinationsDelegate_.lock();
    }

    // The messages, as the voices send them. touchpoint is the voice number; the pad may be null.
    // A note-on fixes the note (channel, number, fine tune) and its route: where MIDI goes at that
    // moment. Every later message of the note goes out on its channel to its route, whether or not the
    // engine is still active and wherever new notes go by then; only the note-on needs the engine active.
    LVMidiNote sendMidiNoteOn(const std::shared_ptr<LVPad>& pad, int velocity, int touchpoint) override;
    LVMidiNote sendMidiNoteOn(const LVMidiPad& pad, int velocity, int touchpoint);
    void sendMidiNoteOff(const LVMidiNote& note, int velocity, int touchpoint) override;
    void sendMidiAftertouch(const LVMidiNote& note, int value, int touchpoint) override;
    void sendMidiPitchbend(float bend, int touchpoint, const LVMidiNote& note) override;
    void sendMidiLegatoWidthVelocity(int value, int touchpoint, const LVMidiNote& note) override;
    // The pitch-wheel table: per channel 0-15, the wheel value of every voice playing on it. Works
    // whether or not the engine is active.
    void resetPitchwheel(const LVMidiNote& note, int voice) override;
    // Every message closes the menu bar's popover, as playing does, except while silencing.
    void setSilencing(bool on) override { silencing_ = on; }
    void setPitchwheel(float wheel, int channel, int voice);
    // Channel 0-15 for a voice on a pad (a pad without a channel of its own: channel by touch).
    int channelForTouchpoint(int touchpoint, const LVMidiPad& pad) const;
    // The channel 0-15 a stored channel number plays on: 1-16 as they are, above 16 on the last
    // channel, and anything below 1 (none stored) on the first. The touch channel picker shows the
    // same reading, so what it shows is what plays.
    static int channelIndex(int stored) { return stored >= 1 ? std::min(stored, kChannels) - 1 : 0; }
    // The pad fields the engine reads (LVMidiPad{} for no pad).
    static LVMidiPad padFields(const std::shared_ptr<LVPad>& pad);

    // Mean of the channel's stored values (0 for an empty channel or one outside 0-15).
    float getAvaragePitchwheelPositionForChannel(int channel) const;

    // Where MIDI goes now: the inter-app port (audiobusMIDI) or the destinations whose use flag is on.
    // Made again only when that changes; a note keeps the one it started with.
    std::shared_ptr<const LVMidiRoute> currentRoute();
    // Registers the engine as listener of every source the wrapper knows.
    void attachToAllExistingSources();

    // The wrapper's callbacks.
    void midiSourceAdded(MidiConnection& source) override;
    void midiSourceRemoved(MidiConnection& source) override;
    void midiDestinationAdded(MidiConnection& destination) override;
    void midiDestinationRemoved(MidiConnection& destination) override;
    // Ends there every note and legato controller that sounds at destination, and centres the pitch
    // wheel of the channels where those notes sent a bend.
    void midiDestinationClosing(MidiConnection& destination) override;
    // Incoming MIDI is not used.
    void midiReceived(MidiConnection&, const std::uint8_t*, std::size_t) override {}

private:
    friend struct LVMidiControllerTestAccess;
    // The stored wheel value of voice on channel (0-15), and how many voices have one there.
    std::optional<float> pitchwheel(int channel, int voice) const;
    std::size_t pitchwheelCount(int channel) const;

    struct Wheel {
        int voice;
        float value;
    };
    // What sounds at the places of a route: a note from its note-on to its note-off, or a channel's
    // legato controller from on to off.
    struct Sounding {
        bool legato;
        int channel;
        int note;  // the note's number; 0 for a legato controller
        std::shared_ptr<const LVMidiRoute> route;
        bool bent = false;  // a note that sent a pitch bend
    };
    void started(bool legato, const LVMidiNote& note);
    std::vector<Sounding>::iterator sounding(bool legato, const LVMidiNote& note);
    void ended(bool legato, const LVMidiNote& note);
    void refreshDestinations();
    // Closes the menu bar's popover (not while silencing) and sends the bytes to every place of route
    // that still exists.
    void deliver(const LVMidiRoute& route, const std::uint8_t* bytes, std::uint32_t size);

    LVMidiSettings& settings_;
    LVMidiHost& host_;
    RunLoop& loop_;
    MidiSystem::Options options_;
    std::unique_ptr<MidiSystem> midi_;
    std::array<std::vector<Wheel>, kChannels> channelsPitchwheels_;
    bool active_ = false;
    bool silencing_ = false;
    bool audiobusMIDI_ = false;
    std::shared_ptr<LVMidiSender> midiSender_;
    std::shared_ptr<const LVMidiRoute> route_;  // the last route made; reused while it holds
    std::vector<Sounding> sounding_;            // in the order they started
    std::weak_ptr<LVMidiDestinationsDelegate> destinationsDelegate_;
};

}  // namespace lv
