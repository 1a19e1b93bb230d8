// What the server lets an anonymous client do, tried as an attacker would: raw REST calls with the
// public application id against the real parse-server of the fixture. Records to attack are seeded
// with the master key or made by the calls themselves.

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/backend/Query.h"
#include "tests/support/BackendServer.h"

namespace lv::test {
namespace {

using nlohmann::json;
using Answer = BackendServer::Answer;

// The server's error codes.
constexpr int kObjectNotFound = 101, kInvalidQuery = 102, kInvalidJson = 107, kIncorrectType = 111,
              kObjectTooLarge = 116, kForbidden = 119, kFileSaveError = 130, kUnsavedFile = 151,
              kInvalidValue = 162, kUnknownReceipt = 4001;

const BackendServer& server() {
    return BackendServer::shared();
}

Answer call(const std::string& method, const std::string& path, const json& body = nullptr) {
    return server().clientCall(method, path, body.is_null() ? std::string() : body.dump());
}

std::string escaped(const std::string& text) {
    char* e = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    std::string out(e);
    curl_free(e);
    return out;
}

Answer find(const json& where, const std::string& more = "") {
    return call("GET", "/classes/Padlayout?where=" + escaped(where.dump()) + more);
}

// The records with this ID, as stored (master key).
json stored(const std::string& id) {
    return server().masterCall("GET",
                               "/classes/Padlayout?where=" + escaped(json{{"ID", id}}.dump()))["results"];
}

json bytes(const std::string& base64) {
    return {{"__type", "Bytes"}, {"base64", base64}};
}

int code(const Answer& a) {
    return a.json.is_object() ? a.json.value("code", 0) : 0;
}

std::string describe(const Answer& a) {
    return std::to_string(a.status) + " " + a.body.substr(0, 300);
}

// A record made as the program's share makes it: its identifier and the write key the server gave.
struct Shared {
    std::string objectId, key;
};
Shared share(const std::string& id, json fields = json::object()) {
    fields["ID"] = id;
    if (!fields.contains("Name")) fields["Name"] = "Mine";
    if (!fields.contains("Private")) fields["Private"] = false;
    const Answer made = call("POST", "/classes/Padlayout", fields);
    EXPECT_EQ(made.status, 201) << describe(made);
    if (!made.json.is_object()) return {};
    return {made.json.value("objectId", ""), made.json.value("WriteKey", "")};
}

// ---- typed values ----------------------------------------------------------------------------------

struct ValueCase {
    const char* name;
    json fields;
    int code;
};

class TypedValues : public ::testing::TestWithParam<ValueCase> {};

// A value that would break a reader of the library (or the database) is refused with a 400 and its
// code, on a create and on the sharer's own update alike, and nothing of it is stored.
TEST_P(TypedValues, AreRefusedWithTheirCodeAndStoreNothing) {
    const ValueCase& c = GetParam();
    const std::string id = BackendServer::uniqueTag();
    json fields = c.fields;
    fields["ID"] = id;
    const Answer created = call("POST", "/classes/Padlayout", fields);
    EXPECT_EQ(created.status, 400) << describe(created);
    EXPECT_EQ(code(created), c.code) << describe(created);
    EXPECT_TRUE(stored(id).empty());

    if (c.fields.contains("Rating") || c.fields.contains("RatingCount")) return;  // votes: below
    const Shared mine = share(id, {{"object", bytes("YWJj")}});
    json update = c.fields;
    update["WriteKey"] = mine.key;
    const Answer updated = call("PUT", "/classes/Padlayout/" + mine.objectId, update);
    EXPECT_EQ(updated.status, 400) << describe(updated);
    EXPECT_EQ(code(updated), c.code) << describe(updated);
    const json record = stored(id).at(0);
    EXPECT_EQ(record["Name"], "Mine");
    EXPECT_EQ(record["object"]["base64"], "YWJj");
}

INSTANTIATE_TEST_SUITE_P(
    Padlayout, TypedValues,
    ::testing::Values(
        ValueCase{"InvalidBase64", {{"object", bytes("!!!not base64")}}, kIncorrectType},
        ValueCase{"Base64NotText", {{"object", {{"__type", "Bytes"}, {"base64", 123}}}}, kIncorrectType},
        ValueCase{"ObjectNotBytes", {{"object", {{"pads", json::array()}}}}, kIncorrectType},
        ValueCase{
            "ObjectTooLarge", {{"object", bytes(std::string(400 * 1024 / 3 * 4, 'A'))}}, kObjectTooLarge},
        ValueCase{"FileNamedByANumber", {{"imageFile", {{"__type", "File"}, {"name", 5}}}}, kIncorrectType},
        ValueCase{"FileNotStoredHere",
                  {{"imageFile", {{"__type", "File"}, {"name", "other.png"}}}},
                  kIncorrectType},
        ValueCase{"FileNeverUploaded",
                  {{"imageFile", {{"__type", "File"}, {"name", "0123456789abcdef0123456789abcdef_x.png"}}}},
                  kUnsavedFile},
        ValueCase{"NameNotText", {{"Name", 5}}, kIncorrectType},
        ValueCase{"NulInName", {{"Name", std::string("a\0b", 3)}}, kInvalidValue},
        ValueCase{"NulInCreator", {{"Creator", std::string("\0", 1)}}, kInvalidValue},
        ValueCase{"PrivateNotABoolean", {{"Private", "no"}}, kIncorrectType},
        ValueCase{"RatedAtBirth", {{"Rating", 5}}, kForbidden},
        ValueCase{"CountedAtBirth", {{"RatingCount", 1000000000}}, kForbidden},
        ValueCase{"RatingOutOfRange", {{"Rating", 1e308}}, kForbidden}),
    [](const ::testing::TestParamInfo<ValueCase>& p) { return std::string(p.param.name); });

// A body with a NUL anywhere, or nested deeper than any the program sends, is a bad value (400), not
// a server error.
TEST(TypedBodies, ANulAnywhereOrDeepNestingIsABadValue) {
    const std::string nul("a\0", 2);
    std::string deep;
    for (int i = 0; i < 10000; ++i) deep += "{\"a\":";
    deep += "1" + std::string(10000, '}');
    const std::pair<std::string, int> bodies[] = {
        {json{{"ID", BackendServer::uniqueTag()}, {"ACL", {{nul, {{"read", true}}}}}}.dump(), kInvalidValue},
        {json{{"ID", BackendServer::uniqueTag()}, {"ACL", {{"*", {{"read", nul}}}}}}.dump(), kInvalidValue},
        {json{{"ID", BackendServer::uniqueTag()}, {nul, "x"}}.dump(), kInvalidValue},
        {deep, kInvalidJson},
    };
    for (const auto& [body, expected] : bodies) {
        const Answer a = server().clientCall("POST", "/classes/Padlayout", body);
        EXPECT_EQ(a.status, 400) << body.substr(0, 80) << ": " << describe(a);
        EXPECT_EQ(code(a), expected) << body.substr(0, 80);
    }
}

// ---- the form of requests --------------------------------------------------------------------------

// Whatever way a body or a query takes (a GET's body, a body that names its method, the query string,
// a path the server reads with a slash less), a hostile one gets a 4xx with its code, never a server
// error.
TEST(HostileRequests, AreRefusedWithTheirCodeNotAServerError) {
    const std::string nul("a\0", 2);
    std::string deepIn = "{\"where\":{\"Private\":false,\"ID\":{\"$in\":";
    deepIn += std::string(20000, '[') + std::string(20000, ']') + "}}}";
    const std::string tooLarge = json{{"a", std::string(700 * 1024, 'x')}}.dump();
    const std::string listed = "/classes/Padlayout?where=" + escaped(json{{"Private", false}}.dump());
    struct Case {
        const char* method;
        std::string path, body;
        long status;
        int code;
    };
    const Case cases[] = {
        {"POST", "//batch",
         json{{"requests", {{{"method", "POST"}, {"path", "/parse/events/InfoView"}, {"body", json::object()}}}}}
             .dump(),
         400, kForbidden},
        {"POST", "/requestPasswordReset", json{{"email", "a@example.org"}}.dump(), 400, kForbidden},
        {"GET", "/classes/News", json{{"where", {{"title_en", nul}}}}.dump(), 400, kInvalidValue},
        {"GET", "/classes/Padlayout", deepIn, 400, kInvalidJson},
        {"GET", "/classes/News", tooLarge, 413, kObjectTooLarge},
        {"POST", "/classes/Padlayout", tooLarge, 413, kObjectTooLarge},
        {"GET", "/classes/News", json{{"skip", -3}}.dump(), 400, kInvalidQuery},
        {"GET", "/classes/News", json{{"where", "{"}}.dump(), 400, kInvalidJson},
        {"POST", "/classes/News", json{{"_method", "get"}, {"limit", -1}}.dump(), 400, kInvalidQuery},
        {"GET", listed + "&limit=-1", "", 400, kInvalidQuery},
        {"GET", listed + "&limit=1&limit=-1", "", 400, kInvalidQuery},
        {"GET", listed + "&skip=-5", "", 400, kInvalidQuery},
        {"GET", listed + "&skip=1000000000000", "", 400, kInvalidQuery},
        {"GET", listed + "&skip=99999999999999999999", "", 400, kInvalidQuery},
        {"GET", "/classes/News?where=" + escaped(json{{"title_en", nul}}.dump()), "", 400, kInvalidQuery},
        {"GET", "/classes/News?where=%7B", "", 400, kInvalidJson},
        {"GET", "/classes/News/a%00b", "", 400, kInvalidValue},
    };
    for (const Case& c : cases) {
        const Answer a = server().clientCall(c.method, c.path, c.body);
        const std::string what = std::string(c.method) + " " + c.path.substr(0, 80) + " " + c.body.substr(0, 60);
        EXPECT_EQ(a.status, c.status) << what << ": " << describe(a);
        EXPECT_EQ(code(a), c.code) << what;
    }
}

// What the program sends still passes: its largest share (every field at its limit, of characters
// that JSON escapes), a find in a GET's body and a window of the listing.
TEST(HostileRequests, TheLargestShareAndPlainFindsPass) {
    const std::string control(1, '\x01');
    const auto text = [&](std::size_t n) {
        std::string t;
        for (std::size_t i = 0; i < n; ++i) t += control;
        return t;
    };
    std::string id = BackendServer::uniqueTag();
    id += text(255 - id.size());
    const Shared mine = share(id, {{"Name", text(1024)},
                                   {"Creator", text(1024)},
                                   {"description", text(8192)},
                                   {"object", bytes(std::string(384 * 1024 / 3 * 4, 'A'))}});
    ASSERT_FALSE(mine.objectId.empty());

    const Answer found =
        server().clientCall("GET", "/classes/Padlayout", json{{"where", {{"ID", id}}}, {"keys", "Name"}}.dump());
    ASSERT_EQ(found.status, 200) << describe(found);
    EXPECT_EQ(found.json["results"].size(), 1u);
    const Answer window = find({{"Private", false}}, "&skip=100000&limit=1");
    EXPECT_EQ(window.status, 200) << describe(window);
}

// ---- the write key ---------------------------------------------------------------------------------

// Only the sharer (who holds the key the server gave at the first share) changes a record's content,
// and no read, query or sort gives the key out.
TEST(WriteKey, OnlyItsHolderChangesTheRecordAndNoReadGivesItOut) {
    const std::string id = BackendServer::uniqueTag();
    const Shared mine = share(id, {{"object", bytes("YWJj")}, {"Creator", "Ann"}});
    ASSERT_EQ(mine.key.size(), 32u);
    const Shared other = share(BackendServer::uniqueTag());
    ASSERT_NE(other.key, mine.key);

    for (const Answer& read : {call("GET", "/classes/Padlayout/" + mine.objectId), find({{"ID", id}}),
                               find({{"ID", id}}, "&keys=WriteKey,Name")}) {
        EXPECT_EQ(read.status, 200) << describe(read);
        EXPECT_EQ(read.body.find(mine.key), std::string::npos) << read.body;
        EXPECT_EQ(read.body.find("WriteKey"), std::string::npos) << read.body;
    }
    for (const Answer& probe :
         {find({{"ID", id}, {"WriteKey", mine.key}}), find({{"ID", id}, {"WriteKey", {{"$gt", "M"}}}}),
          find({{"Private", false}}, "&order=WriteKey")})
        EXPECT_EQ(code(probe), kForbidden) << describe(probe);

    // Rewrites without the key, with a wrong one, with another record's: refused, nothing changes.
    const json rewrite = {
        {"Name", "Taken"}, {"Creator", "Mallory"}, {"object", bytes("ZXZpbA==")}, {"Private", true}};
    for (const json& key : {json(), json(""), json(std::string(32, 'A')), json(other.key), json(5)}) {
        json body = rewrite;
        if (!key.is_null()) body["WriteKey"] = key;
        const Answer refused = call("PUT", "/classes/Padlayout/" + mine.objectId, body);
        EXPECT_EQ(refused.status, 400) << key << ": " << describe(refused);
        EXPECT_EQ(code(refused), kForbidden) << key;
    }
    json record = stored(id).at(0);
    EXPECT_EQ(record["Name"], "Mine");
    EXPECT_EQ(record["Creator"], "Ann");
    EXPECT_EQ(record["object"]["base64"], "YWJj");
    EXPECT_EQ(record["Private"], false);

    // The sharer changes the content, but not the votes, and the key stays as it was.
    json body = rewrite;
    body["WriteKey"] = mine.key;
    const Answer changed = call("PUT", "/classes/Padlayout/" + mine.objectId, body);
    EXPECT_EQ(changed.status, 200) << describe(changed);
    for (const json& votes : {json{{"Rating", 5}}, json{{"RatingCount", 1000000000}},
                              json{{"RatingCount", {{"__op", "Increment"}, {"amount", 1e308}}}}}) {
        json forged = votes;
        forged["WriteKey"] = mine.key;
        const Answer refused = call("PUT", "/classes/Padlayout/" + mine.objectId, forged);
        EXPECT_EQ(code(refused), kForbidden) << votes << ": " << describe(refused);
    }
    record = stored(id).at(0);
    EXPECT_EQ(record["Name"], "Taken");
    EXPECT_EQ(record["Private"], true);
    EXPECT_EQ(record["Rating"], 0);
    EXPECT_EQ(record["RatingCount"], 0);
    EXPECT_EQ(record["WriteKey"], mine.key);

    // A record from before keys has none: no client changes it, the master key still does.
    const std::string oldId = BackendServer::uniqueTag();
    const std::string old = server().createRecord("Padlayout", {{"ID", oldId}, {"Name", "Old"}});
    for (const json& attempt : {json{{"Name", "Taken"}}, json{{"Name", "Taken"}, {"WriteKey", ""}},
                                json{{"Name", "Taken"}, {"WriteKey", mine.key}}})
        EXPECT_EQ(code(call("PUT", "/classes/Padlayout/" + old, attempt)), kForbidden) << attempt;
    server().masterCall("PUT", "/classes/Padlayout/" + old, {{"Name", "Renamed by the maker"}});
    EXPECT_EQ(stored(oldId).at(0)["Name"], "Renamed by the maker");
}

// ---- votes -----------------------------------------------------------------------------------------

Answer vote(const json& params) {
    return call("POST", "/functions/vote", params);
}

// Votes from many clients at once each count, and each moves the count by one at most.
TEST(Votes, ConcurrentVotesAllCount) {
    constexpr int kClients = 8, kVotes = 50;
    const std::string id = BackendServer::uniqueTag();
    share(id);
    std::vector<std::thread> clients;
    std::vector<int> failures(kClients, 0);
    double sum = 0;
    for (int i = 0; i < kClients; ++i) sum += kVotes * (1 + i % 5);
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            for (int n = 0; n < kVotes; ++n)
                if (vote({{"ID", id}, {"vote", 1 + i % 5}, {"previous", 0}}).status != 200)
                    ++failures[static_cast<std::size_t>(i)];
        });
    for (auto& c : clients) c.join();
    EXPECT_EQ(std::count(failures.begin(), failures.end(), 0), kClients);
    const json record = stored(id).at(0);
    EXPECT_EQ(record["RatingCount"], kClients * kVotes);
    EXPECT_NEAR(record["Rating"].get<double>(), sum / (kClients * kVotes), 1e-9);
}

