// The news rules against the real backend of the fixture: "News" records seeded with the master key,
// the app's client on a manual run loop, an injected clock and use count, and the settings store.
// The alert itself is the screen kit's (see the end-to-end test); here a recorder stands in for it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "LVClasses/play/app/NewsMessage.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localisation/Localisation.h"
#include "tests/support/BackendServer.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/ManualRunLoop.h"
#include "tests/support/RunLoopPump.h"

namespace lv {
namespace {

using backend::Date;
using nlohmann::json;
using test::BackendServer;

// One presenter call, kept whole so that a test can later answer the alert by calling pressed with
// a button title, as a user's press would.
struct Shown {
    std::string title, message, cancel, other;
    std::function<void(const std::string&)> pressed;
};

// Shows nothing. It only appends each request to shown, in call order, so a test counts the alerts
// by shown.size() and can answer any of them afterwards.
struct Recorder final : NewsAlertPresenter {
    void showNewsAlert(const std::string& title, const std::string& message, const std::string& cancel,
                       const std::string& other, std::function<void(const std::string&)> pressed) override {
        shown.push_back({title, message, cancel, other, std::move(pressed)});
    }
    std::vector<Shown> shown;
};

// The one instant the injected clock returns. Every expiry in the cases is set relative to it, so
// the outcomes never depend on the real time of the run.
const Date kNow{std::chrono::milliseconds(1'800'000'000'000)};

// A date field in the typed form the backend stores: an object tagged with "__type" that holds the
// formatted instant under "iso".
json dateJson(Date date) {
    return {{"__type", "Date"}, {"iso", backend::formatDate(date)}};
}

// Uses counts far above any other test's launches, so that no other program sharing the server ever
// shows these records.
constexpr std::int64_t kBase = 1'000'000;

// Each test gets its own temporary folder for the settings and strings files, a fresh client and a
// fresh NewsMessage. TearDown deletes every record the test seeded, so later tests never fetch
// them.
class NewsMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the X's in place, so the template must be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/lv-news-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        defaults_ = std::make_unique<UserDefaults>(dir_ + "/defaults.plist");
        // Comes after dir_ is set, because the strings file is written into it. Every test starts
        // with the English table.
        setLanguage("en");
        try {
            // The shared server may throw when it cannot be reached. FAIL turns that into a
            // failure of this test, and the test body is then skipped.
            server_ = &BackendServer::shared();
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        // The client answers only through loop_, so nothing arrives until a test pumps that loop.
        client_ = std::make_unique<backend::BackendClient>(server_->config(), loop_);
        // The use count is read from uses_ on every call, so a case that changes uses_ takes
        // effect at its next fetch. The opener records each URL and reports success.
        news_ = std::make_unique<NewsMessage>(NewsMessage::Services{
            client_.get(), defaults_.get(), &alerts_, [this] { return uses_; }, [] { return kNow; },
            [this](const std::string& url) {
                opened_.push_back(url);
                return true;
            }});
    }
    void TearDown() override {
        // news_ goes first, because it holds raw pointers to the client and to the settings store.
        news_.reset();
        client_.reset();
        // Runs even when the test failed, so the shared server keeps none of this test's records.
        for (const auto& id : seeded_) server_->masterCall("DELETE", "/classes/News/" + id);
        std::filesystem::remove_all(dir_);
    }

    // The localisation table of a device whose language code is code.
    void setLanguage(const std::string& code) {
        // A fresh table per language, holding the ISO code and the two button titles, German for
        // "de" and English otherwise. It is loaded at once, so the next alert uses it.
        const std::string path = dir_ + "/strings-" + code + ".json";
        std::ofstream(path) << json{{"ISOCode", code},
                                    {"Show", code == "de" ? "Anzeigen" : "Show"},
                                    {"Cancel", code == "de" ? "Abbrechen" : "Cancel"}}
                                   .dump();
        loadLocalisationTable(path);
    }

    // A "News" record newer than every other (greatest "ID"), with fields.
    std::string seed(json fields, bool withId = true) {
        // Static, so it persists across every test in the process. Each id is max(last + 1, now in
        // ms × 1000): two calls in the same millisecond 5 give 5000 and then 5001. Every id is
        // therefore strictly greater than the one before, and later runs start higher.
        static std::int64_t last = 0;
        const std::int64_t id = std::max(last + 1, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::system_clock::now().time_since_epoch())
                                                           .count() *
                                                       1000);
        last = id;
        // Without "ID", the record can never be the one picked as the newest.
        if (withId) fields["ID"] = id;
        // The returned object id is kept for TearDown and also names the "News_" + id shown flag.
        seeded_.push_back(server_->createRecord("News", fields));
        return seeded_.back();
    }

    // A record that passes every rule under the fixture's defaults: English texts, startMin one
    // below the default use count, expiry one day after kNow, and a web link.
    static json usual() {
        return {{"title_en", "Hello"},
                {"content_en", "New layouts"},
                {"startMin", kBase + 5},
                {"expire", dateJson(kNow + std::chrono::hours(24))},
                {"linkURL", "https://example.org/news"}};
    }

