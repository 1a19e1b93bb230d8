// Share, update and rate against the real backend: one record per layout, "Private" following the
// path of the share, fields written only when set, the picture uploaded and referred to, the share
// link, the votes folded into the mean, and failures told apart from "no record".

#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/core/LVShareKeys.h"
#include "LVClasses/sharing/cosmoria/LVCosmoriaShareActivity.h"
#include "platform/files/Files.h"
#include "tests/LVClasses/sharing/cosmoria/CosmoriaFixture.h"

namespace lv::test {
namespace {

using nlohmann::json;

struct Delegate : LVShareDelegate {
    void shareDialog(const std::string& link) override { links.push_back(link); }
    std::vector<std::string> links;
};

// A web page's status and text.
std::pair<long, std::string> get(const std::string& url) {
    std::string body;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* out) {
            static_cast<std::string*>(out)->append(data, size * n);
            return size * n;
        });
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return {status, body};
}

class Share : public CosmoriaFixture {};

TEST_F(Share, PrivateThenPublicKeepsOneRecordAndFlipsPrivate) {
    auto layout = makeLayout("Shared <b>");
    layout->setCreator("Ann");
    const std::string id = *layout->objectID();
    auto delegate = std::make_shared<Delegate>();

    cosmoria->startShare(*layout, true, delegate);
    ASSERT_TRUE(pump([&] { return !delegate->links.empty(); }));
    json records = recordsWithID(id);
    ASSERT_EQ(records.size(), 1u);
    const json first = records[0];
    EXPECT_EQ(first["Private"], true);
    EXPECT_EQ(first["Name"], "Shared <b>");
    EXPECT_EQ(first["Creator"], "Ann");
    EXPECT_FALSE(first.contains("description"));
    EXPECT_EQ(first["Rating"], 0);
    EXPECT_EQ(first["RatingCount"], 0);
    // The picture was uploaded and the record names the file the server made of it.
    ASSERT_TRUE(first.contains("imageFile"));
    EXPECT_TRUE(first["imageFile"]["name"].get<std::string>().ends_with(id + ".png")) << first["imageFile"];
    // The archive reads back as the layout.
    const auto object = backend::base64Decode(first["object"]["base64"].get<std::string>());
    ASSERT_TRUE(object);
    EXPECT_TRUE(LVPadlayout::unarchive(*object)->isEqualToLayout(*layout));
    const std::string recordId = first["objectId"];
    EXPECT_EQ(delegate->links,
              std::vector<std::string>{server.config().effectiveShareHost() + "/cosmoria/" + recordId});
    EXPECT_TRUE(overlays().empty()) << "a private share shows no overlay";
    // The link's page shows the layout with its picture and the program's link; record texts are
    // escaped.
    const auto [status, html] = get(delegate->links[0]);
    EXPECT_EQ(status, 200);
    EXPECT_NE(html.find("<h1>Shared &lt;b&gt;</h1>"), std::string::npos) << html;
    EXPECT_NE(html.find("by Ann"), std::string::npos) << html;
    EXPECT_NE(html.find("href=\"lunavel://" + id + "\""), std::string::npos) << html;
    EXPECT_NE(html.find("<img src=\"" + first["imageFile"]["url"].get<std::string>()), std::string::npos)
        << html;
    // Ids that are no record, or that cannot even be decoded, get the not-found page and nothing
    // of the server's insides.
    for (const char* hostile : {"NoSuchRecord", "%zz", "%E0%A4%A", "..%2f..%2fetc%2fpasswd"}) {
        const auto [code, text] = get(server.config().effectiveShareHost() + "/cosmoria/" + hostile);
        EXPECT_EQ(code, 404) << hostile;
        EXPECT_NE(text.find("No such padlayout"), std::string::npos) << hostile << ": " << text;
    }

    // The sheet's library activity publishes the same record.
    LVCosmoriaShareActivity activity(*cosmoria);
    activity.setPadlayout(layout);
    EXPECT_EQ(activity.activityType(), "com.velomarq.activity.cosmoriaShare");
    EXPECT_TRUE(activity.canPerformWithActivityItems({}));
    activity.prepareWithActivityItems({"text", delegate->links[0]});
    ASSERT_TRUE(pump([&] { return !overlays().empty(); }));
    EXPECT_EQ(overlays(), std::vector<std::string>{"Upload finished"});
    records = recordsWithID(id);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["objectId"], recordId);
    EXPECT_EQ(records[0]["Private"], false);
    EXPECT_EQ(delegate->links.size(), 1u);
    loop.advance(RunLoop::Seconds(LVCosmoria::kOverlaySeconds));
    EXPECT_TRUE(overlays().empty());
}

