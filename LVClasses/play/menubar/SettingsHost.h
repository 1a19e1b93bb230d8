#pragma once
// What the menu bar (Settings) needs of the screens around it, and the places of the screens it
// opens that are built elsewhere. The application delegate implements LVMenuBarApp, the root screen
// LVMenuBarRoot; the slot chooser, the padlayout menu (their pages are the editor's, in
// MenuBarPages.h), the info screen and the record sheet plug in through SettingsScreens (a screen not
// set opens nothing).
//
// Threads: main thread only, every method.

#include <QRect>
#include <functional>
#include <memory>
#include <string>

#include "LVClasses/editor/menus/MenuBarPages.h"
#include "platform/ui/Navigation.h"

class QWidget;

namespace lv {

class LVMidiController;
class LVPadlayout;
class Settings;
namespace ui {
class Popover;
}

class LVMenuBarApp {
public:
    virtual ~LVMenuBarApp() = default;
    // Runs the audio and MIDI state machine after a MIDI or sound-routing setting changed.
    virtual void updateAudioAndMidiState() = 0;
    // The MIDI output engine; null until MIDI output is first switched on.
    virtual LVMidiController* midiEngine() = 0;
    // Sends an analytics event through the backend client.
    virtual void trackEvent(const std::string& name) = 0;
};

class LVMenuBarRoot {
public:
    virtual ~LVMenuBarRoot() = default;
    // Slides the bar out (and brings the root screen's own info button back).
    virtual void hideMenubar() = 0;
};

// The info screen: an overlay view the bar keeps and shows over the play screen.
class LVInfoScreen {
public:
    virtual ~LVInfoScreen() = default;
    virtual QWidget* view() = 0;
    virtual void setSettingsView(Settings* bar) = 0;
};

// The take's record sheet and start (recording).
class LVRecorder {
public:
    virtual ~LVRecorder() = default;
    // The sheet that stops or exports the running take, anchored at the settings button's frame.
    virtual void showRecordActionSheet(const QRect& anchor) = 0;
    // Starts a take (silences, closes the popover, shows the recording state, starts the recorder).
    virtual void startTake() = 0;
    // Whether a sheet of the take is up: the record sheet, or an export's overlay, sheet or message.
    virtual bool sheetShown() const = 0;
};

// The menu bar's actions, as the remote triggers and the MIDI engine reach them.
class LVMenuBarActions {
public:
    virtual ~LVMenuBarActions() = default;
    // Transposes the current padlayout one semitone up or down, as the bar's buttons do.
    virtual void up() = 0;
    virtual void down() = 0;
    // Switches to play slot n (1 to 4) as its slot button would.
    virtual void remoteTriggerChangePadlayout(int n) = 0;
    // Closes the open popover; nothing happens when none is open.
    virtual void padlayoutDismiss() = 0;
};

struct SettingsScreens {
    std::function<LVSlotChooserPage*()> makeSlotChooser;
    std::function<LVPadlayoutMenuPage*()> makePadlayoutMenu;
    std::function<std::unique_ptr<LVInfoScreen>()> makeInfoScreen;
    LVRecorder* recorder = nullptr;
};

}  // namespace lv
