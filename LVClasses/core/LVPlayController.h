#pragma once
// The process-wide play state: the pool of free voices and the map from each active touch to the
// voice that plays it, the padlayout slots and the slot in play, transposition and note names, the
// inter-app state, and shaker mode.
//
// The pool is last in, first out: a new touch takes the voice at index 0 and an ended touch puts its
// voice back at index 0. Taking and returning a voice allocates nothing (the pool and the map are
// prebuilt arrays); voices are made only by fillUpVoices().
//
// Threads: main thread only, except padlayouts() and setPadlayouts(), which read and write the slot
// list whole under a small lock of their own (the slot chooser and link downloads read it from their
// workers). Engine sends take the engine's one lock (platform/pd).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "LVClasses/core/Geometry.h"
#include "LVClasses/core/LVPadlayout.h"
#include "LVClasses/core/LVVoice.h"
#include "platform/defaults/DefaultsValue.h"
#include "platform/runloop/RunLoop.h"

namespace lv {

class LVAppShell;
class LVController;
class LVRootScreen;
struct RotationRate;

class LVPlayController {
public:
    // Identifies one active touch for its whole life (the surface's touch point id).
    using TouchKey = std::uint64_t;

    // The play state of controller: its settings, its defaults store and its run loop.
    explicit LVPlayController(LVController& controller);
    ~LVPlayController();
    LVPlayController(const LVPlayController&) = delete;
    LVPlayController& operator=(const LVPlayController&) = delete;

    // The application shell and root screen, set by the app at start-up (tests set doubles). Until
    // then no voice patches exist, the main patch's dollar-zero is 0 and no surface is shown.
    void setAppShell(LVAppShell* shell) { shell_ = shell; }
    void setRootScreen(LVRootScreen* screen) { screen_ = screen; }

    // ---- voice pool --------------------------------------------------------------------------------

    // Rebuilds the pool from the shell's voice patches (voice k from entry k); voices held by touches
    // stay in the map.
    void fillUpVoices();
    // Rebuilds the pool when its size differs from the size fillUpVoices() last built it with (old
    // voices that returned after a refill; ten MIDI-only voices are a whole pool, as eight are).
    void allTouchesEnded();
    // Every voice that holds a touch sends its silent list; the touches keep their voices.
    void silence();
    // The start of play at launch: fill the pool, send the sound settings, show the current slot.
    void start();
    // Sends the stored reverb wet level, reverb on or off and mono mode to the main patch.
    void setup();

    // One touch of a touch event, as the playing surface hands it over. phase: 1 began, 2 moved or
    // stationary, 0 ended or cancelled. Sets VoicesPlayed, takes a voice for a new touch (none free:
    // the touch is ignored for its whole life), hands the event to the touch's voice, returns the
    // voice of an ended touch to the front of the pool and runs allTouchesEnded when at most one
    // voice was in use. No allocation.
    void dispatchTouch(TouchKey touch, int phase, Point location, Point prevLocation, double timestamp,
                       float size, float force, const PadList& pads);

    // The voice that plays touch, or null.
    LVVoice* voiceForTouch(TouchKey touch) const;
    // Takes the voice at index 0 of the pool for touch; null (and nothing changes) when the pool is
    // empty. releaseTouch() removes the touch's entry and puts its voice at index 0 of the pool.
    LVVoice* takeVoiceForTouch(TouchKey touch);
    void releaseTouch(TouchKey touch);
    std::size_t touchCount() const { return touches_.size(); }

    const std::vector<std::shared_ptr<LVVoice>>& availableVoices() const { return pool_; }
    std::uint64_t VoicesPlayed() const { return voicesPlayed_; }
    void setVoicesPlayed(std::uint64_t n) { voicesPlayed_ = n; }

    // ---- slots -----------------------------------------------------------------------------------------

    std::vector<std::shared_ptr<LVPadlayout>> padlayouts() const;
    void setPadlayouts(std::vector<std::shared_ptr<LVPadlayout>> layouts);
    std::int64_t currentPadlayout() const { return current_; }
    void setCurrentPadlayout(std::int64_t index) { current_ = index; }
    // The layout in the slot in play; null when that slot does not exist.
    std::shared_ptr<LVPadlayout> getCurrentPadlayout() const;

    // Shows layout's surface in the container, making it on first show.
    void showPadlayout(const std::shared_ptr<LVPadlayout>& layout, int animationStyle);
    // Switches to slot index: silences, shows it, stores the index. An index outside the slot list
    // is ignored with one log line.
    void changePadlayout(std::int64_t index, int animationStyle);
    // Puts a deep copy of layout into slot index (the slot count appends), switches to it, saves the
    // slots and refreshes the menu bar's labels. An index outside 0..count is ignored with a log line.
    void ChangePadlayoutFromList(std::int64_t index, const std::shared_ptr<LVPadlayout>& layout);
    // Writes the slot list archive under "LoadedPadlayouts" and synchronises the store.
    void SaveCurrentPadlayouts();
    // Transposes the layout in play by semitones, unless a pad would leave MIDI notes 12 to 108.
    void transpose(int semitones);
    // Hides or shows the note names on every surface made so far.
    void HideNotenames(bool hide);
    // Shows the note names now and hides them again seconds later.
    void showNotenamesForSeconds(double seconds);
    void hideNotenamesAgain();

    // The inter-app state: "padlayouts" (the slot list archive) and "currentPadlayout" (the index).
    DefaultsDictionary interAppStateForCurrentState() const;
    // Restores from an inter-app state. Nothing changes (and one line is logged) when "padlayouts" is
    // missing, cannot be decoded, holds no slot, or the index is outside the restored list.
    void loadInterAppState(const DefaultsDictionary& state);

    // ---- shaker mode -------------------------------------------------------------------------------

    float shakeIntensity() const { return shakeIntensity_; }
    bool shakerMode() const { return shakerMode_; }
    void setShakerMode(bool on) { shakerMode_ = on; }
    bool setShakerPadsMode() const { return setShakerPadsMode_; }
    void setSetShakerPadsMode(bool on) { setShakerPadsMode_ = on; }

    // Whether the machine has a motion sensor: without one, shaker mode strikes nothing.
    bool deviceMotionAvailable() const;
    void setShakerPadsModeOn();
    void setShakerPadsModeOff();
    // Shaker pads of the layout in play.
    int padsWithShakerMode() const;
    void hideShakerPadStatusIfPossible();
    void toggleShakerMode();
    void beginShakerMode();
    void endShakerMode();
    // One motion sample: strokes above a rotation rate of 1 rad/s about z, harder up to 22 rad/s.
    void deviceMotionSample(const RotationRate& rate);
    void shakeWithIntensity();
    void unshake();

private:
    void showSurfaceStatus(bool show);
    void log(const std::string& line) const;

    LVController& controller_;
    LVAppShell* shell_ = nullptr;
    LVRootScreen* screen_ = nullptr;

    float shakeIntensity_ = 0;
    bool shakerMode_ = false;
    bool setShakerPadsMode_ = false;
    std::int64_t current_ = 0;
    std::vector<std::pair<TouchKey, std::shared_ptr<LVVoice>>> touches_;
    std::vector<std::shared_ptr<LVVoice>> pool_;
    std::size_t builtSize_ = 0;           // the voices fillUpVoices() last made
    mutable std::mutex padlayoutsMutex_;  // guards the padlayouts_ vector object (whole get and set)
    std::vector<std::shared_ptr<LVPadlayout>> padlayouts_;
    std::uint64_t voicesPlayed_ = 0;
    bool closing_ = false;                                        // being destroyed: touches reach no voice
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for scheduled tasks
};

}  // namespace lv