TEST_F(Share, ReShareUpdatesOnlyTheFieldsSet) {
    auto layout = makeLayout("New name");
    const std::string id = *layout->objectID();
    seedShared(id, {{"Name", "Old"},
                    {"Creator", "Old maker"},
                    {"description", "Old text"},
                    {"Rating", 4},
                    {"RatingCount", 3},
                    {"Private", true}});
    cosmoria->startShare(*layout, false);
    ASSERT_TRUE(pump([&] { return !overlays().empty(); }));
    const json records = recordsWithID(id);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["Name"], "New name");
    EXPECT_EQ(records[0]["Creator"], "Old maker");
    EXPECT_EQ(records[0]["description"], "Old text");
    EXPECT_EQ(records[0]["Rating"], 4);
    EXPECT_EQ(records[0]["RatingCount"], 3);
    EXPECT_EQ(records[0]["Private"], false);
    // The layout itself was replaced.
    const auto object = backend::base64Decode(records[0]["object"]["base64"].get<std::string>());
    ASSERT_TRUE(object);
    EXPECT_EQ(LVPadlayout::unarchive(*object)->name(), "New name");
}

// The first share's write key stays on this machine, outside the layout's file and archive, and is
// what a later share needs: without it the record is somebody else's and stays as it is.
TEST_F(Share, TheFirstShareKeepsTheWriteKeyThatLaterSharesNeed) {
    auto layout = makeLayout("Keyed");
    const std::string id = *layout->objectID();
    auto delegate = std::make_shared<Delegate>();
    cosmoria->startShare(*layout, true, delegate);
    ASSERT_TRUE(pump([&] { return !delegate->links.empty(); }));
    json record = recordsWithID(id).at(0);
    const auto kept = shareKeys::read(id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(record[LVCosmoria::kWriteKey], *kept);
    const std::string file = *shareKeys::path(id);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto object = backend::base64Decode(record["object"]["base64"].get<std::string>());
    ASSERT_TRUE(object);
    const std::string archive(object->begin(), object->end());
    EXPECT_EQ(archive.find(*kept), std::string::npos) << "the key never travels with the layout";
    controller->storePadlayout(*layout);
    const auto custom = files::readFile(*LVController::customFilePath(id), 1 << 20);
    ASSERT_TRUE(custom);
    EXPECT_EQ(std::string(custom->begin(), custom->end()).find(*kept), std::string::npos);

    // The same machine publishes its layout, changed since.
    layout->setName("Keyed, renamed");
    cosmoria->startShare(*layout, false);
    ASSERT_TRUE(pump([&] { return !overlays().empty(); }));
    EXPECT_EQ(overlays(), std::vector<std::string>{"Upload finished"});
    record = recordsWithID(id).at(0);
    EXPECT_EQ(record["Name"], "Keyed, renamed");
    EXPECT_EQ(record["Private"], false);
    EXPECT_EQ(record[LVCosmoria::kWriteKey], *kept) << "the key is the record's for good";
}

// A layout that someone else shared (downloaded here, so without its key): sharing it hands out its
// link and changes nothing; only asking to publish it is told it cannot. The private share that
// fetches the link for the share sheet says nothing, listed or not.
TEST_F(Share, ALayoutSomeoneElseSharedKeepsItsRecordAndLink) {
    struct Case {
        bool listed;
        bool publish;
        bool told;
    };
    for (const Case c : {Case{true, false, false}, Case{true, true, true}, Case{false, false, false},
                         Case{false, true, true}}) {
        SCOPED_TRACE(testing::Message() << "listed " << c.listed << ", publish " << c.publish);
        auto layout = makeLayout("Downloaded, then renamed");
        const std::string id = *layout->objectID();
        const std::string recordId = seed(
            id, {{"Name", "Theirs"}, {"Private", !c.listed}, {LVCosmoria::kWriteKey, std::string(32, 'k')}});
        // As the program shares: from the menu privately for its share sheet, from that sheet publicly.
        auto delegate = std::make_shared<Delegate>();
        cosmoria->startShare(*layout, !c.publish, c.publish ? std::weak_ptr<Delegate>() : delegate);
        ASSERT_TRUE(pump([&] { return c.publish ? !overlays().empty() : !delegate->links.empty(); }));
        loop.runPending();
        if (c.told)
            EXPECT_EQ(overlays(),
                      std::vector<std::string>{
                          "Someone else shared this layout: only they can publish it or make it private"});
        else
            EXPECT_TRUE(overlays().empty());
        EXPECT_EQ(delegate->links, c.publish ? std::vector<std::string>{}
                                             : std::vector<std::string>{cosmoria->shareLink(recordId)});
        const json record = recordsWithID(id).at(0);
        EXPECT_EQ(record["Name"], "Theirs");
        EXPECT_EQ(record["Private"], !c.listed);
        EXPECT_FALSE(record.contains("imageFile")) << "no picture is uploaded for a record that stays";
        EXPECT_FALSE(shareKeys::read(id));
        loop.advance(RunLoop::Seconds(LVCosmoria::kOverlaySeconds));
    }
}

// A layout whose record the server no longer has: only one of the player's own layouts (made or
// edited here, or shared from here) creates it anew. A download of someone else's record is not
// uploaded, private or public, so its author can still share it.
TEST_F(Share, ALostRecordIsCreatedAnewOnlyForThePlayersOwnLayout) {
    const std::string kNotYours = "Someone else shared this layout: only they can publish it or make it private";
    struct Case {
        const char* what;
        bool editable;
        bool keyHeld;
        bool created;
    };
    for (const Case c : {Case{"a download", false, false, false}, Case{"made here", true, false, true},
                         Case{"shared from here", false, true, true}}) {
        SCOPED_TRACE(c.what);
        auto layout = makeLayout("Lost");
        const std::string id = *layout->objectID();
        const std::string recordId =
            c.keyHeld ? seedShared(id, {{"Name", "Lost"}})
                      : seed(id, {{"Name", "Lost"}, {LVCosmoria::kWriteKey, std::string(32, 'k')}});
        if (c.editable) {
            ASSERT_TRUE(controller->storePadlayout(*layout));
        } else {
            layout->setEditable(false);
            ASSERT_TRUE(controller->downloadPadlayoutWithLayout(layout) || c.keyHeld);
        }
        server.masterCall("DELETE", "/classes/Padlayout/" + recordId);
        ASSERT_TRUE(recordsWithID(id).empty());

        auto delegate = std::make_shared<Delegate>();
        cosmoria->startShare(*layout, true, delegate);
        if (c.created) {
            ASSERT_TRUE(pump([&] { return !delegate->links.empty(); }));
            const json records = recordsWithID(id);
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0][LVCosmoria::kWriteKey], shareKeys::read(id).value_or(""));
        } else {
            cosmoria->startShare(*layout, false);
            ASSERT_TRUE(pump([&] { return overlays().size() == 2; }));
            loop.runPending();
            EXPECT_EQ(overlays(), std::vector<std::string>(2, kNotYours));
            EXPECT_TRUE(delegate->links.empty());
            EXPECT_TRUE(recordsWithID(id).empty());
            EXPECT_FALSE(shareKeys::held(id));
            loop.advance(RunLoop::Seconds(LVCosmoria::kOverlaySeconds));
            // The author shares it again, and it stays the author's.
            EXPECT_EQ(server.clientCall("POST", "/classes/Padlayout", json{{"ID", id}, {"Name", "Again"}}.dump())
                          .status,
                      201);
            cosmoria->startShare(*layout, false);
            ASSERT_TRUE(pump([&] { return !overlays().empty(); }));
            EXPECT_EQ(overlays(), std::vector<std::string>{kNotYours});
            const json records = recordsWithID(id);
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0]["Name"], "Again");
            EXPECT_FALSE(shareKeys::held(id));
        }
        loop.advance(RunLoop::Seconds(LVCosmoria::kOverlaySeconds));
    }
}

