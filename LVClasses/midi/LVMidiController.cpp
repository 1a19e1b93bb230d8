/*
 * Turns each voice call into the bytes of one MIDI message and tracks what those messages left
 * sounding. A note-on fixes the channel, note, fine tune and route (reused from currentRoute()
 * until the routing changes) and records a Sounding. The note's later messages go through
 * deliver() to that route, and its note-off or legato off drops the Sounding again. Pitch bends
 * pass through the per-channel wheel table, and the table's mean is what goes out.
 * midiDestinationClosing() walks the Soundings to end, at a place about to close, whatever still
 * sounds there.
 */
#include "LVClasses/midi/LVMidiController.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "LVClasses/core/LVPad.h"
#include "platform/log/Log.h"

namespace lv {
namespace {

// Room for every voice of the largest pool (and then some) on each channel, made once, so that a
// pitch bend never allocates.
constexpr std::size_t kWheelsPerChannel = 16;
// Room for a note and a legato controller of every voice, and of voices a pool rebuild left held.
constexpr std::size_t kSoundingCapacity = 64;
// A switch controller is on from 64.
constexpr int kSwitchOn = 64;

// Every data byte passes here, so no value can set the top bit and be read as a status byte: 200
// becomes 127 and -5 becomes 0.
std::uint8_t dataByte(int value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 127));
}
// A note-on velocity or a pressure: 0 (or below) goes out as 1.
std::uint8_t atLeastOne(int value) {
    // In MIDI a note-on with velocity 0 means note-off, so 0 or -3 goes out as 1, while 90 stays
    // 90.
    return std::max<std::uint8_t>(dataByte(value), 1);
}

// The pad's note: truncated toward zero, limited to 0-127; not a number counts as 0.
std::uint8_t noteOf(const LVMidiPad& pad) {
    // The negated test is true for NaN and for anything at or beyond 1000, so both become 0 before
    // a cast to int that could not hold them; 60.7 gives 60 and 300.0 gives 127.
    if (!(std::fabs(pad.midi) < 1000.0f)) return 0;  // NaN and the absurd
    return dataByte(static_cast<int>(pad.midi));
}

float finite(float value) {
    return std::isfinite(value) ? value : 0.0f;
}

// Monotonic nanoseconds, the stamp the inter-app packet takes: 2 s and 5 ns give 2000000005.
std::uint64_t hostTime() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace

LVMidiController::LVMidiController(LVMidiSettings& settings, LVMidiHost& host, RunLoop& loop,
                                   MidiSystem::Options options)
    : settings_(settings), host_(host), loop_(loop), options_(std::move(options)) {
    // Reserving here lets setPitchwheel and started push without allocating while notes play, as
    // long as the counts stay within these reserves.
    for (auto& channel : channelsPitchwheels_) channel.reserve(kWheelsPerChannel);
    sounding_.reserve(kSoundingCapacity);
}

// Only a wrapper that was made can hold this engine as delegate or listener, so those
// registrations are withdrawn before the engine goes.
LVMidiController::~LVMidiController() {
    if (!midi_) return;
    midi_->setDelegate(nullptr);
    for (const auto& source : midi_->sources()) source->removeListener(this);
}

void LVMidiController::setActive(bool active) {
    // The wrapper is made once, on the first call, whether active is true or false; later calls
    // only switch the virtual source.
    if (!midi_) {
        midi_ = std::make_unique<MidiSystem>(loop_, options_);
        midi_->setDelegate(this);
        midi_->setVirtualEndpointName(kVirtualEndpointName);
        attachToAllExistingSources();
    }
    midi_->setVirtualSourceEnabled(active);
    midi_->setNetworkEnabled(false);
    // Only sendMidiNoteOn reads this; notes already started keep sending after deactivation.
    active_ = active;
}

LVMidiPad LVMidiController::padFields(const std::shared_ptr<LVPad>& pad) {
    // A null pad reads as LVMidiPad{}: note 0, fine tune 0, channel by touch.
    if (!pad) return {};
    return {pad->midi(), pad->finetune(), static_cast<int>(pad->midiChannel())};
}

int LVMidiController::channelForTouchpoint(int touchpoint, const LVMidiPad& pad) const {
    // A pad's own channel wins; otherwise the settings' mapping for the voice is used. Both pass
    // through channelIndex, so pad channel 3 plays on 2, and a voice with no mapping (0) plays on
    // 0.
    return channelIndex(pad.midiChannel != 0 ? pad.midiChannel : settings_.touchChannel(touchpoint));
}

