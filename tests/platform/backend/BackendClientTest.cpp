// The backend client against the real parse-server on PostgreSQL that the fixture runs, and against
// loopback servers that answer badly.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "platform/backend/BackendClient.h"
#include "tests/platform/share/LoopbackHttpServer.h"
#include "tests/support/BackendServer.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/ManualRunLoop.h"
#include "tests/support/RunLoopPump.h"

namespace lv::backend {
namespace {

using lv::test::BackendServer;
using nlohmann::json;

// A client on a manual run loop, with its log lines kept.
struct Harness {
    // The client is built with a reference to loop, so loop must be declared before client;
    // members are constructed in declaration order (mainThread, lines, loop, client), and that
    // order also lets the log catcher exist for the client's whole life.
    explicit Harness(BackendConfig config) : client(std::move(config), loop) {}
    template <class T>
    T wait(std::optional<T>& slot, std::chrono::seconds timeout = std::chrono::seconds(40)) {
        EXPECT_TRUE(test::pumpUntil(
            loop, [&] { return slot.has_value(); }, timeout))
            << "no completion";
        // EXPECT_TRUE only records the failure, so an empty slot is turned into an exception here;
        // the test stops instead of dereferencing an empty optional.
        if (!slot) throw std::runtime_error("no completion");
        return std::move(*slot);
    }
    // Each call wraps one asynchronous client call: the completion stores into a local optional
    // captured by reference, and wait keeps the run loop turning until that store has happened.
    Result<std::vector<Record>> find(const Query& query) {
        std::optional<Result<std::vector<Record>>> result;
        client.find(query, [&](Result<std::vector<Record>> r) {
            // mainThread is the thread that built the Harness, so this checks that completions are
            // delivered through the run loop pumped here and not on the client's worker.
            EXPECT_EQ(std::this_thread::get_id(), mainThread) << "completions run on the main thread";
            result = std::move(r);
        });
        return wait(result);
    }
    Result<Record> first(const Query& query) {
        std::optional<Result<Record>> result;
        // Like find, but the completion carries a single record, or a NotFound error when the
        // query matches nothing.
        client.first(query, [&](Result<Record> r) { result = std::move(r); });
        return wait(result);
    }
    Result<Done> save(const std::shared_ptr<Record>& record) {
        std::optional<Result<Done>> result;
        client.save(record, [&](Result<Done> r) { result = std::move(r); });
        return wait(result);
    }
    std::vector<std::string> logLines() { return lines.lines(); }

