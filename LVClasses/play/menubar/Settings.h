#pragma once
// The menu bar along the bottom of the play screen: four slot buttons with the names of their
// padlayouts (a tap switches slots, a press of one second opens the slot chooser), the settings
// button (the settings popover, or the record sheet while a take runs), the padlayout-menu button,
// the info button and transpose up and down. It owns the popovers its buttons open, shows one at a
// time, and hides itself after eight seconds without interaction when "HideToolbarState" is on.
//
// Its view is 49 points high and as wide as the play area; the root screen places it and makes it
// a child of its own view, on whose rectangles the popovers are anchored.
//
// Threads: main thread only (the buttons, the long-press timers and the auto-hide ticker run on the
// run loop given at construction). No locks.

#include <QPointer>
#include <QRect>
#include <array>
#include <memory>

#include "LVClasses/core/Geometry.h"
#include "LVClasses/midi/ui/LVMidiScreensHost.h"
#include "LVClasses/play/menubar/SettingsHost.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Popover.h"

class QLabel;
class QObject;
class QPushButton;
class QWidget;

namespace lv {

class LVController;
class SettingsMenu;

// The application shell reaches the bar as LVMenuBarActions (remote triggers, the MIDI engine's
// dismissal); the MIDI pages as LVMidiScreensHost.
class Settings : public LVMidiScreensHost, public LVMenuBarActions, public LVPadlayoutMenuBar {
public:
    // The states a slot button's long press reports.
    enum class LongPressState { Began, Changed, Ended, Cancelled, Failed };
    static constexpr RunLoop::Seconds kLongPressDuration{1.0};
    static constexpr RunLoop::Seconds kTick{1.0};
    static constexpr int kHideAfterTicks = 8;
    static constexpr int kHeight = static_cast<int>(lv::kMenuBarHeight);

    // Builds the bar's view (hidden until the root screen places it), marks the current slot and
    // arms the long presses.
    explicit Settings(LVController& controller, RunLoop& loop = RunLoop::main());
    ~Settings() override;
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    QWidget* view() const { return view_; }
    void setLVViewController(LVMenuBarRoot* root) { root_ = root; }
    void setApp(LVMenuBarApp* app) { app_ = app; }
    void setScreens(SettingsScreens screens);
    const SettingsScreens& screens() const { return screens_; }

    // The controls.
    QPushButton* SettingsButton() const { return settingsButton_; }
    QPushButton* editMenuButton() const { return editButton_; }
    QPushButton* infoButton() const { return infoButton_; }
    QPushButton* upButton() const { return upButton_; }
    QPushButton* downButton() const { return downButton_; }
    // The bar view's tint (0, 0.8, 0.8, 1).
    QColor tintColor() const;

    // ---- actions ---------------------------------------------------------------------------------
    // A tap on a slot button; a sender that is not one of them is ignored.
    void changePadlayout(QObject* sender);
    // Exactly a tap on slot button n for n = 1 .. 4; any other n does nothing.
    void remoteTriggerChangePadlayout(int n) override;
    // A slot button's long press (tag = its slot): one slot chooser per press.
    void longPress(LongPressState state, int tag);
    void padlayoutSettings(int slot);
    void SettingsMenu(QWidget* sender);
    void editMenu() override;
    void info();
    void up() override;
    void down() override;
    // Closes the overlay and any popover and has the root screen slide the bar out.
    void hideMenu();
    // Closes the bar's popover, if one is open.
    void PadlayoutDismiss() override;

    // ---- auto-hide ---------------------------------------------------------------------------------
    void startTimer();
    void increaseTimerCount();

    // ---- slots -------------------------------------------------------------------------------------
    void fillPadlayouts() override;
    // The current slot's button in the root view's coordinates; empty for a slot outside 1 .. 4.
    QRect frameForActiveButton() const;

    // ---- pages -------------------------------------------------------------------------------------
    lv::SettingsMenu* SettingsMenuView();
    LVSlotChooserPage* PadlayoutSettingsView();
    LVInfoScreen* InfoView();

    // ---- state -------------------------------------------------------------------------------------
    bool PadlayoutMenu() const { return padlayoutMenu_; }
    bool gestureRecognized() const { return gestureRecognized_; }
    int timeout() const { return timeout_; }
    bool timerRunning() const { return timer_ != 0; }
    QRect popoverRect() const { return popoverRect_; }
    ui::Popover* myController() const { return myController_; }
    QWidget* menuDisplayed() const { return menuDisplayed_; }
    // The info screen's own close action sets it back to none.
    void setMenuDisplayed(QWidget* view) { menuDisplayed_ = view; }

    // LVMidiScreensHost: the MIDI pages reach the application delegate and the popover through here.
    void updateAudioAndMidiState() override;
    LVMidiController* midiEngine() override;
    void padlayoutDismiss() override { PadlayoutDismiss(); }

private:
    friend struct SettingsTestAccess;
    QPushButton* menuLayoutButton(int slot) const;  // 1 .. 4, else null
    QLabel* menuLayoutLabel(int slot) const;        // 1 .. 4, else null

    class LongPressFilter;
    QWidget* superview() const;
    // Closes the overlay and the popover, whichever is open.
    void closeOpen();
    void removeOverlay();
    void freeKeptPage(ui::Page* page);
    // The popover of the bar's menus around stack, not yet presented; it is the one open from now on.
    ui::Popover* makePopover(ui::NavigationStack* stack);

    LVController& controller_;
    RunLoop& loop_;
    LVMenuBarRoot* root_ = nullptr;
    LVMenuBarApp* app_ = nullptr;
    SettingsScreens screens_;

    QWidget* view_;
    QPushButton* settingsButton_;
    std::array<QPushButton*, 4> slotButtons_{};
    std::array<QLabel*, 4> slotLabels_{};
    std::array<LongPressFilter*, 4> longPresses_{};
    QPushButton* editButton_;
    QPushButton* infoButton_;
    QPushButton* upButton_;
    QPushButton* downButton_;

    QPointer<lv::SettingsMenu> settingsMenu_;
    QPointer<LVSlotChooserPage> slotChooser_;
    std::unique_ptr<LVInfoScreen> infoScreen_;
    QPointer<QWidget> menuDisplayed_;
    QPointer<ui::Popover> myController_;
    RunLoop::TimerId timer_ = 0;
    int timeout_ = 0;
    bool padlayoutMenu_ = false;
    bool gestureRecognized_ = false;
    QRect popoverRect_;
};

}  // namespace lv
