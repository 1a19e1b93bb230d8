// The screen-saver inhibition against a real session bus (a private dbus-daemon started here) with
// a stand-in desktop service that answers Inhibit and UnInhibit on its own thread and records them.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <string>
#include <vector>

#include "platform/screensaver/ScreenSaver.h"
#include "tests/platform/screensaver/DesktopStandIn.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/QtApplication.h"

namespace lv {
namespace {

using test::Desktop;

class ScreenSaverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::application<QCoreApplication>();
        bus = new test::PrivateSessionBus;
    }
    static void TearDownTestSuite() {
        delete bus;
        bus = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(bus->address().isEmpty()) << "dbus-daemon could not be started (package dbus-daemon)";
    }
    static inline test::PrivateSessionBus* bus = nullptr;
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
    auto service = std::make_unique<test::DesktopService>(bus->address());
    ASSERT_TRUE(service->ok());
    Desktop& desktop = service->desktop;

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

    service.reset();
    inhibitor.setInhibited(false);
}

}  // namespace
}  // namespace lv