namespace {
// kind is the status nibble (0x80 note-off, 0x90 note-on, 0xA0 key pressure, 0xB0 controller, 0xD0
// channel pressure, 0xE0 pitch bend) and the clamped channel fills the low nibble: note-on on
// channel 3 gives 0x93.
std::uint8_t status(int kind, const LVMidiNote& note) {
    return static_cast<std::uint8_t>(kind + std::clamp(note.channel, 0, LVMidiController::kChannels - 1));
}
}  // namespace

LVMidiNote LVMidiController::sendMidiNoteOn(const std::shared_ptr<LVPad>& pad, int velocity, int touchpoint) {
    return sendMidiNoteOn(padFields(pad), velocity, touchpoint);
}

LVMidiNote LVMidiController::sendMidiNoteOn(const LVMidiPad& pad, int velocity, int touchpoint) {
    LVMidiNote note;
    // Channel, note and fine tune are filled even while inactive, so the caller gets a complete
    // note with sent false, which every later message ignores.
    note.channel = channelForTouchpoint(touchpoint, pad);
    note.note = noteOf(pad);
    note.finetune = finite(pad.finetune);
    if (!active_) return note;
    note.sent = true;
    // The route is taken now and kept in the note, so later messages of this note are unaffected
    // by routing changes.
    note.route = currentRoute();
    const std::uint8_t bytes[3] = {status(0x90, note), static_cast<std::uint8_t>(note.note),
                                   atLeastOne(velocity)};
    deliver(*note.route, bytes, 3);
    // Recorded so that midiDestinationClosing can end this note at a place that closes before its
    // note-off.
    started(false, note);
    return note;
}

void LVMidiController::sendMidiNoteOff(const LVMidiNote& note, int, int) {
    if (!note.sent || !note.route) return;
    // The Sounding goes first; the velocity and touchpoint arguments are ignored and the note-off
    // carries velocity 0.
    ended(false, note);
    const std::uint8_t bytes[3] = {status(0x80, note), dataByte(note.note), 0};
    deliver(*note.route, bytes, 3);
}

void LVMidiController::sendMidiAftertouch(const LVMidiNote& note, int value, int) {
    if (!note.sent || !note.route) return;
    const std::uint8_t pressure = atLeastOne(value);
    // 1 selects polyphonic key pressure, three bytes with the note; any other value selects
    // channel pressure, two bytes.
    if (settings_.midiPressure() == 1) {
        const std::uint8_t bytes[3] = {status(0xA0, note), dataByte(note.note), pressure};
        deliver(*note.route, bytes, 3);
    } else {
        const std::uint8_t bytes[2] = {status(0xD0, note), pressure};
        deliver(*note.route, bytes, 2);
    }
}

void LVMidiController::sendMidiLegatoWidthVelocity(int value, int, const LVMidiNote& note) {
    if (!note.sent || !note.route) return;
    // Controller 68 is the legato controller; its value decides whether the channel's legato is
    // recorded as on or off.
    const std::uint8_t bytes[3] = {status(0xB0, note), 68, dataByte(value)};
    deliver(*note.route, bytes, 3);
    // The clamped byte decides, so 64 and above count as on and any negative value as off.
    if (bytes[2] >= kSwitchOn) {
        started(true, note);
    } else {
        ended(true, note);
    }
}

void LVMidiController::started(bool legato, const LVMidiNote& note) {
    // Legato entries store note 0 so that they match by channel and route alone.
    sounding_.push_back({legato, note.channel, legato ? 0 : note.note, note.route});
}

std::vector<LVMidiController::Sounding>::iterator LVMidiController::sounding(bool legato,
                                                                             const LVMidiNote& note) {
    const int number = legato ? 0 : note.note;
    return std::find_if(sounding_.begin(), sounding_.end(), [&](const Sounding& s) {
        return s.legato == legato && s.channel == note.channel && s.note == number && s.route == note.route;
    });
}

void LVMidiController::ended(bool legato, const LVMidiNote& note) {
    auto it = sounding(legato, note);
    // A note with no record (never sent, or already ended) leaves the list unchanged.
    if (it != sounding_.end()) sounding_.erase(it);
}

