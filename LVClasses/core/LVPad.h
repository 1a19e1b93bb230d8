#pragma once
// One pad of a padlayout: a circle on the playing surface with its pitch (a fractional MIDI note
// plus a fine tune), the frequency derived from them, its label and its MIDI routing.
//
// Threads: pads are used on the main thread only (copies made on other threads are their own).
// No locks.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "LVClasses/core/Geometry.h"
#include "LVClasses/core/LVViews.h"

namespace lv {

class KeyedArchiver;
class KeyedUnarchiver;

class LVPad {
public:
    // Every field zero: centre (0, 0), radius 0, frequency 0, no label, flags NO, channel 0.
    LVPad() = default;

    Point center() const { return center_; }
    void setCenter(Point p) { center_ = p; }
    float radius() const { return radius_; }
    void setRadius(float r) { radius_ = r; }

    // Derived by the engine's mtof from midi + finetune on setMidi and setFinetune; setFrequency
    // sets it directly until the next of those.
    float frequency() const { return frequency_; }
    void setFrequency(float hz) { frequency_ = hz; }
    float midi() const { return midi_; }
    void setMidi(float note);
    float finetune() const { return finetune_; }
    void setFinetune(float semitones);

    // None or empty: the pad shows its note name.
    const std::optional<std::string>& label() const { return label_; }
    void setLabel(std::optional<std::string> label) { label_ = std::move(label); }
    std::int32_t number() const { return number_; }
    void setNumber(std::int32_t n) { number_ = n; }
    bool accidentalsFlat() const { return accidentalsFlat_; }
    void setAccidentalsFlat(bool flat) { accidentalsFlat_ = flat; }
    bool midiOnly() const { return midiOnly_; }
    void setMidiOnly(bool on) { midiOnly_ = on; }
    bool shakerMode() const { return shakerMode_; }
    void setShakerMode(bool on) { shakerMode_ = on; }
    // 0: the channel is chosen by the touch; 1 to 16: this channel.
    std::int32_t midiChannel() const { return midiChannel_; }
    void setMidiChannel(std::int32_t channel) { midiChannel_ = channel; }

    // The pad's face, set by the playing surface; never copied or archived.
    const std::shared_ptr<LVPadFace>& view() const { return view_; }
    void setView(std::shared_ptr<LVPadFace> view) { view_ = std::move(view); }

    // A new pad with this pad's fields, set through the setters, so that its frequency is always
    // mtof(midi + finetune). The view is not copied.
    std::shared_ptr<LVPad> copy() const;

    // Equal midi, finetune, centre and radius; nothing else is compared.
    bool isEqualToPad(const LVPad& other) const;

    // "C4", "Db4" or "C#4"; empty for notes whose remainder by 12 is negative (-1 to -11, ...).
    std::string notename() const;
    // The label when set and not empty, else the note name.
    std::string padLabel() const;
    // "± 0.00 ct", "+ 0.10 ct", "- 0.25 ct": the fine tune with its sign and two decimals.
    std::string padFinetuneLabel() const;

    // The pad's part of the padlayout archive: encode adds the pad object to archiver and returns
    // its reference; decode reads the LVPad object at uid (throws ArchiveError).
    std::uint64_t encode(KeyedArchiver& archiver) const;
    static std::shared_ptr<LVPad> decode(const KeyedUnarchiver& unarchiver, std::uint64_t uid);

    // What a pad read from a file (an archive or a built-in XML layout) may hold. Values beyond
    // these mean nothing (a centre a hundred surfaces away, a note far past where mtof saturates)
    // and would only break the drawing and the sound, so readers clamp into them.
    static constexpr double kMaxCoordinate = 1e5;  // either way from the surface's origin
    static constexpr double kMaxRadius = 1e5;
    static constexpr double kMaxNote = 1500;  // midi, fine tune and a layout's transposition, either way
    // value clamped into [min, max]; a value that is not a number reads as 0, as a missing one does.
    static double bounded(double value, double min, double max);

private:
    Point center_;
    float radius_ = 0;
    float frequency_ = 0;
    std::optional<std::string> label_;
    std::int32_t number_ = 0;
    bool accidentalsFlat_ = false;
    float midi_ = 0;
    float finetune_ = 0;
    bool midiOnly_ = false;
    bool shakerMode_ = false;
    std::int32_t midiChannel_ = 0;
    std::shared_ptr<LVPadFace> view_;
};

}  // namespace lv