// A vote does what a vote does and nothing more, whatever the client sends or the record holds.
TEST(Votes, AVoteIsOneVoteWithinZeroToFive) {
    const std::string id = BackendServer::uniqueTag();
    share(id);
    for (const json& forged :
         {json{{"ID", id}, {"vote", 5.5}}, json{{"ID", id}, {"vote", -1}}, json{{"ID", id}, {"vote", 1e308}},
          json{{"ID", id}, {"vote", "5"}}, json{{"ID", id}, {"vote", 4.25}}, json{{"ID", id}},
          json{{"ID", {{"$ne", ""}}}, {"vote", 5}}, json{{"ID", id + std::string("\0", 1)}, {"vote", 5}},
          json{{"ID", id}, {"vote", 5}, {"receipt", 5}},
          json{{"ID", id}, {"vote", 5}, {"receipt", {{"$ne", ""}}}},
          json{{"ID", id}, {"vote", 5}, {"receipt", "short"}},
          json{{"ID", id}, {"vote", 5}, {"receipt", std::string(31, 'A') + "/"}}}) {
        const Answer refused = vote(forged);
        EXPECT_EQ(refused.status, 400) << forged << ": " << describe(refused);
        EXPECT_EQ(code(refused), kInvalidValue) << forged;
    }
    json record = stored(id).at(0);
    EXPECT_EQ(record["RatingCount"], 0);

    // A record whose mean someone set out of range (the master key can): a vote brings it back.
    server().masterCall("PUT", "/classes/Padlayout/" + record["objectId"].get<std::string>(),
                        {{"Rating", 1e308}, {"RatingCount", 3}});
    const Answer counted = vote({{"ID", id}, {"vote", 0}});
    ASSERT_EQ(counted.status, 200) << describe(counted);
    record = stored(id).at(0);
    EXPECT_EQ(record["RatingCount"], 4);
    EXPECT_GE(record["Rating"].get<double>(), 0.0);
    EXPECT_LE(record["Rating"].get<double>(), 5.0);

    const Answer none = vote({{"ID", BackendServer::uniqueTag()}, {"vote", 3}});
    EXPECT_EQ(code(none), kObjectNotFound) << describe(none);
}

