// The menu bar: auto-hide on a hand-driven clock, the long press and its latch, slot taps and remote
// triggers, one popover at a time, the settings popover's size on repeated openings, the recording
// state and the info overlay.

#include <functional>

#include "tests/LVClasses/play/menubar/MenuBarFixture.h"
#include "tests/LVClasses/play/menubar/MenuBarTestAccess.h"

using namespace std::chrono_literals;

namespace lv::test {
namespace {

using Seconds = RunLoop::Seconds;

class MenuBarTest : public MenuBarFixture {};

// ---- auto-hide ----------------------------------------------------------------------------------------

TEST_F(MenuBarTest, HidesEightSecondsAfterShownWhenTheSettingIsOnAndStopsTicking) {
    // The auto-hide ticker runs once a second. With the setting on, the hide falls between 7.9 s
    // and 8.1 s, and the timer stops with it, so a further 20 s adds no second hide.
    controller->setHideToolbarState(true);
    bar->startTimer();
    loop.advance(Seconds(7.9));
    EXPECT_EQ(rootScreen.hides, 0);
    loop.advance(Seconds(0.2));
    EXPECT_EQ(rootScreen.hides, 1);
    EXPECT_FALSE(bar->timerRunning());
    loop.advance(Seconds(20));
    EXPECT_EQ(rootScreen.hides, 1) << "the ticker stopped with the hide";
}

// The setting is read at each tick, not at start. After 30 s with it off, the count is already
// past the limit, so turning it on hides the bar at the next 1 s tick.
TEST_F(MenuBarTest, SettingTurnedOnLaterHidesAtTheNextTick) {
    controller->setHideToolbarState(false);
    bar->startTimer();
    loop.advance(Seconds(30));
    EXPECT_EQ(rootScreen.hides, 0);
    controller->setHideToolbarState(true);
    loop.advance(Seconds(1));
    EXPECT_EQ(rootScreen.hides, 1);
}

// A transpose tap, a slot tap and a remote trigger each restart the count. They fall 6 s apart, so
// without the restarts the bar would have hidden long before the end.
TEST_F(MenuBarTest, InteractionsRestartTheCount) {
    controller->setHideToolbarState(true);
    bar->startTimer();
    loop.advance(Seconds(6));
    tap(bar->upButton());
    loop.advance(Seconds(6));
    tap(SettingsTestAccess::menuLayoutButton(*bar, 2));
    loop.advance(Seconds(6));
    bar->remoteTriggerChangePadlayout(3);
    // The ninth tick after the last interaction hides the bar: here 9 s, as the reset fell on a tick.
    loop.advance(Seconds(8));
    EXPECT_EQ(rootScreen.hides, 0);
    loop.advance(Seconds(1));
    EXPECT_EQ(rootScreen.hides, 1);
}

// An open popover or overlay keeps the bar; once it closes, the bar hides at the next tick.
TEST_F(MenuBarTest, OpenPopoverOrOverlayKeepsTheBarUntilItCloses) {
    // Each case opens a screen, waits 12 s (well past the 8 s limit) with no hide, closes it, and
    // expects the hide on the very next tick.
    struct Case {
        const char* name;
        std::function<void()> open;
        std::function<void()> close;
    };
    const std::vector<Case> cases = {
        {"settings closed by Done", [&] { tap(bar->SettingsButton()); },
         [&] { tap(openStack()->rightButton()); }},
        {"padlayout menu closed by a tap outside", [&] { tap(bar->editMenuButton()); },
         [&] {
             tapAt({100, 100});
         }},
        {"info screen closed by its own close action", [&] { tap(bar->infoButton()); },
         [&] {
             // The info double has no close control, so its close is copied by unparenting the
             // view and clearing menuDisplayed.
             infoScreen->view()->setParent(nullptr);
             bar->setMenuDisplayed(nullptr);
         }},
    };
    controller->setHideToolbarState(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rootScreen.hides = 0;
        bar->startTimer();
        c.open();
        loop.advance(Seconds(12));
        EXPECT_EQ(rootScreen.hides, 0);
        c.close();
        // Delivers the close's posted events and deferred deletes before the bar's state is
        // checked.
        flush();
        EXPECT_FALSE(bar->PadlayoutMenu());
        EXPECT_EQ(bar->menuDisplayed(), nullptr);
        loop.advance(Seconds(1));
        EXPECT_EQ(rootScreen.hides, 1);
    }
}

// ---- long press ---------------------------------------------------------------------------------------

TEST_F(MenuBarTest, OneSecondPressOpensOneSlotChooserWithoutSwitchingSlots) {
    // The long press fires at 1.0 s, not at 0.9 s. It opens the chooser, resets it to slot 3 and
    // anchors a 20 x 20 rect at the button, whose tip is that rect's centre: 545 + 10 = 555.
    QPushButton* slot3 = SettingsTestAccess::menuLayoutButton(*bar, 3);
    QTest::mousePress(slot3, Qt::LeftButton, Qt::NoModifier, slot3->rect().center());
    loop.advance(Seconds(0.9));
    EXPECT_EQ(chooser, nullptr) << "not yet";
    loop.advance(Seconds(0.1));
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->resets, std::vector<int>{3});
    EXPECT_EQ(chooser->title(), QStringLiteral("Padlayout 3"));
    EXPECT_EQ(bar->popoverRect(), QRect(545, 716, 20, 20));
    EXPECT_EQ(bar->myController()->geometry().tip, QPoint(555, 716));
    EXPECT_TRUE(bar->PadlayoutMenu());
    EXPECT_EQ(chooser->bar, bar.get());

