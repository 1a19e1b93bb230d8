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

std::uint8_t dataByte(int value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 127));
}
// A note-on velocity or a pressure: 0 (or below) goes out as 1.
std::uint8_t atLeastOne(int value) {
    return std::max<std::uint8_t>(dataByte(value), 1);
}

// The pad's note: truncated toward zero, limited to 0-127; not a number counts as 0.
std::uint8_t noteOf(const LVMidiPad& pad) {
    if (!(std::fabs(pad.midi) < 1000.0f)) return 0;  // NaN and the absurd
    return dataByte(static_cast<int>(pad.midi));
}

float finite(float value) {
    return std::isfinite(value) ? value : 0.0f;
}

std::uint64_t hostTime() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace

LVMidiController::LVMidiController(LVMidiSettings& settings, LVMidiHost& host, RunLoop& loop,
                                   MidiSystem::Options options)
    : settings_(settings), host_(host), loop_(loop), options_(std::move(options)) {
    for (auto& channel : channelsPitchwheels_) channel.reserve(kWheelsPerChannel);
}

LVMidiController::~LVMidiController() {
    if (!midi_) return;
    midi_->setDelegate(nullptr);
    for (const auto& source : midi_->sources()) source->removeListener(this);
}

void LVMidiController::setActive(bool active) {
    if (!midi_) {
        midi_ = std::make_unique<MidiSystem>(loop_, options_);
        midi_->setDelegate(this);
        midi_->setVirtualEndpointName(kVirtualEndpointName);
        attachToAllExistingSources();
    }
    midi_->setVirtualSourceEnabled(active);
    midi_->setNetworkEnabled(false);
    active_ = active;
}

LVMidiPad LVMidiController::padFields(const std::shared_ptr<LVPad>& pad) {
    if (!pad) return {};
    return {pad->midi(), pad->finetune(), static_cast<int>(pad->midiChannel())};
}

void LVMidiController::sendMidiNoteOn(const std::shared_ptr<LVPad>& pad, int velocity, int touchpoint) {
    sendMidiNoteOn(padFields(pad), velocity, touchpoint);
}
void LVMidiController::sendMidiNoteOff(const std::shared_ptr<LVPad>& pad, int velocity, int touchpoint) {
    sendMidiNoteOff(padFields(pad), velocity, touchpoint);
}
void LVMidiController::sendMidiAftertouch(const std::shared_ptr<LVPad>& pad, int value, int touchpoint) {
    sendMidiAftertouch(padFields(pad), value, touchpoint);
}
void LVMidiController::sendMidiPitchbend(float bend, int touchpoint, const std::shared_ptr<LVPad>& pad) {
    sendMidiPitchbend(bend, touchpoint, padFields(pad));
}
void LVMidiController::sendMidiLegatoWidthVelocity(int value, int touchpoint,
                                                   const std::shared_ptr<LVPad>& pad) {
    sendMidiLegatoWidthVelocity(value, touchpoint, padFields(pad));
}
void LVMidiController::resetPitchwheelForPad(const std::shared_ptr<LVPad>& pad, int voice) {
    resetPitchwheelForPad(padFields(pad), voice);
}
void LVMidiController::setPitchwheel(float wheel, const std::shared_ptr<LVPad>& pad, int voice) {
    setPitchwheel(wheel, padFields(pad), voice);
}
int LVMidiController::channelForTouchpoint(int touchpoint, const std::shared_ptr<LVPad>& pad) const {
    return channelForTouchpoint(touchpoint, padFields(pad));
}

int LVMidiController::channelForTouchpoint(int touchpoint, const LVMidiPad& pad) const {
    int c = pad.midiChannel != 0 ? pad.midiChannel : settings_.touchChannel(touchpoint);
    return c >= 1 ? std::min(c, kChannels) - 1 : 0;
}

void LVMidiController::sendMidiNoteOn(const LVMidiPad& pad, int velocity, int touchpoint) {
    if (!active_) return;
    const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(0x90 + channelForTouchpoint(touchpoint, pad)),
                                   noteOf(pad), atLeastOne(velocity)};
    sendToActiveDestinations(bytes, 3);
}