// The earlier vote a client claims counts for nothing: without a receipt every call is one more vote,
// so a forged "previous" moves the mean as one vote of its value does, and never the count alone.
TEST(Votes, AForgedPreviousIsOneMoreVote) {
    for (const json& previous : {json(5), json(1e9), json(-1e9), json("5")}) {
        const std::string id = BackendServer::uniqueTag();
        share(id);
        server().masterCall("PUT", "/classes/Padlayout/" + stored(id).at(0)["objectId"].get<std::string>(),
                            {{"Rating", 4}, {"RatingCount", 10}});
        for (int n = 0; n < 3; ++n) {
            const Answer a = vote({{"ID", id}, {"vote", 0}, {"previous", previous}});
            ASSERT_EQ(a.status, 200) << previous << ": " << describe(a);
        }
        const json record = stored(id).at(0);
        EXPECT_EQ(record["RatingCount"], 13) << previous;
        EXPECT_NEAR(record["Rating"].get<double>(), 40.0 / 13, 1e-9) << previous;
    }
}

// A first vote is given a receipt; the vote sent again with it replaces the value kept for it (not
// one the client names) and adds no count. A receipt the server did not give for this layout is
// refused and changes nothing.
TEST(Votes, AReceiptChangesItsOwnVoteOnly) {
    const std::string id = BackendServer::uniqueTag(), other = BackendServer::uniqueTag();
    share(id);
    share(other);
    const Answer first = vote({{"ID", id}, {"vote", 5}});
    ASSERT_EQ(first.status, 200) << describe(first);
    const std::string receipt = first.json["result"].value("receipt", "");
    ASSERT_EQ(receipt.size(), 32u) << describe(first);
    EXPECT_EQ(first.json["result"]["RatingCount"], 1);

    ASSERT_EQ(vote({{"ID", id}, {"vote", 3}}).status, 200);  // somebody else
    // "previous" is not read: the kept 5 is replaced.
    const Answer changed = vote({{"ID", id}, {"vote", 1}, {"previous", 0}, {"receipt", receipt}});
    ASSERT_EQ(changed.status, 200) << describe(changed);
    EXPECT_EQ(changed.json["result"]["receipt"], receipt);
    json record = stored(id).at(0);
    EXPECT_EQ(record["RatingCount"], 2);
    EXPECT_NEAR(record["Rating"].get<double>(), 2.0, 1e-9);
    ASSERT_EQ(vote({{"ID", id}, {"vote", 2}, {"previous", 5}, {"receipt", receipt}}).status, 200);
    EXPECT_NEAR(stored(id).at(0)["Rating"].get<double>(), 2.5, 1e-9);

    const std::string forged(32, 'A');
    for (const auto& [layout, given] : {std::pair{id, forged}, std::pair{other, receipt}}) {
        const Answer refused = vote({{"ID", layout}, {"vote", 0}, {"receipt", given}});
        EXPECT_EQ(refused.status, 400) << describe(refused);
        EXPECT_EQ(code(refused), kUnknownReceipt) << describe(refused);
    }
    record = stored(id).at(0);
    EXPECT_EQ(record["RatingCount"], 2);
    EXPECT_NEAR(record["Rating"].get<double>(), 2.5, 1e-9);
    EXPECT_EQ(stored(other).at(0)["RatingCount"], 0);
}

