// The menu bar of the launched program: the slot names under its buttons, in the colours that mark
// the current slot, from the first start on.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "LVClasses/core/LVPadlayout.h"
#include "LVClasses/play/menubar/Settings.h"
#include "LVClasses/play/menubar/SettingsMenu.h"
#include "LVClasses/play/surface/MasterViewController.h"
#include "platform/ui/Look.h"
#include "platform/ui/Popover.h"
#include "platform/ui/Table.h"
#include "tests/LVClasses/play/e2e/LaunchedApp.h"

namespace lv::test {
namespace {

const QColor kCurrent = QColor::fromRgbF(0.1f, 0.8f, 0.7f, 1);  // the refreshed bar's current slot
const QColor kTapped = QColor::fromRgbF(0, 0.8f, 0.8f, 1);      // the bar's tint, for a tapped slot

QColor labelColour(Settings& bar, int k) {
    return bar.menuLayoutLabel(k)->palette().color(QPalette::WindowText);
}

// Each label shows its slot's layout name; the marked slot's label has colour, the others white.
void expectSlots(LaunchedApp& app, int marked, const QColor& colour, const char* when) {
    Settings& bar = app.bar();
    const auto layouts = app.play().padlayouts();
    ASSERT_GE(layouts.size(), 5u) << when;
    for (int k = 1; k <= 4; ++k) {
        const std::string name = layouts[static_cast<std::size_t>(k)]->name().value_or("");
        EXPECT_FALSE(name.empty()) << when << ": slot " << k;
        EXPECT_EQ(bar.menuLayoutLabel(k)->text().toStdString(), name) << when << ": slot " << k;
        EXPECT_EQ(labelColour(bar, k), k == marked ? colour : QColor(Qt::white)) << when << ": slot " << k;
        EXPECT_EQ(bar.menuLayoutButton(k)->isChecked(), k == marked) << when << ": slot " << k;
    }
}

TEST(MenuBarSlots, NamesAndTheCurrentSlotFromTheFirstStartOnThroughTapsAndListChanges) {
    LaunchedApp app;
    app.launch();
    ASSERT_TRUE(app.controller().firstStart());
    EXPECT_EQ(app.play().currentPadlayout(), 1);
    expectSlots(app, 1, kCurrent, "first start");

    QTest::mouseClick(app.bar().menuLayoutButton(3), Qt::LeftButton);
    EXPECT_EQ(app.play().currentPadlayout(), 3);
    expectSlots(app, 3, kTapped, "after a tap on slot 3");

    auto other = app.play().padlayouts()[4]->copy();
    other->setName("Put into slot 2");
    app.play().ChangePadlayoutFromList(2, other);
    expectSlots(app, 2, kCurrent, "after a change from a list");
    EXPECT_EQ(app.bar().menuLayoutLabel(2)->text(), "Put into slot 2");

    // A second start shows the stored slot, marked as the refreshed bar marks it.
    app.launch();
    EXPECT_EQ(app.play().currentPadlayout(), 2);
    expectSlots(app, 2, kCurrent, "second start");
}

// What a player sees at 1280 x 900: the bar and the MIDI page with MIDI output on, written to
// <build>/screenshots for a person to look at.
TEST(MenuBarSlots, ScreenshotsOfTheBarAndTheMidiPageAt1280x900) {
    // Popovers fade in on Qt's clock, which this hand-driven run loop does not move: no fades here.
    ui::setTransitionDuration(std::chrono::milliseconds(0));
    LaunchedApp app;
    app.launch();
    app.controller().setMIDIOut(true);
    QWidget* window = app.delegate().window();
    window->resize(1280, 900);
    QCoreApplication::processEvents();
    app.root().showMenubar();
    app.root().finishAnimations();
    const QString folder = QStringLiteral(LV_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    const QImage barShot = window->grab().toImage();
    EXPECT_EQ(barShot.size(), QSize(1280, 900));
    EXPECT_TRUE(barShot.save(folder + "/bar-1280x900.png"));

    // The bar's own actions, as its settings button and the menu's MIDI row call them.
    app.bar().SettingsMenu(app.bar().SettingsButton());
    app.loop.advance(std::chrono::seconds(1));
    app.bar().SettingsMenuView()->didSelect({1, 1});
    app.loop.advance(std::chrono::seconds(1));
    QCoreApplication::processEvents();
    const QImage midiShot = window->grab().toImage();
    EXPECT_TRUE(midiShot.save(folder + "/midi-page-1280x900.png"));
    ASSERT_NE(app.bar().myController(), nullptr);
    EXPECT_NE(midiShot, barShot) << "the MIDI page did not open";
}

}  // namespace
}  // namespace lv::test
