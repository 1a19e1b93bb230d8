#pragma once
// Lunavel launched as the program launches it, on whatever Qt platform runs (offscreen in tests):
// the application delegate's real start-up sequence with the real root screen, menu bar, patches and
// engine, over a settings store and documents folder of its own in a temporary folder. The audio
// runs on the offline backend, unpaced: nothing renders until render() pulls frames, so a test or a
// benchmark decides exactly when the engine runs. The main run loop is driven by hand.
//
// Shared by the end-to-end test and the start-up benchmark. Main thread only.

#include <stdlib.h>

#include <QApplication>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/play/app/AppRootScreen.h"
#include "LVClasses/play/app/ApplicationDelegate.h"
#include "LVClasses/play/app/Program.h"
#include "LVClasses/play/video/VideoModule.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/ManualRunLoop.h"
#include "tests/support/QtApplication.h"

namespace lv::test {

// The one QApplication of the process (made on first use), under the program's own name.
inline QApplication& qtApplication() {
    if (!QCoreApplication::instance()) {
        play::VideoModule::prepareEnvironment();                     // as main() does, for the videos
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // as main() does, for the videos
    }
    return application<QApplication>("lunavel");
}

class LaunchedApp {
public:
    // Makes the temporary home; launch() starts the program in it.
    LaunchedApp() {
        qtApplication();
        char tmpl[] = "/tmp/lv-e2e-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        // Nothing of the program may reach the user's own folders, nor a session manager, nor a
        // developer's local backend (a test that wants the fixture's sets it first).
        ::setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
        ::setenv("LV_DOCUMENTS_DIR", (dir_ + "/data/lunavel").c_str(), 1);
        ::unsetenv("NSM_URL");
        ::setenv("LUNAVEL_BACKEND_URL", "http://127.0.0.1:9/parse", 0);
        RunLoop::setMain(&loop);
    }
    ~LaunchedApp() {
        quit();
        RunLoop::setMain(nullptr);
        std::filesystem::remove_all(dir_);
    }
    LaunchedApp(const LaunchedApp&) = delete;
    LaunchedApp& operator=(const LaunchedApp&) = delete;

    // One launch over the settings store in the temporary home (the first one is a first start). The
    // first start's welcome card is closed as a player would close it, unless keepWelcome.
    void launch(bool keepWelcome = false) {
        quit();
        defaults_ = std::make_unique<UserDefaults>(settingsPath());
        controller_ = std::make_unique<LVController>(*defaults_, loop);
        ApplicationDelegate::Options options;
        options.controller = controller_.get();
        options.audio.backends = {AudioController::Backend::Offline};
        options.audio.pacedOffline = false;
        options.crashDirectory = dir_ + "/crashes";
        options.sessionManager = sessionManager;
        if (configure) configure(options);
        program_ = std::make_unique<play::Program>(std::move(options));
        program_->start();
        if (!keepWelcome) closeWelcome();
    }
    // The welcome screen shown now, or null.
    play::LVWelcomeViewController* welcome() const {
        play::AppRootScreen* root = program_ ? program_->rootScreen() : nullptr;
        return root ? root->welcomeScreen().current() : nullptr;
    }
    // Presses the welcome screen's close button and lets its cross-dissolve run out.
    void closeWelcome() {
        if (play::LVWelcomeViewController* screen = welcome()) {
            screen->closeButtonPressed();
            loop.advance(RunLoop::Seconds(1));
        }
    }
    // Ends the running launch, keeping its settings for the next.
    void quit() {
        program_.reset();
        controller_.reset();
        if (defaults_) defaults_->flush();
        defaults_.reset();
    }

    // Renders frames of the engine's output as the audio thread would, and gives them back as one
    // channel (the mean of left and right, so that a voice panned anywhere counts). Empty when the
    // offline backend does not run.
    std::vector<float> render(int frames) {
        const auto n = static_cast<std::size_t>(frames);
        left_.assign(n, 0.0f);
        right_.assign(n, 0.0f);
        float* out[] = {left_.data(), right_.data()};
        if (!delegate().audioController()->renderOffline(out, frames)) return {};
        std::vector<float> mono(n);
        for (std::size_t i = 0; i < n; ++i) mono[i] = 0.5f * (left_[i] + right_[i]);
        return mono;
    }

    ApplicationDelegate& delegate() const { return program_->delegate(); }
    play::Program& program() const { return *program_; }
    // The settings store's file and the temporary home the program runs in.
    std::string settingsPath() const { return dir_ + "/config/lunavel/defaults.plist"; }
    const std::string& home() const { return dir_; }
    LVController& controller() const { return *controller_; }
    LVPlayController& play() const { return controller_->playController(); }
    // The root screen and its menu bar as the program shows them.
    MasterViewController& root() const { return program_->rootScreen()->root(); }
    play::AppRootScreen& rootScreen() const { return *program_->rootScreen(); }
    Settings& bar() const { return *root().settingsView(); }

    ManualRunLoop loop;
    // Join the session manager that NSM_URL names (off: the tests' own environment has none).
    bool sessionManager = false;
    // Changes the options of the next launch (another audio backend, say).
    std::function<void(ApplicationDelegate::Options&)> configure;
    LogCatcher log;  // the program's log while the app lives

private:
    std::string dir_;
    std::unique_ptr<UserDefaults> defaults_;
    std::unique_ptr<LVController> controller_;
    std::unique_ptr<play::Program> program_;
    std::vector<float> left_, right_;
};

}  // namespace lv::test