    // Taken when the Harness is constructed; the test body constructs it, so this is the test's
    // own thread.
    std::thread::id mainThread = std::this_thread::get_id();
    test::LogCatcher lines{"backend"};
    ManualRunLoop loop;
    BackendClient client;
};

std::vector<std::string> names(const std::vector<Record>& records, const std::string& key = "Name") {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.string(key).value_or("<none>"));
    return out;
}

class BackendClientTest : public ::testing::Test {
protected:
    // Every test reaches the shared server through here; if it cannot be started, the reason is
    // recorded as a failure and the exception is rethrown so the test ends.
    const BackendServer& server() {
        try {
            return BackendServer::shared();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            throw;
        }
    }
};

// --- queries ------------------------------------------------------------------------------------------

struct QueryCase {
    const char* what;
    // Built from the test's unique tag, so the query can only see the records that one test run
    // seeded.
    std::function<Query(const std::string& tag)> query;
    // Empty means the query must answer an empty list and still succeed.
    std::vector<std::string> expected;  // "Name" of the results, in order when ordered
    // When false, both name lists are sorted before the comparison, so the server's order does not
    // matter.
    bool ordered;
};

// Lets gtest print a case by its description rather than as raw bytes of the struct.
void PrintTo(const QueryCase& c, std::ostream* out) {
    *out << c.what;
}

class BackendQueryTest : public BackendClientTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(BackendQueryTest, AnswersTheRecordsThatMatch) {
    const QueryCase& c = GetParam();
    // A tag not used before, so records left from earlier runs or other cases never match this
    // case's queries.
    const std::string tag = BackendServer::uniqueTag();
    // "Rating" 1..4; "gamma" has no "ID"; "beta" is private, so no listing finds it. An "ID" is unique
    // among all records: each case has its own.
    const json seed[] = {{{"Name", "alpha"}, {"ID", tag + "b"}, {"Rating", 2}, {"Private", false}},
                         {{"Name", "beta"}, {"ID", tag + "a"}, {"Rating", 4}, {"Private", true}},
                         {{"Name", "gamma"}, {"Rating", 1}, {"Private", false}},
                         {{"Name", "delta"}, {"ID", tag + "c"}, {"Rating", 3}, {"Private", false}}};
    // Each seed object is taken by value, so adding "Creator" changes only the copy that is sent.
    for (json fields : seed) {
        // "Creator" carries the tag, which is what tagged() filters on.
        fields["Creator"] = tag;
        server().createRecord("Padlayout", fields);
    }
    // The client is created only after seeding, with the shared server's own configuration.
    Harness h(server().config());
    const auto result = h.find(c.query(tag));
    ASSERT_TRUE(result.ok()) << result.error().describe();
    auto got = names(result.value());
    auto expected = c.expected;
    // For unordered cases, sorting both sides turns the comparison into one of equal contents.
    if (!c.ordered) {
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(got, expected) << c.what;
}

// The listed (not private) layouts of one test: the server finds private ones by their exact "ID" only.
Query tagged(const std::string& tag) {
    // The "equal to a bool" case adds the same "Private" condition again, so it answers exactly
    // what tagged() alone would.
    return Query("Padlayout").equalTo("Private", false).equalTo("Creator", tag);
}
std::string caseName(const ::testing::TestParamInfo<QueryCase>& param) {
    // Numbered names, because the descriptions hold spaces that gtest does not accept in test
    // names.
    return "case" + std::to_string(param.index);
}

// With "beta" private, the listed records are gamma (1), alpha (2) and delta (3). Ascending by
// "Rating" gives gamma, alpha, delta. Descending by "Name" gives gamma, delta, alpha. Descending
// by "ID" sees only tag+"c" (delta) and tag+"b" (alpha), since gamma has no "ID". The limit of 2
// cuts gamma, alpha, delta to gamma, alpha.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackendQueryTest,
    ::testing::Values(QueryCase{"equal to a string",
                                [](auto tag) { return tagged(tag).equalTo("Name", "delta"); },
                                {"delta"},
                                true},
                      QueryCase{"equal to a bool",
                                [](auto tag) { return tagged(tag).equalTo("Private", false); },
                                {"alpha", "gamma", "delta"},
                                false},
                      QueryCase{"equal to a number",
                                [](auto tag) { return tagged(tag).equalTo("Rating", 3.0); },
                                {"delta"},
                                true},
                      QueryCase{"either of two",
                                [](auto tag) {
                                    // Alpha matches by name and delta by rating 3, so the union is
                                    // alpha and delta; both branches keep the tagged conditions.
                                    return Query::either(tagged(tag).equalTo("Name", "alpha"),
                                                         tagged(tag).equalTo("Rating", 3.0));
                                },
                                {"alpha", "delta"},
                                false},
                      QueryCase{"ascending",
                                [](auto tag) { return tagged(tag).orderByAscending("Rating"); },
                                {"gamma", "alpha", "delta"},
                                true},
                      QueryCase{"descending",
                                [](auto tag) { return tagged(tag).orderByDescending("Name"); },
                                {"gamma", "delta", "alpha"},
                                true},
                      QueryCase{"descending by a key some lack, only where it exists",
                                [](auto tag) { return tagged(tag).exists("ID").orderByDescending("ID"); },
                                {"delta", "alpha"},
                                true},
                      QueryCase{"limit",
                                [](auto tag) { return tagged(tag).orderByAscending("Rating").limit(2); },
                                {"gamma", "alpha"},
                                true},
                      QueryCase{"no match is an empty list, not an error",
                                [](auto tag) { return tagged(tag).equalTo("Name", "omega"); },
                                {},
                                true}),
    caseName);

// Three "News" records with IDs 3, 9 and 5 share the tag in "title_en"; descending by "ID" must
// make 9 the first one.
TEST_F(BackendClientTest, FirstGivesTheFirstRecordOrNotFound) {
    const std::string tag = BackendServer::uniqueTag();
    // The news tests take the newest "News" record as theirs: these leave none behind.
    std::vector<std::string> made;
    // The object ids are kept so the records can be deleted at the end.
    for (int id : {3, 9, 5}) made.push_back(server().createRecord("News", {{"ID", id}, {"title_en", tag}}));
    Harness h(server().config());
    auto newest = h.first(Query("News").equalTo("title_en", tag).orderByDescending("ID"));
    ASSERT_TRUE(newest.ok()) << newest.error().describe();
    EXPECT_EQ(newest.value().int32("ID"), 9);
    EXPECT_FALSE(newest.value().objectId().empty());
    EXPECT_TRUE(newest.value().createdAt().has_value());

    // A title that no record has: first must report NotFound instead of an empty record.
    auto none = h.first(Query("News").equalTo("title_en", tag + "-none"));
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().kind, Error::Kind::NotFound);
    // Deleted with the master key, so later tests that pick the newest "News" record do not find
    // these.
    for (const auto& id : made) server().masterCall("DELETE", "/classes/News/" + id);
}

