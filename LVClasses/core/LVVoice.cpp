#include "LVClasses/core/LVVoice.h"

#include <cmath>
#include <cstdint>
#include <random>

#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVMidiOutput.h"
#include "LVClasses/core/LVPad.h"
#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/core/LVViews.h"
#include "platform/pd/PdBase.h"

namespace lv {

namespace {

bool finite(float f) {
    return std::isfinite(f);
}

// xorshift32, seeded once from the system: cheap, allocation-free, good enough for stroke sizes.
std::uint32_t random32() {
    static std::uint32_t state = [] {
        std::uint32_t s = std::random_device{}();
        return s ? s : 0x9e3779b9u;
    }();
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

void glow(const std::shared_ptr<LVPad>& pad, float size) {
    if (pad && pad->view()) pad->view()->glow(size);
}
void unglow(const std::shared_ptr<LVPad>& pad) {
    if (pad && pad->view()) pad->view()->unglow();
}
void front(const std::shared_ptr<LVPad>& pad) {
    if (pad && pad->view()) pad->view()->bringToFront();
}

}  // namespace

LVVoice::LVVoice(int number, int dollarZero, const LVController& controller, const LVPlayController& pool)
    : number_(number),
      dollarZero_(dollarZero),
      controller_(controller),
      pool_(pool),
      // Resolved now, while the pool is made: the first resolution of a name takes the engine lock,
      // which a touch must never wait for nor make the audio thread wait for.
      // A placeholder's receivers are named by dollar-zero 0, which no patch has: it sends nothing.
      pluckTo_(patchReceiver(dollarZero, "pluck")),
      bangTo_(patchReceiver(dollarZero, "banger")) {}

PdBase::Receiver LVVoice::patchReceiver(int dollarZero, const char* name) {
    if (dollarZero == 0 || !PdBase::isInitialised()) return {};
    return PdBase::receiver(std::to_string(dollarZero) + "-" + name);
}

int LVVoice::generateRandomNumberBetweenMin(int min, int max) {
    std::int64_t span = static_cast<std::int64_t>(max) - min + 1;
    if (span <= 0) return min;
    return static_cast<int>(min + static_cast<std::int64_t>(random32() % static_cast<std::uint64_t>(span)));
}

float LVVoice::distanceBetweenPoints(Point a, Point b) {
    float dx = static_cast<float>(b.x - a.x);
    float dx2 = dx * dx;
    double dy = b.y - a.y;
    return std::sqrt(static_cast<float>(static_cast<double>(dx2) + dy * dy));
}

// The touch road: queued, so that a touch never waits for the audio thread nor makes it wait.
void LVVoice::send(const List& list) const {
    PdBase::queueList(pluckTo_, list);
}

void LVVoice::bang() const {
    PdBase::queueBang(bangTo_);
}

void LVVoice::makeFinite(List& list) const {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!finite(list[i])) list[i] = hasLastList_ && finite(lastList_[i]) ? lastList_[i] : kSilentList[i];
    }
}

// ---- MIDI: nothing goes out while the shell has no MIDI engine. A note keeps what it went out as and
// where it went; everything after its note-on follows it, so a transposition or a routing change while
// it sounds cannot strand it. Pressure and bend reach only a sounding note; its note-off goes once. ----

void LVVoice::midiNoteOn(const std::shared_ptr<LVPad>& pad, int velocity) {
    if (!midi_) return;
    note_ = midi_->sendMidiNoteOn(pad, velocity, number_);
    sounding_ = note_.sent;
}
void LVVoice::midiNoteOff(int velocity) {
    if (!midi_ || !sounding_) return;
    sounding_ = false;
    midi_->sendMidiNoteOff(note_, velocity, number_);
}
void LVVoice::midiAftertouch(int velocity) {
    if (midi_ && sounding_) midi_->sendMidiAftertouch(note_, velocity, number_);
}
void LVVoice::midiPitchbend(float bend) {
    if (midi_ && sounding_) midi_->sendMidiPitchbend(bend, number_, note_);
}
void LVVoice::midiResetPitchwheel() {
    if (midi_ && note_.sent) midi_->resetPitchwheel(note_, number_);
}
// The legato controller is turned on with a touch's first note and off, at the touch's end, on the
// channel and at the places of that note: a glide onto a pad of another channel, or the setting
// switched off meanwhile, must not leave the first channel held.
void LVVoice::midiLegatoOn() {
    if (!midi_ || !sounding_) return;
    midiLegatoOff();
    midi_->sendMidiLegatoWidthVelocity(100, number_, note_);
    legato_ = note_;
    legatoOn_ = true;
}
void LVVoice::midiLegatoOff() {
    if (!midi_ || !legatoOn_) return;
    legatoOn_ = false;
    midi_->sendMidiLegatoWidthVelocity(0, number_, legato_);
}

