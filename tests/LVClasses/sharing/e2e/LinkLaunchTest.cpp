// Layout links through the lunavel program: the first launch downloads the layout of the link it was
// started with; later launches hand their links (good or not) to it over the local socket in the
// runtime folder and exit at once; the first goes on running and downloads each good one.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "LVClasses/core/LVController.h"
#include "platform/backend/Record.h"
#include "tests/support/BackendServer.h"
#include "tests/support/LunavelProcess.h"

namespace lv::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class LinkLaunch : public ::testing::Test {
protected:
    // A shared layout's record; its identifier.
    std::string share(float midi) const {
        const std::string id = LVController::createUUID();
        LVPadlayout layout;
        layout.setObjectID(id);
        layout.setName(std::string("Linked"));
        auto pad = std::make_shared<LVPad>();
        pad->setCenter({512, 384});
        pad->setRadius(100);
        pad->setMidi(midi);
        layout.setPads(std::make_shared<PadList>(PadList{pad}));
        const auto archive = layout.archive();
        server.createRecord("Padlayout",
                            {{"ID", id},
                             {"Name", "Linked"},
                             {"object", {{"__type", "Bytes"}, {"base64", backend::base64Encode(archive)}}}});
        return id;
    }
    bool stored(const std::string& id, std::chrono::seconds timeout = std::chrono::seconds(40)) const {
        const fs::path file = fs::path(home->path()) / "documents/CustomPadlayouts" / id;
        return waitUntil([&] { return fs::exists(file); }, timeout);
    }
    // A launch by the same player: every launch shares the home (runtime folder, settings, documents).
    std::unique_ptr<LunavelProcess> launch(const std::optional<std::string>& link) const {
        auto process = std::make_unique<LunavelProcess>(
            LunavelProcess::Changes{{"DISPLAY", std::nullopt},
                                    {"WAYLAND_DISPLAY", std::nullopt},
                                    {"LV_DOCUMENTS_DIR", home->path() + "/documents"},
                                    {"LUNAVEL_BACKEND_URL", server.url()},
                                    {"LUNAVEL_BACKEND_APP_ID", server.applicationId()}},
            home);
        process->start(link ? std::vector<std::string>{*link} : std::vector<std::string>{});
        return process;
    }

    const BackendServer& server = BackendServer::shared();
    std::shared_ptr<LunavelHome> home = std::make_shared<LunavelHome>();
    std::unique_ptr<LunavelProcess> first;
};

TEST_F(LinkLaunch, FirstLaunchDownloadsItsLinkAndLaterLaunchesHandTheirsOver) {
    const std::string a = share(60), b = share(64);
    first = launch("lunavel://" + a);
    ASSERT_TRUE(stored(a)) << "the link given on the command line was not downloaded\n" << first->log();

    // Garbage and a good link from later launches: each exits at once; the first keeps running.
    for (const std::string& link :
         {std::string("lunavel://%zz"), std::string(10000, 'x'), "lunavel://" + b}) {
        const auto later = launch(link);
        const std::optional<int> status = later->waitForExit(std::chrono::seconds(15));
        ASSERT_TRUE(status) << "a later launch did not hand over and exit";
        EXPECT_EQ(*status, 0) << later->log();
        EXPECT_TRUE(first->running());
    }
    EXPECT_TRUE(stored(b)) << "the handed-over link was not downloaded";
    EXPECT_TRUE(first->running());

    // Started again from a menu, without a link: the running instance comes to the front rather
    // than the launch vanishing without a trace.
    EXPECT_FALSE(first->said("brought to the front"));
    const auto bare = launch(std::nullopt);
    const std::optional<int> status = bare->waitForExit(std::chrono::seconds(15));
    ASSERT_TRUE(status) << "a launch without a link did not hand over and exit";
    EXPECT_EQ(*status, 0) << bare->log();
    waitUntil([&] { return first->said("brought to the front"); }, std::chrono::seconds(10));
    EXPECT_TRUE(first->said("brought to the front")) << first->log();
}