// Search texts reach the server as literals: each finds exactly the names that hold it, byte for byte.
TEST_F(BackendClientTest, SubstringSearchMatchesHostileTextsLiterally) {
    // Every text is wrapped in angle brackets and stored, so each search has at least that one
    // match, plus any decoys that contain it byte for byte.
    const std::string tag = BackendServer::uniqueTag();
    // Quotes, SQL text, regular-expression characters, the \Q and \E quoting markers, a newline,
    // non-ASCII letters and surrounding spaces each check that the search text is matched
    // literally.
    const std::vector<std::string> texts = {"it's",
                                            "''",
                                            "50%",
                                            "a_b",
                                            "a.c",
                                            "x|y",
                                            "[ab]",
                                            "(a)",
                                            "line\nbreak",
                                            "back\\slash",
                                            "\\E",
                                            "\\Q",
                                            "\\Qq\\E",
                                            "a*",
                                            "^start",
                                            "end$",
                                            "Grüße",
                                            "Ωmega",
                                            "x'); DROP TABLE \"Padlayout\"; --",
                                            "$1",
                                            "{2}",
                                            "+",
                                            "?",
                                            "#c",
                                            " spaced "};
    // Decoys that a pattern (rather than a literal) or a case-insensitive match would find.
    std::vector<std::string> stored = {"abc",        "ab",        "a",     "axb", "50 x", "xy",    "its",
                                       "line break", "backslash", "E",     "Q",   "aaa",  "start", "end",
                                       "GRÜSSE",     "grüße",     "omega", "1",   "c",    "spaced"};
    // The decoys come first; the bracketed copies follow, so for example "a_b" must find "<a_b>"
    // but not "axb", and "a.c" must not find "abc".
    for (const auto& t : texts) stored.push_back("<" + t + ">");
    // All names share the test's tag and are public, so tagged() sees exactly this set.
    for (const auto& name : stored)
        server().createRecord("Padlayout", {{"Name", name}, {"Creator", tag}, {"Private", false}});

    Harness h(server().config());
    // The expected set is computed with std::string::find over every stored name, a case-sensitive
    // byte match. For "\\E" it holds both "<\E>" and "<\Qq\E>".
    for (const auto& text : texts) {
        std::set<std::string> expected;
        for (const auto& name : stored)
            if (name.find(text) != std::string::npos) expected.insert(name);
        // A limit of 100 is above the 45 stored names, so no match can be cut off by paging.
        const auto result = h.find(tagged(tag).contains("Name", text).limit(100));
        ASSERT_TRUE(result.ok()) << text << ": " << result.error().describe();
        const auto got = names(result.value());
        // Compared as sets, because the search names no order.
        EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), expected) << "search text: " << text;
    }
    // And the table is still there.
    EXPECT_TRUE(h.find(tagged(tag).limit(1)).ok());
}

// --- records --------------------------------------------------------------------------------------