    // One fetch to the end.
    void fetch(int times = 1) {
        // Counts the answers logged so far. All the fetches start before any pumping, so with
        // times > 1 they overlap; the helper then waits up to 30 s for that many new answers.
        const std::size_t before = answered();
        for (int i = 0; i < times; ++i) news_->newsMessage();
        ASSERT_TRUE(test::pumpUntil(
            loop_, [&] { return answered() >= before + static_cast<std::size_t>(times); },
            std::chrono::seconds(30)));
    }
    // Fetches answered so far: each ends in exactly one of the two retrieval lines.
    std::size_t answered() const {
        // Counts both success and failure lines, so a failed fetch also ends the wait in fetch.
        std::size_t n = 0;
        for (const auto& l : newsLog_.lines())
            if (l.starts_with("Successfully retrieved") || l == "The getFirstObject request failed.") ++n;
        return n;
    }
    std::size_t newsEvents() const {
        // The server is shared, so callers compare this against a count taken before their own
        // fetch and never against an absolute number.
        const auto events = server_->analyticsEvents();
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), "News message"));
    }
    std::size_t waitForNewsEvents(std::size_t count) const {
        // The events reach the server outside loop_, so this polls every 10 ms, 500 times (about 5
        // s). It returns the last count, so an equality check also catches an extra event.
        for (int i = 0; i < 500 && newsEvents() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return newsEvents();
    }

    std::string dir_;
    ManualRunLoop loop_;
    std::unique_ptr<UserDefaults> defaults_;
    const BackendServer* server_ = nullptr;
    std::unique_ptr<backend::BackendClient> client_;
    Recorder alerts_;
    // One above usual()'s startMin, so by default the record is due.
    std::int64_t uses_ = kBase + 6;
    std::vector<std::string> opened_;
    std::unique_ptr<NewsMessage> news_;
    std::vector<std::string> seeded_;
    test::LogCatcher newsLog_{"news"};  // the lines the news wrote
};

TEST_F(NewsMessageTest, ShowsTheNewestNewsOnlyWhenItsRulesHold) {
    struct Case {
        const char* what;
        json fields;
        std::int64_t uses;
        const char* language;
        bool flagSet;
        std::string title;  // empty: nothing is shown
        std::string message;
    };
    json expired = usual();
    expired["expire"] = dateJson(kNow - std::chrono::seconds(1));
    json noExpire = usual();
    noExpire.erase("expire");
    json german = usual();
    german["title_de"] = "Hallo";
    german["content_de"] = "Neue Layouts";
    json noTexts = usual();
    noTexts.erase("title_en");
    noTexts.erase("content_en");
    json farStart = usual();
    farStart["startMin"] = 4294967296.0 + kBase + 5;  // wraps to kBase + 5 as a 32-bit integer
    // Equal use count and startMin (kBase + 5) shows nothing, and kBase + 6 shows, so a record is
    // due only above startMin. A record without an expiry never shows. Texts come in the device's
    // language, then in English, and if neither is present nothing is shown.
    const Case cases[] = {
        {"use count equal to startMin", usual(), kBase + 5, "en", false, "", ""},
        {"use count above startMin", usual(), kBase + 6, "en", false, "Hello", "New layouts"},
        {"expired", expired, kBase + 100, "en", false, "", ""},
        {"already shown", usual(), kBase + 6, "en", true, "", ""},
        {"no expiry date", noExpire, kBase + 6, "en", false, "", ""},
        {"the device's language", german, kBase + 6, "de", false, "Hallo", "Neue Layouts"},
        {"English when the language has no texts", usual(), kBase + 6, "de", false, "Hello", "New layouts"},
        {"nothing without texts", noTexts, kBase + 6, "de", false, "", ""},
        {"startMin beyond 32 bits is clamped", farStart, kBase + 6, "en", false, "", ""},
    };
    // Each case seeds a record with a greater ID than all before it, so that record is the one
    // fetched, whatever earlier cases left behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        alerts_.shown.clear();
        newsLog_.clear();
        uses_ = c.uses;
        setLanguage(c.language);
        const std::string id = seed(c.fields);
        // As if this record had already been shown on an earlier launch.
        if (c.flagSet) defaults_->setBool("News_" + id, true);
        const std::size_t events = newsEvents();

        fetch();
        if (c.title.empty()) {
            EXPECT_TRUE(alerts_.shown.empty());
            // The flag may stay true only where the case set it beforehand; a record that was not
            // shown must not get marked.
            EXPECT_FALSE(defaults_->boolForKey("News_" + id) && !c.flagSet);
            continue;
        }
        ASSERT_EQ(alerts_.shown.size(), 1u);
        EXPECT_EQ(alerts_.shown[0].title, c.title);
        EXPECT_EQ(alerts_.shown[0].message, c.message);
        // The button titles come from the table that setLanguage wrote for this case.
        EXPECT_EQ(alerts_.shown[0].cancel, std::string(c.language) == "de" ? "Abbrechen" : "Cancel");
        EXPECT_EQ(alerts_.shown[0].other, std::string(c.language) == "de" ? "Anzeigen" : "Show");
        EXPECT_TRUE(defaults_->boolForKey("News_" + id));
        EXPECT_EQ(waitForNewsEvents(events + 1), events + 1) << "one event per shown alert";
        EXPECT_TRUE(newsLog_.contains("Not too late: Hello, use count " + std::to_string(c.uses)))
            << "the log line always names the English title";

        // The next fetch (the next launch or return) shows nothing.
        alerts_.shown.clear();
        // The flag set by the first showing now blocks the same record.
        fetch();
        EXPECT_TRUE(alerts_.shown.empty());
    }
}

