/*
 * Builds the desktop program around an ApplicationDelegate. The constructor routes the root-screen
 * factory, the screen-saver setting and the application's state changes into the delegate. start()
 * runs the delegate's start-up, then adds the quit shortcut, the close guard, the sharing objects
 * and the sound notice, which need the window, root screen and backend client that start-up made.
 * screen_ is set only inside the factory the delegate calls, so it stays null if no root screen
 * was made. The destructor tears down in an order that silences callbacks before the objects they
 * reach go away.
 */
#include "LVClasses/play/app/Program.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QShortcut>
#include <QWidget>

#include "LVClasses/core/LVController.h"
#include "LVClasses/play/app/AppBackend.h"
#include "LVClasses/play/app/AppRootScreen.h"
#include "LVClasses/play/app/SoundNotice.h"
#include "LVClasses/sharing/cosmoria/LVCosmoria.h"
#include "LVClasses/sharing/cosmoria/LVLayoutLinks.h"
#include "platform/audio/PeriodAdapter.h"
#include "platform/backend/BackendClient.h"
#include "platform/jack/JackEnvironment.h"
#include "platform/log/Log.h"
#include "platform/screensaver/ScreenSaver.h"

namespace lv::play {

namespace {

// Closing the window ends the program (Ctrl+Q closes it too). While the editor is open with unsaved
// changes the close waits for the editor's own discard question, and happens once they are discarded.
class CloseGuard final : public QObject {
public:
    CloseGuard(QWidget* window, AppRootScreen* screen) : QObject(window), window_(window), screen_(screen) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only the watched window's close passes through here. After the editor's discard has run,
        // discarded_ lets the repeated close go through unhindered.
        if (watched != window_ || event->type() != QEvent::Close || discarded_ || !screen_) return false;
        // The guard may be gone by the time the editor answers; the QPointer turns the late
        // callback into a no-op.
        QPointer<CloseGuard> self(this);
        const bool held = screen_->editorScreens().holdQuit([self] {
            if (!self) return;
            self->discarded_ = true;
            self->window_->close();
        });
        // holdQuit returning false means the editor has nothing to protect, so the close proceeds
        // normally.
        if (!held) return false;
        // The close is refused for now; the callback closes the window again once the changes are
        // discarded.
        event->ignore();
        return true;
    }

private:
    QWidget* window_;        // our parent
    AppRootScreen* screen_;  // outlives the window
    bool discarded_ = false;
};

}  // namespace

void Program::chooseSoundServer(char** argv) {
    JackEnvironment::requestPeriod(ApplicationDelegate::kTicksPerBuffer * PeriodAdapter::kTickFrames,
                                   ApplicationDelegate::kWishedSampleRate);
    const JackEnvironment::Route route = JackEnvironment::choose();
    if (!route.line.empty()) logInfo("audio", route.line);
    // When the environment choice asks for it, the process is started again through
    // JackEnvironment::reexecute, and its message is logged as a warning.
    if (route.reexecute) logWarning("audio", JackEnvironment::reexecute(argv));
}

Program::Program(ApplicationDelegate::Options options)
    : screenSaver_(std::make_unique<ScreenSaverInhibitor>()) {
    LVController& controller = options.controller ? *options.controller : LVController::sharedController();
    // Runs later, during the delegate's start-up, so delegate_ is set by then. It also records the
    // screen in screen_ for start() and the close guard.
    options.makeRootScreen = [this, &controller] {
        auto screen = std::make_unique<AppRootScreen>(controller, *delegate_);
        screen_ = screen.get();
        return screen;
    };
    delegate_ = std::make_unique<ApplicationDelegate>(std::move(options));
    delegate_->setIdleTimerHandler([this](bool disabled) { screenSaver_->setInhibited(disabled); });
    // The cast fails when only a core application exists; state changes are then not forwarded.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        stateChanges_ = QObject::connect(
            app, &QGuiApplication::applicationStateChanged,
            [this](Qt::ApplicationState state) { delegate_->applicationStateChanged(state); });
    }
}

Program::~Program() {
    // Stops state changes from reaching a delegate that is about to be destroyed.
    QObject::disconnect(stateChanges_);
    // The backend callback captures this and soundNotice_, so it is cleared before they go away.
    if (AudioController* audio = delegate_->audioController()) audio->onBackendChanged = nullptr;
    // Both were handed the client of the delegate's backend, so they are destroyed before the
    // delegate.
    layoutLinks_.reset();
    cosmoria_.reset();
    delegate_.reset();  // the root screen and the window go with it
    screenSaver_.reset();
}

void Program::start() {
    delegate_->applicationDidFinishLaunching();
    // Ctrl+Q, as in every desktop program, closes the window, which ends the program as closing it does.
    if (QWidget* window = delegate_->window()) {
        auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window);
        // Application-wide context makes the shortcut work whichever of the program's windows has
        // focus.
        quit->setContext(Qt::ApplicationShortcut);
        QObject::connect(quit, &QShortcut::activated, window, &QWidget::close);
        // Parented to the window, so it is destroyed with it.
        new CloseGuard(window, screen_);
    }
    LVController& controller = delegate_->controller();
    auto rootView = [this]() -> QWidget* {
        LVShellRootScreen* root = delegate_->MainViewController();
        return root ? root->view() : nullptr;
    };
    // They use the client the shell made at the start of start-up.
    if (backend::BackendClient* library = delegate_->appBackend().client()) {
        cosmoria_ = std::make_unique<LVCosmoria>(controller, *library, rootView);
        LVCosmoria::setShared(cosmoria_.get());
        layoutLinks_ = std::make_unique<LVLayoutLinks>(controller, *library, rootView, LVLayoutLinks::Log{});
    } else {
        logWarning("app", "The online library has no backend client: sharing and layout links are off");
    }
    AudioController* audio = delegate_->audioController();
    if (audio->backend() == AudioController::Backend::Offline)
        logWarning("app", "no sound device answered; playing through the offline backend (silent)");
    if (screen_) {
        soundNotice_ = new SoundNotice(screen_->view(), screen_->root().padlayoutContainerView());
        // Keeps the notice in step when the audio controller switches backend after start-up.
        audio->onBackendChanged = [this, audio] {
            if (soundNotice_) soundNotice_->setSoundOutput(audio->soundOutput());
        };
        soundNotice_->setSoundOutput(audio->soundOutput());
    }
    logInfo("app", std::string("Lunavel is running (audio: ") + audio->backendName() + " at " +
                       std::to_string(audio->sampleRate()) + " Hz)");
}

void Program::openLink(const std::string& link, bool raise) {
    // Links arriving while layout links are off are dropped, and the window is not raised either.
    if (!layoutLinks_) return;
    layoutLinks_->handleOpenURL(link);
    if (raise) raiseWindow();
}

void Program::raiseWindow() {
    if (QWidget* window = delegate_->window()) {
        // A minimized window is restored first, so that raising and activating it brings it into
        // view.
        if (window->isMinimized()) window->showNormal();
        window->raise();
        window->activateWindow();
    }
}

}  // namespace lv::play