void LVMidiController::sendMidiNoteOff(const LVMidiPad& pad, int, int touchpoint) {
    if (!active_) return;
    const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(0x80 + channelForTouchpoint(touchpoint, pad)),
                                   noteOf(pad), 0};
    sendToActiveDestinations(bytes, 3);
}

void LVMidiController::sendMidiAftertouch(const LVMidiPad& pad, int value, int touchpoint) {
    if (!active_) return;
    const int ch = channelForTouchpoint(touchpoint, pad);
    const std::uint8_t pressure = atLeastOne(value);
    if (settings_.midiPressure() == 1) {
        const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(0xA0 + ch), noteOf(pad), pressure};
        sendToActiveDestinations(bytes, 3);
    } else {
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(0xD0 + ch), pressure};
        sendToActiveDestinations(bytes, 2);
    }
}

void LVMidiController::sendMidiLegatoWidthVelocity(int value, int touchpoint, const LVMidiPad& pad) {
    if (!active_) return;
    const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(0xB0 + channelForTouchpoint(touchpoint, pad)),
                                   68, dataByte(value)};
    sendToActiveDestinations(bytes, 3);
}

void LVMidiController::sendMidiPitchbend(float bend, int touchpoint, const LVMidiPad& pad) {
    if (!active_) return;
    const int ch = channelForTouchpoint(touchpoint, pad);
    // The centre and the bend are formed in single precision, the halving and the sum in double.
    const float centre = finite(pad.finetune) * 8192.0f + 8192.0f;
    const float scaled = (std::isnan(bend) ? 0.0f : bend) * 8192.0f;
    const float wheel = static_cast<float>(static_cast<double>(scaled) * 0.5 + static_cast<double>(centre));
    setPitchwheel(wheel, pad, touchpoint);
    const float mean = getAvaragePitchwheelPositionForChannel(ch);
    // Truncated toward zero and limited; the comparisons also send NaN to 0.
    const int v = mean >= 0.0f ? (mean < 16383.0f ? static_cast<int>(mean) : 16383) : 0;
    const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(0xE0 + ch), static_cast<std::uint8_t>(v & 0x7F),
                                   static_cast<std::uint8_t>(v >> 7)};
    sendToActiveDestinations(bytes, 3);
}

void LVMidiController::setPitchwheel(float wheel, const LVMidiPad& pad, int voice) {
    auto& wheels = channelsPitchwheels_[static_cast<std::size_t>(channelForTouchpoint(voice, pad))];
    auto it = std::find_if(wheels.begin(), wheels.end(), [&](const Wheel& w) { return w.voice == voice; });
    if (it != wheels.end()) {
        it->value = wheel;
    } else {
        wheels.push_back({voice, wheel});
    }
}

void LVMidiController::resetPitchwheelForPad(const LVMidiPad& pad, int voice) {
    auto& wheels = channelsPitchwheels_[static_cast<std::size_t>(channelForTouchpoint(voice, pad))];
    std::erase_if(wheels, [&](const Wheel& w) { return w.voice == voice; });
}

float LVMidiController::getAvaragePitchwheelPositionForChannel(int channel) const {
    if (channel < 0 || channel >= kChannels) return 0.0f;
    const auto& wheels = channelsPitchwheels_[static_cast<std::size_t>(channel)];
    if (wheels.empty()) return 0.0f;
    float sum = 0.0f;
    for (const Wheel& w : wheels) sum += w.value;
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

void LVMidiController::sendToActiveDestinations(const std::uint8_t* bytes, std::uint32_t size) {
    host_.padlayoutDismiss();
    midiSender_ = host_.midiSender();
    if (audiobusMIDI_) {
        if (size > 65535) return;
        if (midiSender_) midiSender_->sendPacket(hostTime(), bytes, size);
        return;
    }
    if (!midi_) return;
    for (const auto& destination : midi_->destinations()) {
        if (destination->use()) midi_->sendTo(*destination, bytes, size);
    }
}

void LVMidiController::attachToAllExistingSources() {
    if (!midi_) return;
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
    if (auto delegate = destinationsDelegate_.lock()) delegate->refresh();
}

}  // namespace lv