void LVMidiController::midiDestinationClosing(MidiConnection& destination) {
    if (!midi_) return;
    auto reaches = [&](const LVMidiRoute& route) {
        // Inter-app routes never reach a connection of the wrapper; any other route reaches
        // destination when one of its weak places still points at it.
        if (route.interApp) return false;
        return std::any_of(route.destinations.begin(), route.destinations.end(),
                           [&](const auto& place) { return place.lock().get() == &destination; });
    };
    // As a touch ends: the legato controllers off, then the notes; then the wheels those notes
    // bent back to the centre, once a channel, or the next player there starts out of tune.
    std::array<bool, kChannels> bent{};
    for (const bool legato : {true, false}) {
        for (const Sounding& s : sounding_) {
            if (s.legato != legato || !s.route || !reaches(*s.route)) continue;
            // The Soundings stay in the list: each note's own note-off later removes its entry and
            // reaches the places still open. Only the channel and note of this temporary note are
            // read.
            const LVMidiNote note{s.channel, s.note, 0, true, nullptr};
            const std::uint8_t bytes[3] = {legato ? status(0xB0, note) : status(0x80, note),
                                           legato ? std::uint8_t{68} : dataByte(s.note), 0};
            midi_->sendTo(destination, bytes, 3);
            // A channel is marked once however many bent notes ran on it, so each channel gets a
            // single centre below.
            if (s.bent) bent[static_cast<std::size_t>(std::clamp(s.channel, 0, kChannels - 1))] = true;
        }
    }
    for (int channel = 0; channel < kChannels; ++channel) {
        if (!bent[static_cast<std::size_t>(channel)]) continue;
        const LVMidiNote note{channel, 0, 0, true, nullptr};
        const std::uint8_t centre[3] = {status(0xE0, note), 0x00, 0x40};  // 8192
        midi_->sendTo(destination, centre, 3);
    }
}

// touchpoint keys this voice's slot in the channel's wheel table; what is sent is the mean over
// every voice on that channel.
void LVMidiController::sendMidiPitchbend(float bend, int touchpoint, const LVMidiNote& note) {
    if (!note.sent || !note.route) return;
    const int ch = std::clamp(note.channel, 0, kChannels - 1);
    // The centre and the bend are formed in single precision, the halving and the sum in double.
    const float centre = finite(note.finetune) * 8192.0f + 8192.0f;
    const float scaled = (std::isnan(bend) ? 0.0f : bend) * 8192.0f;
    // With fine tune 0.5 and bend 1.0: centre is 12288, scaled is 8192, and wheel is 4096 + 12288
    // = 16384. A full bend therefore moves the wheel by 4096.
    const float wheel = static_cast<float>(static_cast<double>(scaled) * 0.5 + static_cast<double>(centre));
    setPitchwheel(wheel, ch, touchpoint);
    const float mean = getAvaragePitchwheelPositionForChannel(ch);
    // Truncated toward zero and limited; the comparisons also send NaN to 0.
    const int v = mean >= 0.0f ? (mean < 16383.0f ? static_cast<int>(mean) : 16383) : 0;
    const std::uint8_t bytes[3] = {status(0xE0, note), static_cast<std::uint8_t>(v & 0x7F),
                                   static_cast<std::uint8_t>(v >> 7)};
    deliver(*note.route, bytes, 3);
    // Only the note's own entry is flagged, so a closing destination centres this channel's wheel.
    if (auto it = sounding(false, note); it != sounding_.end()) it->bent = true;
}

// One entry per voice per channel: a voice that bends again overwrites its value instead of adding
// a second entry.
void LVMidiController::setPitchwheel(float wheel, int channel, int voice) {
    if (channel < 0 || channel >= kChannels) return;
    auto& wheels = channelsPitchwheels_[static_cast<std::size_t>(channel)];
    auto it = std::find_if(wheels.begin(), wheels.end(), [&](const Wheel& w) { return w.voice == voice; });
    if (it != wheels.end()) {
        it->value = wheel;
    } else {
        wheels.push_back({voice, wheel});
    }
}

// A voice's entry must go when it stops, or its last value keeps pulling the channel's mean.
void LVMidiController::resetPitchwheel(const LVMidiNote& note, int voice) {
    if (note.channel < 0 || note.channel >= kChannels) return;
    auto& wheels = channelsPitchwheels_[static_cast<std::size_t>(note.channel)];
    std::erase_if(wheels, [&](const Wheel& w) { return w.voice == voice; });
}

