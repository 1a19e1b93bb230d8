// Layout links against the real backend: the overlay and its two waits, the three outcomes, the
// stored copy winning over a second download, late answers, two links at once, and links and records
// that are not what they should be.

#include <filesystem>

#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/sharing/cosmoria/LVLayoutLinks.h"
#include "tests/LVClasses/sharing/cosmoria/CosmoriaFixture.h"

namespace lv::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

json bytesField(const Bytes& bytes) {
    return {{"__type", "Bytes"}, {"base64", backend::base64Encode(bytes)}};
}

class Links : public CosmoriaFixture {
protected:
    Links()
        : links(
              *controller, *client, [this] { return root.get(); },
              [this](const std::string& l) { log.push_back(l); }, loop) {}

    // A shared layout (its archive carries its sharer's vote); returns the layout.
    std::shared_ptr<LVPadlayout> shared(const std::string& id, float firstMidi) {
        auto layout = makeLayout("Linked", firstMidi);
        layout->setObjectID(id);
        layout->setUserRating(4);
        seed(id, {{"Name", "Linked"}, {"object", bytesField(layout->archive())}});
        return layout;
    }
    std::shared_ptr<LVPadlayout> current() { return controller->playController().getCurrentPadlayout(); }
    std::size_t customFiles() {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(LVController::getCustomLayoutsPath()))
            ++n;
        return n;
    }
    // Opens link and runs it to its outcome while the overlay is up: the outcome's text.
    std::string open(const std::string& link) {
        links.handleOpenURL(link);
        EXPECT_EQ(overlays(), std::vector<std::string>{"Download padlayouts"});
        loop.advance(RunLoop::Seconds(1.9));
        EXPECT_EQ(overlays(), std::vector<std::string>{"Download padlayouts"});
        loop.advance(RunLoop::Seconds(0.1));  // the first wait is over: the query starts
        pump([&] { return overlays().size() == 1 && overlays()[0] != "Download padlayouts"; });
        const auto shown = overlays();
        loop.advance(RunLoop::Seconds(LVLayoutLinks::kWaitSeconds));  // the second wait
        EXPECT_TRUE(overlays().empty());
        return shown.empty() ? std::string() : shown[0];
    }

    LVLayoutLinks links;
};

TEST_F(Links, DownloadsOnceAndThenSwitchesToTheStoredCopy) {
    // An identifier that needs escapes, and whose case a URL parser would have changed.
    const std::string id = "Ab c+\xC3\xA9-" + LVController::createUUID();
    const std::string escaped = "Ab%20c%2B%C3%A9-" + id.substr(id.size() - 36);
    auto layout = shared(id, 50);

    EXPECT_EQ(open("lunavel://" + escaped), "Padlayout downloaded");
    ASSERT_TRUE(current());
    EXPECT_TRUE(current()->isEqualToLayout(*layout));
    EXPECT_EQ(current()->userRating(), 0) << "a download starts without this installation's vote";
    EXPECT_FALSE(current()->editable());
    EXPECT_EQ(customFiles(), 1u);

    controller->playController().setPadlayouts({makeLayout("Other")});
    EXPECT_EQ(open("lunavel://" + escaped + "/ignored?path#too"), "You already have this padlayout");
    EXPECT_TRUE(current()->isEqualToLayout(*layout));
    EXPECT_EQ(customFiles(), 1u);
}

TEST_F(Links, RecordsThatCannotBeDownloadedShowTheError) {
    const std::string tag = BackendServer::uniqueTag();
    seed(tag + "-garbage", {{"object", bytesField(Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'a', 'r', 'c'})}});
    seed(tag + "-empty", {{"Name", "No object"}});
    seed(tag + "-huge", {{"object", bytesField(Bytes(9u << 20, 'b'))}});  // over the decoder's bound
    const auto before = current();
    for (const std::string& id : {tag + "-none", tag + "-garbage", tag + "-empty", tag + "-huge"}) {
        log.clear();
        EXPECT_EQ(open("lunavel://" + id), "The padlayout could not be downloaded") << id;
        EXPECT_EQ(current(), before) << id;
        EXPECT_EQ(log.size(), 1u) << id;
    }
    EXPECT_FALSE(fs::exists(LVController::getCustomLayoutsPath()) && customFiles() > 0);
}

TEST_F(Links, LinksThatAreNoLayoutLinksAreIgnoredWithOneLine) {
    for (const std::string& link : std::vector<std::string>{
             "lunavel://", "lunavel:", "lunavel:///x", "https://example.org/x", "LUNAVEL://AB",
             "lunavel://%zz", "lunavel://%C3", std::string("lunavel://\xFF\xFE", 12)}) {
        log.clear();
        EXPECT_TRUE(links.handleOpenURL(link));
        EXPECT_TRUE(overlays().empty()) << link;
        EXPECT_EQ(log.size(), 1u) << link;
    }
    EXPECT_EQ(loop.scheduledCount(), 0u);
}

TEST_F(Links, ALateAnswerStillDownloadsWithoutAMessageAndTwoLinksHaveTwoOverlays) {
    const std::string id = LVController::createUUID();
    auto layout = shared(id, 70);
    links.handleOpenURL("lunavel://" + id);
    links.handleOpenURL("lunavel://" + BackendServer::uniqueTag());
    EXPECT_EQ(overlays().size(), 2u);
    // Both waits pass before the answers are taken in: the overlays are gone when they arrive.
    loop.advance(RunLoop::Seconds(2 * LVLayoutLinks::kWaitSeconds));
    EXPECT_TRUE(overlays().empty());
    ASSERT_TRUE(pump([&] { return current() && current()->isEqualToLayout(*layout); }));
    EXPECT_TRUE(overlays().empty());
}

TEST_F(Links, AServerThatIsDownShowsTheError) {
    backend::BackendClient down(downServer(server.config()), loop);
    LVLayoutLinks offline(
        *controller, down, [this] { return root.get(); }, [this](const std::string& l) { log.push_back(l); },
        loop);
    offline.handleOpenURL("lunavel://" + LVController::createUUID());
    loop.advance(RunLoop::Seconds(LVLayoutLinks::kWaitSeconds));
    ASSERT_TRUE(pump([&] { return overlays().size() == 1 && overlays()[0] != "Download padlayouts"; }));
    EXPECT_EQ(overlays(), std::vector<std::string>{"The padlayout could not be downloaded"});
    loop.advance(RunLoop::Seconds(LVLayoutLinks::kWaitSeconds));
}

}  // namespace
}  // namespace lv::test
