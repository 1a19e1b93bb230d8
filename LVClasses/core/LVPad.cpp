/*
 * Implements the pad's pitch bookkeeping, its display strings and its part of the keyed archive.
 * setMidi and setFinetune each recompute the frequency through the Pd engine's mtof from the new
 * value plus the other stored one, so once both have run the frequency matches midi + finetune
 * whatever their order. copy and decode call these two after setFrequency, so the derived
 * frequency replaces any copied or stored one. notename feeds padLabel, and bounded clamps every
 * number decode reads.
 */
#include "LVClasses/core/LVPad.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/archive/KeyedArchive.h"
#include "platform/pd/PdBase.h"

namespace lv {

void LVPad::setMidi(float note) {
    // The frequency is computed from the new note and the current fine tune: note 60 with fine
    // tune 0.5 gives mtof(60.5).
    frequency_ = PdBase::mtof(note + finetune_);
    midi_ = note;
}

void LVPad::setFinetune(float semitones) {
    // Uses the stored midi_, so on a fresh pad this gives mtof(0 + semitones) until setMidi runs.
    frequency_ = PdBase::mtof(midi_ + semitones);
    finetune_ = semitones;
}

std::shared_ptr<LVPad> LVPad::copy() const {
    // The order matters: midi and fine tune come after the frequency, so a copy's frequency is
    // always derived from its pitch.
    auto pad = std::make_shared<LVPad>();
    pad->setCenter(center_);
    pad->setRadius(radius_);
    pad->setFrequency(frequency_);
    pad->setLabel(label_);
    pad->setNumber(number_);
    pad->setAccidentalsFlat(accidentalsFlat_);
    pad->setMidi(midi_);
    pad->setFinetune(finetune_);
    pad->setMidiOnly(midiOnly_);
    pad->setMidiChannel(midiChannel_);
    pad->setShakerMode(shakerMode_);
    return pad;
}

bool LVPad::isEqualToPad(const LVPad& other) const {
    // Exact float comparison: pitches that differ only by rounding compare unequal.
    return midi_ == other.midi_ && finetune_ == other.finetune_ && center_.x == other.center_.x &&
           center_.y == other.center_.y && radius_ == other.radius_;
}

std::string LVPad::notename() const {
    static const char* const flats[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
    static const char* const sharps[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Truncation toward zero; notes beyond the int range (or not a number) are clamped rather than
    // left to undefined conversion.
    std::int32_t n = 0;
    // NaN and infinities leave n at 0, which names as "C-1".
    if (std::isfinite(midi_)) {
        constexpr float lo = -2147483648.0f, hi = 2147483520.0f;  // largest float below 2^31
        n = static_cast<std::int32_t>(std::clamp(midi_, lo, hi));
    }
    // The C++ remainder takes the dividend's sign, so midi -1 gives k = -1 and an empty name. Midi
    // 61.7 truncates to 61, so k is 1 and the octave is 61 / 12 - 1 = 4, giving "C#4" or "Db4".
    std::int32_t k = n % 12;
    if (k < 0) return {};
    return std::string(accidentalsFlat_ ? flats[k] : sharps[k]) + std::to_string(n / 12 - 1);
}

std::string LVPad::padLabel() const {
    if (label_ && !label_->empty()) return *label_;
    return notename();
}

std::string LVPad::padFinetuneLabel() const {
    // The sign comes from finetune_ and the digits from its absolute value. A negative zero
    // compares equal to 0 and gets "±".
    const char* sign = finetune_ == 0 ? "\u00B1" : finetune_ < 0 ? "-" : "+";
    char buf[64];
    // Fixed notation with two decimals: -0.25 writes "0.25" and yields "- 0.25 ct".
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(static_cast<double>(finetune_)),
                             std::chars_format::fixed, 2);
    return std::string(sign) + " " + std::string(buf, res.ptr) + " ct";
}

double LVPad::bounded(double value, double min, double max) {
    // std::clamp would hand a NaN back unchanged, because every comparison with it is false, so
    // NaN is caught first and mapped to 0.
    if (std::isnan(value)) return 0;
    return std::clamp(value, min, max);
}

std::uint64_t LVPad::encode(KeyedArchiver& archiver) const {
    // The key names are the ones decode reads back, so a key renamed here must be renamed there
    // too.
    return archiver.addObject({"LVPad", "NSObject"}, [this](KeyedEncoder& e) {
        e.encodePoint("center", center_.x, center_.y);
        e.encodeFloat("radius", radius_);
        e.encodeFloat("frequency", frequency_);
        e.encodeString("label", label_);
        e.encodeInt32("number", number_);
        e.encodeBool("accidentalsFlat", accidentalsFlat_);
        e.encodeFloat("midi", midi_);
        e.encodeFloat("finetune", finetune_);
        e.encodeBool("midiOnly", midiOnly_);
        e.encodeInt32("midiChannel", midiChannel_);
        e.encodeBool("shakerMode", shakerMode_);
    });
}

std::shared_ptr<LVPad> LVPad::decode(const KeyedUnarchiver& unarchiver, std::uint64_t uid) {
    auto pad = std::make_shared<LVPad>();
    bool found = unarchiver.decodeObject(uid, "LVPad", [&](const KeyedUnarchiver::Object& o) {
        // Fine tune and then midi come after the stored frequency: the read pad's frequency is
        // derived from its pitch, whatever the archive says.
        Point c;
        o.decodePoint("center", c.x, c.y);
        pad->setCenter(
            {bounded(c.x, -kMaxCoordinate, kMaxCoordinate), bounded(c.y, -kMaxCoordinate, kMaxCoordinate)});
        // A negative or NaN radius becomes 0, and a huge one becomes kMaxRadius.
        pad->setRadius(float(bounded(o.decodeFloat("radius"), 0, kMaxRadius)));
        pad->setFrequency(o.decodeFloat("frequency"));
        pad->setLabel(o.decodeString("label"));
        pad->setNumber(o.decodeInt32("number"));
        pad->setAccidentalsFlat(o.decodeBool("accidentalsFlat"));
        // Fine tune is set before midi, so its recompute still uses the default midi 0. setMidi
        // then recomputes from both: fine tune 0.5 and midi 69 end at mtof(69.5).
        pad->setFinetune(float(bounded(o.decodeFloat("finetune"), -kMaxNote, kMaxNote)));
        pad->setMidi(float(bounded(o.decodeFloat("midi"), -kMaxNote, kMaxNote)));
        pad->setMidiChannel(o.decodeInt32("midiChannel"));
        pad->setMidiOnly(o.decodeBool("midiOnly"));
        pad->setShakerMode(o.decodeBool("shakerMode"));
    });
    // decodeObject reported no LVPad object at uid.
    if (!found) throw ArchiveError("keyed archive: a pad list holds none");
    return pad;
}

}  // namespace lv
