#pragma once
// What the application shell calls in the parts of the program that are not its own: the online
// backend (initialisation, the "NewInstall" record, the news message, analytics events), the welcome
// screen and the menu bar's actions that the remote triggers press. Each is a small interface; the
// parts that own them implement it and the app wires them in. Until one is wired, the shell uses the
// do-nothing version below, so start-up keeps its order whatever exists.
//
// Threads: main thread only, every method.

#include <string>

#include "LVClasses/core/Geometry.h"
#include "LVClasses/play/menubar/SettingsHost.h"
#include "LVClasses/sharing/LVAnalytics.h"
#include "platform/backend/BackendConfig.h"

class QWidget;

namespace lv {

class LVRootScreen;

// The backend's settings (platform/backend/BackendConfig.h).
using backend::BackendConfig;

// The online backend as start-up and the return to the foreground use it.
class LVBackendServices : public LVAnalytics {
public:
    // Start-up step one: the client is set up with the server and the application's credentials.
    virtual void initialise(const BackendConfig& config) = 0;
    // Writes the one "NewInstall" record of this installation (first start only).
    virtual void writeNewInstall() = 0;
    // Fetches the news record and shows it when it is new.
    virtual void newsMessage() = 0;
};

// Does nothing: a shell without an online backend.
class NullBackendServices final : public LVBackendServices {
public:
    void trackEvent(const std::string&) override {}
    void initialise(const BackendConfig&) override {}
    void writeNewInstall() override {}
    void newsMessage() override {}
};

// The welcome card shown on a first start (it starts the tutorial itself).
class LVWelcomePresenter {
public:
    virtual ~LVWelcomePresenter() = default;
    virtual void presentWelcome() = 0;
};

// The root screen as the shell makes and shows it.
class LVShellRootScreen {
public:
    virtual ~LVShellRootScreen() = default;
    // The landscape play area, computed when the screen is made.
    virtual Rect contentRect() const = 0;
    // The screen's view, put into the window at start-up.
    virtual QWidget* view() = 0;
    // What the play controller drives (surfaces, the shaker check button, slot labels).
    virtual LVRootScreen* rootScreen() = 0;
    // The menu bar; null while there is none.
    virtual LVMenuBarActions* settingsView() = 0;
    // What shows the welcome card on a first start, unless the shell was given another; null: none.
    virtual LVWelcomePresenter* welcome() { return nullptr; }
};

}  // namespace lv
