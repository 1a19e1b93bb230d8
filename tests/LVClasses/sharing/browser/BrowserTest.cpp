// The library browser against the real parse-server of the test fixture, seeded by each test with
// records of its own (tagged, so that tests running at the same time never see each other's).

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <algorithm>
#include <set>

#include "LVClasses/core/LVShareKeys.h"
#include "LVClasses/sharing/browser/LVBackendLibrary.h"
#include "LVClasses/sharing/browser/LVCosmoriaViewController.h"
#include "platform/backend/BackendClient.h"
#include "platform/files/Files.h"
#include "platform/localisation/Localisation.h"
#include "platform/ui/Look.h"
#include "tests/LVClasses/core/play/CoreDoubles.h"
#include "tests/LVClasses/sharing/browser/BrowserTestAccess.h"
#include "tests/LVClasses/sharing/browser/DelayProxy.h"
#include "tests/support/BackendServer.h"
#include "tests/support/QtApplication.h"
#include "tests/support/RunLoopPump.h"

namespace lv {
namespace {

using BrowserAccess = LVCosmoriaViewControllerTestAccess;

using nlohmann::json;
using test::BackendServer;

json bytesField(const Bytes& bytes) {
    return {{"__type", "Bytes"}, {"base64", backend::base64Encode(bytes)}};
}

// A layout of n pads, the first one at x, so that layouts made with different x differ.
std::shared_ptr<LVPadlayout> layoutOf(const std::string& name, const std::string& creator, double x,
                                      int n = 3) {
    PadList pads;
    for (int i = 0; i < n; ++i)
        pads.push_back(
            test::makePad("p" + std::to_string(i), x + 60 * (i % 14), 100 + 50 * (i / 14), 30, 60 + i % 30));
    auto layout = test::makeLayout(name, pads);
    layout->setCreator(creator);
    layout->setObjectID("ID-" + name);
    return layout;
}

// Made first: the widgets of the fixture need the application.
struct WithApplication {
    WithApplication() { test::application<QApplication>(); }
};

class BrowserTest : public WithApplication, public test::CoreFixture {
protected:
    BrowserTest() {
        ui::setTransitionDuration(std::chrono::milliseconds(0));
        root.resize(1024, 768);
        root.show();
    }
    ~BrowserTest() override {
        browser.reset();
        try {
            server().deleteAll("Padlayout", {{"Creator", {{"$regex", "^" + tag}}}});
        } catch (...) {
        }
    }
    static const BackendServer& server() { return BackendServer::shared(); }

    // A record as a sharer's upload makes it: the layout's fields and its archive.
    std::string share(const std::shared_ptr<LVPadlayout>& layout, bool isPrivate,
                      std::optional<double> rating) {
        json fields = {{"Name", *layout->name()},
                       {"Creator", tag + *layout->creator()},
                       {"object", bytesField(layout->archive())},
                       {"Private", isPrivate},
                       {"ID", *layout->objectID()}};
        if (rating) fields["Rating"] = *rating;
        return server().createRecord("Padlayout", fields);
    }
    std::string record(const json& fields) {
        json f = fields;
        if (!f.contains("Creator")) f["Creator"] = tag;
        if (!f.contains("Private")) f["Private"] = false;
        return server().createRecord("Padlayout", f);
    }

    void open(backend::BackendConfig config = BackendServer::shared().config()) {
        client = std::make_unique<backend::BackendClient>(config, loop);
        library = std::make_unique<LVBackendLibrary>(*client);
        LVCosmoriaViewController::Environment env;
        env.controller = controller.get();
        env.library = library.get();
        env.presenter = &root;
        env.activeSlotButtonFrame = [] { return QRect(365, 726, 60, 40); };
        env.loop = &loop;
        browser = std::make_unique<LVCosmoriaViewController>(env);
        browser->view()->show();
    }
    // Runs the run loop until the browser has an answer on screen, with the layouts of the cards in
    // view.
    void waitForList() {
        ASSERT_TRUE(test::pumpUntil(
            loop,
            [&] { return !BrowserAccess::querying(*browser) && !BrowserAccess::fetchingLayouts(*browser); },
            std::chrono::seconds(30)))
            << "no answer from the library";
    }
    // The names of the listed records that are this test's, in list order.
    std::vector<std::string> ours() const {
        std::vector<std::string> names;
        for (const auto& r : BrowserAccess::downloadedPadlayouts(*browser))
            if (r.creator && r.creator->rfind(tag, 0) == 0) names.push_back(r.name.value_or("?"));
        return names;
    }
    LVCosmoriaCollectionViewCell* card(int index) {
        return static_cast<LVCosmoriaCollectionViewCell*>(
            BrowserAccess::collectionView(*browser)->cardForIndex(index));
    }
    int indexOfName(const std::string& name) const {
        const auto& list = BrowserAccess::downloadedPadlayouts(*browser);
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].name == name) return static_cast<int>(i);
        return -1;
    }