TEST_F(BackendClientTest, FieldsOfEveryTypeSurviveTheRoundTrip) {
    const std::string tag = BackendServer::uniqueTag();
    Harness h(server().config());

    std::optional<Result<File>> uploaded;
    // The bytes include 0 and 255, so the upload must carry binary data untouched.
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 1, 2, 255};
    h.client.upload(tag + " picture.png", png, "image/png", [&](Result<File> r) { uploaded = std::move(r); });
    // On a failed upload an empty File is used, so the later checks still run and report what else
    // went wrong.
    const File file = [&] {
        auto r = h.wait(uploaded);
        EXPECT_TRUE(r.ok()) << r.error().describe();
        return r.ok() ? r.value() : File{};
    }();
    // The server gives the file a name of its own that still contains the uploaded one; the record
    // must keep the server's name.
    EXPECT_NE(file.name, tag + " picture.png") << "the server names the file itself";
    EXPECT_THAT(file.name, ::testing::HasSubstr("picture.png"));
    EXPECT_FALSE(file.url.empty());

    // Every byte value from 0 to 255 once, so the encoding of the bytes field must round-trip each
    // of them.
    Bytes every(256);
    for (int i = 0; i < 256; ++i) every[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    // The 123 milliseconds check that dates keep their millisecond part.
    const Date when{std::chrono::milliseconds(1767225600123)};  // 2026-01-01T00:00:00.123Z
    auto record = std::make_shared<Record>("Padlayout");
    record->set("ID", tag);
    record->set("Creator", tag);
    record->set("Name", "Ünïcode ✓");
    record->set("object", every);
    record->set("Private", false);
    record->set("Rating", 0.0f);  // a new layout has no votes (they are cast through a function)
    record->set("RatingCount", 0);
    record->set("imageFile", file);
    // A null value; reading it back as a string must give no value.
    record->set("description", nullptr);
    const auto saved = h.save(record);
    ASSERT_TRUE(saved.ok()) << saved.error().describe();
    EXPECT_FALSE(record->objectId().empty());
    // After a successful save the record has an object id and no pending changes.
    EXPECT_FALSE(record->hasChanges());

    // The date is written straight to the server as a typed Date object, so reading it through the
    // client checks the client's date decoding alone.
    server().createRecord("News",
                          {{"title_en", tag}, {"expire", {{"__type", "Date"}, {"iso", formatDate(when)}}}});

    // The only record with this tag is the one just saved, so it comes back as the first match.
    const auto back = h.first(tagged(tag));
    ASSERT_TRUE(back.ok()) << back.error().describe();
    const Record& r = back.value();
    EXPECT_EQ(r.objectId(), record->objectId());
    EXPECT_EQ(r.string("Name"), "Ünïcode ✓");
    // Asserted before dereferencing the bytes on the next line.
    ASSERT_NE(r.bytes("object"), nullptr);
    EXPECT_EQ(*r.bytes("object"), every);
    EXPECT_EQ(r.boolean("Private"), false);
    EXPECT_EQ(r.number("Rating"), 0.0);
    EXPECT_EQ(r.int32("RatingCount"), 0);
    ASSERT_TRUE(r.file("imageFile").has_value());
    EXPECT_EQ(r.file("imageFile")->name, file.name);
    EXPECT_FALSE(r.string("description").has_value());

    const auto news = h.first(Query("News").equalTo("title_en", tag));
    ASSERT_TRUE(news.ok()) << news.error().describe();
    // The date that comes back must equal the one written, down to the millisecond.
    EXPECT_EQ(news.value().date("expire"), when);
}

TEST_F(BackendClientTest, AnUpdateSendsOnlyTheChangedFields) {
    const std::string tag = BackendServer::uniqueTag();
    Harness h(server().config());
    auto record = std::make_shared<Record>("Padlayout");
    record->set("ID", tag);
    record->set("Creator", tag);
    record->set("Name", "first");
    record->set("Private", false);
    // The first save is a create; the server fills in fields of its own, such as "WriteKey" and
    // "Rating".
    ASSERT_TRUE(h.save(record).ok());
    // The values the server gave the record on saving are the record's now, not changes of its own.
    const auto key = record->string("WriteKey");
    ASSERT_TRUE(key);
    EXPECT_EQ(record->number("Rating"), 0.0);
    EXPECT_FALSE(record->hasChanges());

    // Someone else changes "Rating" meanwhile; this client changes only "Name" (with the record's key).
    server().masterCall("PUT", "/classes/Padlayout/" + record->objectId(), {{"Rating", 4.5}});
    // Only "Name" changes; "Rating" now differs on the server without this client knowing.
    record->set("Name", "second");
    // Setting "WriteKey" to the value it already had still counts as a change, so the key is sent
    // with the update.
    record->set("WriteKey", *key);
    // Changed keys are listed in the order they were set.
    EXPECT_EQ(record->changedKeys(), (std::vector<std::string>{"Name", "WriteKey"}));
    ASSERT_TRUE(h.save(record).ok());

    const auto back = h.first(tagged(tag));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value().string("Name"), "second");
    // Had the update sent every field, the stale "Rating" of 0 would have overwritten the 4.5.
    EXPECT_EQ(back.value().number("Rating"), 4.5) << "an update must not send fields it did not change";
    // A single tagged record must exist, so saving a record that has an object id updates it.
    EXPECT_EQ(names(h.find(tagged(tag)).value()).size(), 1u) << "an update is not a second create";
}

