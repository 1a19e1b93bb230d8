#pragma once
// What core needs of the application shell and its root screen, which live above core (Qt). The app
// implements these; tests use small recording doubles.
//
// Threads: main thread only, every method.

#include <memory>
#include <vector>

namespace lv {

class LVMidiOutput;
class LVPadlayout;
class LVPadlayoutSurface;
class MotionManager;

// The application delegate's state that core reads, and the one desktop switch core flips (the
// screen saver, setIdleTimerDisabled).
class LVAppShell {
public:
    virtual ~LVAppShell() = default;

    // The dollar-zero of the opened main patch ("main.pd"); 0 while none is open.
    virtual int mainPatchDollarZero() const = 0;
    // The entries the voice pool is built from, in order: the dollar-zero of each opened voice patch,
    // or 0 for a placeholder voice (MIDI-only mode).
    virtual std::vector<int> voicePatchDollarZeros() const = 0;
    // The one MIDI output engine; null until MIDI output is first switched on.
    virtual LVMidiOutput* midiController() const = 0;
    // The device-class number (2 on every machine we run on; 1 selects the small-screen touch scale).
    virtual int ipad() const = 0;
    // The one motion manager (device motion for shaker mode); null when the shell has none.
    virtual MotionManager* motionManager() const = 0;
    // Keeps the desktop's screen saver and idle blanking away while disabled is true.
    virtual void setIdleTimerDisabled(bool disabled) = 0;
};

// The root screen's parts that the play state drives.
class LVRootScreen {
public:
    virtual ~LVRootScreen() = default;

    // Makes the playing surface for layout in the padlayout container's frame; the surface sets the
    // layout's view and each pad's view. Returns the surface (also set as the layout's view).
    virtual std::shared_ptr<LVPadlayoutSurface> makeSurface(const std::shared_ptr<LVPadlayout>& layout) = 0;
    // Removes every surface from the padlayout container and shows this one in it.
    virtual void showSurface(const std::shared_ptr<LVPadlayoutSurface>& surface) = 0;
    // The check button that ends shaker-pad selection.
    virtual void showShakerModeCheckButton() = 0;
    // Has the menu bar refresh its slot labels.
    virtual void fillPadlayouts() = 0;
};

}  // namespace lv
