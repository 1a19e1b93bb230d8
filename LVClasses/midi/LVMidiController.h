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
// Threads: main thread only (the voices, the state machine, the screens and the wrapper's rescans
// all run there). No locks. Sends do no allocation: bytes live on the stack and the pitch-wheel
// table has room for its voices from the start.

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
    void sendMidiNoteOn(const std::shared_ptr<LVPad>& pad, int velocity, int touchpoint) override;
    void sendMidiNoteOff(const std::shared_ptr<LVPad>& pad, int velocity, int touchpoint) override;
    void sendMidiAftertouch(const std::shared_ptr<LVPad>& pad, int value, int touchpoint) override;
    void sendMidiPitchbend(float bend, int touchpoint, const std::shared_ptr<LVPad>& pad) override;
    void sendMidiLegatoWidthVelocity(int value, int touchpoint, const std::shared_ptr<LVPad>& pad) override;
    void resetPitchwheelForPad(const std::shared_ptr<LVPad>& pad, int voice) override;
    void setPitchwheel(float wheel, const std::shared_ptr<LVPad>& pad, int voice);
    int channelForTouchpoint(int touchpoint, const std::shared_ptr<LVPad>& pad) const;
    // The pad fields the engine reads (LVMidiPad{} for no pad).
    static LVMidiPad padFields(const std::shared_ptr<LVPad>& pad);

    // The same with the pad's fields given directly.
    void sendMidiNoteOn(const LVMidiPad& pad, int velocity, int touchpoint);
    void sendMidiNoteOff(const LVMidiPad& pad, int velocity, int touchpoint);
    void sendMidiAftertouch(const LVMidiPad& pad, int value, int touchpoint);
    void sendMidiPitchbend(float bend, int touchpoint, const LVMidiPad& pad);
    void sendMidiLegatoWidthVelocity(int value, int touchpoint, const LVMidiPad& pad);

    // The pitch-wheel table: per channel 0-15, the wheel value of every voice playing on it.
    // resetPitchwheelForPad works whether or not the engine is active.
    void resetPitchwheelForPad(const LVMidiPad& pad, int voice);
    void setPitchwheel(float wheel, const LVMidiPad& pad, int voice);
    // Mean of the channel's stored values (0 for an empty channel or one outside 0-15).
    float getAvaragePitchwheelPositionForChannel(int channel) const;
    std::optional<float> pitchwheel(int channel, int voice) const;
    std::size_t pitchwheelCount(int channel) const;

    // Channel 0-15 for a voice on a pad.
    int channelForTouchpoint(int touchpoint, const LVMidiPad& pad) const;

    // The delivery routine: closes the menu bar's popover, re-reads the inter-app port, then sends
    // to the inter-app port (audiobusMIDI) or to every destination whose use flag is on.
    void sendToActiveDestinations(const std::uint8_t* bytes, std::uint32_t size);
    // Registers the engine as listener of every source the wrapper knows.
    void attachToAllExistingSources();

    // The wrapper's callbacks.
    void midiSourceAdded(MidiConnection& source) override;
    void midiSourceRemoved(MidiConnection& source) override;
    void midiDestinationAdded(MidiConnection& destination) override;
    void midiDestinationRemoved(MidiConnection& destination) override;
    // Incoming MIDI is not used.
    void midiReceived(MidiConnection&, const std::uint8_t*, std::size_t) override {}

private:
    struct Wheel {
        int voice;
        float value;
    };
    void refreshDestinations();

    LVMidiSettings& settings_;
    LVMidiHost& host_;
    RunLoop& loop_;
    MidiSystem::Options options_;
    std::unique_ptr<MidiSystem> midi_;
    std::array<std::vector<Wheel>, kChannels> channelsPitchwheels_;
    bool active_ = false;
    bool audiobusMIDI_ = false;
    std::shared_ptr<LVMidiSender> midiSender_;
    std::weak_ptr<LVMidiDestinationsDelegate> destinationsDelegate_;
};

}  // namespace lv