    std::string tag = BackendServer::uniqueTag();
    QWidget root;
    std::unique_ptr<backend::BackendClient> client;
    std::unique_ptr<LVBackendLibrary> library;
    std::unique_ptr<LVCosmoriaViewController> browser;
};

TEST_F(BrowserTest, QueryListsPublicRecordsByLiteralCaseSensitiveTextInTheChosenOrder) {
    const std::string a = tag + " Alpha", b = tag + " Beta", c = tag + " Gamma private",
                      d = tag + " Delta .*[x]%_'\\E\n(", e = "tz Zed";
    share(layoutOf(a, " Ann", 100), false, 4.0);
    share(layoutOf(b, " Bob", 200), false, 2.5);
    share(layoutOf(c, " Cid", 300), true, 5.0);
    share(layoutOf(d, " Dee", 400), false, std::nullopt);
    share(layoutOf(e, " Carl", 500), false, 5.0);  // found by its creator only
    open();

    struct Case {
        std::optional<std::string> term;
        std::string sortKey;
        std::vector<std::string> expected;  // our records, in order
    };
    const std::vector<Case> cases = {
        {tag, "createdAt", {e, d, b, a}},
        {tag, "Name", {a, b, d, e}},
        {tag, "Rating", {e, a, b}},  // the unrated one is left out of the order check below
        {std::nullopt, "createdAt", {e, d, b, a}},
        {"", "createdAt", {e, d, b, a}},
        {tag + " Alpha", "createdAt", {a}},
        {tag + " alpha", "createdAt", {}},  // case-sensitive
        {"Carl", "createdAt", {e}},
        {".*[x]", "Name", {d}},
        {"%_'\\E\n(", "Name", {d}},
        {"\\E", "Name", {d}},
        {tag + " Gamma", "createdAt", {}},  // private records never listed
        {"^" + tag, "createdAt", {}},       // a pattern character is a literal
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message()
                     << "term " << (k.term ? "\"" + *k.term + "\"" : "none") << " by " << k.sortKey);
        browser->selectedOrder(k.sortKey);
        browser->queryLibraryWithSearchTerm(k.term);
        waitForList();
        std::vector<std::string> got = ours();
        if (k.sortKey == "Rating") std::erase(got, d);
        EXPECT_EQ(got, k.expected);
        for (const auto& r : BrowserAccess::downloadedPadlayouts(*browser)) EXPECT_NE(r.name, c);
    }
}

TEST_F(BrowserTest, OnlyTheNewestQueryIsShownWhateverOrderTheAnswersComeIn) {
    share(layoutOf(tag + " Alpha", " Ann", 100), false, 4.0);
    share(layoutOf(tag + " Beta", " Bob", 200), false, 2.5);
    test::DelayProxy proxy(std::stoi(server().url().substr(server().url().rfind(':') + 1)));
    backend::BackendConfig config = server().config();
    config.server = "http://127.0.0.1:" + std::to_string(proxy.port()) + "/parse";
    open(config);
    // The answer to the first keystrokes ("...Alpha", marked) comes 1.5 s late, after the answer to
    // the final text.
    proxy.delayAnswersTo("Alpha", std::chrono::milliseconds(1500));
    browser->queryLibraryWithSearchTerm(tag + " Alpha");
    browser->queryLibraryWithSearchTerm(tag);
    waitForList();
    EXPECT_EQ(ours().size(), 2u);
    // The late answer arrives and is dropped.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < until) {
        loop.runPending();
        QTest::qWait(10);
    }
    EXPECT_EQ(ours().size(), 2u);
    EXPECT_FALSE(BrowserAccess::querying(*browser));
    EXPECT_FALSE(BrowserAccess::activityIndicator(*browser)->isVisible());
}

