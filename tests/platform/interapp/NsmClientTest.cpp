#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/interapp/NsmClient.h"
#include "platform/runloop/ManualRunLoop.h"
#include "tests/support/RunLoopPump.h"

using lv::DefaultsDictionary;
using lv::NsmClient;
using lv::OscPeer;
using lv::OscSocket;
using lv::test::pumpUntil;

namespace {

// A stand-in session manager (none is packaged for Debian 12): it records what it is sent, as
// "path ,types arg arg ...", and speaks to the client that announced itself.
class StandInManager {
public:
    StandInManager()
        : socket_("127.0.0.1", 0, [this](const std::string& path, lo_message m, const OscPeer& from) {
              std::string line = path + " ," + lo_message_get_types(m);
              lo_arg** a = lo_message_get_argv(m);
              for (int i = 0; i < lo_message_get_argc(m); ++i) {
                  const char t = lo_message_get_types(m)[i];
                  line += " " + (t == 's' ? std::string(&a[i]->s) : t == 'i' ? std::to_string(a[i]->i) : "?");
              }
              std::lock_guard lock(mutex_);
              if (path == "/nsm/server/announce") client_ = from;
              received_.push_back(line);
          }) {}

    std::string url() const { return socket_.url(); }
    std::vector<std::string> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    bool got(const std::string& prefix) {
        for (auto& l : received()) {
            if (l.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }
    OscPeer client() {
        std::lock_guard lock(mutex_);
        return client_;
    }
    void send(const char* path, const std::vector<std::string>& strings) {
        lo_message m = lo_message_new();
        for (auto& s : strings) lo_message_add_string(m, s.c_str());
        socket_.send(client(), path, m);
        lo_message_free(m);
    }

private:
    std::mutex mutex_;
    std::vector<std::string> received_;
    OscPeer client_;
    OscSocket socket_;
};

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
        dir = std::filesystem::temp_directory_path() /
              ("lv-nsm-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        lv::RunLoop::setMain(nullptr);
    }
    std::unique_ptr<NsmClient> announce(StandInManager& manager) {
        auto client = std::make_unique<NsmClient>(NsmClient::Options{
            .url = manager.url(), .log = [this](std::string_view l) { lines.emplace_back(l); }});
        EXPECT_TRUE(client->ok());
        EXPECT_TRUE(pumpUntil(loop, [&] { return !manager.received().empty(); }));
        return client;
    }
    void open(StandInManager& manager, NsmClient& client, const std::string& id) {
        manager.send("/reply", {"/nsm/server/announce", "hello", "Stand-in", ":server-control:"});
        manager.send("/nsm/client/open", {(dir / id).string(), "Lunavel", id});
        ASSERT_TRUE(client.waitForOpen(std::chrono::seconds(5)));
        ASSERT_TRUE(pumpUntil(loop, [&] { return manager.got("/reply ,ss /nsm/client/open"); }));
    }
    int logged(const std::string& part) const {
        int n = 0;
        for (auto& l : lines) n += l.find(part) != std::string::npos;
        return n;
    }

    lv::ManualRunLoop loop;
    std::filesystem::path dir;
    std::vector<std::string> lines;
};

TEST_F(Session, AnnouncesThenOpensUnderTheClientIdItIsGiven) {
    StandInManager manager;
    auto client = announce(manager);
    EXPECT_EQ(manager.received().front(),
              "/nsm/server/announce ,sssiii Lunavel  lunavel 1 2 " + std::to_string(getpid()));
    EXPECT_FALSE(client->isOpen());
    open(manager, *client, "nLVAB");
    EXPECT_EQ(client->clientId(), "nLVAB");
    EXPECT_EQ(client->displayName(), "Lunavel");
    EXPECT_EQ(client->managerName(), "Stand-in");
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
    // The play controller becomes the inter-app controller's state delegate later in start-up than
    // the open; the controller hands it on to the session.
    lv::AudioController audio({}, {.backends = {lv::AudioController::Backend::Offline}, .log = [](auto) {}});
    lv::InterAppController interapp(audio, {.session = client.get(), .log = [](auto) {}});
    interapp.setStateDelegate(&play);
    ASSERT_EQ(play.loaded.size(), 1u);
    EXPECT_EQ(play.loaded[0], state);
}

TEST_F(Session, NoOpenWithinTheWaitIsLoggedAndStartUpGoesOn) {
    StandInManager manager;
    auto client = announce(manager);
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
    stranger.send(manager.client(), "/nsm/client/save", m);
    lo_message_free(m);
    ASSERT_TRUE(pumpUntil(loop, [&] { return logged("not the session manager") == 1; }));
    EXPECT_FALSE(std::filesystem::exists(client->statePath()));
    EXPECT_FALSE(manager.got("/reply ,ss /nsm/client/save"));
}

}  // namespace
