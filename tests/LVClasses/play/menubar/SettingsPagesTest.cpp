// The settings popover's pages, opened through the menu bar over the real settings store, play
// controller and engine: the settings menu's rows and pushes, Done silencing before it closes, the
// sound and general pages' controls, and the MIDI page's sections and actions.

#include <QLabel>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "LVClasses/midi/ui/LVMidiDestinations.h"
#include "LVClasses/midi/ui/LVTouchToMidiViewController.h"
#include "LVClasses/midi/ui/MIDISettings.h"
#include "LVClasses/play/menubar/GeneralSettings.h"
#include "LVClasses/play/menubar/SoundSettings.h"
#include "platform/localisation/Localisation.h"
#include "platform/motion/MotionManager.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Picker.h"
#include "tests/LVClasses/play/menubar/MenuBarFixture.h"

namespace lv::test {
namespace {

// Adds helpers that open a settings page from the menu, hold a sounding touch and read a row's
// control; every test starts on layout slot 1.
class SettingsPagesTest : public MenuBarFixture {
protected:
    SettingsPagesTest() {
        shell.mainDollarZero = 1000;
        // Binds the receivers that the sound page's controls send to;
        // SoundPageShowsAndWritesTheStore expects its messages on exactly these names.
        for (const char* r : {"1000-reverbwet", "1000-reverbon", "1000-reverboff", "monomode"})
            engine.bind(r);
        // Makes slot 1 current before any test; holdATouch takes its pads from layouts[1].
        play().changePadlayout(1, 0);
    }
    // Opens the settings popover and chooses row (section, row) of the settings menu.
    ui::Page* openFromMenu(int section, int row) {
        tap(bar->SettingsButton());
        auto* menu = bar->SettingsMenuView();
        tap(menu->table()->cellAt({section, row}));
        // For a row that pushes a page, the top page is that page;
        // RecordRowStartsATakeThroughTheRecorder ignores the result.
        return topPage();
    }
    // A touch that holds voice 1001 on the slot's pad.
    void holdATouch() {
        const PadList& pads = *layouts[1]->pads();
        // Touch 7 goes down at (500, 400); voice 1001, which it strikes, is what silentListSent
        // looks for.
        play().dispatchTouch(7, 1, {500, 400}, {500, 400}, 0.0, 0.5f, 0.0f, pads);
        // Drops the strike's messages, so a later silentListSent sees only what was sent after the
        // touch began.
        engine.take();
    }
    // Consumes everything the engine has recorded, so a second call sees only messages sent since
    // the first; true if a list to voice 1001's pluck starts with the first value of
    // LVVoice::kSilentList.
    bool silentListSent() {
        for (const auto& m : engine.take())
            if (m.receiver == "1001-pluck" && m.kind == "list" && !m.values.empty() &&
                m.values[0] == LVVoice::kSilentList[0])
                return true;
        return false;
    }
    template <class T>
    T* accessory(ui::TablePage* page, ui::IndexPath path) {
        ui::TableCell* cell = page->table()->cellAt(path);
        // Null when the row doesn't exist or its accessory isn't a T, so callers assert before
        // using it.
        return cell ? dynamic_cast<T*>(cell->accessoryWidget()) : nullptr;
    }
    // A tap, as a user would make it, so a switch that isn't enabled stays as it is (see the
    // no-sensor test).
    static void flip(ui::Switch* s) { tap(s); }
};

TEST_F(SettingsPagesTest, MenuRowsAndTheMidiRowsDetail) {
    struct Case {
        bool midiOut, audiobus;
        const char* detail;
    };
    // Inter-app MIDI wins: once it is on, the row reads "Inter-app MIDI" whatever MIDIOut says.
    for (const Case& c : {Case{false, false, "Off"}, Case{true, false, "On"},
                          Case{false, true, "Inter-app MIDI"}, Case{true, true, "Inter-app MIDI"}}) {
        controller->setMIDIOut(c.midiOut);
        controller->setAudiobusMIDIOut(c.audiobus);
        tap(bar->SettingsButton());
        auto* menu = bar->SettingsMenuView();
        ASSERT_EQ(menu->table()->cellAt({1, 1})->detailLabel()->text(), QString(c.detail));
        // Closes the popover and lets it go, so the next case's tap builds a menu that reads the
        // new state.
        bar->PadlayoutDismiss();
        flush();
    }
    auto* menu = bar->SettingsMenuView();
    EXPECT_EQ(menu->table()->cellAt({0, 0})->textLabel()->text(), QStringLiteral("Start recording"));
    EXPECT_EQ(menu->table()->cellAt({1, 0})->textLabel()->text(), QStringLiteral("General"));
    EXPECT_EQ(menu->table()->cellAt({1, 1})->textLabel()->text(), QStringLiteral("MIDI"));
    EXPECT_EQ(menu->table()->cellAt({1, 2})->textLabel()->text(), QStringLiteral("Sound"));
    // Each of section 1's three rows has an icon and a disclosure arrow; the record row in section
    // 0 is checked only for its text.
    for (int r = 0; r < 3; ++r) {
        EXPECT_FALSE(menu->table()->cellAt({1, r})->image().isNull()) << r;
        EXPECT_EQ(menu->table()->cellAt({1, r})->accessory(), ui::TableCell::Accessory::DisclosureIndicator);
    }
}

TEST_F(SettingsPagesTest, RecordRowStartsATakeThroughTheRecorder) {
    openFromMenu(0, 0);
    EXPECT_EQ(recorder.takes, 1);
}

TEST_F(SettingsPagesTest, OnlyTheMidiRowSilencesBeforeItsPageAppears) {
    struct Case {
        int row;
        const char* title;
        bool silences;
    };
    for (const Case& c : {Case{0, "General", false}, Case{1, "MIDI", true}, Case{2, "Sound", false}}) {
        SCOPED_TRACE(c.title);
        holdATouch();
        ui::Page* page = openFromMenu(1, c.row);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->title(), QString(c.title));
        // Only the MIDI row silences on the way in; General and Sound leave voice 1001 sounding
        // until Done.
        EXPECT_EQ(silentListSent(), c.silences);
        // Depth 2 is the menu plus the pushed page.
        EXPECT_EQ(openStack()->depth(), 2);

        // Every pushed page's Done silences, then closes the whole popover.
        tap(openStack()->rightButton());
        flush();
        EXPECT_TRUE(silentListSent());
        EXPECT_EQ(openPopovers(), 0);
        EXPECT_FALSE(bar->PadlayoutMenu());
        // The same touch 7 again, with 0 in place of 1, ends the hold before the next case
        // strikes.
        play().dispatchTouch(7, 0, {500, 400}, {500, 400}, 0.1, 0.5f, 0.0f, *layouts[1]->pads());
    }
}

TEST_F(SettingsPagesTest, SoundPageShowsAndWritesTheStore) {
    // The first start's values.
    controller->setMonomode(false);
    controller->setReverbState(true);
    controller->setReverbWet(0.4f);
    auto* page = dynamic_cast<AudioMenu*>(openFromMenu(1, 2));
    ASSERT_NE(page, nullptr);
    auto* mono = accessory<ui::Switch>(page, {0, 0});
    auto* reverb = accessory<ui::Switch>(page, {0, 1});
    auto* wet = accessory<ui::Slider>(page, {0, 2});
    ASSERT_TRUE(mono && reverb && wet);
    EXPECT_FALSE(mono->isOn());
    EXPECT_TRUE(reverb->isOn());
    EXPECT_FLOAT_EQ(wet->value(), 0.4f);
    EXPECT_EQ(page->table()->cellAt({0, 2})->textLabel()->text(), QStringLiteral("Reverb level"));
    // Drops what the setters sent, so the messages checked below come only from the controls.
    engine.take();

    // Home takes the slider to its minimum, 0, which both the controller and the store's ReverbWet
    // key receive at once.
    QTest::keyClick(wet, Qt::Key_Home);
    EXPECT_EQ(controller->reverbWet(), 0.0f);
    EXPECT_EQ(defaults->doubleForKey("ReverbWet"), 0.0);
    flip(mono);
    flip(reverb);
    const auto got = engine.take();
    // One message per change, in the order made: the wet level, mono mode on as 1, then reverb off
    // through its own receiver rather than a value.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].receiver, "1000-reverbwet");
    EXPECT_EQ(got[0].values, std::vector<float>{0.0f});
    EXPECT_EQ(got[1].receiver, "monomode");
    EXPECT_EQ(got[1].values, std::vector<float>{1.0f});
    EXPECT_EQ(got[2].receiver, "1000-reverboff");
    EXPECT_TRUE(defaults->boolForKey("Monomode"));
    EXPECT_FALSE(defaults->boolForKey("ReverbState"));

    // A tap on a row's text changes nothing.
    tap(page->table()->cellAt({0, 0})->textLabel());
    EXPECT_TRUE(controller->Monomode());
}

TEST_F(SettingsPagesTest, GeneralPageControlsWriteTheStoreWithinTheirRanges) {
    controller->setSizeScaleFactor(0.94f);
    controller->setBendingFactor(0.4f);
    auto* page = dynamic_cast<GeneralMenu*>(openFromMenu(1, 0));
    ASSERT_NE(page, nullptr);
    struct SliderCase {
        ui::IndexPath path;
        float minimum, maximum;
        const char* key;
    };
    // Home and End reach each slider's ends, and the store receives exactly those: size 0.6 to
    // 1.5, bending 0.1 to 1.5.
    for (const SliderCase& c : {SliderCase{{0, 0}, 0.6f, 1.5f, "SizeScaleFactor"},
                                SliderCase{{0, 1}, 0.1f, 1.5f, "BendingFactor"}}) {
        auto* slider = accessory<ui::Slider>(page, c.path);
        ASSERT_NE(slider, nullptr);
        QTest::keyClick(slider, Qt::Key_Home);
        EXPECT_FLOAT_EQ(static_cast<float>(defaults->doubleForKey(c.key)), c.minimum) << c.key;
        QTest::keyClick(slider, Qt::Key_End);
        EXPECT_FLOAT_EQ(static_cast<float>(defaults->doubleForKey(c.key)), c.maximum) << c.key;
    }
    // Clears the surface's log, so the search below sees only lines written after the note-names
    // switch.
    views.take();
    flip(accessory<ui::Switch>(page, {1, 0}));
    EXPECT_TRUE(defaults->boolForKey("HideNotenames"));
    EXPECT_NE(std::find(views.lines.begin(), views.lines.end(), "names hidden 1"), views.lines.end())
        << "the surface hides its names at once";
    flip(accessory<ui::Switch>(page, {1, 1}));
    EXPECT_TRUE(controller->hideToolbarState());
    flip(accessory<ui::Switch>(page, {1, 2}));
    EXPECT_TRUE(defaults->boolForKey("DisableSleep"));
    EXPECT_EQ(shell.idleTimerDisabled.back(), true);
}

TEST_F(SettingsPagesTest, GeneralPageShakerControls) {
    // A gyroscope directory with a z-axis rate file in the iio tree gives MotionManager a sensor;
    // the no-sensor test makes the tree without it.
    const std::filesystem::path gyroscope = dir + "/iio/iio:device0";
    std::filesystem::create_directories(gyroscope);
    std::ofstream(gyroscope / "in_anglvel_z_raw") << "0\n";
    MotionManager motion(loop, dir + "/iio");
    shell.motion = &motion;
    auto* page = dynamic_cast<GeneralMenu*>(openFromMenu(1, 0));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->table()->cellAt({2, 0})->textLabel()->text(), QStringLiteral("Shaker mode"));
    flip(accessory<ui::Switch>(page, {2, 0}));
    EXPECT_TRUE(play().shakerMode());
    flip(accessory<ui::Switch>(page, {2, 0}));
    EXPECT_FALSE(play().shakerMode());