// A failed query says so where the cards go, instead of a spinner turning for ever; the next search
// or sort asks again.
TEST_F(BrowserTest, AFailedQuerySaysSoWhereTheCardsGoAndTheNextSearchOrSortAsksAgain) {
    backend::BackendConfig config = server().config();
    config.server = "http://127.0.0.1:9/parse";  // nothing listens there
    open(config);
    for (const std::function<void()>& ask : std::vector<std::function<void()>>{
             [&] { browser->queryLibraryWithSearchTerm(std::nullopt); },
             [&] { browser->queryLibraryWithSearchTerm("abc"); }, [&] { browser->selectedOrder("Name"); }}) {
        ask();
        EXPECT_TRUE(BrowserAccess::querying(*browser));
        EXPECT_TRUE(BrowserAccess::activityIndicator(*browser)->isVisible());
        EXPECT_FALSE(BrowserAccess::emptyLabel(*browser)->isVisible());
        waitForList();
        EXPECT_FALSE(BrowserAccess::activityIndicator(*browser)->isVisible());
        EXPECT_TRUE(BrowserAccess::emptyLabel(*browser)->isVisible());
        EXPECT_EQ(BrowserAccess::emptyLabel(*browser)->text().toStdString(), localized("LibraryQueryFailed"));
        EXPECT_EQ(browser->cardCount(), 0);
    }
}

// An answer with no record says so where the cards would be, instead of a blank panel; the next
// query takes the line away until its own answer.
TEST_F(BrowserTest, AnAnswerWithNoRecordSaysSoWhereTheCardsWouldBe) {
    share(layoutOf(tag + " Alpha", " Ann", 100), false, 4.0);
    open();
    browser->queryLibraryWithSearchTerm(tag + " nothing like it");
    EXPECT_FALSE(BrowserAccess::emptyLabel(*browser)->isVisible());  // still asking
    waitForList();
    EXPECT_EQ(browser->cardCount(), 0);
    EXPECT_TRUE(BrowserAccess::emptyLabel(*browser)->isVisible());
    EXPECT_FALSE(BrowserAccess::activityIndicator(*browser)->isVisible());
    EXPECT_EQ(BrowserAccess::emptyLabel(*browser)->text(), "No padlayouts found");

    browser->queryLibraryWithSearchTerm(tag);
    EXPECT_FALSE(BrowserAccess::emptyLabel(*browser)->isVisible());
    waitForList();
    EXPECT_EQ(ours().size(), 1u);
    EXPECT_FALSE(BrowserAccess::emptyLabel(*browser)->isVisible());
}

// How each card shows its record: stored layouts found (the last equal one wins), an object that
// cannot be read, a missing rating.
TEST_F(BrowserTest, CardsShowStoredStateRatingAndPlaceholders) {
    auto shared = layoutOf(tag + " Shared", " Ann", 100);
    auto fresh = layoutOf(tag + " Fresh", " Bob", 200);
    share(shared, false, 3.5);
    share(fresh, false, std::nullopt);
    record({{"Name", tag + " Broken"}, {"object", bytesField({1, 2, 3, 4})}, {"Rating", 1.0}});
    record({{"Name", tag + " Empty"}});
    // Two stored layouts equal to the shared one: the later in the stored list wins.
    auto storedFirst = layoutOf("mine first", "me", 100);
    auto storedLast = layoutOf("mine last", "me", 100);
    controller->setCustomPadlayouts(std::make_shared<PadlayoutList>(PadlayoutList{storedFirst, storedLast}));
    open();
    browser->queryLibraryWithSearchTerm(tag);
    waitForList();
    BrowserAccess::collectionView(*browser)->resize(271 * 5, 340);  // every card in view
    waitForList();

    struct Case {
        std::string name;
        std::string shownName;
        bool downloaded;
        bool unavailable;
        float stars;
        bool dim;
        std::shared_ptr<LVPadlayout> layout;  // the card's layout, when it is a stored one
    };
    for (const Case& c : {Case{tag + " Shared", tag + " Shared", true, false, 3.5f, false, storedLast},
                          Case{tag + " Fresh", tag + " Fresh", false, false, 0.0f, true, nullptr},
                          Case{tag + " Broken", tag + " Broken", false, true, 1.0f, false, nullptr},
                          Case{tag + " Empty", tag + " Empty", false, true, 0.0f, true, nullptr}}) {
        SCOPED_TRACE(c.name);
        const int index = indexOfName(c.name);
        ASSERT_GE(index, 0);
        // The list leaves the archives out; each card fetched its own.
        EXPECT_EQ(BrowserAccess::downloadedPadlayouts(*browser)[static_cast<std::size_t>(index)].source,
                  nullptr);
        LVCosmoriaCollectionViewCell* cell = card(index);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->nameLabel()->text().toStdString(), c.shownName);
        EXPECT_EQ(cell->downloaded(), c.downloaded);
        EXPECT_EQ(cell->unavailable(), c.unavailable);
        EXPECT_EQ(cell->actionButton()->isEnabled(), !c.unavailable);
        EXPECT_EQ(cell->ratingView()->value(), c.stars);
        EXPECT_FLOAT_EQ(cell->ratingView()->colour().alphaF(), c.dim ? 0.2f : 1.0f);
        EXPECT_EQ(cell->preview()->image().isNull(), c.unavailable);
        if (c.layout) {
            EXPECT_EQ(cell->cellPadlayout(), c.layout);
        }
        // A tap on a placeholder does nothing.
        if (c.unavailable) {
            QTest::mouseClick(cell->actionButton(), Qt::LeftButton);
            EXPECT_FALSE(BrowserAccess::isClosed(*browser));
        }
    }
}