// ---- touches ---------------------------------------------------------------------------------------

void LVVoice::onTouch(int phase, Point location, Point prevLocation, double timestamp, float size,
                      float /*force*/, const PadList& pads) {
    if (phase == 1) silenced_ = false;
    // 1. The nearest pad by its centre; the first of equally near pads wins.
    float m = 10000.0f;
    const std::shared_ptr<LVPad>* nearest = nullptr;
    for (const auto& pad : pads) {
        float d = distanceBetweenPoints(location, pad->center());
        if (d < m) {
            m = d;
            nearest = &pad;
        }
    }

    // 4. Speed (kept finite: equal timestamps or odd positions keep the last speed).
    float speed = 5.0f;
    if (phase == 2) {
        double v = distanceBetweenPoints(location, prevLocation) / (timestamp - prevTimestamp_) / 35.0;
        speed = std::isfinite(v) ? static_cast<float>(v) : lastSpeed_;
        lastSpeed_ = speed;
    }
    if (std::isfinite(timestamp)) prevTimestamp_ = timestamp;

    // 5. Size; a release after a large touch counts as a full one.
    float z = finite(size) ? size : prevSize_;
    float s = z;
    if (phase == 0 && prevSize_ > 0.75f) s = 1.0f;
    prevSize_ = s;
    const int velocity = static_cast<int>(std::fmin(std::fmax(s, 0.0f), 1.0f) * 127.0f);

    if (!nearest) {
        // No pad at all (an empty layout): a strike does nothing; a move or an end acts on the
        // current pad and last list, and sends nothing when there never was a list.
        if (phase == 2) {
            unglow(currentPad_);
            midiNoteOff(velocity);
            midiResetPitchwheel();
            if (hasLastList_) silentSustain(lastList_);
        } else if (phase == 0) {
            unglow(currentPad_);
            midiLegatoOff();
            midiResetPitchwheel();
            midiNoteOff(velocity);
            if (hasLastList_) silentWithList(lastList_);
        }
        return;
    }
    const std::shared_ptr<LVPad>& pad = *nearest;

    // 2.-3. The bent pitch.
    const float r = pad->radius();
    const float f = pad->frequency();
    const float B = controller_.BendingFactor();
    float rel = m / r;
    if (!finite(rel)) rel = m > r ? 1.0f : 0.0f;  // a pad of radius 0
    List list;
    double P = 1000.0 / (f + (0.05 * z + 0.65) * (B * rel) * (0.1 * f));
    float lfreq = static_cast<float>(P);
    if (!finite(lfreq) || lfreq <= 0.0f)  // a pad of frequency 0 (or below) has no period
        lfreq = hasLastList_ && finite(lastList_[kFreq]) && lastList_[kFreq] > 0 ? lastList_[kFreq]
                                                                                 : kSilentList[kFreq];
    const float fb = 1000.0f / lfreq;

    // 6. The other values.
    const float s2 = s * s;
    const float highgain = static_cast<float>((1.0f - s) * 0.9);
    const float g = fb <= 70.0f     ? 2.3f
                    : fb >= 1000.0f ? 0.3f
                                    : static_cast<float>(2.3 - 2.0 * (fb - 70.0f) / 930.0);
    const std::uint64_t n = pool_.VoicesPlayed();
    const double k = n < 2 ? 1.0 : 1.0 / (0.7 * static_cast<double>(n));
    const float x1 = static_cast<float>(location.x / kPlayAreaWidth);

    list[kFreq] = lfreq;
    list[kSize] = s;
    list[kCutoff] = static_cast<float>((fb - 50.0f) * 1.2 / 2450.0 + 0.5) * (3500.0f - 2500.0f * s2);
    list[kHighGain] = highgain;
    list[kLowGain] = 1.0f - highgain;
    list[kDistance] = rel;
    list[kState] = static_cast<float>(phase);
    list[kFreqHz] = fb;
    list[kX1] = x1;
    list[kX2] = 1.0f - x1;
    list[kSpeed] = speed;
    list[kNoiseFilter] = static_cast<float>(0.6666 * fb + 1200.0 * s - 1200.0 * s2);
    list[kNoiseAmp] = s < 0.07f ? 0.0f : static_cast<float>(0.4 * s2);
    list[kBleepAmp] = s < 0.5f ? 0.0f : static_cast<float>(0.05 * s2);
    list[kFmVol] = static_cast<float>(highgain * 7.5e-5 * g * k);
    makeFinite(list);

    // 7. A new voice keeps its first list, so that a later move off every pad has one to send.
    if (!hasLastList_) {
        lastList_ = list;
        hasLastList_ = true;
    }

    // 9. By phase.
    const float bend = controller_.MIDIPitchbend() ? std::fmin(rel, 1.0f) : 0.0f;
    const bool pressure = controller_.MIDIPressure() != 0;
    if (phase == 1) {
        if (m > r) return;  // a touch that begins off every pad is silent
        send(list);
        front(pad);
        glow(pad, s);
        currentPad_ = pad;
        lastList_ = list;
        if (!pad->midiOnly()) bang();
        midiNoteOn(pad, velocity);
        if (pressure) midiAftertouch(velocity);
        midiPitchbend(bend);
        if (controller_.MIDILegato()) midiLegatoOn();
    } else if (phase == 2 && m > r) {  // left every pad
        unglow(currentPad_);
        midiNoteOff(velocity);
        midiResetPitchwheel();
        silentSustain(lastList_);
    } else if (phase == 2) {
        glow(pad, s);
        if (pad != currentPad_) {  // glide onto another pad: new note, no strike
            front(pad);
            unglow(currentPad_);
            midiNoteOff(velocity);
            midiResetPitchwheel();
            if (!silenced_) midiNoteOn(pad, velocity);
        }
        currentPad_ = pad;
        lastList_ = list;
        if (!pad->midiOnly()) send(list);
        if (pressure) midiAftertouch(velocity);
        midiPitchbend(bend);
    } else if (phase == 0) {
        unglow(currentPad_);
        midiLegatoOff();
        midiResetPitchwheel();
        midiNoteOff(velocity);
        silentWithList(lastList_);
    }
}