    // The section's footer tells how the shaker pads are played and chosen.
    EXPECT_GT(page->footerHeight(2), 0);
    auto* footer = page->findChild<QLabel*>(QStringLiteral("ShakerFooter"));
    ASSERT_NE(footer, nullptr);
    EXPECT_TRUE(footer->isVisible());
    EXPECT_EQ(footer->text().toStdString(), localized("ShakerFooterKey"));
    // A label shorter than its text needs at its width would clip the footer.
    EXPECT_GE(footer->height(), footer->heightForWidth(footer->width())) << "the text is cut off";

    // Row 1 of the shaker section starts choosing shaker pads: the check button shows and the
    // popover closes.
    tap(page->table()->cellAt({2, 1}));
    flush();
    EXPECT_TRUE(play().setShakerPadsMode());
    EXPECT_EQ(screen.checkButtonShown, 1);
    EXPECT_EQ(openPopovers(), 0) << "the popover closes so the pads can be touched";
}

// On a machine without a motion sensor shaker mode would strike nothing: its switch is greyed and the
// footer says why, instead of a switch that turns on and then does nothing.
TEST_F(SettingsPagesTest, WithoutAMotionSensorTheShakerSwitchIsGreyedAndTheFooterSaysWhy) {
    std::filesystem::create_directories(dir + "/iio");
    MotionManager motion(loop, dir + "/iio");  // no gyroscope there
    shell.motion = &motion;
    auto* page = dynamic_cast<GeneralMenu*>(openFromMenu(1, 0));
    ASSERT_NE(page, nullptr);
    auto* shaker = accessory<ui::Switch>(page, {2, 0});
    ASSERT_NE(shaker, nullptr);
    EXPECT_FALSE(shaker->isEnabled());
    // Tapping the greyed switch leaves shaker mode off.
    flip(shaker);
    EXPECT_FALSE(play().shakerMode());

    auto* footer = page->findChild<QLabel*>(QStringLiteral("ShakerFooter"));
    ASSERT_NE(footer, nullptr);
    EXPECT_TRUE(footer->isVisible());
    EXPECT_EQ(footer->text().toStdString(), localized("ShakerNoSensorKey"));
    EXPECT_GE(footer->height(), footer->heightForWidth(footer->width())) << "the text is cut off";
}