TEST_F(BackendClientTest, SynchronousCallsRunOnWorkersAndAreRefusedOnTheMainThread) {
    const std::string tag = BackendServer::uniqueTag();
    Harness h(server().config());
    // Called on the thread that built the Harness, which counts as the main thread, so the call
    // must be refused and not run.
    const auto refused = h.client.findSync(tagged(tag));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, Error::Kind::Refused);

    std::optional<Result<Record>> found;
    // On a worker the synchronous calls must run to completion without the run loop being pumped.
    std::thread worker([&] {
        Record record("Padlayout");
        record.set("ID", tag);
        record.set("Creator", tag);
        record.set("Name", "from a worker");
        record.set("Private", false);
        // If the save fails, found stays empty and the assertion after join reports it.
        if (!h.client.saveSync(record).ok()) return;
        found = h.client.firstSync(tagged(tag));
    });
    worker.join();
    ASSERT_TRUE(found.has_value());
    ASSERT_TRUE(found->ok()) << found->error().describe();
    EXPECT_EQ(found->value().string("Name"), "from a worker");
}

TEST_F(BackendClientTest, AnEventReachesTheAnalyticsLog) {
    // One of the events the program sends (the server logs no other); other tests may send it too.
    const std::string name = "InfoView";
    // Counts the logged events with this name; other tests may send the same event, so only an
    // increase is checked.
    const auto count = [&] {
        const auto events = server().analyticsEvents();
        return std::count(events.begin(), events.end(), name);
    };
    const auto before = count();
    Harness h(server().config());
    h.client.trackEvent(name);
    // Polls every 20 ms for up to 20 seconds, since the event reaches the log some time after
    // trackEvent returns.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        seen = count() > before;
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(seen);
    // A successful event writes no log lines.
    EXPECT_TRUE(h.logLines().empty());
}

// --- failures -------------------------------------------------------------------------------------

int closedPort() {
    // Binding to port 0 lets the kernel pick a free loopback port; getsockname reads which one it
    // was.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // After close nothing listens on the port, so connecting to it is refused at once.
    close(fd);  // nothing listens there now
    return ntohs(addr.sin_port);
}

// Each kind of failure must come with the fields that go with it: an HTTP status for Http and
// Server errors, the server's own code for Server errors, and neither for Transport errors.
TEST_F(BackendClientTest, FailuresOfTheRealServerAreTold) {
    struct Case {
        const char* what;
        BackendConfig config;
        const char* className;
        Error::Kind kind;
        long status;
        int code;
    };
    BackendConfig wrongApp = server().config();
    // An unknown application id is refused by the server with HTTP 403 and no server code.
    wrongApp.applicationId = "not-our-app";
    BackendConfig stopped = server().config();
    stopped.server = "http://127.0.0.1:" + std::to_string(closedPort()) + "/parse";
    BackendConfig ftp = server().config();
    // A scheme other than http must fail before any request, as a Transport error.
    ftp.server = "ftp://127.0.0.1/parse";
    // A missing class is answered with HTTP 400 together with the server's own code 119.
    const Case cases[] = {
        {"wrong application id", wrongApp, "Padlayout", Error::Kind::Http, 403, 0},
        {"class that does not exist", server().config(), "NoSuchClass", Error::Kind::Server, 400, 119},
        {"server stopped", stopped, "Padlayout", Error::Kind::Transport, 0, 0},
        {"not http", ftp, "Padlayout", Error::Kind::Transport, 0, 0},
    };
    for (const auto& c : cases) {
        Harness h(c.config);
        const auto result = h.find(Query(c.className));
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.error().kind, c.kind) << c.what << ": " << result.error().describe();
        EXPECT_EQ(result.error().httpStatus, c.status) << c.what;
        EXPECT_EQ(result.error().serverCode, c.code) << c.what;
        // Each failure writes exactly one log line.
        EXPECT_EQ(h.logLines().size(), 1u) << c.what;
    }
}

TEST_F(BackendClientTest, ClientsMayNotWriteWhatThePermissionsKeep) {
    Harness h(server().config());
    auto news = std::make_shared<Record>("News");
    news->set("title_en", "forged");
    auto install = std::make_shared<Record>("NewInstall");
    install->set("Language", "en_GB");
    install->set("version", "0.1 (1)");
    auto extra = std::make_shared<Record>("Padlayout");
    extra->set("NotAField", "x");

    // Writing "News" is refused by the class's permissions; the server answers with code 119.
    const auto forged = h.save(news);
    ASSERT_FALSE(forged.ok());
    EXPECT_EQ(forged.error().serverCode, 119);
    // Saving a field the schema does not have is refused.
    EXPECT_FALSE(h.save(extra).ok()) << "no new fields on \"Padlayout\"";
    // Installations can be written; the following find on the same class must still fail.
    ASSERT_TRUE(h.save(install).ok());
    EXPECT_FALSE(h.find(Query("NewInstall")).ok()) << "installations are written, never read";
}