TEST_F(BrowserTest, DownloadStoresTheLayoutWithoutTheSharersVoteAndKeepsTheBrowserOpen) {
    auto layout = layoutOf(tag + " Drums", " Ann", 100);
    layout->setUserRating(4.5f);  // the sharer's vote travels in the archive
    share(layout, false, 4.5);
    open();
    browser->viewDidAppear();
    waitForList();
    browser->queryLibraryWithSearchTerm(tag);
    waitForList();
    LVCosmoriaCollectionViewCell* cell = card(0);
    ASSERT_NE(cell, nullptr);
    ASSERT_FALSE(cell->downloaded());
    QTest::mouseClick(cell->actionButton(), Qt::LeftButton);

    auto inSlot = controller->currentPadlayout();
    EXPECT_EQ(inSlot->name(), tag + " Drums");
    EXPECT_FALSE(inSlot->editable());
    EXPECT_EQ(inSlot->userRating(), 0.0f);
    ASSERT_TRUE(controller->customPadlayouts());
    const auto& stored = *controller->customPadlayouts();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->userRating(), 0.0f);
    EXPECT_EQ(stored[0]->objectID(), layout->objectID());

    loop.advance(RunLoop::Seconds(0.35));
    EXPECT_TRUE(cell->downloaded());
    loop.advance(RunLoop::Seconds(1.5));
    EXPECT_EQ(LVCosmoriaCollectionViewCellTestAccess::buttonAlpha(*cell), 1.0);
    EXPECT_FALSE(BrowserAccess::isClosed(*browser));
    // Shown again (a new query), the record's card is a stored one.
    browser->queryLibraryWithSearchTerm(tag);
    waitForList();
    EXPECT_TRUE(card(0)->downloaded());
}