TEST_F(Share, AFailedLookupStopsTheShareInsteadOfMakingADuplicate) {
    backend::BackendClient down(downServer(server.config()), loop);
    auto layout = makeLayout("Offline");
    {
        LVCosmoria offline(
            *controller, down, [this] { return root.get(); }, loop);
        auto delegate = std::make_shared<Delegate>();
        // Private (for the share sheet) or public, the player is told.
        offline.startShare(*layout, true, delegate);
        offline.startShare(*layout, false);
        ASSERT_TRUE(pump([&] { return overlays().size() == 2; }));
        EXPECT_EQ(overlays(), (std::vector<std::string>{"The upload failed", "The upload failed"}));
        EXPECT_TRUE(delegate->links.empty());
    }
    EXPECT_TRUE(recordsWithID(*layout->objectID()).empty());
}

// A server that takes the connection and never answers: ending the calls' owner (as the program does
// at quit) cancels the call in flight instead of waiting out its time-outs.
TEST_F(Share, EndingTheOwnerCancelsACallTheServerNeverAnswers) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    backend::BackendConfig config = server.config();
    config.server = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/parse";
    LogCatcher backendLog{"backend"};
    backend::BackendClient hanging(config, loop);
    {
        LVCosmoria quitting(
            *controller, hanging, [this] { return root.get(); }, loop);
        quitting.startRate(makeLayout("Hanging"), 4);
        // The worker's query has connected once the connection waits to be accepted.
        pollfd waiting{listener, POLLIN, 0};
        ASSERT_EQ(::poll(&waiting, 1, 20000), 1);
    }
    const auto lines = backendLog.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("failed: cancelled"), std::string::npos) << lines[0];
    ::close(listener);
}