// Changes sent at once with one receipt each replace the value the one before left: the mean ends as
// if only the last had been sent.
TEST(Votes, ConcurrentChangesOfOneVoteStayOneVote) {
    constexpr int kClients = 8, kChanges = 20;
    const std::string id = BackendServer::uniqueTag();
    share(id);
    server().masterCall("PUT", "/classes/Padlayout/" + stored(id).at(0)["objectId"].get<std::string>(),
                        {{"Rating", 3}, {"RatingCount", 9}});
    const std::string receipt = vote({{"ID", id}, {"vote", 1}}).json["result"].value("receipt", "");
    ASSERT_FALSE(receipt.empty());
    std::vector<std::thread> clients;
    std::vector<int> failures(kClients, 0);
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            for (int n = 0; n < kChanges; ++n)
                if (vote({{"ID", id}, {"vote", (i + n) % 6}, {"receipt", receipt}}).status != 200)
                    ++failures[static_cast<std::size_t>(i)];
        });
    for (auto& c : clients) c.join();
    EXPECT_EQ(std::count(failures.begin(), failures.end(), 0), kClients);
    ASSERT_EQ(vote({{"ID", id}, {"vote", 2.5}, {"receipt", receipt}}).status, 200);
    const json record = stored(id).at(0);
    EXPECT_EQ(record["RatingCount"], 10);
    EXPECT_NEAR(record["Rating"].get<double>(), (27 + 2.5) / 10, 1e-9);
}