// Anybody may write a record's archive, and with it any objectID: a card's download is stored under
// the record's own "ID", and never takes the place of one of the player's own layouts (made here, or
// shared from here and so holding a write key).
TEST_F(BrowserTest, DownloadIsStoredUnderTheRecordsIDAndNeverOverThePlayersOwnLayouts) {
    auto mine = layoutOf(tag + " mine", "me", 300);
    mine->setObjectID(tag + "-mine");
    mine->setEditable(true);
    auto sharedHere = layoutOf(tag + " shared here", "me", 400);
    sharedHere->setObjectID(tag + "-shared");
    ASSERT_TRUE(controller->storePadlayout(*mine));
    ASSERT_TRUE(controller->storePadlayout(*sharedHere));
    ASSERT_TRUE(shareKeys::store(tag + "-shared", std::string(32, 'k')));
    const auto fileOf = [](const std::string& id) {
        return *files::readFile(*LVController::customFilePath(id), PlistDocument::kMaxBytes);
    };
    const Bytes mineBefore = fileOf(tag + "-mine"), sharedBefore = fileOf(tag + "-shared");

    // Made as any client makes them: one whose archive claims the player's layout, one whose "ID"
    // is that of the layout shared from here.
    const auto post = [&](const std::string& name, const std::string& id, const LVPadlayout& layout) {
        const json body = {{"ID", id},
                           {"Name", tag + name},
                           {"Creator", tag},
                           {"Private", false},
                           {"object", bytesField(layout.archive())}};
        const auto answer = server().clientCall("POST", "/classes/Padlayout", body.dump());
        ASSERT_EQ(answer.status, 201) << answer.body;
    };
    auto claimsMine = layoutOf("claims mine", "x", 100);
    claimsMine->setObjectID(tag + "-mine");
    post(" claims mine", tag + "-record", *claimsMine);
    post(" names shared", tag + "-shared", *layoutOf("names shared", "x", 200));
    open();
    browser->viewDidAppear();
    waitForList();
    browser->queryLibraryWithSearchTerm(tag);
    waitForList();
    BrowserAccess::collectionView(*browser)->resize(271 * 3, 340);
    waitForList();

    const int claiming = indexOfName(tag + " claims mine"), naming = indexOfName(tag + " names shared");
    ASSERT_TRUE(card(claiming) && card(naming));
    ASSERT_FALSE(card(claiming)->downloaded());
    QTest::mouseClick(card(claiming)->actionButton(), Qt::LeftButton);
    EXPECT_EQ(controller->currentPadlayout()->objectID(), tag + "-record");
    const auto stored = LVController::decodeCustomFile(fileOf(tag + "-record"));
    EXPECT_EQ(stored->objectID(), tag + "-record");
    EXPECT_TRUE(stored->isEqualToLayout(*claimsMine));

    ASSERT_FALSE(card(naming)->downloaded());
    QTest::mouseClick(card(naming)->actionButton(), Qt::LeftButton);
    EXPECT_EQ(controller->currentPadlayout()->objectID(), tag + "-record") << "the slot is left as it was";
    EXPECT_FALSE(card(naming)->downloaded());

    EXPECT_EQ(fileOf(tag + "-mine"), mineBefore);
    EXPECT_EQ(fileOf(tag + "-shared"), sharedBefore);
    ASSERT_TRUE(controller->customPadlayouts());
    EXPECT_EQ(controller->customPadlayouts()->size(), 3u);
}

TEST_F(BrowserTest, PlayPutsTheStoredLayoutIntoTheSlotAndFliesTheCardDownAsItCloses) {
    auto layout = layoutOf(tag + " Keys", " Ann", 100);
    share(layout, false, 2.0);
    auto mine = layoutOf("my own keys", "me", 100);
    mine->setEditable(true);
    controller->setCustomPadlayouts(std::make_shared<PadlayoutList>(PadlayoutList{mine}));
    open();
    browser->queryLibraryWithSearchTerm(tag);
    waitForList();
    LVCosmoriaCollectionViewCell* cell = card(0);
    ASSERT_TRUE(cell && cell->downloaded());
    QTest::mouseClick(cell->actionButton(), Qt::LeftButton);

    // The slot holds its own copy of the stored layout, marked not editable.
    EXPECT_EQ(controller->currentPadlayout()->name(), "my own keys");
    EXPECT_TRUE(controller->currentPadlayout()->isEqualToLayout(*mine));
    EXPECT_FALSE(controller->currentPadlayout()->editable());
    EXPECT_FALSE(mine->editable());
    ASSERT_NE(BrowserAccess::flyingCard(*browser), nullptr);
    const QRect start = BrowserAccess::flyingCard(*browser)->geometry();
    EXPECT_EQ(start.size(), QSize(270, 340));
    loop.advance(RunLoop::Seconds(1.0));
    ASSERT_NE(BrowserAccess::flyingCard(*browser), nullptr);
    EXPECT_LT(BrowserAccess::flyingCard(*browser)->width(), 270);
    EXPECT_FALSE(BrowserAccess::isClosed(*browser));
    loop.advance(RunLoop::Seconds(0.75));  // 1.75 s: the panel has faded out and the browser is gone
    EXPECT_TRUE(BrowserAccess::isClosed(*browser));
    loop.advance(RunLoop::Seconds(2));
    EXPECT_EQ(loop.scheduledCount(), 0u);
}

