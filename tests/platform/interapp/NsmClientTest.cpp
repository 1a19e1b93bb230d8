/*
 * Drives NsmClient against a StandInManager that plays the session manager over OSC. Each test
 * builds a client with the manager's URL, waits for its announce, then has the manager answer the
 * announce and send an open with a path under a per-test directory and a client id. PlayState
 * stands in for the state delegate: it supplies the dictionary to save and records every
 * dictionary it is told to load. The tests check the announce and open, saving and restoring
 * across two sessions, an open that never comes, and that messages from another sender are turned
 * away.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/interapp/NsmClient.h"
#include "tests/platform/interapp/StandInManager.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/ManualRunLoop.h"
#include "tests/support/RunLoopPump.h"

using lv::DefaultsDictionary;
using lv::NsmClient;
using lv::OscPeer;
using lv::OscSocket;
using lv::test::pumpUntil;
using lv::test::StandInManager;

namespace {

// loaded grows by one per loadInterAppState call, so a test can tell whether a restore happened
// and how many times.
struct PlayState final : lv::InterAppStateDelegate {
    DefaultsDictionary state;
    std::vector<DefaultsDictionary> loaded;
    DefaultsDictionary interAppStateForCurrentState() override { return state; }
    void loadInterAppState(const DefaultsDictionary& s, std::string*) override { loaded.push_back(s); }
};

class Session : public ::testing::Test {
protected:
    void SetUp() override {
        lv::RunLoop::setMain(&loop);
        // Process id plus test name keeps runs and tests from sharing session files; TearDown
        // removes the whole directory.
        dir = std::filesystem::temp_directory_path() /
              ("lv-nsm-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        lv::RunLoop::setMain(nullptr);
    }
    // Waits until the manager has received something, which is the announce, so a test can read it
    // as received().front().
    std::unique_ptr<NsmClient> announce(StandInManager& manager) {
        auto client = std::make_unique<NsmClient>(NsmClient::Options{.url = manager.url()});
        EXPECT_TRUE(client->ok());
        EXPECT_TRUE(pumpUntil(loop, [&] { return !manager.received().empty(); }));
        return client;
    }
    // The manager must answer the announce before the open; the client is expected to confirm the
    // open with a two-string reply. A failed ASSERT here returns only from this helper.
    void open(StandInManager& manager, NsmClient& client, const std::string& id) {
        manager.send("/reply", {"/nsm/server/announce", "hello", "Stand-in", ":server-control:"});
        manager.send("/nsm/client/open", {(dir / id).string(), "Lunavel", id});
        ASSERT_TRUE(client.waitForOpen(std::chrono::seconds(5)));
        ASSERT_TRUE(pumpUntil(loop, [&] { return manager.got("/reply ,ss /nsm/client/open"); }));
    }
    // Each line adds 0 or 1, so a line counts once however often part appears in it.
    int logged(const std::string& part) const {
        int n = 0;
        for (auto& l : lines.lines()) n += l.find(part) != std::string::npos;
        return n;
    }

    lv::ManualRunLoop loop;
    std::filesystem::path dir;
    lv::test::LogCatcher lines{"session"};
};

TEST_F(Session, AnnouncesThenOpensUnderTheClientIdItIsGiven) {
    StandInManager manager;
    auto client = announce(manager);
    // The last integer is this process's id, so the expected text is built at run time.
    EXPECT_EQ(manager.received().front(),
              "/nsm/server/announce ,sssiii Lunavel  lunavel 1 2 " + std::to_string(getpid()));
    EXPECT_FALSE(client->isOpen());
    open(manager, *client, "nLVAB");
    EXPECT_EQ(client->clientId(), "nLVAB");
    EXPECT_EQ(client->displayName(), "Lunavel");
    EXPECT_EQ(client->managerName(), "Stand-in");
    // The state file is the path given in the open with ".plist" added.
    EXPECT_EQ(client->statePath(), (dir / "nLVAB").string() + ".plist");
}

TEST_F(Session, SavedStateComesBackInTheNextSession) {
    const DefaultsDictionary state{{"padlayouts", lv::DefaultsData{1, 2, 3}}, {"currentPadlayout", 3}};
    {
        StandInManager manager;
        auto client = announce(manager);
        open(manager, *client, "nLVAB");
        PlayState play;
        play.state = state;
        client->setStateDelegate(&play);
        // Runs what the client posted to the loop; with no file for nLVAB yet, nothing is loaded.
        loop.runPending();
        EXPECT_TRUE(play.loaded.empty()) << "a first session has nothing to restore";
        manager.send("/nsm/client/save", {});
        ASSERT_TRUE(pumpUntil(loop, [&] { return manager.got("/reply ,ss /nsm/client/save"); }));
    }
    StandInManager manager;
    auto client = announce(manager);
    open(manager, *client, "nLVAB");
    PlayState play;
    loop.runPending();
    // The play controller becomes the state delegate later in start-up than the open.
    client->setStateDelegate(&play);
    ASSERT_EQ(play.loaded.size(), 1u);
    EXPECT_EQ(play.loaded[0], state);
}

TEST_F(Session, NoOpenWithinTheWaitIsLoggedAndStartUpGoesOn) {
    StandInManager manager;
    auto client = announce(manager);
    // The wait gives up after 100 ms, logs exactly one line naming that wait, and leaves the
    // client id empty.
    EXPECT_FALSE(client->waitForOpen(std::chrono::milliseconds(100)));
    EXPECT_EQ(logged("sent no open message within 100 ms"), 1);
    EXPECT_EQ(client->clientId(), "");
}

TEST_F(Session, OnlyTheSessionManagerIsListenedTo) {
    StandInManager manager;
    auto client = announce(manager);
    open(manager, *client, "nLVAB");
    // Another program on this machine sends a save and an open of its own.
    OscSocket stranger("127.0.0.1", 0, [](const std::string&, lo_message, const OscPeer&) {});
    lo_message m = lo_message_new();
    // Sent to the client's address as the manager knows it, so it reaches the same socket as real
    // session messages and is rejected only for its sender: no state file is written and no save
    // reply goes out.
    stranger.send(manager.client(), "/nsm/client/save", m);
    lo_message_free(m);
    ASSERT_TRUE(pumpUntil(loop, [&] { return logged("not the session manager") == 1; }));
    EXPECT_FALSE(std::filesystem::exists(client->statePath()));
    EXPECT_FALSE(manager.got("/reply ,ss /nsm/client/save"));
}

}  // namespace