// ---- fixed lists -------------------------------------------------------------------------------------

void LVVoice::tuning(const std::shared_ptr<LVPad>& pad) {
    if (!pad) return;
    const float f = pad->frequency();
    List list = {1000.0f / f, 0.2f, 1400, 0.4f, 0.6f,  0.01f,  2,      f,
                 0.5f,        0.5f, 1,    150,  0.08f, 0.001f, 0.0007f};
    makeFinite(list);
    lastList_ = list;
    hasLastList_ = true;
    send(lastList_);
}

void LVVoice::tuningTouch() {
    bang();
}

void LVVoice::tuningStop() {
    if (hasLastList_) silentWithList(lastList_);
}

void LVVoice::shake(const std::shared_ptr<LVPad>& pad, float intensity) {
    if (!pad) return;
    const float I = intensity;
    const float f = pad->frequency();
    const float fb = static_cast<float>(f + 0.01 * f * I);
    const float size = static_cast<float>(generateRandomNumberBetweenMin(0, 300) / 1000.0 + I);
    const float cx = static_cast<float>(pad->center().x / kPlayAreaWidth);
    List list = {1000.0f / fb,
                 size,
                 static_cast<float>(950.0 * size),
                 1.0f - I,
                 I,
                 0.01f,
                 2,
                 fb,
                 cx * I,
                 (1.0f - cx) * I,
                 2,
                 350,
                 static_cast<float>(0.08 * I),
                 static_cast<float>(0.001 * I),
                 0.0007f};
    makeFinite(list);
    lastList_ = list;
    hasLastList_ = true;
    send(lastList_);
    bang();
    silentWithList(lastList_);
}

void LVVoice::silent() {
    unglow(currentPad_);
    // A silenced touch keeps its voice but its note is over: an instrument fed by MIDI must hear the
    // end of it now, as the release of this touch sends nothing more. Its later moves start no note
    // either, not even a glide onto another pad: the surface was silenced (a page opened over it, a
    // take started), and a note begun there would sound under whatever silenced it.
    midiLegatoOff();
    midiResetPitchwheel();
    midiNoteOff(0);
    silenced_ = true;
    send(kSilentList);
}

void LVVoice::silentSustain(List& list) {
    list[kFmVol] = 0.0f;
    send(list);
}

void LVVoice::silentWithList(List& list) {
    list[kState] = 0.0f;
    send(list);
}

}  // namespace lv