// The receipts kept for a layout's votes are forgotten once the layout is gone (the server looks every
// ten seconds in the fixture); those of a layout still there stay.
TEST(Votes, ReceiptsOfAGoneLayoutAreForgotten) {
    const std::string goneId = BackendServer::uniqueTag(), keptId = BackendServer::uniqueTag();
    const Shared gone = share(goneId), kept = share(keptId);
    const auto receipts = [](const Shared& layout) {
        const json where = {{"Layout", layout.objectId}};
        return server()
            .masterCall("GET", "/classes/VoteReceipt?count=1&limit=0&where=" + escaped(where.dump()))["count"]
            .get<int>();
    };
    for (const auto& [id, layout] : {std::pair{goneId, gone}, std::pair{keptId, kept}}) {
        ASSERT_EQ(vote({{"ID", id}, {"vote", 3}}).status, 200);
        ASSERT_EQ(receipts(layout), 1);
    }
    server().masterCall("DELETE", "/classes/Padlayout/" + gone.objectId);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (receipts(gone) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(receipts(gone), 0);
    EXPECT_EQ(receipts(kept), 1);
}

// New records have a rating (0, no votes), so sorting by rating puts the best-rated first.
TEST(Votes, SortingByRatingPutsTheBestFirst) {
    const std::string tag = BackendServer::uniqueTag();
    for (const char* name : {"unrated", "good", "fair"})
        share(tag + name, {{"Creator", tag}, {"Name", name}});
    EXPECT_EQ(stored(tag + "unrated").at(0)["Rating"], 0);
    EXPECT_EQ(stored(tag + "unrated").at(0)["RatingCount"], 0);
    vote({{"ID", tag + "good"}, {"vote", 4.5}});
    vote({{"ID", tag + "fair"}, {"vote", 2}});
    const Answer sorted = find({{"Private", false}, {"Creator", tag}}, "&order=-Rating");
    ASSERT_EQ(sorted.status, 200) << describe(sorted);
    std::vector<std::string> names;
    for (const auto& r : sorted.json["results"]) names.push_back(r["Name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"good", "fair", "unrated"}));
}

// ---- finding records -------------------------------------------------------------------------------

// Private (link-only) layouts are found by their exact ID or objectId only; listings see listed ones.
TEST(Finding, PrivateLayoutsOnlyByTheirExactID) {
    const std::string tag = BackendServer::uniqueTag();
    const Shared hidden = share(tag + "p", {{"Creator", tag}, {"Private", true}, {"Name", "hidden"}});
    share(tag + "l", {{"Creator", tag}, {"Name", "listed"}});
    const json listedOnly = {{"Private", false}, {"Creator", tag}};
    struct Case {
        json where;
        std::vector<std::string> names;  // empty: refused
    };
    const Case cases[] = {
        {{{"Private", true}}, {}},
        {{{"Creator", tag}}, {}},
        {json::object(), {}},
        {{{"Private", {{"$ne", false}}}, {"Creator", tag}}, {}},
        {{{"Private", {{"$in", {true, false}}}}, {"Creator", tag}}, {}},
        {{{"ID", {{"$regex", backend::literalPattern(tag)}}}}, {}},
        {{{"ID", {{"$in", {tag + "p"}}}}}, {}},
        {{{"$or", {listedOnly, {{"Creator", tag}}}}}, {}},
        {{{"ID", tag + "p"}}, {"hidden"}},
        {{{"objectId", hidden.objectId}}, {"hidden"}},
        {listedOnly, {"listed"}},
        {{{"$or", {{{"Private", false}, {"Name", "listed"}}, listedOnly}}}, {"listed"}},
    };
    for (const Case& c : cases) {
        for (const std::string more : {"", "&count=1&limit=0"}) {
            const Answer a = find(c.where, more);
            if (c.names.empty()) {
                EXPECT_EQ(code(a), kForbidden) << c.where << more << ": " << describe(a);
                continue;
            }
            ASSERT_EQ(a.status, 200) << c.where << more << ": " << describe(a);
            if (!more.empty()) {
                EXPECT_EQ(a.json["count"], c.names.size()) << c.where;
                continue;
            }
            std::vector<std::string> names;
            for (const auto& r : a.json["results"]) names.push_back(r["Name"]);
            EXPECT_EQ(names, c.names) << c.where;
        }
    }
    EXPECT_EQ(call("GET", "/classes/Padlayout/" + hidden.objectId).status, 200) << "a link finds its layout";
}

// No answer lists more than the library asks for, whatever limit a client sets.
TEST(Finding, AnAnswerListsAtMost500Records) {
    const std::string tag = BackendServer::uniqueTag();
    for (int i = 0; i < 501; ++i)
        server().createRecord("Padlayout",
                              {{"ID", tag + "-" + std::to_string(i)}, {"Creator", tag}, {"Private", false}});
    const Answer a = find({{"Private", false}, {"Creator", tag}}, "&limit=100000&keys=ID");
    ASSERT_EQ(a.status, 200) << describe(a);
    EXPECT_EQ(a.json["results"].size(), 500u);
}

// "$regex" only in the escaped literal form the program sends, and short; no other operator that
// makes a query expensive; a NUL is a bad query, not a server error.
TEST(Finding, PatternsOnlyAsEscapedLiteralTexts) {
    const std::string tag = BackendServer::uniqueTag();
    share(tag, {{"Creator", tag}, {"Name", "(a{1,200}){1,200}x"}});
    const auto where = [&](const json& name) {
        return json{{"Private", false}, {"Creator", tag}, {"Name", name}};
    };
    struct Case {
        json name;
        bool allowed;
    };
    const Case cases[] = {
        {{{"$regex", backend::literalPattern("(a{1,200}){1,200}x")}}, true},
        {{{"$regex", backend::literalPattern("back\\slash, 50% [x] Grüße\n")}}, true},
        {{{"$regex", backend::literalPattern(std::string(256, '.'))}}, true},
        {{{"$regex", "(a{1,200}){1,200}x"}}, false},
        {{{"$regex", ".*"}}, false},
        {{{"$regex", "\\d"}}, false},
        {{{"$regex", "[a-z]"}}, false},
        {{{"$regex", backend::literalPattern(std::string(600, 'a'))}}, false},
        {{{"$regex", "a"}, {"$options", "i"}}, false},
        {{{"$regex", 5}}, false},
        {{{"$text", {{"$search", {{"$term", "a"}}}}}}, false},
        {{{"$inQuery", {{"where", json::object()}, {"className", "News"}}}}, false},
        {std::string("a\0b", 3), false},
        {json{{"$in", json::array({std::string("a\0b", 3)})}}, false},
        {json{{"$gt", json{{"__type", "Date"}, {"iso", std::string("2026\0", 5)}}}}, false},
        {{{"$regex", backend::literalPattern(std::string("a\0b", 3))}}, false},
    };
    for (const Case& c : cases) {
        const Answer a = find(where(c.name));
        if (c.allowed) {
            EXPECT_EQ(a.status, 200) << c.name << ": " << describe(a);
        } else {
            EXPECT_EQ(a.status, 400) << c.name << ": " << describe(a);
            EXPECT_EQ(code(a), kInvalidQuery) << c.name;
        }
    }
    const Answer found = find(where({{"$regex", backend::literalPattern("{1,200}x")}}));
    ASSERT_EQ(found.status, 200);
    EXPECT_EQ(found.json["results"].size(), 1u);
}

// A condition must name a field of the class (not a part of one) and compare it with values of its
// type: anything else is a bad query (400), never a server error; the program's own forms pass.
TEST(Finding, OperandsMustBeOfTheFieldsType) {
    const auto date = [](const char* iso) { return json{{"__type", "Date"}, {"iso", iso}}; };
    struct Case {
        const char* className;
        json where;
        bool allowed;
    };
    const json listed = {{"Private", false}};
    const auto with = [&](const char* key, const json& condition) {
        json where = listed;
        where[key] = condition;
        return where;
    };
    const Case cases[] = {
        {"Padlayout", with("Rating", {{"$gt", "x"}}), false},
        {"Padlayout", with("Rating", {{"$gt", 2.5}}), true},
        {"Padlayout", with("createdAt", {{"$lt", "notadate"}}), false},
        {"Padlayout", with("createdAt", {{"$lt", date("zz")}}), false},
        {"Padlayout", with("createdAt", {{"$lt", date("2026-02-30T00:00:00.000Z")}}), false},
        {"Padlayout", with("createdAt", {{"$lt", date("2026-02-28T23:59:59.999Z")}}), true},
        {"Padlayout", with("ID", {{"$in", json::array({1, json::object(), nullptr, json::array()})}}), false},
        {"Padlayout", with("ID", {{"$in", json::array({"a", "b"})}}), true},
        {"Padlayout", with("Name", {{"__type", "Pointer"}, {"className", "x"}, {"objectId", 1}}), false},
        {"Padlayout", with("Name", {{"$exists", "x"}}), false},
        {"Padlayout", with("Name", {{"$exists", true}}), true},
        {"Padlayout", with("Name", nullptr), true},
        {"Padlayout", with("Rating", {{"$regex", "1"}}), false},
        {"Padlayout", with("Private", {{"$lt", true}}), false},
        {"Padlayout", with("object", bytes("!!")), false},
        {"Padlayout", with("Name.x", 1), false},
        {"Padlayout", with("Unknown", 1), false},
        {"Padlayout", with("ACL", json::object()), false},
        {"Padlayout", {{"Private", "false"}, {"ID", "x"}}, false},
        {"Padlayout", {{"$or", {listed, {{"Private", false}, {"Rating", {{"$gte", true}}}}}}}, false},
        {"News", {{"expire", {{"$gt", "x"}}}}, false},
        {"News", {{"ID", {{"$in", json::array({"1"})}}}}, false},
        {"News", {{"ID", {{"$exists", true}}}}, true},
    };
    for (const Case& c : cases) {
        const Answer a = call("GET", std::string("/classes/") + c.className + "?where=" + escaped(c.where.dump()));
        if (c.allowed) {
            EXPECT_EQ(a.status, 200) << c.where << ": " << describe(a);
        } else {
            EXPECT_EQ(a.status, 400) << c.where << ": " << describe(a);
            EXPECT_EQ(code(a), kInvalidQuery) << c.where;
        }
    }
}

// ---- files -----------------------------------------------------------------------------------------

std::string png(std::size_t size) {
    std::string data = "\x89PNG\r\n\x1a\n";
    data.resize(std::max(size, data.size()), 'x');
    return data;
}

Answer upload(const std::string& name, const std::string& data, const std::string& type = "image/png") {
    return server().clientCall("POST", "/files/" + name, data, type);
}

std::string path(const std::string& url) {
    return url.substr(url.find("/files/"));
}

// The file an upload stored, as a record names it.
json storedFile(const Answer& uploaded) {
    return {{"__type", "File"}, {"name", uploaded.json["name"]}};
}

TEST(Pictures, OnlyBoundedPNGsAreStoredAndServedAsSuch) {
    struct Case {
        const char* name;
        std::string data;
        const char* type;
    };
    const Case refused[] = {
        {"random.png", "not a picture at all", "image/png"}, {"page.html", png(100), "text/html"},
        {"script.js", png(100), "text/javascript"},          {"doc.pdf", png(100), "application/pdf"},
        {"archive.mht", png(100), "message/rfc822"},         {"huge.png", png(1024 * 1024 + 1), "image/png"},
    };
    for (const Case& c : refused) {
        const Answer a = upload(c.name, c.data, c.type);
        EXPECT_EQ(a.status, 400) << c.name << ": " << describe(a);
        EXPECT_EQ(code(a), kFileSaveError) << c.name;
    }
    const Answer stored = upload("layout.png", png(2000));
    ASSERT_EQ(stored.status, 201) << describe(stored);
    const Answer served = call("GET", path(stored.json["url"]));
    EXPECT_EQ(served.status, 200);
    EXPECT_NE(served.headers.find("image/png"), std::string::npos) << served.headers;
    EXPECT_NE(served.headers.find("nosniff"), std::string::npos) << served.headers;
}

// A record's replaced picture is deleted, and no record takes another's picture (which would let it
// delete that one).
TEST(Pictures, AReplacedPictureIsDeletedAndBelongsToOneRecord) {
    const std::string id = BackendServer::uniqueTag();
    const Answer first = upload(id + ".png", png(100));
    const Answer second = upload(id + ".png", png(200));
    ASSERT_EQ(first.status, 201);
    ASSERT_EQ(second.status, 201);
    const Shared mine = share(id, {{"imageFile", storedFile(first)}});
    ASSERT_EQ(call("GET", path(first.json["url"])).status, 200);

    const Answer replaced = call("PUT", "/classes/Padlayout/" + mine.objectId,
                                 {{"imageFile", storedFile(second)}, {"WriteKey", mine.key}});
    ASSERT_EQ(replaced.status, 200) << describe(replaced);
    EXPECT_EQ(call("GET", path(first.json["url"])).status, 404) << "the old picture is gone";
    EXPECT_EQ(call("GET", path(second.json["url"])).status, 200);

    const Answer taken =
        call("POST", "/classes/Padlayout", {{"ID", BackendServer::uniqueTag()}, {"imageFile", storedFile(second)}});
    EXPECT_EQ(code(taken), kForbidden) << describe(taken);
}

// An upload that no layout names is deleted once it is older than the grace period (a minute in the
// fixture), and no layout can name it then; the picture a layout names stays however old, and so
// does a recent upload.
TEST(Pictures, UploadsNoLayoutNamesAreDeletedAfterAGracePeriod) {
    const std::string id = BackendServer::uniqueTag();
    const Answer orphan = upload(id + "-orphan.png", png(100));
    const Answer recent = upload(id + "-recent.png", png(100));
    const Answer named = upload(id + ".png", png(100));
    for (const Answer* a : {&orphan, &recent, &named}) ASSERT_EQ(a->status, 201) << describe(*a);
    share(id, {{"imageFile", storedFile(named)}});
    for (const Answer* a : {&orphan, &named}) server().ageUpload(a->json["name"], std::chrono::hours(2));

    // The server looks every ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (call("GET", path(orphan.json["url"])).status != 404 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(call("GET", path(orphan.json["url"])).status, 404) << "the old upload that nobody names is gone";
    EXPECT_EQ(call("GET", path(named.json["url"])).status, 200) << "the picture a layout names stays";
    EXPECT_EQ(call("GET", path(recent.json["url"])).status, 200) << "a recent upload stays";
    const Answer late =
        call("POST", "/classes/Padlayout", {{"ID", BackendServer::uniqueTag()}, {"imageFile", storedFile(orphan)}});
    EXPECT_EQ(code(late), kUnsavedFile) << describe(late);
}

// ---- everything else -------------------------------------------------------------------------------

// Only the events the program sends are logged, each with a small body.
TEST(Events, OnlyTheProgramsSmallEvents) {
    const std::string name = "Forged " + BackendServer::uniqueTag();
    const Answer unknown = call("POST", "/events/" + escaped(name), json::object());
    EXPECT_EQ(unknown.status, 400) << describe(unknown);
    const Answer huge =
        call("POST", "/events/InfoView", {{"dimensions", {{"x", std::string(64 * 1024, 'a')}}}});
    EXPECT_EQ(huge.status, 413) << describe(huge);
    const Answer batched = call(
        "POST", "/batch",
        {{"requests", {{{"method", "POST"}, {"path", "/parse/events/" + name}, {"body", json::object()}}}}});
    const Answer small = call("POST", "/events/InfoView", {{"dimensions", {{"where", "menu"}}}});
    EXPECT_EQ(small.status, 200) << describe(small);
    const auto events = server().analyticsEvents();
    EXPECT_EQ(std::find(events.begin(), events.end(), name), events.end()) << describe(batched);
}

// The classes and calls the program does not use are closed to anonymous clients.
TEST(Closed, AccountsRolesInstallationsAndOtherClasses) {
    const std::string tag = BackendServer::uniqueTag();
    const std::pair<const char*, std::string> calls[] = {
        {"POST", "/users"},
        {"POST", "/classes/_User"},
        {"GET", "/classes/_User"},
        {"POST", "/roles"},
        {"GET", "/roles"},
        {"POST", "/installations"},
        {"GET", "/classes/_Installation"},
        {"GET", "/sessions"},
        {"POST", "/classes/Anything"},
        {"POST", "/classes/News"},
        {"GET", "/classes/NewInstall"},
        {"GET", "/classes/VoteReceipt"},
        {"POST", "/classes/VoteReceipt"},
        {"POST", "/functions/anything"},
        {"GET", "/schemas"},
        {"POST", "/batch"},
    };
    const json body = {
        {"username", tag},
        {"password", tag},
        {"name", tag},
        {"ACL", json::object()},
        {"deviceType", "android"},
        {"installationId", tag},
        {"requests", {{{"method", "POST"}, {"path", "/parse/classes/Padlayout"}, {"body", {{"ID", tag}}}}}}};
    for (const auto& [method, route] : calls) {
        const Answer a = call(method, route, std::string(method) == "GET" ? json() : body);
        EXPECT_GE(a.status, 400) << method << " " << route << ": " << describe(a);
        EXPECT_LT(a.status, 500) << method << " " << route << ": " << describe(a);
    }
}

}  // namespace
}  // namespace lv::test