// Anybody may write a record's archive, and with it any objectID: a link's download is stored under
// the link's ID, and a link never replaces one of the player's own layouts (made here, or shared from
// here and so holding a write key).
TEST_F(LinkLaunch, ADownloadIsStoredUnderTheLinksIDAndNeverOverThePlayersOwnLayouts) {
    const fs::path documents = fs::path(home->path()) / "documents";
    fs::create_directories(documents / "CustomPadlayouts");
    fs::create_directories(documents / "ShareKeys");
    const auto layoutWith = [](const std::string& id, float midi, bool editable) {
        auto layout = std::make_shared<LVPadlayout>();
        layout->setObjectID(id);
        layout->setEditable(editable);
        auto pad = std::make_shared<LVPad>();
        pad->setCenter({300, 300});
        pad->setRadius(80);
        pad->setMidi(midi);
        layout->setPads(std::make_shared<PadList>(PadList{pad}));
        return layout;
    };
    const auto fileOf = [&](const std::string& id) {
        std::ifstream in(documents / "CustomPadlayouts" / id, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string mine = LVController::createUUID(), sharedHere = LVController::createUUID();
    for (const auto& [id, editable] : {std::pair{mine, true}, std::pair{sharedHere, false}}) {
        const Bytes bytes = LVController::encodeCustomFile(*layoutWith(id, 40, editable));
        std::ofstream(documents / "CustomPadlayouts" / id, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::ofstream(documents / "ShareKeys" / sharedHere) << std::string(32, 'k') << '\n';
    const std::string mineBefore = fileOf(mine), sharedBefore = fileOf(sharedHere);

    // Made as any client makes them: one whose archive claims the player's layout, one whose ID is
    // that of the layout shared from here.
    const auto post = [&](const std::string& id, const LVPadlayout& layout) {
        const auto archive = layout.archive();
        const json body = {{"ID", id},
                           {"Name", "Forged"},
                           {"Private", false},
                           {"object", {{"__type", "Bytes"}, {"base64", backend::base64Encode(archive)}}}};
        const auto answer = server.clientCall("POST", "/classes/Padlayout", body.dump());
        ASSERT_EQ(answer.status, 201) << answer.body;
    };
    const std::string record = LVController::createUUID();
    post(record, *layoutWith(mine, 70, true));
    post(sharedHere, *layoutWith(sharedHere, 71, false));

    first = launch("lunavel://" + record);
    ASSERT_TRUE(stored(record)) << "the link's layout was not stored under the link's ID\n" << first->log();
    const std::string downloaded = fileOf(record);
    EXPECT_EQ(LVController::decodeCustomFile(Bytes(downloaded.begin(), downloaded.end()))->objectID(),
              record);

    const auto later = launch("lunavel://" + sharedHere);
    ASSERT_TRUE(later->waitForExit(std::chrono::seconds(15))) << "a later launch did not hand over and exit";
    waitUntil([&] { return first->said("one of the player's own layouts"); }, std::chrono::seconds(40));
    EXPECT_TRUE(first->said("one of the player's own layouts")) << first->log();
    EXPECT_EQ(fileOf(mine), mineBefore) << "the player's own layout was replaced";
    EXPECT_EQ(fileOf(sharedHere), sharedBefore) << "the layout shared from here was replaced";
    EXPECT_TRUE(first->running());
}

// Eight peers that hold every connection slot of the running instance's socket, writing a byte now
// and then and never ending their handover; each one dropped reconnects at once.
class SlowWriters {
public:
    explicit SlowWriters(std::string path) : path_(std::move(path)) {
        thread_ = std::thread([this] { run(); });
    }
    ~SlowWriters() {
        stop_ = true;
        thread_.join();
    }

private:
    int connectOne() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    void run() {
        std::array<int, 8> fds;
        fds.fill(-1);
        auto lastWrite = std::chrono::steady_clock::now();
        while (!stop_) {
            for (int& fd : fds) {
                if (fd < 0) fd = connectOne();
                if (fd < 0) continue;
                pollfd p{fd, POLLIN, 0};
                char buffer[64];
                // Closed by the instance (too many at once, or past its deadline): take the slot again.
                if (::poll(&p, 1, 0) > 0 && ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) {
                    ::close(fd);
                    fd = -1;
                }
            }
            if (std::chrono::steady_clock::now() - lastWrite > std::chrono::milliseconds(300)) {
                for (int fd : fds)
                    if (fd >= 0) (void)::send(fd, "l", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                lastWrite = std::chrono::steady_clock::now();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A later launch that cannot hand its link over (every slot of the socket held by slow writers) tries
// again and then ends with an error and a message; it never runs as a second instance beside the
// first. Once the socket is free again, a launch hands over as before.
TEST_F(LinkLaunch, ALaunchThatCannotHandOverEndsWithAnErrorAndNeverRunsBesideTheFirst) {
    const std::string b = share(64);
    first = launch("lunavel://nothing-here");
    const std::string socket = home->runtimeDir() + "/lunavel.socket";
    waitUntil([&] { return fs::exists(socket); }, std::chrono::seconds(30));
    ASSERT_TRUE(fs::exists(socket)) << "the first launch did not listen";
    {
        SlowWriters writers(socket);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto later = launch("lunavel://" + b);
        const std::optional<int> status = later->waitForExit(std::chrono::seconds(40));
        ASSERT_TRUE(status) << "the later launch runs beside the first";
        EXPECT_GE(*status, 0) << "ended by a signal";
        const std::string err = later->log();
        EXPECT_EQ(err.find("Lunavel is running"), std::string::npos) << err;
        if (*status == 0) {
            EXPECT_TRUE(stored(b)) << "handed over in a gap between the writers, but not downloaded";
        } else {
            EXPECT_NE(err.find("already running"), std::string::npos) << err;
        }
        EXPECT_TRUE(first->running());
    }
    const auto next = launch("lunavel://" + b);
    const std::optional<int> status = next->waitForExit(std::chrono::seconds(30));
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(stored(b));
    EXPECT_TRUE(first->running());
}

// A layout save cut short by a crash leaves its temporary file in the custom folder: start-up removes
// it, but not one that a writer still holds.
TEST_F(LinkLaunch, StartUpRemovesTheTemporaryFilesOfInterruptedSaves) {
    const fs::path custom = fs::path(home->path()) / "documents/CustomPadlayouts";
    fs::create_directories(custom);
    const fs::path stale = custom / ".lunavel-tmp-AbC123", held = custom / ".lunavel-tmp-Held01",
                   other = custom / ".lunavel-tmp-notours";
    for (const fs::path& p : {stale, held, other}) std::ofstream(p) << "half a layout";
    const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    first = launch("lunavel://nothing-here");
    waitUntil([&] { return !fs::exists(stale); }, std::chrono::seconds(30));
    EXPECT_FALSE(fs::exists(stale)) << "the leftover of an interrupted save is still there";
    EXPECT_TRUE(fs::exists(held)) << "a write under way was removed";
    EXPECT_TRUE(fs::exists(other)) << "a file not made by the writer was removed";
    ::close(fd);
}

}  // namespace
}  // namespace lv::test
