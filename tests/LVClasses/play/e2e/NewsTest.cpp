// Lunavel launched whole against the real backend of the fixture: a first start writes its
// "NewInstall" record, and once the player has used it often enough the newest news appears in the
// screen kit's alert, with its analytics event.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <curl/curl.h>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include "LVClasses/play/app/AppBackend.h"
#include "platform/ui/Sheets.h"
#include "tests/LVClasses/play/e2e/LaunchedApp.h"
#include "tests/support/BackendServer.h"
#include "tests/support/RunLoopPump.h"

namespace lv::test {
namespace {

using nlohmann::json;

// Asks the backend, through a master call, only for the number of records of className that match
// where: count=1 with limit=0 returns no rows, and the JSON clause is URL-escaped because its
// braces and quotes cannot stand in a query string; at() throws if the answer has no "count".
std::size_t count(const BackendServer& server, const std::string& className, const json& where) {
    char* escaped = curl_easy_escape(nullptr, where.dump().c_str(), 0);
    const auto answer =
        server.masterCall("GET", "/classes/" + className + "?count=1&limit=0&where=" + escaped);
    curl_free(escaped);
    return answer.at("count").get<std::size_t>();
}

// How many lines of the program's log hold part.
int logged(const LaunchedApp& app, const std::string& part) {
    return app.log.count(part);
}

// Finds the alert by its object name under the main view, and gives null while no main view
// controller or view exists yet, so a pump can poll it during a launch.
ui::Alert* alertOn(ApplicationDelegate& delegate) {
    QWidget* root = delegate.MainViewController() ? delegate.MainViewController()->view() : nullptr;
    return root ? root->findChild<ui::Alert*>("NewsAlert") : nullptr;
}

TEST(NewsEndToEnd, AFirstStartIsCountedAndTheNewsAppearsOnce) {
    // FAIL() returns from the test, so past the try block server is never null.
    const BackendServer* server = nullptr;
    try {
        server = &BackendServer::shared();
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    ::setenv("LUNAVEL_BACKEND_URL", server->url().c_str(), 1);
    ::setenv("LUNAVEL_BACKEND_APP_ID", server->applicationId().c_str(), 1);
    ::unsetenv("LUNAVEL_BACKEND_CLIENT_KEY");
    const json install = {{"version", AppBackend::versionText()},
                          {"Language", QLocale::system().name().toStdString()}};
    // Counted before the launch, so the wait below looks for an increase and records left by
    // earlier runs do not matter.
    const std::size_t installs = count(*server, "NewInstall", install);

    // News only the most used players see, so the first start's fetch has something to answer.
    const auto newsId = [] {
        return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count());
    };
    // Its startMin is above any use count this test gives, so the first start's fetch finds news
    // but never shows it.
    const std::string older = server->createRecord(
        "News", {{"ID", newsId()}, {"startMin", 2000000000}, {"title_en", "Older"}, {"content_en", "Older"}});

    LaunchedApp app;
    app.launch();
    EXPECT_TRUE(pumpUntil(app.loop, [&] { return count(*server, "NewInstall", install) > installs; }))
        << "a first start writes one \"NewInstall\" record";
    EXPECT_TRUE(pumpUntil(app.loop, [&] { return logged(app, "Successfully retrieved") > 0; }));
    EXPECT_EQ(alertOn(app.delegate()), nullptr) << "a first start has too few uses for the news";

    // The maker publishes news for players with more than a million uses; this player has them.
    const std::string tag = BackendServer::uniqueTag();
    // Its ID, milliseconds times 1000, is larger than the older record's, so this record is the
    // newest.
    const std::string id = server->createRecord(
        "News", {{"ID", static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::system_clock::now().time_since_epoch())
                                                .count() *
                                            1000)},
                 {"startMin", 1000000},
                 {"expire", {{"__type", "Date"}, {"iso", "2099-01-01T00:00:00.000Z"}}},
                 {"title_en", "News " + tag},
                 {"content_en", "<b>Plain</b> text"},
                 {"linkURL", "https://example.org/" + tag}});
    // 1000005 uses is above the news' startMin of 1000000; the next launch counts one more use,
    // which is why the log line below says 1000006.
    app.controller().defaults().setInteger("RatingUses", 1000005);
    const auto events = [&] {
        const auto all = server->analyticsEvents();
        return std::count(all.begin(), all.end(), "News message");
    };
    const auto eventsBefore = events();
    // Cleared so the log checks see only this launch.
    app.log.clear();
    app.launch();
    ASSERT_TRUE(pumpUntil(
        app.loop, [&] { return alertOn(app.delegate()) != nullptr; }, std::chrono::seconds(30)))
        << "the news alert did not appear";
    ui::Alert* alert = alertOn(app.delegate());
    QStringList texts;
    for (QLabel* label : alert->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QString::fromStdString("News " + tag)));
    EXPECT_TRUE(texts.contains("<b>Plain</b> text"));
    EXPECT_EQ(alert->button(0)->text(), "Cancel");
    EXPECT_EQ(alert->button(1)->text(), "Show");
    EXPECT_EQ(logged(app, "Not too late: News " + tag + ", use count 1000006"), 1);
    // This flag marks the news as shown, and the third launch then leaves the alert out.
    EXPECT_TRUE(app.controller().defaults().boolForKey("News_" + id));
    // The analytics event arrives apart from the alert, so this waits up to 500 × 10 ms = 5 s for
    // it.
    for (int i = 0; i < 500 && events() == eventsBefore; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(events(), eventsBefore + 1);

    // Button 0 is Cancel; pending run-loop work and Qt events let the alert close before the next
    // launch.
    alert->button(0)->click();  // Cancel
    app.loop.runPending();
    QCoreApplication::processEvents();

    // The next launch shows it no more.
    app.log.clear();
    app.launch();
    EXPECT_TRUE(pumpUntil(app.loop, [&] { return logged(app, "Successfully retrieved") > 0; }));
    app.loop.runPending();
    EXPECT_EQ(alertOn(app.delegate()), nullptr);
    // Both records are removed so later tests on the shared server do not see them.
    server->masterCall("DELETE", "/classes/News/" + id);
    server->masterCall("DELETE", "/classes/News/" + older);
}

}  // namespace
}  // namespace lv::test