TEST_F(SettingsPagesTest, MidiPageSectionsFollowMidiOutAndTheInterAppPath) {
    controller->setMIDIOut(false);
    auto* page = dynamic_cast<MIDISettings*>(openFromMenu(1, 1));
    ASSERT_NE(page, nullptr);
    // With MIDIOut off, there is no section 1: only the switch's section is shown.
    EXPECT_EQ(page->table()->cellAt({1, 0}), nullptr);
    EXPECT_EQ(page->table()->cellAt({0, 0})->textLabel()->text(), QStringLiteral("MIDI output"));

    flip(accessory<ui::Switch>(page, {0, 0}));
    EXPECT_TRUE(defaults->boolForKey("MIDIOut"));
    // Turning MIDI out on runs the app's state update once; after the controls below it has run
    // twice.
    EXPECT_EQ(app.stateRuns, 1);
    flush();
    // After the flush the page shows all four sections.
    ASSERT_NE(page->table()->cellAt({3, 0}), nullptr) << "four sections at once";
    EXPECT_EQ(page->table()->cellAt({2, 3})->textLabel()->text(), QStringLiteral("Legato controller"));
    auto* pressure = accessory<ui::SegmentedControl>(page, {2, 2});
    ASSERT_NE(pressure, nullptr);
    EXPECT_EQ(pressure->segmentText(0), QStringLiteral("Off"));
    EXPECT_EQ(pressure->segmentText(1), QStringLiteral("Poly"));
    EXPECT_EQ(pressure->segmentText(2), QStringLiteral("Channel"));
    // Fixed at 180 by 30; the checks below keep it inside the row less a 10-point right margin and
    // inside the popover's body.
    EXPECT_EQ(pressure->size(), QSize(180, 30));
    // All of it, "Channel" included, inside its row and the popover (a 180-point control in a
    // narrow row ran past the row's right edge, where the table cuts it off).
    ui::TableCell* row = page->table()->cellAt({2, 2});
    EXPECT_TRUE(row->rect().adjusted(0, 0, -10, 0).contains(pressure->geometry()))
        << pressure->geometry().right() << " past " << row->width() - 10;
    const QRect drawn(pressure->mapTo(root.get(), QPoint(0, 0)), pressure->size());
    EXPECT_TRUE(bar->myController()->geometry().body.contains(drawn));
    EXPECT_EQ(pressure->selectedIndex(), static_cast<int>(controller->MIDIPressure()));
    // Clicking the third segment stores its index, 2, under MIDIPressure.
    QTest::mouseClick(pressure, Qt::LeftButton, Qt::NoModifier, pressure->segmentRect(2).center());
    EXPECT_EQ(defaults->integerForKey("MIDIPressure"), 2);
    flip(accessory<ui::Switch>(page, {2, 1}));
    EXPECT_EQ(defaults->boolForKey("MIDIPitchbend"), controller->MIDIPitchbend());
    flip(accessory<ui::Switch>(page, {3, 0}));
    EXPECT_TRUE(defaults->boolForKey("LunavelSoundWhenMIDIOn"));
    EXPECT_EQ(app.stateRuns, 2);
    // Only section 3 has a footer, at the page's fixed height.
    EXPECT_EQ(page->footerHeight(3), MIDISettings::kFooterHeight);
    EXPECT_EQ(page->footerHeight(2), 0);

    flush();
    flip(accessory<ui::Switch>(page, {0, 0}));
    flush();
    EXPECT_EQ(page->table()->cellAt({1, 0}), nullptr) << "off again: only the MIDI switch";

    // The inter-app path: four sections whatever MIDIOut says, no switch, destinations not offered.
    controller->setAudiobusMIDIOut(true);
    // The reload picks up the inter-app flag; MIDIOut was just turned off, yet four sections show.
    page->reload();
    ui::TableCell* first = page->table()->cellAt({0, 0});
    EXPECT_EQ(first->textLabel()->text(), QStringLiteral("Inter-app MIDI"));
    EXPECT_EQ(first->accessoryWidget(), nullptr);
    EXPECT_FALSE(first->interactive());
    ui::TableCell* destinations = page->table()->cellAt({1, 0});
    ASSERT_NE(destinations, nullptr);
    tap(destinations);
    // Depth 2 means the destinations row pushed nothing: the stack still holds the menu and the
    // MIDI page.
    EXPECT_EQ(openStack()->depth(), 2) << "nothing pushed";
}