// ---- what the server refuses a client -------------------------------------------------------------

// A REST call as any client makes it (application id, no master key): the status and the answer.
std::pair<long, json> clientCall(const BackendServer& server, const std::string& method,
                                 const std::string& path, const json& body) {
    const auto answer = server.clientCall(method, path, body.dump());
    return {answer.status, answer.json};
}

struct RefusedCase {
    const char* name;
    bool create;  // a new record with the seeded record's "ID", else an update of the seeded record
    json body;
    int code;
};

class Refused : public CosmoriaFixture, public ::testing::WithParamInterface<RefusedCase> {};

// Hiding somebody's layout or taking over its link: refused, and the shared record stays as it was,
// visible to everyone (the program's own share, re-share and rate calls pass, in the tests above).
TEST_P(Refused, LeavesTheSharedRecordAsItWas) {
    const RefusedCase& c = GetParam();
    const std::string id = BackendServer::uniqueTag();
    const std::string objectId = seed(id, {{"Name", "Mine"}, {"Rating", 4}, {"RatingCount", 2}});
    json body = c.body;
    if (c.create) body["ID"] = id;
    const auto [status, answer] = c.create
                                      ? clientCall(server, "POST", "/classes/Padlayout", body)
                                      : clientCall(server, "PUT", "/classes/Padlayout/" + objectId, body);
    EXPECT_EQ(status, 400) << answer.dump();
    EXPECT_EQ(answer.value("code", 0), c.code) << answer.dump();
    const json records = recordsWithID(id);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["objectId"], objectId);
    EXPECT_EQ(records[0]["Name"], "Mine");
    EXPECT_FALSE(records[0].contains("ACL") && !records[0]["ACL"].contains("*")) << records[0].dump();
    EXPECT_EQ(clientCall(server, "GET", "/classes/Padlayout/" + objectId, json::object()).first, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Padlayout, Refused,
    ::testing::Values(
        RefusedCase{"EmptyACL", false, {{"ACL", json::object()}}, 119},
        RefusedCase{"ACLWithVote", false, {{"Rating", 5}, {"ACL", {{"someone", {{"read", true}}}}}}, 119},
        RefusedCase{"NewID", false, {{"ID", "another"}, {"Name", "Taken"}}, 119},
        RefusedCase{"CreateWithTheSameID", true, {{"Name", "Taken"}}, 137},
        // A file given by name inside a list once took the whole server down.
        RefusedCase{"CreateWithAFileInAList",
                    true,
                    {{"Name", json::array({{{"__type", "File"}, {"name", "x.png"}}})}},
                    111}),
    [](const ::testing::TestParamInfo<RefusedCase>& param) { return std::string(param.param.name); });

// Creates with one "ID" that reach the server at the same moment (two installations sharing one
// layout, or a client racing a link's owner): each one passes the save rule's look-up before any is
// stored, and the database keeps one record all the same.
TEST_F(CosmoriaFixture, ConcurrentCreatesWithOneIDKeepOneRecord) {
    constexpr int kRounds = 4, kClients = 8;
    for (int round = 0; round < kRounds; ++round) {
        const std::string id = BackendServer::uniqueTag();
        std::vector<std::pair<long, json>> answers(kClients);
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i)
            clients.emplace_back([&, i] {
                answers[static_cast<std::size_t>(i)] =
                    clientCall(server, "POST", "/classes/Padlayout",
                               {{"ID", id}, {"Name", "racer " + std::to_string(i)}});
            });
        for (auto& t : clients) t.join();
        int created = 0;
        for (const auto& [status, answer] : answers) {
            if (status == 201) {
                ++created;
            } else {
                EXPECT_EQ(status, 400) << answer.dump();
                EXPECT_EQ(answer.value("code", 0), 137) << answer.dump();
            }
        }
        EXPECT_EQ(created, 1) << "round " << round;
        EXPECT_EQ(recordsWithID(id).size(), 1u) << "round " << round;
        server.deleteAll("Padlayout", {{"ID", id}});
    }
}