    // A 2 px move keeps the press alive, and the latch blocks a second chooser for as long as the
    // finger stays down.
    QTest::mouseMove(slot3, slot3->rect().center() + QPoint(2, 0));
    loop.advance(Seconds(3));
    EXPECT_EQ(chooser->resets.size(), 1u) << "holding on opens no second chooser";
    QTest::mouseRelease(slot3, Qt::LeftButton, Qt::NoModifier, slot3->rect().center());
    // The release after a recognised long press is swallowed rather than taken as a tap, and
    // lifting the finger clears the latch.
    EXPECT_EQ(play().currentPadlayout(), 1) << "the long press took the tap";
    EXPECT_FALSE(bar->gestureRecognized());

    // After the dismiss, a fresh one-second press opens the chooser again. The {3, 3} log shows
    // the same chooser object is used both times.
    bar->PadlayoutDismiss();
    QTest::mousePress(slot3, Qt::LeftButton, Qt::NoModifier, slot3->rect().center());
    loop.advance(Seconds(1));
    QTest::mouseRelease(slot3, Qt::LeftButton, Qt::NoModifier, slot3->rect().center());
    EXPECT_EQ(chooser->resets, (std::vector<int>{3, 3})) << "lifting the finger allowed the next press";
    EXPECT_EQ(openPopovers(), 1);
}

TEST_F(MenuBarTest, ShortPressIsATapAndOpensNothing) {
    // At 0.5 s the press is under the 1 s threshold, so it is a plain tap to slot 2. The 2 s that
    // follow prove no long-press timer is left to fire late.
    QPushButton* slot2 = SettingsTestAccess::menuLayoutButton(*bar, 2);
    QTest::mousePress(slot2, Qt::LeftButton, Qt::NoModifier, slot2->rect().center());
    loop.advance(Seconds(0.5));
    QTest::mouseRelease(slot2, Qt::LeftButton, Qt::NoModifier, slot2->rect().center());
    loop.advance(Seconds(2));
    EXPECT_EQ(chooser, nullptr);
    EXPECT_EQ(play().currentPadlayout(), 2);
}

// A press that ends any other way than by lifting the finger releases the latch too: a latch kept
// would keep the slot chooser from opening again until a restart.
TEST_F(MenuBarTest, CancelledOrFailedPressReleasesTheLatch) {
    // Drives the handler directly: Began sets the latch, and each of the two other endings clears
    // it.
    for (auto state : {Settings::LongPressState::Cancelled, Settings::LongPressState::Failed}) {
        bar->longPress(Settings::LongPressState::Began, 2);
        EXPECT_TRUE(bar->gestureRecognized());
        bar->longPress(state, 2);
        EXPECT_FALSE(bar->gestureRecognized());
    }
    // Through the real button: the bar hides while the finger is still down.
    QPushButton* slot4 = SettingsTestAccess::menuLayoutButton(*bar, 4);
    QTest::mousePress(slot4, Qt::LeftButton, Qt::NoModifier, slot4->rect().center());
    loop.advance(Seconds(1));
    // Hiding the bar mid-press ends the press without a release, and that alone clears the latch.
    bar->view()->hide();
    EXPECT_FALSE(bar->gestureRecognized());
    bar->view()->show();
    // The chooser exists by now, made by the press just above, so it can be dereferenced.
    const std::size_t before = chooser->resets.size();
    QTest::mousePress(slot4, Qt::LeftButton, Qt::NoModifier, slot4->rect().center());
    loop.advance(Seconds(1));
    QTest::mouseRelease(slot4, Qt::LeftButton, Qt::NoModifier, slot4->rect().center());
    EXPECT_EQ(chooser->resets.size(), before + 1);
    EXPECT_EQ(chooser->resets.back(), 4);
}

// ---- slot taps and remote triggers ----------------------------------------------------------------------

TEST_F(MenuBarTest, SlotTapMarksThatSlotOnlyAndSwitchesWithStyleZero) {
    // Slots are tapped out of order to check that only the tapped slot is checked and tinted, that
    // the others stay white, and that the choice is written to defaults.
    for (int k : {2, 4, 1, 3}) {
        SCOPED_TRACE(k);
        tap(SettingsTestAccess::menuLayoutButton(*bar, k));
        for (int j = 1; j <= 4; ++j) {
            EXPECT_EQ(SettingsTestAccess::menuLayoutButton(*bar, j)->isChecked(), j == k);
            EXPECT_EQ(SettingsTestAccess::menuLayoutLabel(*bar, j)->palette().color(QPalette::WindowText),
                      j == k ? ui::tintColor() : QColor(Qt::white));
        }
        EXPECT_EQ(play().currentPadlayout(), k);
        EXPECT_EQ(defaults->integerForKey("currentPadlayout"), k);
    }
}

TEST_F(MenuBarTest, RemoteTriggerActsAsATapOnlyForSlotsOneToFour) {
    // Only slots 1 to 4 act. The triggers 5, 0 and -1 are ignored, and so is changePadlayout from
    // a sender that is not a slot button.
    bar->remoteTriggerChangePadlayout(4);
    EXPECT_EQ(play().currentPadlayout(), 4);
    EXPECT_TRUE(SettingsTestAccess::menuLayoutButton(*bar, 4)->isChecked());
    for (int n : {5, 0, -1}) {
        bar->remoteTriggerChangePadlayout(n);
        EXPECT_EQ(play().currentPadlayout(), 4) << n;
    }
    QObject notAButton;
    bar->changePadlayout(&notAButton);
    EXPECT_EQ(play().currentPadlayout(), 4);
}

TEST_F(MenuBarTest, FillPadlayoutsNamesTheSlotsAndMarksTheCurrentOne) {
    // Labels take the layout names by index, so slot k shows "slot" + k. frameForActiveButton is
    // the checked button's frame, or an empty rect when the current slot is 0 or 5, outside 1 to
    // 4.
    play().setCurrentPadlayout(2);
    bar->fillPadlayouts();
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(SettingsTestAccess::menuLayoutLabel(*bar, k)->text(), QStringLiteral("slot%1").arg(k));
        EXPECT_EQ(SettingsTestAccess::menuLayoutButton(*bar, k)->isChecked(), k == 2);
    }
    EXPECT_EQ(SettingsTestAccess::menuLayoutLabel(*bar, 2)->palette().color(QPalette::WindowText),
              ui::rgba(0.1f, 0.8f, 0.7f, 1));
    EXPECT_EQ(bar->frameForActiveButton(), QRect(450, 721, 30, 30));

