/*
 * Builds a real Settings bar over five one-pad layouts named slot0 to slot4, with slot 1 current,
 * and gives tests helpers to tap widgets, flush posted events and look into the bar's popover. The
 * constructor order matters: the engine voice and the layouts exist before the bar is made, and
 * the screens reach the bar through factories. Each factory stores the double it makes in a
 * fixture pointer, so chooser, padlayoutMenu and infoScreen stay null until a button or long press
 * first builds them. Teardown destroys the bar before the root, then flushes deferred deletes.
 */
#pragma once
// The menu bar on a 1024 x 768 root view, over the real settings store, play controller and engine
// (the core test fixture), with a hand-driven run loop, zero-length transitions, and small doubles
// for what is built elsewhere: the application delegate (it counts state-machine runs and analytics
// events), the root screen's slide-out, and stand-in slot chooser, padlayout menu, info screen and
// record sheet that record how the bar uses them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "LVClasses/play/menubar/Settings.h"
#include "LVClasses/play/menubar/SettingsMenu.h"
#include "platform/ui/Look.h"
#include "platform/ui/Popover.h"
#include "tests/LVClasses/core/play/CoreDoubles.h"
#include "tests/support/QtApplication.h"

namespace lv::test {

// Counts updateAudioAndMidiState calls and then runs onStateRun if a test set it. midiEngine
// returns the fixture's engine pointer, which is null unless a test assigns it. trackEvent logs
// each name in order, e.g. "InfoView" once per info tap.
struct App : LVMenuBarApp {
    int stateRuns = 0;
    std::vector<std::string> events;
    LVMidiController* engine = nullptr;
    std::function<void()> onStateRun;
    void updateAudioAndMidiState() override {
        ++stateRuns;
        if (onStateRun) onStateRun();
    }
    LVMidiController* midiEngine() override { return engine; }
    void trackEvent(const std::string& name) override { events.push_back(name); }
};

struct Root : LVMenuBarRoot {
    int hides = 0;
    void hideMenubar() override { ++hides; }
};

// The preferred size of 320 x 400 is set at construction, before the bar can present the chooser.
// resets logs every slot the bar asks it to reset to, so repeated long presses show up as repeated
// entries.
struct SlotChooser : LVSlotChooserPage {
    SlotChooser() { setPreferredContentSize({320, 400}); }
    LVPadlayoutMenuBar* bar = nullptr;
    std::vector<int> resets;
    void setSettingsView(LVPadlayoutMenuBar* b) override { bar = b; }
    void resetToFavorite(int slot) override { resets.push_back(slot); }
};

// Keeps whatever the bar hands over: its navigation stack, its popover, and the layout, which may
// be null.
struct PadlayoutMenu : LVPadlayoutMenuPage {
    ui::NavigationStack* stack = nullptr;
    ui::Popover* popover = nullptr;
    std::shared_ptr<LVPadlayout> layout;
    void setNavController(ui::NavigationStack* s) override { stack = s; }
    void setMyPopoverController(ui::Popover* p) override { popover = p; }
    void setPadlayout(std::shared_ptr<LVPadlayout> l) override { layout = std::move(l); }
};

// view() hands out the widget this double owns. The bar parents that widget into the root when the
// info screen opens and unparents it when it closes.
struct Info : LVInfoScreen {
    std::unique_ptr<QWidget> widget = std::make_unique<QWidget>();
    Settings* bar = nullptr;
    QWidget* view() override { return widget.get(); }
    void setSettingsView(Settings* b) override { bar = b; }
};

struct Recorder : LVRecorder {
    std::vector<QRect> sheets;
    int takes = 0;
    void showRecordActionSheet(const QRect& anchor) override { sheets.push_back(anchor); }
    void startTake() override { ++takes; }
    // Always reports that no sheet is shown.
    bool sheetShown() const override { return false; }
};

class MenuBarFixture : public CoreFixture {
protected:
    // One voice (1001) is bound and filled before the layouts are set. Each layout holds a single
    // pad named P0 to P4, and slot 1 is made current.
    MenuBarFixture() {
        application<QApplication>();
        // With a zero transition time, popovers open and close at once, so tests never advance the
        // clock just for animations.
        ui::setTransitionDuration(std::chrono::milliseconds(0));
        engine.bindVoice(1001);
        shell.voices = {1001};
        controller->setNumberOfVoices(1);
        play().fillUpVoices();
        for (int i = 0; i < 5; ++i)
            layouts.push_back(makeLayout("slot" + std::to_string(i),
                                         {makePad("P" + std::to_string(i), 500, 400, 100, 60 + i, &views)}));
        play().setPadlayouts(layouts);
        play().setCurrentPadlayout(1);

        root = std::make_unique<QWidget>();
        root->resize(1024, 768);
        bar = std::make_unique<Settings>(*controller, loop);
        bar->setApp(&app);
        bar->setLVViewController(&rootScreen);
        // Each factory records what it made into the fixture. The info screen goes back to the bar
        // as a unique_ptr, so the fixture keeps only a pointer that does not own it.
        SettingsScreens screens;
        screens.makeSlotChooser = [this] { return chooser = new SlotChooser; };
        screens.makePadlayoutMenu = [this] { return padlayoutMenu = new PadlayoutMenu; };
        screens.makeInfoScreen = [this] {
            auto made = std::make_unique<Info>();
            infoScreen = made.get();
            return made;
        };
        screens.recorder = &recorder;
        bar->setScreens(screens);
        bar->view()->setParent(root.get());
        // The bar runs along the bottom edge at full width: y = 768 - kHeight.
        bar->view()->setGeometry(0, 768 - Settings::kHeight, 1024, Settings::kHeight);
        bar->view()->show();
        root->show();
        // Drops the view events recorded during setup, so tests see only the ones they cause.
        views.take();
    }
    ~MenuBarFixture() override {
        bar.reset();
        root.reset();
        // Widgets deleted later post DeferredDelete events; flushing them here lets them go before
        // the next test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A plain sendPostedEvents does not deliver DeferredDelete events, so a second call asks for
    // them by type.
    static void flush() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static void tap(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center()); }
    // Clicks through the root's window at root coordinates, so the click lands on whatever is on
    // top at that point, e.g. the playing area outside a popover.
    void tapAt(QPoint inRoot) {
        QTest::mouseClick(root->windowHandle(), Qt::LeftButton, Qt::NoModifier, inRoot);
    }
    // The page on top of the bar's open popover, or null.
    ui::Page* topPage() const {
        // Returns null when no popover is presented or its content is not a NavigationStack.
        ui::Popover* p = bar->myController();
        if (!p || !p->isPresented()) return nullptr;
        auto* stack = dynamic_cast<ui::NavigationStack*>(p->content());
        return stack ? stack->top() : nullptr;
    }
    ui::NavigationStack* openStack() const {
        ui::Popover* p = bar->myController();
        return p && p->isPresented() ? dynamic_cast<ui::NavigationStack*>(p->content()) : nullptr;
    }
    // The popovers of the root view that are open now.
    int openPopovers() const {
        // Counts only presented popovers among root's direct children.
        int n = 0;
        for (QObject* child : root->children()) {
            auto* p = dynamic_cast<ui::Popover*>(child);
            n += p && p->isPresented();
        }
        return n;
    }

    PadlayoutList layouts;
    App app;
    Root rootScreen;
    Recorder recorder;
    SlotChooser* chooser = nullptr;
    PadlayoutMenu* padlayoutMenu = nullptr;
    Info* infoScreen = nullptr;
    std::unique_ptr<QWidget> root;
    std::unique_ptr<Settings> bar;
};

}  // namespace lv::test