// ---- rate ----------------------------------------------------------------------------------------

struct RateCase {
    const char* name;
    json seeded;               // "Rating" and "RatingCount" of the record before the votes
    float previous;            // the layout's userRating, kept from before receipts
    bool unknownReceipt;       // a receipt kept here that the server never gave
    std::vector<float> votes;  // cast one after the other
    double rating;
    int count;
};

class Rate : public CosmoriaFixture, public ::testing::WithParamInterface<RateCase> {};

TEST_P(Rate, FoldsTheVotesIntoTheRecordAndRemembersThem) {
    const RateCase& c = GetParam();
    auto layout = makeLayout("Rated");
    layout->setUserRating(c.previous);
    controller->playController().setPadlayouts({layout});
    const std::string id = *layout->objectID();
    seed(id, c.seeded);
    const std::string forged(32, 'A');
    if (c.unknownReceipt) {
        ASSERT_TRUE(voteReceipts::store(id, forged));
    }

    for (const float vote : c.votes) {
        cosmoria->startRate(layout, vote);
        ASSERT_TRUE(pump([&] { return layout->userRating() == vote; }));
    }
    const json record = recordsWithID(id).at(0);
    EXPECT_NEAR(record["Rating"].get<double>(), c.rating, 1e-6);
    EXPECT_EQ(record["RatingCount"], c.count);
    // The vote is kept in the layout's custom file (and the slots), its receipt beside the share keys.
    const auto stored =
        LVController::decodeCustomFile(*files::readFile(*LVController::customFilePath(id), 1 << 20));
    EXPECT_EQ(stored->userRating(), c.votes.back());
    const auto receipt = voteReceipts::read(id);
    ASSERT_TRUE(receipt);
    EXPECT_NE(*receipt, forged);
    EXPECT_EQ(std::filesystem::status(*voteReceipts::path(id)).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(overlays().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Votes, Rate,
    ::testing::Values(
        RateCase{"FirstVote", {{"Rating", 4}, {"RatingCount", 3}}, 0, false, {2}, 3.5, 4},
        RateCase{
            "VotingAgainReplacesTheVote", {{"Rating", 3.5}, {"RatingCount", 4}}, 0, false, {2, 5}, 3.8, 5},
        RateCase{"AnOldVoteWithoutAReceiptCountsAnew",
                 {{"Rating", 4}, {"RatingCount", 2}},
                 3,
                 false,
                 {0},
                 8.0 / 3,
                 3},
        RateCase{"AnUnknownReceiptIsDroppedAndTheVoteCountsAnew",
                 {{"Rating", 4}, {"RatingCount", 2}},
                 3,
                 true,
                 {5, 1},
                 3,
                 3},
        RateCase{"RecordWithoutRating", {{"RatingCount", 7}}, 0, false, {3}, 3, 1}),
    [](const ::testing::TestParamInfo<RateCase>& param) { return std::string(param.param.name); });

TEST_F(Share, RateAFailedSaveKeepsTheVoteAndNoRecordChangesNothing) {
    // A record everybody may read but nobody may change: the save fails.
    auto locked = makeLayout("Locked");
    locked->setUserRating(2);
    seed(*locked->objectID(), {{"Rating", 3}, {"RatingCount", 1}, {"ACL", {{"*", {{"read", true}}}}}});
    cosmoria->startRate(locked, 4);
    ASSERT_TRUE(pump([&] { return !overlays().empty(); }));
    EXPECT_EQ(overlays(), std::vector<std::string>{"Rating is not possible at the moment"});
    EXPECT_EQ(locked->userRating(), 2);
    EXPECT_EQ(recordsWithID(*locked->objectID()).at(0)["Rating"], 3);

    loop.advance(RunLoop::Seconds(LVCosmoria::kOverlaySeconds));
    auto unshared = makeLayout("Never shared");
    cosmoria->startRate(unshared, 4);
    cosmoria.reset();  // joins the worker
    loop.runPending();
    EXPECT_EQ(unshared->userRating(), 0);
    EXPECT_TRUE(overlays().empty());
    EXPECT_TRUE(recordsWithID(*unshared->objectID()).empty());
    EXPECT_FALSE(std::filesystem::exists(*LVController::customFilePath(*unshared->objectID())));
}

}  // namespace
}  // namespace lv::test