    for (int current : {0, 5}) {
        play().setCurrentPadlayout(current);
        bar->fillPadlayouts();
        for (int k = 1; k <= 4; ++k) EXPECT_FALSE(SettingsTestAccess::menuLayoutButton(*bar, k)->isChecked());
        EXPECT_EQ(bar->frameForActiveButton(), QRect());
    }
}

TEST_F(MenuBarTest, TransposeButtonsTransposeTheLayoutInPlay) {
    // Transposition acts on the current layout's pads in place. Up once and down twice leaves its
    // first pad's midi value one below where it started.
    const float before = layouts[1]->pads()->at(0)->midi();
    tap(bar->upButton());
    EXPECT_EQ(layouts[1]->pads()->at(0)->midi(), before + 1);
    tap(bar->downButton());
    tap(bar->downButton());
    EXPECT_EQ(layouts[1]->pads()->at(0)->midi(), before - 1);
}

// ---- popovers -------------------------------------------------------------------------------------------

TEST_F(MenuBarTest, SettingsPopoverAtItsAnchorWithDoneAndTitleAndPassesTapsThrough) {
    // Settings opens a navigation stack titled Settings with a Done button on the right. Its
    // anchor sits at x 845 with the arrow pointing down at the bar.
    tap(bar->SettingsButton());
    ASSERT_NE(openStack(), nullptr);
    EXPECT_EQ(bar->popoverRect(), QRect(845, 716, 20, 20));
    EXPECT_EQ(bar->myController()->geometry().arrow, ui::Arrow::Down);
    EXPECT_EQ(topPage(), bar->SettingsMenuView());
    EXPECT_EQ(openStack()->titleLabel()->text(), QStringLiteral("Settings"));
    EXPECT_EQ(openStack()->rightButton()->text(), QStringLiteral("Done"));
    EXPECT_TRUE(bar->PadlayoutMenu());

    // The bar and the playing surface keep working: a slot tap switches and the popover stays.
    tap(SettingsTestAccess::menuLayoutButton(*bar, 3));
    EXPECT_EQ(play().currentPadlayout(), 3);
    // A tap out on the surface does not dismiss the settings popover, unlike the padlayout menu's,
    // which a tap outside closes.
    tapAt({100, 100});
    EXPECT_TRUE(bar->myController()->isPresented());

    tap(openStack()->rightButton());
    flush();
    EXPECT_FALSE(bar->PadlayoutMenu());
    EXPECT_EQ(openPopovers(), 0);
}

