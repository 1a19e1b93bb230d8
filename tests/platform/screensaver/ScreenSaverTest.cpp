// The screen-saver inhibition against a real session bus (a private dbus-daemon started here) with
// a stand-in desktop service that answers Inhibit and UnInhibit on its own thread and records them.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QThread>
#include <mutex>
#include <string>
#include <vector>

#include "platform/screensaver/ScreenSaver.h"
#include "tests/platform/screensaver/DesktopStandIn.h"
#include "tests/support/LogCatcher.h"

namespace lv {
namespace {

using test::Desktop;

class ScreenSaverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test_screensaver";
        static char* argv[] = {name, nullptr};
        app = new QCoreApplication(argc, argv);
        daemon = new QProcess;
        daemon->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address=1")});
        if (!daemon->waitForStarted(5000) || !daemon->waitForReadyRead(5000)) return;
        address = QString::fromUtf8(daemon->readLine()).trimmed();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8().constData(), 1);
    }
    static void TearDownTestSuite() {
        if (daemon) {
            daemon->kill();
            daemon->waitForFinished(5000);
        }
        delete daemon;
        daemon = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(address.isEmpty()) << "dbus-daemon could not be started (package dbus-daemon)";
    }
    static inline QCoreApplication* app = nullptr;
    static inline QProcess* daemon = nullptr;
    static inline QString address;
};

TEST_F(ScreenSaverTest, InhibitsWhileOnAndSaysSoWhereItCannot) {
    test::LogCatcher log{"screensaver"};
    ScreenSaverInhibitor inhibitor;

    // No desktop service on the bus yet: nothing held, one log line however often it is asked.
    inhibitor.setInhibited(true);
    inhibitor.setInhibited(false);
    inhibitor.setInhibited(true);
    EXPECT_FALSE(inhibitor.inhibited());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("Screen saver: cannot keep the screen awake", 0), 0u) << log.lines()[0];
    inhibitor.setInhibited(false);

    // The desktop appears, answering on its own thread.
    QThread thread;
    thread.start();
    Desktop desktop;
    desktop.moveToThread(&thread);
    QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("desktop"));
    ASSERT_TRUE(service.isConnected());
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &desktop));

    inhibitor.setInhibited(true);
    inhibitor.setInhibited(true);
    EXPECT_TRUE(inhibitor.inhibited());
    inhibitor.setInhibited(false);
    inhibitor.setInhibited(false);
    EXPECT_FALSE(inhibitor.inhibited());
    inhibitor.setInhibited(true);
    {
        ScreenSaverInhibitor second;
        second.setInhibited(true);
    }  // going away lifts its own inhibition
    EXPECT_EQ(desktop.take(), (std::vector<std::string>{"Inhibit Lunavel", "UnInhibit 7", "Inhibit Lunavel",
                                                        "Inhibit Lunavel", "UnInhibit 9"}));
    EXPECT_EQ(log.lines().size(), 1u);

    service.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
    thread.quit();
    thread.wait();
    inhibitor.setInhibited(false);
}

}  // namespace
}  // namespace lv
