// The menu bar of the launched program: the slot names under its buttons, in the colours that mark
// the current slot, from the first start on.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <string>

#include "LVClasses/core/LVPadlayout.h"
#include "LVClasses/play/menubar/Settings.h"
#include "LVClasses/play/menubar/SettingsMenu.h"
#include "LVClasses/play/surface/MasterViewController.h"
#include "platform/ui/Look.h"
#include "platform/ui/Popover.h"
#include "platform/ui/Table.h"
#include "tests/LVClasses/play/e2e/LaunchedApp.h"
#include "tests/LVClasses/play/menubar/MenuBarTestAccess.h"
#include "tests/LVClasses/play/surface/RootScreenTestAccess.h"

namespace lv::test {
namespace {

const QColor kCurrent = QColor::fromRgbF(0.1f, 0.8f, 0.7f, 1);  // the refreshed bar's current slot
const QColor kTapped = QColor::fromRgbF(0, 0.8f, 0.8f, 1);      // the bar's tint, for a tapped slot

// How many pixels of region pass.
template <typename Test>
int pixelsIn(const QImage& image, QRect region, Test pass) {
    int n = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) n += pass(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}
bool isTeal(const QColor& c) {
    return c.green() > 150 && c.blue() > 150 && c.red() < 100;
}
bool isLight(const QColor& c) {
    return std::min({c.red(), c.green(), c.blue()}) > 170;
}
bool isGrey(const QColor& c) {
    const int low = std::min({c.red(), c.green(), c.blue()}), high = std::max({c.red(), c.green(), c.blue()});
    return low > 110 && high - low < 25;
}
bool isBlack(const QColor& c) {
    return std::max({c.red(), c.green(), c.blue()}) < 8;
}

QColor labelColour(Settings& bar, int k) {
    return SettingsTestAccess::menuLayoutLabel(bar, k)->palette().color(QPalette::WindowText);
}

// Each label shows its slot's layout name; the marked slot's label has colour, the others white.
void expectSlots(LaunchedApp& app, int marked, const QColor& colour, const char* when) {
    Settings& bar = app.bar();
    const auto layouts = app.play().padlayouts();
    ASSERT_GE(layouts.size(), 5u) << when;
    for (int k = 1; k <= 4; ++k) {
        const std::string name = layouts[static_cast<std::size_t>(k)]->name().value_or("");
        EXPECT_FALSE(name.empty()) << when << ": slot " << k;
        EXPECT_EQ(SettingsTestAccess::menuLayoutLabel(bar, k)->text().toStdString(), name)
            << when << ": slot " << k;
        EXPECT_EQ(labelColour(bar, k), k == marked ? colour : QColor(Qt::white)) << when << ": slot " << k;
        EXPECT_EQ(SettingsTestAccess::menuLayoutButton(bar, k)->isChecked(), k == marked)
            << when << ": slot " << k;
    }
}

TEST(MenuBarSlots, NamesAndTheCurrentSlotFromTheFirstStartOnThroughTapsAndListChanges) {
    LaunchedApp app;
    app.launch();
    ASSERT_TRUE(app.controller().firstStart());
    EXPECT_EQ(app.play().currentPadlayout(), 1);
    expectSlots(app, 1, kCurrent, "first start");

    QTest::mouseClick(SettingsTestAccess::menuLayoutButton(app.bar(), 3), Qt::LeftButton);
    EXPECT_EQ(app.play().currentPadlayout(), 3);
    expectSlots(app, 3, kTapped, "after a tap on slot 3");

    auto other = app.play().padlayouts()[4]->copy();
    other->setName("Put into slot 2");
    app.play().ChangePadlayoutFromList(2, other);
    expectSlots(app, 2, kCurrent, "after a change from a list");
    EXPECT_EQ(SettingsTestAccess::menuLayoutLabel(app.bar(), 2)->text(), "Put into slot 2");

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
    MasterViewControllerTestAccess::finishAnimations(app.root());
    const QString folder = QStringLiteral(LV_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    const QImage barShot = window->grab().toImage();
    ASSERT_EQ(barShot.size(), QSize(1280, 900));
    EXPECT_TRUE(barShot.save(folder + "/bar-1280x900.png"));
    // The 1024 x 768 scene, scaled by 900 / 768 = 1.171875 to 1200 x 900, lies between black bands
    // 40 pixels wide.
    EXPECT_TRUE(isBlack(barShot.pixelColor(20, 450)));
    EXPECT_TRUE(isBlack(barShot.pixelColor(1260, 450)));
    EXPECT_FALSE(isBlack(barShot.pixelColor(60, 450)));
    // The slot buttons' icons, 90 scene points apart from x 375 (window x 479, 585, 690, 796), in the
    // bar's bottom 45 pixels: the current slot's in the bar's tint, the others grey.
    const int slotX[] = {479, 585, 690, 796};
    for (int k = 0; k < 4; ++k) {
        const QRect icon(slotX[k] - 25, 845, 50, 35);
        SCOPED_TRACE("slot " + std::to_string(k + 1));
        if (k == 0) {
            EXPECT_GE(pixelsIn(barShot, icon, isTeal), 40);
        } else {
            EXPECT_EQ(pixelsIn(barShot, icon, isTeal), 0);
            EXPECT_GE(pixelsIn(barShot, icon, isGrey), 40);
        }
    }
    // The settings button's light cog (scene x 854).
    EXPECT_GE(pixelsIn(barShot, QRect(1021, 850, 40, 40), isLight), 200);
    // Nothing light where the MIDI page will lie.
    EXPECT_EQ(pixelsIn(barShot, QRect(870, 390, 340, 40), isLight), 0);

    // The bar's own actions, as its settings button and the menu's MIDI row call them.
    app.bar().SettingsMenu(app.bar().SettingsButton());
    app.loop.advance(std::chrono::seconds(1));
    app.bar().SettingsMenuView()->didSelect({1, 1});
    app.loop.advance(std::chrono::seconds(1));
    QCoreApplication::processEvents();
    const QImage midiShot = window->grab().toImage();
    EXPECT_TRUE(midiShot.save(folder + "/midi-page-1280x900.png"));
    ASSERT_NE(app.bar().myController(), nullptr);
    // The page over the settings button: light rows from x 846 to 1220, down to y 815 above the bar.
    EXPECT_GE(pixelsIn(midiShot, QRect(870, 390, 340, 40), isLight), 340 * 40 * 3 / 4);
    // "MIDI output" on: its switch at x 1173, y 352 in the tint; "Lunavel sound" off, below it.
    EXPECT_GE(pixelsIn(midiShot, QRect(1150, 340, 20, 24), isTeal), 200);
    EXPECT_EQ(pixelsIn(midiShot, QRect(1150, 713, 20, 24), isTeal), 0);
    // The bar stays as it was under the page.
    EXPECT_GE(pixelsIn(midiShot, QRect(454, 845, 50, 35), isTeal), 40);
}

}  // namespace
}  // namespace lv::test
