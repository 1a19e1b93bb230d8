// The six remote triggers as another program on this machine sees them over OSC, what pressing them
// does on the menu bar, and their icons.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "LVClasses/core/LVController.h"
#include "LVClasses/play/app/ApplicationDelegate.h"
#include "LVClasses/play/app/TriggerIcons.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/interapp/OscSocket.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/ManualRunLoop.h"
#include "tests/support/QtApplication.h"
#include "tests/support/RunLoopPump.h"

namespace lv::test {
namespace {

// Another program that lists and presses the triggers.
struct Presser {
    std::mutex mutex;
    std::vector<std::string> received;  // "number title row column"
    std::vector<std::vector<std::uint8_t>> icons;
    OscSocket socket{"127.0.0.1", 0, [this](const std::string& path, lo_message m, const OscPeer&) {
                         const std::string types = lo_message_get_types(m);
                         if (path != "/lunavel/trigger" || types != "isiib") return;
                         lo_arg** a = lo_message_get_argv(m);
                         auto* blob = reinterpret_cast<lo_blob>(a[4]);
                         auto* bytes = static_cast<const std::uint8_t*>(lo_blob_dataptr(blob));
                         std::lock_guard lock(mutex);
                         received.push_back(std::to_string(a[0]->i) + " " + &a[1]->s + " " +
                                            std::to_string(a[2]->i) + " " + std::to_string(a[3]->i));
                         icons.emplace_back(bytes, bytes + lo_blob_datasize(blob));
                     }};
    std::size_t count() {
        std::lock_guard lock(mutex);
        return received.size();
    }
    // Copies, as the receive thread goes on adding whatever the program sends next.
    std::vector<std::string> receivedSoFar() {
        std::lock_guard lock(mutex);
        return received;
    }
    std::vector<std::vector<std::uint8_t>> iconsSoFar() {
        std::lock_guard lock(mutex);
        return icons;
    }
    void send(const std::string& url, const char* path, int number = 0) {
        OscPeer peer;
        ASSERT_TRUE(OscSocket::resolve(url, peer));
        lo_message m = lo_message_new();
        if (number) lo_message_add_int32(m, number);
        socket.send(peer, path, m);
        lo_message_free(m);
    }
};

class RemoteTriggersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { app = newApplication<QGuiApplication>(); }
    static void TearDownTestSuite() {
        delete app;
        app = nullptr;
    }
    void SetUp() override {
        char tmpl[] = "/tmp/lv-triggers-XXXXXX";
        dir = ::mkdtemp(tmpl);
        RunLoop::setMain(&loop);
        defaults = std::make_unique<UserDefaults>(dir + "/defaults.plist");
        controller = std::make_unique<LVController>(*defaults, loop);
        ApplicationDelegate::Options options;
        options.controller = controller.get();
        options.resourcesPath = dir;
        options.audio.backends = {AudioController::Backend::Offline};
        options.audio.pacedOffline = false;
        delegate = std::make_unique<ApplicationDelegate>(options);
        delegate->setupEngine();
        delegate->configureAudio();
        delegate->setupInterApp();
        delegate->setupRemoteTriggers();
    }
    void TearDown() override {
        delegate.reset();
        controller.reset();
        RunLoop::setMain(nullptr);
        std::filesystem::remove_all(dir);
    }

    static QGuiApplication* app;
    std::string dir;
    ManualRunLoop loop;
    LogCatcher lines{"app"};
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<LVController> controller;
    std::unique_ptr<ApplicationDelegate> delegate;
};
QGuiApplication* RemoteTriggersTest::app = nullptr;

// The triggers as a host lists them; presses act on the menu bar (see the end-to-end test), and a
// press before there is one is told once per trigger kind, however often it comes.
TEST_F(RemoteTriggersTest, SixTriggersInOrderAndPressesWithoutABarToldOnce) {
    Presser other;
    const std::string url = delegate->audiobusController()->triggerUrl();
    other.send(url, "/lunavel/triggers");
    ASSERT_TRUE(pumpUntil(loop, [&] { return other.count() == 6; }));
    EXPECT_EQ(other.receivedSoFar(),
              (std::vector<std::string>{"1 Transpose Up -1 -1", "2 Transpose Down -1 -1", "3 Padlayout 1 0 0",
                                        "4 Padlayout 2 0 1", "5 Padlayout 3 0 2", "6 Padlayout 4 0 3"}));
    for (const auto& icon : other.iconsSoFar()) EXPECT_FALSE(icon.empty());

    for (int round = 0; round < 3; ++round)
        for (int number : {1, 3, 6}) other.send(url, "/lunavel/trigger/press", number);
    other.send(url, "/lunavel/triggers");  // answered after the presses: all of them have arrived
    ASSERT_TRUE(pumpUntil(loop, [&] { return other.count() == 12; }));
    loop.runPending();
    EXPECT_EQ(lines.count("no menu bar"), 2) << "one line per trigger kind, not one per press";
    EXPECT_EQ(lines.count("remote trigger Transpose Up: no menu bar yet"), 1);
    EXPECT_EQ(lines.count("remote trigger Padlayout: no menu bar yet"), 1);
}

TEST_F(RemoteTriggersTest, IconHasTheImageAboveATransparentHalfAndTheNumberInWhiteAtItsPoint) {
    QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0, 0, 255));
    const QImage icon = play::drawText("3", image, QPointF(15, 16), 2.0);
    ASSERT_EQ(icon.size(), QSize(80, 120));
    EXPECT_EQ(icon.deviceIndependentSize(), QSizeF(40, 60));

    int white = 0, whiteOutside = 0, opaqueBelow = 0;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            const QColor c = icon.pixelColor(x, y);
            const bool isWhite = c.red() > 200 && c.green() > 200 && c.blue() > 200 && c.alpha() > 200;
            // The text's rectangle starts at (15, 16) points, (30, 32) pixels at scale 2.
            white += isWhite;
            whiteOutside += isWhite && (x < 30 || y < 32);
            // Below the image only the number, which is 13 points (26 pixels) high from y = 32.
            opaqueBelow += y >= 60 && c.alpha() > 0 && (x < 30 || y >= 70);
        }
    }
    EXPECT_GT(white, 5) << "no number drawn";
    EXPECT_EQ(whiteOutside, 0);
    EXPECT_EQ(opaqueBelow, 0) << "the lower half holds more than the number";
    EXPECT_EQ(icon.pixelColor(5, 5), QColor(0, 0, 255));
}

}  // namespace
}  // namespace lv::test