// fetch(2) starts both requests before either answer arrives. The 200 ms wait gives a late
// duplicate event time to reach the server.
TEST_F(NewsMessageTest, TwoOverlappingFetchesShowOneAlert) {
    seed(usual());
    const std::size_t events = newsEvents();
    fetch(2);
    EXPECT_EQ(alerts_.shown.size(), 1u);
    EXPECT_EQ(waitForNewsEvents(events + 1), events + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(newsEvents(), events + 1);
}

// The record without an ID is created later, yet the earlier record, which has an ID, is still the
// one shown.
TEST_F(NewsMessageTest, RecordsWithoutAnIdNeverHideTheNewest) {
    const std::string id = seed(usual());
    json other = usual();
    other["title_en"] = "Without ID";
    seed(other, false);
    fetch();
    ASSERT_EQ(alerts_.shown.size(), 1u);
    EXPECT_EQ(alerts_.shown[0].title, "Hello");
    EXPECT_TRUE(defaults_->boolForKey("News_" + id));
}

// Only http and https links open. Cancel opens nothing. newsMessageURL returns the stored link
// even when it is one that won't open. Each round seeds a newer record, so every round shows its
// own alert.
TEST_F(NewsMessageTest, ShowOpensOnlyWebLinksAndCancelNothing) {
    const std::pair<const char*, bool> links[] = {
        {"https://example.org/news", true}, {"http://example.org/a?b=c", true},
        {"javascript:alert(1)", false},     {"file:///etc/passwd", false},
        {"lunavel://abc", false},           {"", false}};
    for (const auto& [link, opens] : links) {
        SCOPED_TRACE(link);
        alerts_.shown.clear();
        opened_.clear();
        json fields = usual();
        fields["linkURL"] = link;
        seed(fields);
        fetch();
        ASSERT_EQ(alerts_.shown.size(), 1u);
        EXPECT_EQ(news_->newsMessageURL(), link);
        alerts_.shown[0].pressed("Cancel");
        EXPECT_TRUE(opened_.empty());
        alerts_.shown[0].pressed("Show");
        EXPECT_EQ(opened_, opens ? std::vector<std::string>{link} : std::vector<std::string>{});
    }
}

TEST_F(NewsMessageTest, NoNewsYetIsNotAFailure) {
    // The only record lacks "ID", so a query for records with "ID" finds none, because TearDown
    // removed those of earlier tests.
    seed(usual(), false);  // never the newest: it has no "ID"
    news_->newsMessage();
    // A later query of its own answers once the fetch's answer is in, or nearly so.
    bool answered = false;
    // The same query the news makes. The test expects finding nothing to come back as a result
    // that is not ok.
    client_->first(backend::Query("News").exists("ID").limit(1), [&](backend::Result<backend::Record> r) {
        answered = true;
        EXPECT_FALSE(r.ok());
    });
    ASSERT_TRUE(test::pumpUntil(
        loop_, [&] { return answered; }, std::chrono::seconds(30)));
    // The predicate is never true, so this only pumps for 300 ms, which lets any late log line
    // arrive.
    test::pumpUntil(
        loop_, [] { return false; }, std::chrono::milliseconds(300));
    // gtest evaluates the streamed message only on failure, so back() is called only when the log
    // is not empty.
    EXPECT_TRUE(newsLog_.empty()) << newsLog_.back();
    EXPECT_TRUE(alerts_.shown.empty());
}

TEST_F(NewsMessageTest, AFailedFetchLogsOneLineAndShowsNothing) {
    // A config that differs only in application id, so the server rejects the request and the
    // fetch fails.
    backend::BackendConfig down = server_->config();
    down.applicationId = "not-our-app";
    client_ = std::make_unique<backend::BackendClient>(down, loop_);
    news_ = std::make_unique<NewsMessage>(NewsMessage::Services{client_.get(), defaults_.get(), &alerts_,
                                                                [] { return kBase + 6; }, [] { return kNow; },
                                                                [](const std::string&) { return true; }});
    // A record that would otherwise be shown, so only the failure keeps the alert away.
    seed(usual());
    fetch();
    EXPECT_EQ(newsLog_.lines(), std::vector<std::string>{"The getFirstObject request failed."});
    EXPECT_TRUE(alerts_.shown.empty());
}

}  // namespace
}  // namespace lv