// Servers that answer badly: each ends in an error completion and one log line, never a crash and never
// an empty list.
test::HttpResponse answer(int status, std::string body, std::string type) {
    // Builds a loopback server reply with the given status, body and content type.
    test::HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    response.contentType = std::move(type);
    return response;
}

TEST(BackendClientBadAnswers, EndInAnErrorNotInNoRecords) {
    struct Case {
        const char* what;
        std::variant<test::HttpResponse, test::RawReply> response;
        Error::Kind kind;
    };
    // The answer grows past kMaxAnswerBytes by 1024 bytes, so the byte cap must stop it while it
    // is received, which shows as a Transport error.
    std::string huge = "{\"results\":[";
    while (huge.size() < BackendClient::kMaxAnswerBytes + 1024) huge += "{\"objectId\":\"aaaaaaaaaa\"},";
    huge += "{}]}";
    // One record plus kDefaultLimit more gives kDefaultLimit + 1 results, one more than a query
    // without a limit can legitimately get.
    std::string more = "{\"results\":[{}";
    for (int i = 0; i < Query::kDefaultLimit; ++i) more += ",{}";
    more += "]}";
    // 65 levels: the answer object, its list, a record and 62 arrays in one of its fields.
    const std::string deep = "{\"results\":[{\"a\":" + std::string(62, '[') + std::string(62, ']') + "}]}";
    // HTML with status 200 is a BadAnswer, and an HTML page with 502 an Http error; a body shorter
    // than its Content-Length is a Transport error, and a 302 is reported as Http rather than
    // followed.
    const Case cases[] = {
        {"HTML", answer(200, "<html><body>Service unavailable</body></html>", "text/html"),
         Error::Kind::BadAnswer},
        {"HTML error page", answer(502, "<html>Bad gateway</html>", "text/html"), Error::Kind::Http},
        {"truncated JSON", answer(200, "{\"results\":[{\"objectId\":\"abc\",", "application/json"),
         Error::Kind::BadAnswer},
        {"JSON without results", answer(200, "{\"result\":[]}", "application/json"), Error::Kind::BadAnswer},
        {"more results than the query's default limit", answer(200, more, "application/json"),
         Error::Kind::BadAnswer},
        {"nested deeper than the limit", answer(200, deep, "application/json"), Error::Kind::BadAnswer},
        {"a body shorter than announced",
         test::RawReply{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                        "500\r\n\r\n{\"results\":[]}",
                        false},
         Error::Kind::Transport},
        {"a redirect is not followed",
         test::RawReply{
             "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/parse\r\nContent-Length: 0\r\n\r\n", false},
         Error::Kind::Http},
        {"a huge answer", answer(200, huge, "application/json"), Error::Kind::Transport},
    };
    // Each case gets a server of its own; visit picks the LoopbackHttpServer constructor for a
    // structured response or a raw reply.
    for (const auto& c : cases) {
        auto http = std::visit([](const auto& r) { return std::make_unique<test::LoopbackHttpServer>(r); },
                               c.response);
        // A default configuration with only the server address set is enough for the loopback
        // server.
        BackendConfig config;
        config.server = http->baseUrl() + "/parse";
        Harness h(config);
        const auto result = h.find(Query("Padlayout"));
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.error().kind, c.kind) << c.what << ": " << result.error().describe();
        EXPECT_EQ(h.logLines().size(), 1u) << c.what;
    }
}