// While the backdrop shows whole it hides the screen beneath, which is then not painted for the
// browser's frames (a surface of hundreds of pads made by a download took most of such a frame);
// once the browser starts to leave, the screen beneath shows through the fading backdrop again.
TEST_F(BrowserTest, TheScreenBeneathIsPaintedOnlyWhileTheBackdropCanShowIt) {
    struct Beneath : QWidget {
        using QWidget::QWidget;
        void paintEvent(QPaintEvent*) override {
            ++paints;
            QPainter(this).fillRect(rect(), Qt::darkCyan);
        }
        int paints = 0;
    };
    auto* beneath = new Beneath(&root);
    beneath->setGeometry(root.rect());
    beneath->show();
    share(layoutOf(tag + " Keys", " Ann", 100), false, 2.0);
    controller->setCustomPadlayouts(
        std::make_shared<PadlayoutList>(PadlayoutList{layoutOf("stored keys", "me", 100)}));
    open();
    browser->queryLibraryWithSearchTerm(tag);
    waitForList();

    beneath->paints = 0;
    const QImage open = root.grab().toImage();
    EXPECT_EQ(beneath->paints, 0);
    // The browser looks as before: its backdrop, a blurred dark picture of the screen beneath.
    EXPECT_NE(open.pixelColor(20, 20), QColor(Qt::darkCyan));

    LVCosmoriaCollectionViewCell* cell = card(0);
    ASSERT_TRUE(cell && cell->downloaded());
    QTest::mouseClick(cell->actionButton(), Qt::LeftButton);  // play: the fly-down starts
    ASSERT_FALSE(BrowserAccess::isClosed(*browser));
    loop.advance(RunLoop::Seconds(0.45));  // the backdrop is fading
    beneath->paints = 0;
    root.grab();
    EXPECT_GT(beneath->paints, 0);
}

TEST_F(BrowserTest, ScrolledCardsAreReusedAndShowOnlyTheirOwnRecord) {
    for (int i = 0; i < 30; ++i)
        share(layoutOf(tag + " L" + std::to_string(100 + i), " Ann", 100 + i), false,
              i % 3 ? 2.0 : std::optional<double>());
    auto storedOne = layoutOf("stored", "me", 100 + 29);  // equal to the first listed (newest) record
    controller->setCustomPadlayouts(std::make_shared<PadlayoutList>(PadlayoutList{storedOne}));
    open();
    browser->queryLibraryWithSearchTerm(tag);
    waitForList();
    ASSERT_EQ(browser->cardCount(), 30);
    std::set<const QWidget*> made;
    for (int x = 0; x <= BrowserAccess::collectionView(*browser)->contentWidth(); x += 131) {
        BrowserAccess::collectionView(*browser)->setContentOffset(x);
        for (const auto& [index, card] : BrowserAccess::collectionView(*browser)->cards()) {
            made.insert(card);
            auto* cell = static_cast<LVCosmoriaCollectionViewCell*>(card);
            const auto& r = BrowserAccess::downloadedPadlayouts(*browser)[static_cast<std::size_t>(index)];
            EXPECT_EQ(cell->nameLabel()->text().toStdString(), *r.name);
            EXPECT_EQ(cell->downloaded(), index == 0) << index;
            EXPECT_EQ(cell->rating(), r.rating) << index;
        }
    }
    EXPECT_LE(made.size(), 6u);
}

TEST_F(BrowserTest, HostileRecordsAndSearchTextsShowPlainTextAndNeverCrash) {
    record({{"Name", tag + " <b>bold</b>\n<img src=x>"}, {"Rating", -3.0}});
    record(
        {{"Name", tag + " " + std::string(5000, 'N')}, {"Creator", tag + "\x01\x7f<i>"}, {"Rating", 1e30}});
    auto big = layoutOf(tag + " Big", " Ann", 0, 200);
    share(big, false, 3.0);
    open();
    for (const std::string& text : {std::string(10000, 'x'), std::string("a\nb"), std::string("\\E\\Q)(*"),
                                    std::string("'; DROP TABLE \"Padlayout\"; --")}) {
        browser->queryLibraryWithSearchTerm(text);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (BrowserAccess::querying(*browser) && std::chrono::steady_clock::now() < until) {
            loop.runPending();
            QTest::qWait(5);
        }
    }
    browser->queryLibraryWithSearchTerm(tag);
    waitForList();
    BrowserAccess::collectionView(*browser)->resize(271 * 4, 340);
    ASSERT_EQ(browser->cardCount(), 3);
    for (int i = 0; i < 3; ++i) {
        LVCosmoriaCollectionViewCell* cell = card(i);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->nameLabel()->textFormat(), Qt::PlainText);
        EXPECT_FALSE(cell->nameLabel()->text().contains('\n'));
        EXPECT_GE(cell->rating(), 0.0f);
        EXPECT_LE(cell->rating(), 5.0f);
    }
    EXPECT_FALSE(card(indexOfName(tag + " Big"))->unavailable());
}

