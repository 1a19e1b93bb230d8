#pragma once
// The lunavel program wired together: the application delegate with the root screen and its menu
// bar, the desktop's screen saver behind "Disable sleep", the window's activation followed, and the
// online library's calls and layout links once start-up has finished. main()
// makes it around the Qt application; the end-to-end tests make it the same way, with only the
// settings store, the audio backend and the session manager chosen for them.
//
// Threads: main thread only.

#include <QMetaObject>
#include <QPointer>
#include <memory>
#include <string>

#include "LVClasses/play/app/ApplicationDelegate.h"
#include "LVClasses/play/app/SoundNotice.h"

namespace lv {

class LVCosmoria;
class LVLayoutLinks;
class ScreenSaverInhibitor;

namespace play {

class AppRootScreen;

class Program {
public:
    // How the process reaches its sound server, decided by main() before any thread starts: the
    // period PipeWire's JACK is asked for, and PipeWire's JACK library where a PipeWire server runs
    // and no JACK server does (the program then executes itself again and this does not return).
    static void chooseSoundServer(char** argv);

    explicit Program(ApplicationDelegate::Options options = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Runs the start-up sequence, then makes the online library's calls (started by the padlayout
    // menu and the share sheet) and the layout links, and says on standard error how the program plays.
    void start();
    // Opens a layout link (after start()); raise: bring the window to the front (a later launch's).
    void openLink(const std::string& link, bool raise);
    // Brings the window to the front (a later launch without links).
    void raiseWindow();

    ApplicationDelegate& delegate() const { return *delegate_; }
    // The root screen; null before start().
    AppRootScreen* rootScreen() const { return screen_; }
    // The notice shown on the play screen while nothing can be heard; null before start().
    SoundNotice* soundNotice() const { return soundNotice_; }

private:
    std::unique_ptr<ScreenSaverInhibitor> screenSaver_;
    std::unique_ptr<ApplicationDelegate> delegate_;
    AppRootScreen* screen_ = nullptr;  // owned by the delegate
    QMetaObject::Connection stateChanges_;
    QPointer<SoundNotice> soundNotice_;  // owned by the root view
    // After the delegate, so that they go before it.
    std::unique_ptr<LVCosmoria> cosmoria_;
    std::unique_ptr<LVLayoutLinks> layoutLinks_;
};

}  // namespace play
}  // namespace lv