float LVMidiController::getAvaragePitchwheelPositionForChannel(int channel) const {
    if (channel < 0 || channel >= kChannels) return 0.0f;
    const auto& wheels = channelsPitchwheels_[static_cast<std::size_t>(channel)];
    if (wheels.empty()) return 0.0f;
    float sum = 0.0f;
    for (const Wheel& w : wheels) sum += w.value;
    // Float division without rounding: values 8192 and 8193 give 8192.5.
    return sum / static_cast<float>(wheels.size());
}

std::optional<float> LVMidiController::pitchwheel(int channel, int voice) const {
    if (channel < 0 || channel >= kChannels) return std::nullopt;
    for (const Wheel& w : channelsPitchwheels_[static_cast<std::size_t>(channel)]) {
        if (w.voice == voice) return w.value;
    }
    return std::nullopt;
}

std::size_t LVMidiController::pitchwheelCount(int channel) const {
    if (channel < 0 || channel >= kChannels) return 0;
    return channelsPitchwheels_[static_cast<std::size_t>(channel)].size();
}

namespace {
template <class T>
bool same(const std::weak_ptr<T>& a, const std::shared_ptr<T>& b) {
    // Compares ownership: true when both share one control block, even if the weak side has
    // expired since, and true when both are empty.
    return !a.owner_before(b) && !b.owner_before(a);
}
}  // namespace

std::shared_ptr<const LVMidiRoute> LVMidiController::currentRoute() {
    midiSender_ = host_.midiSender();
    // The route made last still holds when it names the same places in the same order.
    bool holds = route_ && route_->interApp == audiobusMIDI_;
    if (holds && audiobusMIDI_) {
        holds = same(route_->sender, midiSender_);
    } else if (holds) {
        // i walks the saved list in step with the destinations in use. Any mismatch, or saved
        // places left over, forces a new route, so switching a destination off gives the next
        // note-on a new route while older notes keep theirs.
        std::size_t i = 0;
        if (midi_) {
            for (const auto& destination : midi_->destinations()) {
                if (!destination->use()) continue;
                if (i >= route_->destinations.size() || !same(route_->destinations[i], destination)) {
                    holds = false;
                    break;
                }
                ++i;
            }
        }
        holds = holds && i == route_->destinations.size();
    }
    if (holds) return route_;
    auto route = std::make_shared<LVMidiRoute>();
    route->interApp = audiobusMIDI_;
    if (audiobusMIDI_) {
        route->sender = midiSender_;
    } else if (midi_) {
        for (const auto& destination : midi_->destinations())
            if (destination->use()) route->destinations.push_back(destination);
    }
    route_ = std::move(route);
    return route_;
}

void LVMidiController::deliver(const LVMidiRoute& route, const std::uint8_t* bytes, std::uint32_t size) {
    // Each send closes the popover as playing does; messages sent while silencing leave it open.
    if (!silencing_) host_.padlayoutDismiss();
    if (route.interApp) {
        // The sender accepts at most 65535 bytes, so anything longer is dropped.
        if (size > 65535) return;
        if (auto sender = route.sender.lock()) sender->sendPacket(hostTime(), bytes, size);
        return;
    }
    if (!midi_) return;
    // A place whose connection is gone fails to lock and is skipped; the others still receive.
    for (const auto& place : route.destinations) {
        if (auto destination = place.lock()) midi_->sendTo(*destination, bytes, size);
    }
}

void LVMidiController::attachToAllExistingSources() {
    if (!midi_) return;
    // Sources that appear later arrive through midiSourceAdded instead.
    for (const auto& source : midi_->sources()) source->addListener(this);
}

void LVMidiController::midiSourceAdded(MidiConnection& source) {
    source.addListener(this);
}

void LVMidiController::midiSourceRemoved(MidiConnection&) {}

void LVMidiController::midiDestinationAdded(MidiConnection& destination) {
    logInfo("midi", "MIDI Destination added: " + destination.name());
    refreshDestinations();
}

void LVMidiController::midiDestinationRemoved(MidiConnection& destination) {
    logInfo("midi", "MIDI Destination removed: " + destination.name());
    refreshDestinations();
}

void LVMidiController::refreshDestinations() {
    // Only a page still alive is told; the weak pointer empties once the page's delegate object
    // goes.
    if (auto delegate = destinationsDelegate_.lock()) delegate->refresh();
}

}  // namespace lv