// Anybody may write a record: one whose fields cannot be read keeps the rest of its fields, one that
// is no record at all is left out, and the answer's other records come through.
TEST(BackendClientBadAnswers, UnreadableRecordsAndFieldsAreLeftOutAndTheRestAnswered) {
    // 42 is no record and "objectId" 7 is not a string, so both are dropped; the unreadable
    // "createdAt" drops record "e" as well. The bad base64 text, the numeric base64 value and the
    // numeric file name lose only their field.
    test::LoopbackHttpServer http(answer(200, R"({"results":[
        42,
        {"objectId":"bad64","Name":"a","object":{"__type":"Bytes","base64":"%%%"}},
        {"objectId":"num64","Name":"b","object":{"__type":"Bytes","base64":123}},
        {"objectId":"file5","Name":"c","imageFile":{"__type":"File","name":5}},
        {"objectId":7,"Name":"d"},
        {"objectId":"date","Name":"e","createdAt":"yesterday"},
        {"objectId":"good","Name":"f","object":{"__type":"Bytes","base64":"AQID"}}]})",
                                         "application/json"));
    BackendConfig config;
    config.server = http.baseUrl() + "/parse";
    Harness h(config);
    const auto result = h.find(Query("Padlayout"));
    ASSERT_TRUE(result.ok()) << result.error().describe();
    // Records "a", "b" and "c" survive without their unreadable fields.
    EXPECT_THAT(names(result.value()), ::testing::ElementsAre("a", "b", "c", "f"));
    for (const Record& r : result.value()) {
        // Only "good" keeps its "object" field, whose base64 decodes to the bytes 1, 2 and 3.
        EXPECT_EQ(r.get("object") != nullptr, r.objectId() == "good") << r.objectId();
        EXPECT_EQ(r.get("imageFile"), nullptr) << r.objectId();
    }
    EXPECT_EQ(*result.value().back().bytes("object"), (Bytes{1, 2, 3}));
    // All the records left out are reported together in a single line.
    EXPECT_EQ(h.logLines().size(), 1u) << "one line for the records left out";
}

#if defined(__SANITIZE_THREAD__)
// The memory bound below is multiplied by this under ThreadSanitizer.
constexpr long kSanitizerMemoryFactor = 4;  // ThreadSanitizer's shadow memory
#else
constexpr long kSanitizerMemoryFactor = 1;
#endif

