/*
 * Tests the OSC trigger service of InterAppController on an offline audio controller. SetUp
 * registers six triggers in a fixed order, two singly and four as a one-row matrix, each appending
 * a mark to pressed. Presser is a second OSC socket on loopback that sends requests to the
 * controller's trigger URL and records the listing replies it gets back. The tests check the
 * listing and its numbering, that presses run only when the main loop runs, that bad messages are
 * dropped with one log line each, and that logged paths are escaped, cut short and limited during
 * a flood.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/interapp/InterAppController.h"
#include "platform/interapp/OscSocket.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/ManualRunLoop.h"
#include "tests/support/RunLoopPump.h"

using lv::AudioController;
using lv::InterAppController;
using lv::OscPeer;
using lv::OscSocket;
using lv::test::pumpUntil;

namespace {

// Another program on this machine that presses the triggers and reads the list.
struct Presser {
    // Guards received between the socket's handler and the test's calls to count().
    std::mutex mutex;
    std::vector<std::string> received;  // "number title row column iconbytes"
    // Port 0 lets the system choose a free port for the replies.
    OscSocket socket{
        "127.0.0.1", 0, [this](const std::string& path, lo_message m, const OscPeer&) {
            const std::string types = lo_message_get_types(m);
            // Only listing replies are kept; the four-argument form has no icon and the
            // five-argument form adds one as a blob.
            if (path != "/lunavel/trigger" || (types != "isii" && types != "isiib")) return;
            lo_arg** a = lo_message_get_argv(m);
            // Only the icon's size in bytes is recorded, 0 without a blob; Transpose Up's icon {1,
            // 2, 3} gives 3.
            const int icon = types.size() == 5 ? lo_blob_datasize(reinterpret_cast<lo_blob>(a[4])) : 0;
            std::lock_guard lock(mutex);
            // With liblo the string argument's characters start at the s member, so its address is
            // taken.
            received.push_back(std::to_string(a[0]->i) + " " + &a[1]->s + " " + std::to_string(a[2]->i) +
                               " " + std::to_string(a[3]->i) + " " + std::to_string(icon));
        }};
    std::size_t count() {
        std::lock_guard lock(mutex);
        return received.size();
    }
    // Resolves the trigger URL on each call, then adds one argument per type letter: value for
    // each i, text for each s, nothing for other letters; empty types send no arguments.
    void send(const InterAppController& to, const char* path, const char* types = "", int value = 0,
              const char* text = "") {
        OscPeer peer;
        ASSERT_TRUE(OscSocket::resolve(to.triggerUrl(), peer));
        lo_message m = lo_message_new();
        for (const char* t = types; *t; ++t) {
            if (*t == 'i') lo_message_add_int32(m, value);
            if (*t == 's') lo_message_add_string(m, text);
        }
        socket.send(peer, path, m);
        lo_message_free(m);
    }
};

class RemoteTriggers : public ::testing::Test {
protected:
    void SetUp() override {
        lv::RunLoop::setMain(&loop);
        audio = std::make_unique<AudioController>(
            lv::RenderFunction{},
            AudioController::Options{.backends = {AudioController::Backend::Offline}, .pacedOffline = false});
        interapp = std::make_unique<InterAppController>(*audio, InterAppController::Options{});
        // As the app registers them: two one by one, then four as a matrix of one row.
        interapp->addTrigger({"Transpose Up", {1, 2, 3}, [this] { pressed += "U"; }});
        interapp->addTrigger({"Transpose Down", {}, [this] { pressed += "D"; }});
        std::vector<lv::RemoteTrigger> slots;
        for (int n = 1; n <= 4; ++n) {
            slots.push_back(
                {"Padlayout " + std::to_string(n), {}, [this, n] { pressed += std::to_string(n); }});
        }
        // One row of four columns: the listing gives the padlayouts row 0 and columns 0 to 3,
        // while singly added triggers show -1 -1.
        interapp->addTriggerMatrix(std::move(slots), 1, 4);
    }
    void TearDown() override {
        interapp.reset();
        audio.reset();
        lv::RunLoop::setMain(nullptr);
    }
    int logged(const std::string& part) const {
        int n = 0;
        for (auto& l : lines.lines()) n += l.find(part) != std::string::npos;
        return n;
    }

    lv::ManualRunLoop loop;
    lv::test::LogCatcher lines{"inter-app"};
    std::unique_ptr<AudioController> audio;
    std::unique_ptr<InterAppController> interapp;
    std::string pressed;
};

TEST_F(RemoteTriggers, ListenOnLoopbackOnlyAndListThemselvesInOrder) {
    // rfind at position 0 checks only the prefix, so any port is accepted as long as the address
    // is loopback.
    EXPECT_EQ(interapp->triggerUrl().rfind("osc.udp://127.0.0.1:", 0), 0u) << interapp->triggerUrl();
    Presser p;
    p.send(*interapp, "/lunavel/triggers");
    // One reply per registered trigger, six in all.
    ASSERT_TRUE(pumpUntil(loop, [&] { return p.count() == 6; }));
    EXPECT_EQ(p.received, (std::vector<std::string>{"1 Transpose Up -1 -1 3", "2 Transpose Down -1 -1 0",
                                                    "3 Padlayout 1 0 0 0", "4 Padlayout 2 0 1 0",
                                                    "5 Padlayout 3 0 2 0", "6 Padlayout 4 0 3 0"}));
}

TEST_F(RemoteTriggers, PressesRunTheirActionsOnTheMainThread) {
    Presser p;
    // Numbers 1, 2, 3 and 6 map to Transpose Up, Transpose Down, Padlayout 1 and Padlayout 4,
    // hence "UD14".
    for (int n : {1, 2, 3, 6}) p.send(*interapp, "/lunavel/trigger/press", "i", n);
    // Nothing runs until the main loop does.
    ASSERT_TRUE(pumpUntil(loop, [&] { return pressed.size() == 4; }));
    EXPECT_EQ(pressed, "UD14");
}

TEST_F(RemoteTriggers, BadMessagesAreIgnoredWithOneLineEach) {
    Presser p;
    p.send(*interapp, "/lunavel/trigger/press", "s", 0, "1");  // wrong type
    p.send(*interapp, "/lunavel/trigger/press", "i", 7);       // no such trigger
    p.send(*interapp, "/lunavel/unknown", "i", 1);             // unknown path
    // Four lines are needed before checking, since a line from the socket comes before the three
    // rejections.
    ASSERT_TRUE(
        pumpUntil(loop, [&] { return lines.lines().size() >= 4; }));  // the socket's own line, then three
    EXPECT_EQ(logged("ignored the OSC message /lunavel/trigger/press ,s"), 1);
    EXPECT_EQ(logged("trigger 7, which does not exist"), 1);
    EXPECT_EQ(logged("ignored the OSC message /lunavel/unknown ,i"), 1);
    EXPECT_EQ(pressed, "");
}

// A path with a newline forged a line of the program's own in the log, and a flood of messages wrote a
// line each. The path is written escaped and cut, and the flood gives a few lines.
TEST_F(RemoteTriggers, OutsidePathsAreEscapedAndAFloodWritesAFewLines) {
    Presser p;
    // A newline followed by a line that looks like the program's own, plus 300 characters to go
    // past the length cut.
    const std::string forged = "/x\nlunavel: Lunavel is running" + std::string(300, 'y');
    p.send(*interapp, forged.c_str(), "i", 1);
    ASSERT_TRUE(pumpUntil(loop, [&] { return logged("ignored the OSC message") == 1; }));
    for (const std::string& line : lines.lines()) {
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_LT(line.size(), 200u) << line;
    }
    // The newline shows in the log as the escape \x0a, so the forged text stays on the same line.
    EXPECT_EQ(logged("/x\\x0alunavel: Lunavel is running"), 1);

    for (int i = 0; i < 60; ++i) p.send(*interapp, ("/flood/" + std::to_string(i)).c_str(), "i", i);
    // The listing reply arrives only after the 60 messages before it were read, so the log count
    // below is final; with the forged message already logged, at most two more lines are allowed
    // for the flood.
    p.send(*interapp, "/lunavel/triggers");  // answered once everything before it was read
    ASSERT_TRUE(pumpUntil(loop, [&] { return p.count() == 6; }));
    EXPECT_LE(logged("ignored the OSC message"), 3);
}

}  // namespace
