/*
 * Runs the play screen's state: a pool of voices handed to touches, the padlayout slots and which
 * one shows, transposition, the timed note-name display and shaker mode driven by device motion. A
 * touch's phase 1 moves the front voice of pool_ into touches_, and phase 2 reaches that voice.
 * Any other phase ends the voice and puts it back at the front of the pool. When the last touch
 * ends, a pool whose size differs from the built size is rebuilt. Layouts dropped from the slots
 * are released outside padlayoutsMutex_, and slot changes silence sounding voices, show the slot's
 * surface and persist the index and slot list.
 */
#include "LVClasses/core/LVPlayController.h"

#include <cmath>
#include <cstdio>

#include "LVClasses/core/LVAppShell.h"
#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVMidiOutput.h"
#include "LVClasses/core/LVPad.h"
#include "LVClasses/core/LVViews.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/motion/MotionManager.h"
#include "platform/pd/PdBase.h"

namespace lv {

namespace {

// Room for every voice the pool can hold, and for old voices that return after a refill, so that
// taking and returning voices never grows the arrays.
constexpr std::size_t kPoolCapacity = 64;

// Seconds between motion samples: 30 a second.
constexpr double kShakeInterval = 1.0 / 30.0;
// Rotation rate at which shake intensity reaches 1. Slower rates scale linearly.
constexpr float kFullShakeRate = 22.0f;
// Samples above this rate shake. Samples at or below it unshake.
constexpr float kStrokeThreshold = 1.0f;

}  // namespace

LVPlayController::LVPlayController(LVController& controller) : controller_(controller) {
    pool_.reserve(kPoolCapacity);
    touches_.reserve(kPoolCapacity);
}

// Clearing alive_ makes any pending hide from showNotenamesForSeconds do nothing once this object
// is gone.
LVPlayController::~LVPlayController() {
    *alive_ = false;
    // The slots go with the play state; their surfaces' touches end into nothing.
    closing_ = true;
    // Stops motion updates, whose callback captures this. It runs only while shakerMode_ is still
    // set.
    if (shakerMode_) endShakerMode();
}

void LVPlayController::log(const std::string& line) const {
    logInfo("play", line);
}

// ---- voice pool ----------------------------------------------------------------------------------------

void LVPlayController::fillUpVoices() {
    // Only free voices are dropped. Voices held in touches_ stay there and rejoin the pool when
    // their touches end, which is why a refilled pool can outgrow builtSize_.
    pool_.clear();
    builtSize_ = 0;
    if (!shell_) return;
    // One voice per voice patch the shell reports, with its pool index k and that patch's dollar
    // zero. All voices share the shell's MIDI output. Without a shell the pool stays empty with
    // built size 0.
    const std::vector<int> patches = shell_->voicePatchDollarZeros();
    builtSize_ = patches.size();
    LVMidiOutput* midi = shell_->midiController();
    for (std::size_t k = 0; k < patches.size(); ++k) {
        auto voice = std::make_shared<LVVoice>(static_cast<int>(k), patches[k], controller_, *this);
        voice->setMidiOutput(midi);
        pool_.push_back(std::move(voice));
    }
}

// For example, with 8 voices built, a refill while 2 touches are held leaves 10 once those 2
// return, and 10 ≠ 8 rebuilds the pool.
void LVPlayController::allTouchesEnded() {
    // Against the size the pool was built with: ten MIDI-only voices are a whole pool too.
    if (pool_.size() != builtSize_) fillUpVoices();
}

void LVPlayController::silence() {
    // The notes ended here end because a page opens or a take starts: that page must stay open.
    LVMidiOutput* midi = shell_ ? shell_->midiController() : nullptr;
    if (midi) midi->setSilencing(true);
    // Voices stay assigned to their touches, so those touches' later phases still reach them.
    for (auto& [touch, voice] : touches_) voice->silent();
    if (midi) midi->setSilencing(false);
}

void LVPlayController::start() {
    // Voices come first, then the Pd settings, then the current slot's surface.
    fillUpVoices();
    setup();
    if (auto layout = getCurrentPadlayout()) showPadlayout(layout, 0);
}

void LVPlayController::setup() {
    // Without a shell the prefix is "0".
    const int d = shell_ ? shell_->mainPatchDollarZero() : 0;
    const std::string prefix = std::to_string(d);
    // Both switches are resolved now, so that a later toggle finds its name ready (platform/pd).
    const PdBase::Receiver on = PdBase::receiver(prefix + "-reverbon");
    const PdBase::Receiver off = PdBase::receiver(prefix + "-reverboff");
    PdBase::queueFloat(prefix + "-reverbwet", controller_.reverbWet());
    // Only one switch is banged, chosen by reverbState.
    PdBase::queueBang(controller_.reverbState() ? on : off);
    // Unlike the reverb names, this receiver carries no dollar-zero prefix.
    PdBase::queueFloat("monomode", controller_.Monomode() ? 1.0f : 0.0f);
}

LVVoice* LVPlayController::voiceForTouch(TouchKey touch) const {
    for (const auto& [key, voice] : touches_)
        if (key == touch) return voice.get();
    return nullptr;
}

LVVoice* LVPlayController::takeVoiceForTouch(TouchKey touch) {
    // Refuses when the pool is empty or the touch already holds a voice, for example on a repeated
    // phase 1, so no touch holds two voices.
    if (pool_.empty() || voiceForTouch(touch)) return nullptr;
    // releaseTouch inserts at the front, so the most recently freed voice is the next one taken.
    touches_.emplace_back(touch, std::move(pool_.front()));
    pool_.erase(pool_.begin());
    return touches_.back().second.get();
}

void LVPlayController::releaseTouch(TouchKey touch) {
    for (std::size_t i = 0; i < touches_.size(); ++i) {
        if (touches_[i].first != touch) continue;
        pool_.insert(pool_.begin(), std::move(touches_[i].second));
        // Swap-remove: the order of touches_ is not kept.
        touches_[i] = std::move(touches_.back());
        touches_.pop_back();
        return;
    }
}

void LVPlayController::dispatchTouch(TouchKey touch, int phase, Point location, Point prevLocation,
                                     double timestamp, float size, float force, const PadList& pads) {
    // Set by the destructor: touches arriving during teardown are ignored.
    if (closing_) return;
    voicesPlayed_ = touches_.size();
    // The count before this event. An ending touch with inUse 2 leaves one touch down. With 1, or
    // with 0 for a touch that never got a voice, it counts as the last.
    const std::uint64_t inUse = voicesPlayed_;
    if (phase == 1) {
        LVVoice* voice = takeVoiceForTouch(touch);
        if (!voice) return;  // no free voice: this touch stays silent for its whole life
        voicesPlayed_ = touches_.size();
        voice->onTouch(1, location, prevLocation, timestamp, size, force, pads);
    } else if (phase == 2) {
        if (LVVoice* voice = voiceForTouch(touch))
            voice->onTouch(2, location, prevLocation, timestamp, size, force, pads);
    } else {
        if (LVVoice* voice = voiceForTouch(touch)) {
            voice->onTouch(0, location, prevLocation, timestamp, size, force, pads);
            // onTouch(0) runs before the voice returns to the pool, so the voice ends its note
            // before it can be taken again.
            releaseTouch(touch);
        }
        if (inUse <= 1) allTouchesEnded();
    }
}

// ---- slots --------------------------------------------------------------------------------------------

std::vector<std::shared_ptr<LVPadlayout>> LVPlayController::padlayouts() const {
    std::lock_guard lock(padlayoutsMutex_);
    return padlayouts_;
}

void LVPlayController::setPadlayouts(std::vector<std::shared_ptr<LVPadlayout>> layouts) {
    // The layouts let go of here are dropped outside the lock: the surface of one that was in play
    // ends its touches as it goes, which reaches the voices and the menu bar.
    {
        std::lock_guard lock(padlayoutsMutex_);
        // The old vector ends up in layouts and is cleared after the lock is released.
        padlayouts_.swap(layouts);
    }
    layouts.clear();
}

std::shared_ptr<LVPadlayout> LVPlayController::getCurrentPadlayout() const {
    std::lock_guard lock(padlayoutsMutex_);
    // An index outside the slots, including the initial state before any slot is chosen, yields
    // null.
    if (current_ < 0 || current_ >= static_cast<std::int64_t>(padlayouts_.size())) return nullptr;
    return padlayouts_[static_cast<std::size_t>(current_)];
}

void LVPlayController::showPadlayout(const std::shared_ptr<LVPadlayout>& layout, int /*animationStyle*/) {
    // Each layout's surface is made once and cached on it through setView. The hide-notenames
    // state is applied only at creation, and later changes reach it through HideNotenames.
    // animationStyle is ignored.
    if (!layout || !screen_) return;
    auto surface = layout->view();
    if (!surface) {
        surface = screen_->makeSurface(layout);
        if (!surface) return;
        layout->setView(surface);
        surface->setHideNotenames(controller_.HideNotenames());
    }
    screen_->showSurface(surface);
}

void LVPlayController::changePadlayout(std::int64_t index, int animationStyle) {
    std::shared_ptr<LVPadlayout> layout;
    {
        std::lock_guard lock(padlayoutsMutex_);
        if (index >= 0 && index < static_cast<std::int64_t>(padlayouts_.size()))
            layout = padlayouts_[static_cast<std::size_t>(index)];
    }
    // An unknown slot leaves current_, the sound and the screen as they were.
    if (!layout) {
        log("no padlayout slot " + std::to_string(index) + "; staying on slot " + std::to_string(current_));
        return;
    }
    // Sounding voices end before the new surface shows, and the new index is stored and persisted
    // only after it shows.
    silence();
    showPadlayout(layout, animationStyle);
    current_ = index;
    controller_.defaults().setInteger("currentPadlayout", index);
    controller_.defaults().synchronize();
}

void LVPlayController::ChangePadlayoutFromList(std::int64_t index,
                                               const std::shared_ptr<LVPadlayout>& layout) {
    if (!layout) return;
    const auto n = static_cast<std::int32_t>(index);
    std::shared_ptr<LVPadlayout> replaced;
    {
        std::lock_guard lock(padlayoutsMutex_);
        // n may equal the slot count, which appends a new slot. Anything larger is refused.
        if (n < 0 || n > static_cast<std::int64_t>(padlayouts_.size())) {
            log("no padlayout slot " + std::to_string(index) + " to put a layout into");
            return;
        }
        // The slot gets its own pads: later edits of the given layout leave it alone.
        auto copy = layout->deepCopy();
        if (n == static_cast<std::int64_t>(padlayouts_.size())) {
            padlayouts_.push_back(std::move(copy));
        } else {
            replaced = std::move(padlayouts_[static_cast<std::size_t>(n)]);
            padlayouts_[static_cast<std::size_t>(n)] = std::move(copy);
        }
    }
    // Dropped outside the lock, before the slot shows again: a surface in play ends its touches.
    replaced.reset();
    // The deep copy has no view, so this makes and shows a fresh surface for the slot.
    changePadlayout(n, 0);
    SaveCurrentPadlayouts();
    if (screen_) screen_->fillPadlayouts();
}

void LVPlayController::SaveCurrentPadlayouts() {
    // padlayouts() copies the slot vector under its lock, and the encoding runs outside it.
    controller_.defaults().setData("LoadedPadlayouts", LVController::encodeSlotList(padlayouts()));
    controller_.defaults().synchronize();
}

void LVPlayController::transpose(int semitones) {
    auto layout = getCurrentPadlayout();
    if (!layout) return;
    auto pads = layout->pads();
    const float step = static_cast<float>(semitones);
    for (const auto& pad : *pads) {
        const float note = pad->midi() + step;
        // Every pad is checked before any changes, so a transposition is all or nothing: a pad at
        // midi 100 with +12 reaches 112 > 108 and leaves the whole layout untouched.
        if (note < 12.0f || note > 108.0f) return;  // refused whole, silently
    }
    layout->setTransposition(layout->transposition() + semitones);
    for (const auto& pad : *pads) {
        pad->setMidi(pad->midi() + step);
        // The label is refreshed because padLabel may be the note name, which has just changed.
        if (pad->view()) pad->view()->setLabelText(pad->padLabel());
    }
    if (controller_.HideNotenames()) showNotenamesForSeconds(2.0);
    SaveCurrentPadlayouts();
}

void LVPlayController::HideNotenames(bool hide) {
    for (const auto& layout : padlayouts())
        if (auto surface = layout->view()) surface->setHideNotenames(hide);
}

void LVPlayController::showNotenamesForSeconds(double seconds) {
    HideNotenames(false);
    std::weak_ptr<bool> alive = alive_;
    // Holds only a weak_ptr to alive_, so after destruction the lock fails or reads false and this
    // object is not touched.
    controller_.runLoop().postAfter(RunLoop::Seconds(static_cast<float>(seconds)), [this, alive] {
        if (auto a = alive.lock(); a && *a) hideNotenamesAgain();
    });
}

void LVPlayController::hideNotenamesAgain() {
    HideNotenames(true);
}

DefaultsDictionary LVPlayController::interAppStateForCurrentState() const {
    return DefaultsDictionary{
        {"padlayouts", DefaultsValue(LVController::encodeSlotList(padlayouts()))},
        {"currentPadlayout", DefaultsValue(static_cast<std::int32_t>(current_))},
    };
}

void LVPlayController::loadInterAppState(const DefaultsDictionary& state) {
    auto it = state.find("padlayouts");
    if (it == state.end()) return;
    const DefaultsData* data = it->second.ifData();
    // readSlotList overwrites why on failure. "not data" remains only when the value is not data.
    std::string why = "not data";
    std::optional<PadlayoutList> layouts = data ? LVController::readSlotList(*data, why) : std::nullopt;
    if (!layouts) {
        log("inter-app state not restored: its padlayouts cannot be read (" + why + ")");
        return;
    }
    std::int32_t index = 0;
    if (auto c = state.find("currentPadlayout"); c != state.end())
        index = static_cast<std::int32_t>(c->second.integerValue());
    // The index is checked against the decoded list before anything changes. A state without
    // currentPadlayout uses 0, which fails only for an empty list.
    if (index < 0 || index >= static_cast<std::int64_t>(layouts->size())) {
        log("inter-app state not restored: it has no padlayout slot " + std::to_string(index));
        return;
    }
    // setPadlayouts releases the previous slots outside the lock.
    setPadlayouts(std::move(*layouts));
    current_ = index;
    changePadlayout(index, 0);
    if (screen_) screen_->fillPadlayouts();
}

// ---- shaker mode -------------------------------------------------------------------------------------

void LVPlayController::showSurfaceStatus(bool show) {
    for (const auto& layout : padlayouts())
        if (auto surface = layout->view()) surface->setShowShakerPadStatus(show);
}

void LVPlayController::setShakerPadsModeOn() {
    setShakerPadsMode_ = true;
    if (screen_) screen_->showShakerModeCheckButton();
    showSurfaceStatus(true);
}

void LVPlayController::setShakerPadsModeOff() {
    setShakerPadsMode_ = false;
    // The status stays up if shaker mode itself is still on.
    hideShakerPadStatusIfPossible();
    SaveCurrentPadlayouts();
}

int LVPlayController::padsWithShakerMode() const {
    auto layout = getCurrentPadlayout();
    if (!layout) return 0;
    int n = 0;
    for (const auto& pad : *layout->pads()) n += pad->shakerMode() ? 1 : 0;
    return n;
}

void LVPlayController::hideShakerPadStatusIfPossible() {
    // The pad status stays visible while either the pad-choosing mode or shaker mode is on.
    if (setShakerPadsMode_ || shakerMode_) return;
    showSurfaceStatus(false);
}

void LVPlayController::toggleShakerMode() {
    if (shakerMode_) {
        // The flag is cleared first, so hideShakerPadStatusIfPossible sees shaker mode off.
        shakerMode_ = false;
        endShakerMode();
        hideShakerPadStatusIfPossible();
    } else {
        beginShakerMode();
        showSurfaceStatus(true);
    }
}

bool LVPlayController::deviceMotionAvailable() const {
    const MotionManager* motion = shell_ ? shell_->motionManager() : nullptr;
    return motion && motion->isDeviceMotionAvailable();
}

void LVPlayController::beginShakerMode() {
    shakerMode_ = true;
    MotionManager* motion = shell_ ? shell_->motionManager() : nullptr;
    // The mode counts as on even without motion. No samples arrive, so nothing shakes.
    if (!motion || !motion->isDeviceMotionAvailable()) return;  // on, but without samples
    motion->setDeviceMotionUpdateInterval(kShakeInterval);
    motion->startDeviceMotionUpdates([this](const RotationRate& rate) { deviceMotionSample(rate); });
}

void LVPlayController::endShakerMode() {
    if (MotionManager* motion = shell_ ? shell_->motionManager() : nullptr) motion->stopDeviceMotionUpdates();
}

void LVPlayController::deviceMotionSample(const RotationRate& rate) {
    // Only the z-axis rotation rate is used, by magnitude.
    const float r = std::fabs(static_cast<float>(rate.z));
    // A non-finite sample is dropped, and the intensity keeps its last value.
    if (!std::isfinite(r)) return;
    // For example, r 11 gives 0.5 and r 30 gives 1.
    shakeIntensity_ = r >= kFullShakeRate ? 1.0f : r / kFullShakeRate;
    if (r > kStrokeThreshold)
        shakeWithIntensity();
    else
        unshake();
}

void LVPlayController::shakeWithIntensity() {
    // Decays the intensity by a tenth before use: 0.5 becomes 0.45.
    shakeIntensity_ = static_cast<float>(static_cast<double>(shakeIntensity_) * 0.9);
    // Pads are dealt to free voices round-robin. k advances for every pad, shaker or not, and
    // wraps at the pool size: with 3 free voices, pads 0, 3 and 6 go to voice 0.
    if (pool_.empty()) return;
    auto layout = getCurrentPadlayout();
    if (!layout) return;
    std::size_t k = 0;
    for (const auto& pad : *layout->pads()) {
        if (pad->shakerMode()) {
            pool_[k]->shake(pad, shakeIntensity_);
            if (pad->view()) pad->view()->shake(shakeIntensity_);
        }
        k = k + 1 < pool_.size() ? k + 1 : 0;
    }
}

void LVPlayController::unshake() {
    // Only unshakes while shaker mode is on.
    if (!shakerMode_) return;
    auto layout = getCurrentPadlayout();
    if (!layout) return;
    for (const auto& pad : *layout->pads())
        if (pad->shakerMode() && pad->view()) pad->view()->unshake();
}

}  // namespace lv
