#pragma once
// The root screen as the program makes and shows it: MasterViewController with its menu bar, the menu
// bar handed the app it serves, the recording screens (the settings menu's first row and the record
// sheet), the slot chooser and the padlayout menu, which opens the editor (kept by the root screen,
// with its popovers) and the library browser (over the online library's backend client, once the
// program has made its online library), and the welcome screen that a first start and the info panel show
// over it. The lunavel program and the end-to-end test make it the same way.
//
// The view, and with it the bar, is made when start-up first asks for it to put it into the window:
// after the settings load, so that the bar shows the loaded slots' names and marks the current one.
//
// Threads: main thread only.

#include <memory>
#include <string>

#include "LVClasses/editor/EditorScreens.h"
#include "LVClasses/editor/menus/NewPadlayout.h"
#include "LVClasses/editor/menus/PadlayoutSettings.h"
#include "LVClasses/editor/popovers/EditorPopovers.h"
#include "LVClasses/play/Info.h"
#include "LVClasses/play/LVWelcomeViewController.h"
#include "LVClasses/play/app/ApplicationDelegate.h"
#include "LVClasses/play/app/ShellServices.h"
#include "LVClasses/play/menubar/Settings.h"
#include "LVClasses/play/menubar/SettingsRecording.h"
#include "LVClasses/play/surface/MasterViewController.h"
#include "LVClasses/sharing/browser/LVBackendLibrary.h"
#include "LVClasses/sharing/browser/LVCosmoriaPresenter.h"
#include "LVClasses/sharing/cosmoria/LVCosmoria.h"

namespace lv::play {

class AppRootScreen final : public LVShellRootScreen, public LVWelcomePresenter {
public:
    AppRootScreen(LVController& controller, LVMenuBarApp& app)
        : controller_(controller),
          app_(app),
          root_(controller),
          events_(app),
          editor_(controller,
                  {[this] { return root_.EditorViewControl(); },
                   [this](QWidget* editor) { root_.setEditorViewControl(editor); },
                   [this](QWidget* editor) { root_.presentViewController(editor); }},
                  controller.runLoop()),
          welcome_(
              controller, [this] { return root_.view(); }, controller.runLoop()) {
        // The editor, made on first use and kept by the root screen, shown over the play area.
        editor_.setPopovers(&popovers_);
    }
    ~AppRootScreen() override {
        cosmoria_.reset();
        recording_.reset();
    }
    // The library browser's presenter; null until the library is first opened.
    LVCosmoriaPresenter* cosmoria() const { return cosmoria_.get(); }
    Rect contentRect() const override { return root_.contentRect(); }
    QWidget* view() override {
        const bool first = !root_.isViewLoaded();
        QWidget* v = root_.view();  // makes the menu bar with it
        if (first) wireBar();
        return v;
    }
    LVRootScreen* rootScreen() override { return &root_; }
    LVMenuBarActions* settingsView() override { return root_.settingsView(); }
    LVWelcomePresenter* welcome() override { return this; }
    // The first start's welcome card over the play screen.
    void presentWelcome() override { welcome_.present(false); }
    WelcomeScreen& welcomeScreen() { return welcome_; }
    editor::EditorScreens& editorScreens() { return editor_; }
    MasterViewController& root() { return root_; }

private:
    void wireBar() {
        Settings* bar = root_.settingsView();
        if (!bar) return;
        bar->setApp(&app_);
        // The take and its exports: the settings menu's first row and the record sheet.
        SettingsRecording::Options options;
        options.analytics = &events_;
        recording_ = std::make_unique<SettingsRecording>(*bar, controller_, controller_.runLoop(), options);
        // The screens the bar opens that other folders build are handed to it here, as factories
        // (slot chooser, padlayout menu and, through it, the library browser, info panel); one not set leaves
        // its button closing what is open.
        SettingsScreens screens;
        screens.recorder = recording_.get();
        LVController& controller = controller_;
        screens.makeSlotChooser = [&controller] {
            return new PadlayoutSettings(controller, controller.runLoop());
        };
        screens.makePadlayoutMenu = [this, &controller, bar] {
            NewPadlayoutScreens menuScreens;
            menuScreens.createNewPadlayout = [this](std::shared_ptr<LVPadlayout> templ,
                                                    std::optional<std::string> name) {
                editor_.createNewPadlayout(templ, name);
            };
            menuScreens.editPadlayout = [this](std::shared_ptr<LVPadlayout> layout) {
                editor_.editPadlayout(layout);
            };
            menuScreens.openLibrary = [this, &controller] { openLibrary(controller); };
            return new NewPadlayout(controller, bar, menuScreens, controller.runLoop());
        };
        // The info panel; its first row opens the tutorial over the play screen.
        screens.makeInfoScreen = [this, &controller]() -> std::unique_ptr<LVInfoScreen> {
            Info::Environment env;
            env.controller = &controller;
            env.loop = &controller.runLoop();
            env.links = Links::shared();
            env.presentTutorial = [this] { welcome_.present(true); };
            env.rateApp = [](std::function<void(bool)> told) {
                if (ApplicationDelegate* shell = ApplicationDelegate::shared())
                    if (RatingPrompt* rating = shell->ratingPrompt()) rating->rateApp(std::move(told));
            };
            return std::make_unique<Info>(std::move(env));
        };
        bar->setScreens(screens);
    }

    // A fresh browser over the play screen, reading the records through the online library's client
    // (nothing opens while the program has no online library).
    void openLibrary(LVController& controller) {
        LVCosmoria* online = LVCosmoria::shared();
        if (!online) return;
        if (!cosmoria_ || libraryClient_ != &online->client()) {
            cosmoria_.reset();
            library_ = std::make_unique<LVBackendLibrary>(online->client());
            libraryClient_ = &online->client();
            LVCosmoriaViewController::Environment env;
            env.controller = &controller;
            env.library = library_.get();
            env.presenter = root_.view();
            env.activeSlotButtonFrame = [this] {
                Settings* bar = root_.settingsView();
                return bar ? bar->frameForActiveButton() : QRect();
            };
            env.loop = &controller.runLoop();
            cosmoria_ = std::make_unique<LVCosmoriaPresenter>(env);
        }
        cosmoria_->presentCosmoria();
    }

    // The recording's analytics events go where the menu bar's go.
    struct Events final : LVAnalytics {
        explicit Events(LVMenuBarApp& a) : app(a) {}
        void trackEvent(const std::string& name) override { app.trackEvent(name); }
        LVMenuBarApp& app;
    };
    LVController& controller_;
    LVMenuBarApp& app_;
    MasterViewController root_;
    Events events_;
    editor::EditorScreens editor_;
    std::unique_ptr<SettingsRecording> recording_;
    EditorPopovers popovers_;
    std::unique_ptr<LVBackendLibrary> library_;
    const backend::BackendClient* libraryClient_ = nullptr;
    std::unique_ptr<LVCosmoriaPresenter> cosmoria_;
    WelcomeScreen welcome_;
};

}  // namespace lv::play
