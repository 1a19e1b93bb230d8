// What the launched program does through the services around it, wired as the program wires them:
// remote triggers pressed over OSC, "Disable sleep" reaching the desktop's screen saver over D-Bus,
// and a session manager's save.

#include <gtest/gtest.h>

#include <unistd.h>
#include <QTest>

#include <filesystem>

#include "LVClasses/core/LVPadlayout.h"
#include "LVClasses/play/menubar/Settings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/interapp/InterAppController.h"
#include "tests/LVClasses/play/e2e/LaunchedApp.h"
#include "tests/LVClasses/play/menubar/MenuBarTestAccess.h"
#include "tests/platform/interapp/StandInManager.h"
#include "tests/platform/screensaver/DesktopStandIn.h"
#include "tests/support/RunLoopPump.h"

namespace lv::test {
namespace {

void press(const std::string& url, int number) {
    OscPeer peer;
    ASSERT_TRUE(OscSocket::resolve(url, peer));
    OscSocket sender("127.0.0.1", 0, [](const std::string&, lo_message, const OscPeer&) {});
    lo_message m = lo_message_new();
    lo_message_add_int32(m, number);
    sender.send(peer, "/lunavel/trigger/press", m);
    lo_message_free(m);
}

TEST(Wiring, RemoteTriggersPressedOverOscChangeTheSlotAndTranspose) {
    LaunchedApp app;
    app.launch();
    ASSERT_EQ(app.play().currentPadlayout(), 1);
    const std::string url = app.delegate().audiobusController()->triggerUrl();
    ASSERT_FALSE(url.empty());

    press(url, 5);  // "Padlayout 3"
    ASSERT_TRUE(pumpUntil(app.loop, [&] { return app.play().currentPadlayout() == 3; }));
    EXPECT_TRUE(SettingsTestAccess::menuLayoutButton(app.bar(), 3)->isChecked());
    const auto before = app.play().getCurrentPadlayout()->transposition();
    press(url, 1);  // "Transpose Up"
    ASSERT_TRUE(
        pumpUntil(app.loop, [&] { return app.play().getCurrentPadlayout()->transposition() != before; }));
    EXPECT_EQ(app.play().getCurrentPadlayout()->transposition(), before + 1);
    EXPECT_EQ(app.log.count("no menu bar"), 0);
}

TEST(Wiring, DisableSleepKeepsTheDesktopAwakeOverDBus) {
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon could not be started (package dbus-daemon)";
    DesktopService desktop(bus.address());
    ASSERT_TRUE(desktop.ok());
    LaunchedApp app;
    app.launch();
    desktop.desktop.take();

    app.controller().setDisableSleep(true);  // as the general settings' switch sets it
    EXPECT_EQ(desktop.desktop.take(), std::vector<std::string>{"Inhibit Lunavel"});
    app.controller().setDisableSleep(false);
    EXPECT_EQ(desktop.desktop.take(), std::vector<std::string>{"UnInhibit 7"});

    // Stored on: the next start keeps the desktop awake from the start.
    app.controller().setDisableSleep(true);
    app.launch();
    const auto calls = desktop.desktop.take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "Inhibit Lunavel");
}

TEST(Wiring, ASessionSaveWritesTheStateFileBeforeItAnswersSaved) {
    LaunchedApp app;
    const std::string base =
        (std::filesystem::temp_directory_path() / ("lv-nsm-" + std::to_string(::getpid()))).string();
    StandInManager manager;
    manager.openOnAnnounce(base, "nLVAB");
    ::setenv("NSM_URL", manager.url().c_str(), 1);
    app.sessionManager = true;
    app.launch();
    ::unsetenv("NSM_URL");
    ASSERT_NE(app.delegate().sessionManager(), nullptr);
    ASSERT_TRUE(app.delegate().sessionManager()->isOpen());

    app.play().changePadlayout(4, 0);
    for (int round = 0; round < 5; ++round) {
        const std::size_t replies = manager.received().size();
        manager.send("/nsm/client/save", {});
        ASSERT_TRUE(pumpUntil(app.loop, [&] { return manager.received().size() > replies; }));
        EXPECT_EQ(manager.received().back(), "/reply ,ss /nsm/client/save saved");
        // The reply is the session manager's cue to copy or close the session: the file holds the
        // state by then.
        UserDefaults stored(base + ".plist");
        EXPECT_EQ(stored.integerForKey("currentPadlayout"), 4) << "round " << round;
        std::filesystem::remove(base + ".plist");
    }
}

// Ctrl+Q ends the program the way closing its window does, wherever the keyboard focus is.
TEST(Wiring, CtrlQClosesTheWindow) {
    LaunchedApp app;
    app.launch();
    QWidget* window = app.delegate().window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace lv::test