TEST_F(MenuBarTest, OnlyOnePopoverAtATime) {
    // Opening another screen swaps the content of the bar's single popover instead of stacking a
    // second one. The padlayout menu is handed that same popover.
    tap(bar->SettingsButton());
    tap(bar->editMenuButton());
    EXPECT_EQ(openPopovers(), 1);
    ASSERT_NE(padlayoutMenu, nullptr);
    EXPECT_EQ(topPage(), padlayoutMenu);
    EXPECT_EQ(padlayoutMenu->popover, bar->myController());
    EXPECT_EQ(bar->popoverRect(), QRect(780, 716, 20, 20));
    EXPECT_EQ(openStack()->titleLabel()->text(), QStringLiteral("Padlayout"));

    bar->longPress(Settings::LongPressState::Began, 1);
    bar->longPress(Settings::LongPressState::Ended, 1);
    EXPECT_EQ(openPopovers(), 1);
    EXPECT_EQ(topPage(), chooser);

    // A second tap on Settings while settings is shown leaves it open; it does not toggle it shut.
    tap(bar->SettingsButton());
    tap(bar->SettingsButton());
    EXPECT_EQ(openPopovers(), 1);
    EXPECT_EQ(topPage(), bar->SettingsMenuView());
    EXPECT_TRUE(bar->PadlayoutMenu());

    // The info screen and the popovers exclude each other: opening either one closes the other.
    tap(bar->infoButton());
    EXPECT_EQ(openPopovers(), 0) << "the info screen closes the popover";
    EXPECT_FALSE(bar->PadlayoutMenu());
    EXPECT_EQ(bar->menuDisplayed(), infoScreen->view());
    tap(bar->SettingsButton());
    EXPECT_EQ(bar->menuDisplayed(), nullptr) << "a popover closes the info screen";
    EXPECT_EQ(infoScreen->view()->parentWidget(), nullptr);
}

// Before the padlayout menu, the info screen and the slot chooser exist, their button and the long
// press close the open popover and open nothing.
TEST_F(MenuBarTest, ButtonsOfScreensNotBuiltYetCloseWhatIsOpen) {
    // With only the recorder set, no screen factories exist. Each of the three presses then just
    // closes the settings popover.
    SettingsScreens recordingOnly;
    recordingOnly.recorder = &recorder;
    bar->setScreens(recordingOnly);
    const std::function<void()> presses[] = {
        [&] { tap(bar->editMenuButton()); },
        [&] { tap(bar->infoButton()); },
        [&] {
            bar->longPress(Settings::LongPressState::Began, 2);
            bar->longPress(Settings::LongPressState::Ended, 2);
        },
    };
    for (const auto& press : presses) {
        tap(bar->SettingsButton());
        ASSERT_EQ(openPopovers(), 1);
        press();
        flush();
        EXPECT_EQ(openPopovers(), 0);
        EXPECT_FALSE(bar->PadlayoutMenu());
        EXPECT_EQ(bar->menuDisplayed(), nullptr);
        EXPECT_EQ(play().currentPadlayout(), 1) << "a long press does not switch slots";
    }
}