// Typing queries on every change; choosing an order lists everything again, the text staying.
TEST_F(BrowserTest, SearchFieldAndSortPopoverDriveTheQuery) {
    share(layoutOf(tag + " Alpha", " Ann", 100), false, 4.0);
    share(layoutOf(tag + " Beta", " Bob", 200), false, 2.5);
    open();
    BrowserAccess::searchBar(*browser)->setFocus();
    QTest::keyClicks(BrowserAccess::searchBar(*browser), QString::fromStdString(tag + " Alpha"));
    waitForList();
    EXPECT_EQ(ours(), std::vector<std::string>{tag + " Alpha"});

    EXPECT_EQ(BrowserAccess::sortByButton(*browser)->text(), QStringLiteral("Sort by date ▾"));
    QTest::mouseClick(BrowserAccess::sortByButton(*browser), Qt::LeftButton);
    ASSERT_TRUE(BrowserAccess::sortPopoverShowing(*browser));
    auto* table = BrowserAccess::selectOrderPopover(*browser)->table();
    ASSERT_EQ(BrowserAccess::selectOrderPopover(*browser)->rowCount(0), 3);
    EXPECT_EQ(table->cellAt({0, 0})->accessory(), ui::TableCell::Accessory::Checkmark);
    EXPECT_EQ(table->cellAt({0, 1})->accessory(), ui::TableCell::Accessory::None);
    QTest::mouseClick(table->cellAt({0, 1}), Qt::LeftButton);  // "name"
    EXPECT_FALSE(BrowserAccess::sortPopoverShowing(*browser));
    EXPECT_EQ(BrowserAccess::sortKey(*browser), "Name");
    EXPECT_EQ(BrowserAccess::sortByButton(*browser)->text(), QStringLiteral("Sort by name ▾"));
    waitForList();
    EXPECT_EQ(ours(), (std::vector<std::string>{tag + " Alpha", tag + " Beta"}));
    EXPECT_EQ(BrowserAccess::searchBar(*browser)->text().toStdString(), tag + " Alpha");
    QTest::mouseClick(BrowserAccess::sortByButton(*browser), Qt::LeftButton);
    EXPECT_TRUE(BrowserAccess::sortPopoverShowing(*browser));
}

TEST(LibraryRecordTest, FieldsOfTheWrongTypeOrRangeAreLeftOut) {
    struct Case {
        json fields;
        std::optional<std::string> name;
        bool object;
        float rating;
    };
    const std::string big(LibraryRecord::kMaxObjectBytes + 1, 'x');
    for (const Case& c : {
             Case{{{"Name", "n"}, {"object", bytesField({1, 2})}, {"Rating", 3.5}}, "n", true, 3.5f},
             Case{{{"Name", 5}, {"object", "not bytes"}, {"Rating", "high"}}, std::nullopt, false, 0.0f},
             Case{{{"Rating", -2}}, std::nullopt, false, 0.0f},
             Case{{{"Rating", 1e40}}, std::nullopt, false, 0.0f},
             Case{{{"Rating", 7}}, std::nullopt, false, 5.0f},
             Case{{{"object", bytesField(Bytes(big.begin(), big.end()))}}, std::nullopt, false, 0.0f},
         }) {
        json object = c.fields;
        object["objectId"] = "abc";
        const LibraryRecord r = LVBackendLibrary::readRecord(backend::Record::fromJson("Padlayout", object));
        EXPECT_EQ(r.objectId, "abc");
        EXPECT_EQ(r.name, c.name) << c.fields.dump();
        EXPECT_EQ(r.source != nullptr, c.object) << c.fields.dump();
        EXPECT_EQ(r.rating, c.rating) << c.fields.dump();
    }
}

}  // namespace
}  // namespace lv