// A hostile server's answers within the byte cap must not make the client build gigabytes, nor keep
// its worker busy for minutes: nesting, result counts and the values of the whole answer (under any
// key) are refused while the answer is read. Each answer is taken by a forked child, whose peak memory
// the kernel reports; a reader slower than linear would hold the child here for minutes.
TEST(BackendClientBadAnswers, HostileAnswersWithinTheByteCapStaySmallInMemory) {
    struct Case {
        const char* what;
        std::function<std::string()> body;
        std::function<Query()> query;
    };
    // The four bodies are about 15 MB of '[' past any nesting limit, 1.2 million records of 24
    // bytes (about 28.8 MB) for a limit of 500, 10 million "{}," beside the results (30 MB), and
    // 16 million "0," inside one field (32 MB). Each must be refused as a BadAnswer.
    const Case cases[] = {
        {"15 M nested lists", [] { return std::string(15'000'000, '['); },
         [] { return Query("News").limit(1); }},
        {"a million tiny records for a limit of 500",
         [] {
             std::string body = "{\"results\":[";
             for (int i = 0; i < 1'200'000; ++i) body += "{\"objectId\":\"abcdefgh\"},";
             return body + "{}]}";
         },
         [] { return Query("Padlayout").limit(500); }},
        {"ten million empty objects in a list beside the results",
         [] {
             std::string body = "{\"results\":[],\"more\":[";
             for (int i = 0; i < 10'000'000; ++i) body += "{},";
             return body + "{}]}";
         },
         [] { return Query("Padlayout").limit(500); }},
        {"one record holding sixteen million numbers",
         [] {
             std::string body = "{\"results\":[{\"objectId\":\"a\",\"Name\":[";
             for (int i = 0; i < 16'000'000; ++i) body += "0,";
             return body + "0]}]}";
         },
         [] { return Query("Padlayout").limit(500); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::fflush(stdout);  // the child must not write this process's buffered lines again
        // The server and the client run only in the child, so the child's peak memory covers this
        // one answer.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // Exit codes: 0 when the answer was refused as a BadAnswer, 2 when it was accepted or
        // failed in another way, and 1 when the child never reached the check.
        if (child == 0) {
            int code = 1;
            {
                // The inner scope runs the destructors of the server and Harness before _exit,
                // which would not run them.
                test::LoopbackHttpServer http(answer(200, c.body(), "application/json"));
                BackendConfig config;
                config.server = http.baseUrl() + "/parse";
                Harness h(config);
                const auto result = h.find(c.query());
                code = !result.ok() && result.error().kind == Error::Kind::BadAnswer ? 0 : 2;
            }
            ::_exit(code);
        }
        int status = 0;
        rusage usage{};
        // wait4 also returns the child's resource usage, including its peak resident size.
        ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the child died (signal " << WTERMSIG(status) << ")";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the answer was not refused as unreadable";
        // ru_maxrss is given in kilobytes on Linux, so dividing by 1024 gives megabytes.
        const long peakMB = usage.ru_maxrss / 1024;
        std::printf("%s: peak %ld MB\n", c.what, peakMB);
        // The answer itself (under 32 MB, held by the server and the client) and the program around it;
        // without the limits the client takes 0.6 to 1.1 GB here.
        EXPECT_LT(peakMB, 400 * kSanitizerMemoryFactor)
            << "the client built far more than the answer's bytes";
    }
}

// The bounds leave room for the largest answers a query legitimately gets: as many records as it asked
// for, each with a couple of hundred fields.
TEST(BackendClientBadAnswers, AnswersOfTheSizeAskedForAreRead) {
    // 500 records, each with an object id, a Date, an ACL and 200 short text fields, as large as a
    // limit of 500 can legitimately answer.
    std::string body = "{\"results\":[";
    for (int r = 0; r < 500; ++r) {
        body += r ? ",{" : "{";
        body += "\"objectId\":\"id" + std::to_string(r) +
                "\",\"expire\":{\"__type\":\"Date\",\"iso\":"
                "\"2026-01-31T12:00:00.000Z\"},\"ACL\":{\"*\":{\"read\":true}}";
        for (int f = 0; f < 200; ++f) body += ",\"title_" + std::to_string(f) + "\":\"t\"";
        body += "}";
    }
    body += "]}";
    test::LoopbackHttpServer http(answer(200, body, "application/json"));
    BackendConfig config;
    config.server = http.baseUrl() + "/parse";
    Harness h(config);
    // The limit equals the record count, so the results are not over the limit.
    const auto result = h.find(Query("News").limit(500));
    ASSERT_TRUE(result.ok()) << result.error().describe();
    ASSERT_EQ(result.value().size(), 500u);
    EXPECT_EQ(result.value().back().string("title_199"), "t");
    EXPECT_TRUE(result.value().back().date("expire").has_value());
}

TEST(BackendClientBadAnswers, AServerThatNeverAnswersTimesOut) {
    // A reply that sends nothing, so only the client's timeout can end the request.
    test::LoopbackHttpServer http(test::RawReply{"", true});
    BackendConfig config;
    config.server = http.baseUrl() + "/parse";
    Harness h(config);
    const auto result = h.first(Query("News"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, Error::Kind::Transport);
    // The timeout must come through as curl's own code, not only as a Transport kind.
    EXPECT_EQ(result.error().curlCode, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(h.logLines().size(), 1u);
}

TEST(BackendRecord, NumbersReadAsInt32AreClampedNotWrapped) {
    // Fractions are cut toward zero (-7.9 gives -7); 4294967301 is 2^32 + 5 and would wrap to 5,
    // so it must clamp to the maximum. The minimum is written as -2147483647 - 1 because
    // 2147483648 does not fit an int literal.
    const std::pair<double, std::int32_t> cases[] = {{5, 5},
                                                     {-7.9, -7},
                                                     {2147483647.0, 2147483647},
                                                     {4294967301.0, 2147483647},
                                                     {-1e300, -2147483647 - 1},
                                                     {1e300, 2147483647}};
    for (const auto& [stored, expected] : cases) {
        Record record("News");
        record.set("startMin", stored);
        EXPECT_EQ(record.int32("startMin"), expected) << stored;
    }
    Record record("News");
    // A numeric text stored as a string does not read as an int32.
    record.set("startMin", "5");
    EXPECT_FALSE(record.int32("startMin").has_value()) << "a text is not a number";
}

TEST(BackendPercentEncode, KeepsOnlyUnreservedBytesAndTildeWhereAsked) {
    // Letters, digits, '-', '_', '.' and optionally '~' stay as they are; everything else,
    // including each byte of the UTF-8 'é' (C3 A9) and 0x7F, becomes '%' with two uppercase hex
    // digits.
    const std::string text = "aZ09-_.~ /?&=%\"\x7f\xc3\xa9";
    EXPECT_EQ(percentEncode(text, Tilde::Kept), "aZ09-_.~%20%2F%3F%26%3D%25%22%7F%C3%A9");
    EXPECT_EQ(percentEncode(text, Tilde::Encoded), "aZ09-_.%7E%20%2F%3F%26%3D%25%22%7F%C3%A9");
    // Built with an explicit length of 3 so the NUL byte stays in the string; it must come out as
    // %00 instead of ending the text.
    EXPECT_EQ(percentEncode(std::string("a\0b", 3), Tilde::Kept), "a%00b");
}

}  // namespace
}  // namespace lv::backend