TEST_F(MenuBarTest, DismissWithoutAnOpenPopoverOnlyClearsTheFlag) {
    // A dismiss with nothing open only clears the flag. A tap outside closes the padlayout menu
    // and clears the flag too, and a later dismiss opens nothing.
    bar->PadlayoutDismiss();
    EXPECT_FALSE(bar->PadlayoutMenu());
    tap(bar->editMenuButton());
    tapAt({100, 100});
    flush();
    EXPECT_FALSE(bar->PadlayoutMenu()) << "a tap outside closed it and cleared the flag";
    bar->PadlayoutDismiss();
    EXPECT_EQ(openPopovers(), 0);
}

TEST_F(MenuBarTest, PadlayoutMenuGetsTheLayoutInPlayOnlyWhenItIsNotEditable) {
    // The menu receives the layout in play (slot 1) only while that layout is not editable; while
    // it is editable, the menu gets null.
    layouts[1]->setEditable(true);
    tap(bar->editMenuButton());
    EXPECT_EQ(padlayoutMenu->layout, nullptr);
    bar->PadlayoutDismiss();
    layouts[1]->setEditable(false);
    tap(bar->editMenuButton());
    EXPECT_EQ(padlayoutMenu->layout, layouts[1]);
}

// The settings popover keeps its size however often it opens: a point lost at each opening would
// leave nothing of it.
TEST_F(MenuBarTest, SettingsPopoverKeepsItsSizeOverManyOpenings) {
    // Every round dismisses and flushes, so each tap opens the popover afresh. A size one point
    // short on each side is allowed, but nothing smaller.
    for (int i = 0; i < 400; ++i) {
        tap(bar->SettingsButton());
        const QSize size = bar->SettingsMenuView()->preferredContentSize();
        ASSERT_TRUE(size == QSize(320, 350) || size == QSize(319, 349)) << i << ": " << size.width();
        bar->PadlayoutDismiss();
        flush();
    }
}

TEST_F(MenuBarTest, WhileRecordingTheSettingsButtonOpensTheRecordSheet) {
    // While recording, the settings button opens the record sheet instead of a popover, anchored
    // at the button's 30 x 30 frame at (840, 728).
    controller->setRecording(true);
    tap(bar->SettingsButton());
    EXPECT_EQ(openPopovers(), 0);
    EXPECT_EQ(recorder.sheets, std::vector<QRect>{QRect(840, 728, 30, 30)});
}

TEST_F(MenuBarTest, InfoTogglesTheOverlayAndReportsEachTime) {
    // Each info tap, opening or closing, tracks one "InfoView" event.
    tap(bar->infoButton());
    EXPECT_EQ(infoScreen->view()->parentWidget(), root.get());
    EXPECT_EQ(infoScreen->view()->geometry(), QRect(162, 114, 700, 540));
    tap(bar->infoButton());
    EXPECT_EQ(bar->menuDisplayed(), nullptr);
    EXPECT_EQ(infoScreen->view()->parentWidget(), nullptr);
    EXPECT_EQ(app.events, (std::vector<std::string>{"InfoView", "InfoView"}));
}

TEST_F(MenuBarTest, HideMenuClosesEverythingAndAsksTheRootScreen) {
    // hideMenu closes the info overlay and the popover alike, and calls hideMenubar every time:
    // two calls give two hides.
    tap(bar->infoButton());
    bar->hideMenu();
    EXPECT_EQ(bar->menuDisplayed(), nullptr);
    tap(bar->SettingsButton());
    bar->hideMenu();
    EXPECT_EQ(openPopovers(), 0);
    EXPECT_FALSE(bar->PadlayoutMenu());
    EXPECT_EQ(rootScreen.hides, 2);
}

}  // namespace
}  // namespace lv::test