TEST_F(SettingsPagesTest, MidiPagePushesDestinationsWithDoneAndTheChannelPicker) {
    controller->setMIDIOut(true);
    auto* page = dynamic_cast<MIDISettings*>(openFromMenu(1, 1));
    ASSERT_NE(page, nullptr);
    // Section 2, row 0 pushes the channel-per-touch page.
    tap(page->table()->cellAt({2, 0}));
    auto* channels = dynamic_cast<LVTouchToMidiViewController*>(topPage());
    ASSERT_NE(channels, nullptr);
    EXPECT_EQ(channels->title(), QStringLiteral("MIDI channel per touch"));
    // The wheel inside the page, its selected row in the middle band with rows below it in view.
    flush();
    auto* picker = channels->findChild<ui::Picker*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(channels->rect().contains(picker->geometry()));
    // The picker starts 50 points down the page; its selected row sits within half a row of the
    // middle, and two rows below it still fit.
    EXPECT_EQ(picker->geometry().top(), 50);
    const QRect selected = picker->rowRect(picker->selectedRow(0), 0);
    EXPECT_NEAR(selected.center().y(), picker->height() / 2, ui::Picker::kRowHeight / 2);
    EXPECT_TRUE(picker->rect().contains(picker->rowRect(picker->selectedRow(0) + 2, 0)));
    // Pops the channel page, so the MIDI page's destinations row can be tapped.
    openStack()->pop(false);

    tap(page->table()->cellAt({1, 0}));
    auto* destinations = dynamic_cast<LVMidiDestinations*>(topPage());
    ASSERT_NE(destinations, nullptr);
    EXPECT_EQ(destinations->title(), QStringLiteral("MIDI destinations"));
    // Section 1 has no rows yet; only the network row is shown.
    EXPECT_EQ(destinations->rowCount(1), 0) << "no engine yet: only the network row";
    holdATouch();
    // Done on the pushed destinations page silences the held touch too, then closes the whole
    // popover.
    tap(openStack()->rightButton());
    flush();
    EXPECT_TRUE(silentListSent());
    EXPECT_EQ(openPopovers(), 0);
}

}  // namespace
}  // namespace lv::test
