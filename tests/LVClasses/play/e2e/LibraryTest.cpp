// Lunavel launched whole with its online library on the real backend of the test fixture, the
// library browser opened from the padlayout menu as a player opens it, searched, a layout downloaded
// into the slot in play and then played from its card, which flies down as the browser closes; the
// downloaded pad then sounds its note; a downloaded layout voted on from the menu's stars. Screenshots
// of the browser go to the build folder.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointingDevice>
#include <QTest>

#include <cmath>
#include <filesystem>

#include "LVClasses/core/LVPad.h"
#include "LVClasses/core/LVPadlayout.h"
#include "LVClasses/core/LVShareKeys.h"
#include "LVClasses/editor/EditorSurface.h"
#include "LVClasses/editor/EditorViewController.h"
#include "LVClasses/editor/menus/BasedUponMenu.h"
#include "LVClasses/editor/menus/MenuLook.h"
#include "LVClasses/editor/menus/NewPadlayout.h"
#include "LVClasses/editor/popovers/PadSettings.h"
#include "LVClasses/play/app/AppRootScreen.h"
#include "LVClasses/play/menubar/Settings.h"
#include "LVClasses/play/surface/MasterViewController.h"
#include "LVClasses/play/surface/PlayAreaView.h"
#include "LVClasses/sharing/browser/LVCosmoriaPresenter.h"
#include "LVClasses/sharing/cosmoria/LVCosmoria.h"
#include "platform/backend/BackendClient.h"
#include "platform/localisation/Localisation.h"
#include "platform/ui/Hud.h"
#include "platform/ui/Look.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/StarRating.h"
#include "tests/LVClasses/core/patches/PatchSupport.h"
#include "tests/LVClasses/play/e2e/LaunchedApp.h"
#include "tests/LVClasses/play/surface/RootScreenTestAccess.h"
#include "tests/LVClasses/sharing/browser/BrowserTestAccess.h"
#include "tests/support/BackendServer.h"
#include "tests/support/RunLoopPump.h"

namespace lv::test {
namespace {

using BrowserAccess = LVCosmoriaViewControllerTestAccess;

using patchtest::rms;

class Library : public ::testing::Test {
protected:
    Library() {
        ui::setTransitionDuration(std::chrono::milliseconds(0));
        app.launch();
        // The online library's calls, made after start-up as the program makes them.
        client = std::make_unique<backend::BackendClient>(BackendServer::shared().config(), app.loop);
        cosmoria = std::make_unique<LVCosmoria>(
            app.controller(), *client, [this]() -> QWidget* { return rootView(); }, app.loop);
        LVCosmoria::setShared(cosmoria.get());
        view = app.delegate().window()->findChild<play::PlayAreaView*>();
        area = view ? view->playArea() : nullptr;
        bar = dynamic_cast<Settings*>(app.delegate().MainViewController()->settingsView());
        root = dynamic_cast<play::AppRootScreen*>(app.delegate().MainViewController());
    }
    ~Library() override {
        LVCosmoria::setShared(nullptr);
        try {
            BackendServer::shared().deleteAll("Padlayout", {{"Creator", tag}});
        } catch (...) {
        }
    }
    QWidget* rootView() const {
        LVShellRootScreen* r = app.delegate().MainViewController();
        return r ? r->view() : nullptr;
    }
    void settle(double seconds = 0.0) {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            app.loop.advance(RunLoop::Seconds(seconds / 3));
        }
    }
    QPoint inWindow(QWidget* w, QPoint p) const { return view->mapFromScene(QPointF(w->mapTo(area, p))); }
    void click(QWidget* w) {
        ASSERT_TRUE(w);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, inWindow(w, w->rect().center()));
        settle(0.1);
    }
    // A layout someone else shared: its record on the server, and the layout as a download of it.
    std::shared_ptr<LVPadlayout> share(const std::string& name, PadList pads) {
        auto made = std::make_shared<LVPadlayout>();
        LVPadlayout& layout = *made;
        layout.setName(name);
        layout.setCreator(tag);
        layout.setObjectID("E2E0" + std::to_string(shared_++) + "-" + tag);
        layout.setPads(std::make_shared<PadList>(std::move(pads)));
        layout.setUserRating(5.0f);  // the sharer's own vote
        BackendServer::shared().createRecord(
            "Padlayout",
            {{"Name", name},
             {"Creator", tag},
             {"ID", *layout.objectID()},
             {"Private", false},
             {"Rating", 4.5},
             {"object", {{"__type", "Bytes"}, {"base64", backend::base64Encode(layout.archive())}}}});
        return made;
    }
    MasterViewController* masterScreen() const {
        return dynamic_cast<MasterViewController*>(app.delegate().MainViewController()->rootScreen());
    }
    // The widget of type T shown over the play area, if any.
    template <class T>
    T* shown() const {
        T* found = nullptr;
        for (QWidget* w : area->findChildren<QWidget*>())
            if (auto* t = dynamic_cast<T*>(w); t && t->isVisible()) found = t;
        return found;
    }
    // The padlayout menu as a player opens it: the info button brings the menu bar, whose padlayout
    // button opens the menu.
    NewPadlayout* openMenu() {
        MasterViewController* master = masterScreen();
        if (!master) return nullptr;
        click(master->infoButton());
        MasterViewControllerTestAccess::finishAnimations(*master);
        click(bar->editMenuButton());
        return shown<NewPadlayout>();
    }
    // The share sheet, once it is shown (null if it is not within 30 s).
    ui::ActionSheet* waitForShareSheet() {
        ui::ActionSheet* sheet = nullptr;
        pumpUntil(
            app.loop,
            [&] {
                sheet = nullptr;
                for (QWidget* w : area->findChildren<QWidget*>())
                    if (auto* s = dynamic_cast<ui::ActionSheet*>(w); s && s->isShown()) sheet = s;
                return sheet != nullptr;
            },
            std::chrono::seconds(30));
        return sheet;
    }
    // A layout someone else shared, downloaded into the slot in play: without a vote of this
    // player's, not editable here.
    std::shared_ptr<LVPadlayout> downloadIntoSlot(const std::string& name, PadList pads) {
        auto theirs = share(name, std::move(pads));
        theirs->setUserRating(0.0f);
        theirs->setEditable(false);
        theirs->setIsCustom(true);
        auto inSlots = app.play().padlayouts();
        inSlots.at(app.play().currentPadlayout()) = theirs;
        app.play().setPadlayouts(inSlots);
        return theirs;
    }
    // The server's records of the layout with this ID.
    static nlohmann::json recordsOf(const std::string& id) {
        const std::string where = backend::Query("Padlayout").equalTo("ID", backend::Value(id)).parameters();
        return BackendServer::shared().masterCall("GET", "/classes/Padlayout?" + where)["results"];
    }
    LVCosmoriaViewController* browser() const {
        return root && root->cosmoria()
                   ? LVCosmoriaPresenterTestAccess::cosmoriaViewController(*root->cosmoria())
                   : nullptr;
    }
    void waitForList() {
        ASSERT_TRUE(pumpUntil(
            app.loop,
            [&] {
                return browser() && !BrowserAccess::querying(*browser()) &&
                       !BrowserAccess::fetchingLayouts(*browser());
            },
            std::chrono::seconds(30)))
            << "the library did not answer";
        settle();
    }
    void screenshot(const std::string& name) {
        std::filesystem::create_directories(LV_SCREENSHOT_DIR);
        app.delegate().window()->grab().save(
            QString::fromStdString(std::string(LV_SCREENSHOT_DIR) + "/" + name));
    }

    std::string tag = BackendServer::uniqueTag();
    int shared_ = 0;
    LaunchedApp app;
    std::unique_ptr<backend::BackendClient> client;
    std::unique_ptr<LVCosmoria> cosmoria;
    play::PlayAreaView* view = nullptr;
    QWidget* area = nullptr;
    Settings* bar = nullptr;
    play::AppRootScreen* root = nullptr;
};

std::shared_ptr<LVPad> pad(double x, double y, float r, float midi, const char* label) {
    auto p = std::make_shared<LVPad>();
    p->setCenter({x, y});
    p->setRadius(r);
    p->setMidi(midi);
    p->setLabel(std::string(label));
    return p;
}

// The library as a desktop player reaches it: typing a search in the field, then at once a click on
// a card's button, which downloads its layout (ending the edit must not rebuild the cards under it).
TEST_F(Library, AClickOnACardRightAfterTypingASearchActsAtOnce) {
    ASSERT_TRUE(view && bar && root);
    share(tag + " Drone", {pad(512, 384, 120, 57, "A")});
    QWidget* window = app.delegate().window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(masterScreen());
    NewPadlayout* menu = openMenu();
    ASSERT_TRUE(menu);
    click(menu->cellWithTag(NewPadlayout::Library));
    settle(0.5);
    ASSERT_TRUE(browser());
    waitForList();

    click(BrowserAccess::searchBar(*browser()));
    QTest::keyClicks(BrowserAccess::searchBar(*browser()), QString::fromStdString(tag));
    waitForList();
    ASSERT_TRUE(BrowserAccess::searchBar(*browser())->hasFocus()) << "the field is not being edited";
    ASSERT_EQ(browser()->cardCount(), 1);
    auto* card = static_cast<LVCosmoriaCollectionViewCell*>(
        BrowserAccess::collectionView(*browser())->cardForIndex(0));
    ASSERT_TRUE(card && card->actionButton()->isEnabled());
    click(card->actionButton());
    EXPECT_EQ(app.play().getCurrentPadlayout()->name(), tag + " Drone") << "the click was lost";
    EXPECT_TRUE(std::filesystem::exists(LVController::getCustomLayoutsPath() + "/E2E00-" + tag));
}

TEST_F(Library, ALayoutFoundInTheLibraryIsDownloadedPlayedAndSounds) {
    ASSERT_TRUE(view && bar && root);
    share(tag + " Drone", {pad(512, 384, 120, 57, "A")});
    share(tag + " Pair", {pad(300, 300, 100, 60, "C"), pad(700, 450, 100, 64, "E")});
    share(tag + " Trio",
          {pad(200, 200, 80, 60, "C"), pad(500, 400, 80, 64, "E"), pad(800, 300, 80, 67, "G")});

    // The info button brings the menu bar; its padlayout button opens the menu; the library row opens
    // the browser over the play screen.
    ASSERT_TRUE(masterScreen());
    NewPadlayout* menu = openMenu();
    ASSERT_TRUE(menu) << "the padlayout button opened no menu";
    click(menu->cellWithTag(NewPadlayout::Library));
    settle(0.5);
    ASSERT_TRUE(browser()) << "the library row opened no browser";
    waitForList();

    // Searching for this test's records.
    click(BrowserAccess::searchBar(*browser()));
    QTest::keyClicks(BrowserAccess::searchBar(*browser()), QString::fromStdString(tag));
    waitForList();
    ASSERT_EQ(browser()->cardCount(), 3);
    screenshot("library-browser.png");

    // A press beside the panel plays nothing under the browser.
    {
        const QPoint beside = view->mapFromScene(QPointF(60, 700));
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, beside);
        EXPECT_EQ(app.play().touchCount(), 0u);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, beside);
        settle(0.1);
    }
    int drone = -1;
    for (int i = 0; i < browser()->cardCount(); ++i)
        if (BrowserAccess::downloadedPadlayouts(*browser())[static_cast<std::size_t>(i)].name ==
            tag + " Drone")
            drone = i;
    ASSERT_GE(drone, 0);
    auto* card = static_cast<LVCosmoriaCollectionViewCell*>(
        BrowserAccess::collectionView(*browser())->cardForIndex(drone));
    ASSERT_TRUE(card);
    EXPECT_FALSE(card->downloaded());

    // Download: stored, in the slot in play, without the sharer's vote; the browser stays.
    click(card->actionButton());
    auto inSlot = app.play().getCurrentPadlayout();
    ASSERT_TRUE(inSlot);
    EXPECT_EQ(inSlot->name(), tag + " Drone");
    EXPECT_FALSE(inSlot->editable());
    EXPECT_TRUE(inSlot->isCustom());
    EXPECT_EQ(inSlot->userRating(), 0.0f);
    EXPECT_TRUE(std::filesystem::exists(LVController::getCustomLayoutsPath() + "/E2E00-" + tag));
    settle(0.4);
    EXPECT_TRUE(card->downloaded());
    settle(1.5);
    EXPECT_FALSE(BrowserAccess::isClosed(*browser()));

    // Play: the card flies down and the browser has gone 1.7 s later.
    click(card->actionButton());
    ASSERT_TRUE(browser() && BrowserAccess::flyingCard(*browser()));
    screenshot("library-browser-closing.png");
    settle(1.0);
    EXPECT_TRUE(browser() && !BrowserAccess::isClosed(*browser()));
    settle(1.0);
    EXPECT_EQ(browser(), nullptr);
    EXPECT_EQ(app.play().getCurrentPadlayout()->name(), tag + " Drone");

    // The downloaded pad sounds its note (A3).
    const auto pads = app.play().getCurrentPadlayout()->pads();
    ASSERT_EQ(pads->size(), 1u);
    const double hz = pads->front()->frequency();
    EXPECT_NEAR(hz, 220.0, 0.01);
    const int rate = app.delegate().audioController()->sampleRate();
    app.render(rate / 10);
    QPointingDevice* finger = QTest::createTouchDevice();
    const QPoint at = view->mapFromScene(QPointF(512, 384));
    QTest::touchEvent(view->viewport(), finger).press(0, at);
    app.loop.runPending();
    app.render(rate / 20);
    const std::vector<float> held = app.render(rate / 2);
    QTest::touchEvent(view->viewport(), finger).release(0, at);
    EXPECT_GT(rms(held), 0.01);
    const double heard = patchtest::fundamental(held, hz, rate);
    EXPECT_NEAR(1200 * std::log2(heard / hz), 0, 5) << "the pad sounds at " << heard << " Hz";
}

// A layout made from the padlayout menu (the empty template, a name, the creator set in the editor's
// layout popover, two pads, saved into the slot), shared from the menu and published through the
// share sheet's library activity, is found in the library browser.
TEST_F(Library, ALayoutMadeFromTheMenuIsSharedAndFoundInTheLibrary) {
    ASSERT_TRUE(view && bar && root);
    ASSERT_TRUE(masterScreen());
    auto clickItem = [&](editor::EditorViewController* e, QGraphicsItem* item) {
        ASSERT_TRUE(item);
        editor::EditorSurface* s = e->surface();
        const QPoint p = s->mapFromScene(item->sceneBoundingRect().center());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, inWindow(s->viewport(), p));
        settle(0.5);
    };
    const QString name = QString::fromStdString(tag + " Mine");

    NewPadlayout* menu = openMenu();
    if (!menu) FAIL() << "the padlayout button opened no menu";
    click(menu->cellWithTag(NewPadlayout::Template));
    BasedUponMenu* picker = shown<BasedUponMenu>();
    if (!picker) FAIL() << "no template picker";
    click(picker->table()->cellAt({0, 0}));  // the empty layout
    click(menu->nameField());
    QTest::keyClicks(menu->nameField(), name);
    click(menu->cellWithTag(NewPadlayout::Create));
    auto* editor = shown<editor::EditorViewController>();
    if (!editor) FAIL() << "create opened no editor";

    // The creator, typed into the layout popover; two pads; save.
    clickItem(editor, editor->menuButton());
    EditorMenu* layoutMenu = shown<EditorMenu>();
    if (!layoutMenu) FAIL() << "no layout popover";
    click(layoutMenu->creatorField());
    QTest::keyClicks(layoutMenu->creatorField(), QString::fromStdString(tag));
    editor->PopoverController()->dismiss(false);
    settle();
    clickItem(editor, editor->helperPlusButton());
    clickItem(editor, editor->plusButton());
    settle(1.0);
    clickItem(editor, editor->saveButton());
    settle(1.0);
    auto mine = app.play().getCurrentPadlayout();
    ASSERT_TRUE(mine && mine->name() == name.toStdString());
    EXPECT_EQ(mine->creator(), tag);
    EXPECT_EQ(mine->pads()->size(), 2u);

    // Share from the menu: the sheet opens once the private record is saved; its library activity
    // makes the record public.
    menu = openMenu();
    if (!menu) FAIL() << "no menu the second time";
    click(menu->cellWithTag(NewPadlayout::Share));
    ui::ActionSheet* sheet = waitForShareSheet();
    ASSERT_TRUE(sheet) << "no share sheet";
    EXPECT_EQ(menu->shareString(), "Lunavel Cosmoria: " + name.toStdString() + " #lunavellayout");
    click(sheet->button(2));  // "Lunavel Cosmoria"
    ASSERT_TRUE(pumpUntil(
        app.loop,
        [&] {
            const nlohmann::json found = recordsOf(*mine->objectID());
            return found.size() == 1 && found[0]["Private"] == false;
        },
        std::chrono::seconds(30)))
        << "the layout was not published";
    settle(4.0);  // the upload's overlay goes

    // The library finds it.
    menu = openMenu();
    if (!menu) FAIL() << "no menu the third time";
    click(menu->cellWithTag(NewPadlayout::Library));
    settle(0.5);
    ASSERT_TRUE(browser()) << "the library row opened no browser";
    waitForList();
    click(BrowserAccess::searchBar(*browser()));
    QTest::keyClicks(BrowserAccess::searchBar(*browser()), name);
    waitForList();
    ASSERT_EQ(browser()->cardCount(), 1);
    EXPECT_EQ(BrowserAccess::downloadedPadlayouts(*browser())[0].name, name.toStdString());
}

// Sharing a downloaded layout (someone else's record, no write key here): the share sheet opens
// without a word and its Copy hands out the record's link; only publishing it is refused.
TEST_F(Library, SharingSomeoneElsesLayoutRefusesOnlyThePublishing) {
    ASSERT_TRUE(view && bar && root);
    auto theirs = downloadIntoSlot(tag + " Theirs", {pad(512, 384, 120, 57, "A")});
    ASSERT_TRUE(masterScreen());
    const auto overlays = [&] {
        std::vector<std::string> texts;
        for (auto* child : rootView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (auto* hud = dynamic_cast<ui::Hud*>(child); hud && hud->isShowing())
                texts.push_back(hud->label()->text().toStdString());
        return texts;
    };
    const auto openSheet = [&]() -> ui::ActionSheet* {
        NewPadlayout* menu = openMenu();
        if (!menu) return nullptr;
        click(menu->cellWithTag(NewPadlayout::Share));
        return waitForShareSheet();
    };
    const nlohmann::json before = recordsOf(*theirs->objectID());
    ASSERT_EQ(before.size(), 1u);
    const std::string link = cosmoria->shareLink(before[0]["objectId"].get<std::string>());

    ui::ActionSheet* sheet = openSheet();
    ASSERT_TRUE(sheet) << "no share sheet";
    settle(0.5);
    EXPECT_TRUE(overlays().empty()) << "told before choosing: " << overlays().front();
    click(sheet->button(1));  // "Copy"
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(QString::fromStdString(link)))
        << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_TRUE(overlays().empty());
    settle(1.0);

    sheet = openSheet();
    ASSERT_TRUE(sheet) << "no share sheet the second time";
    click(sheet->button(2));  // "Lunavel Cosmoria"
    ASSERT_TRUE(pumpUntil(
        app.loop, [&] { return !overlays().empty(); }, std::chrono::seconds(30)))
        << "publishing someone else's layout said nothing";
    EXPECT_EQ(overlays(), std::vector<std::string>{localized("ShareNotYours")});
    const nlohmann::json after = recordsOf(*theirs->objectID());
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0]["Private"], false);
    EXPECT_EQ(after[0]["Name"], tag + " Theirs");
}

// The padlayout menu's stars on a downloaded layout, released twice: the first vote counts one more
// and its receipt is kept on this machine; the second goes with that receipt and replaces the first,
// so the layout still holds one vote.
TEST_F(Library, VotingTwiceFromTheStarsChangesTheOneVote) {
    ASSERT_TRUE(view && bar && root);
    auto theirs = downloadIntoSlot(tag + " Rated", {pad(512, 384, 120, 57, "A")});
    const std::string id = *theirs->objectID();
    const auto record = [&] { return recordsOf(id).at(0); };

    ASSERT_TRUE(masterScreen());
    NewPadlayout* menu = openMenu();
    ASSERT_TRUE(menu && menu->ratingView());
    const auto vote = [&](float value) {
        ui::StarRating* stars = menu->ratingView();
        int x = 0;
        while (x < stars->width() && stars->valueAt(x) != value) ++x;
        const QPoint at = inWindow(stars, QPoint(x, stars->height() / 2));
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        return pumpUntil(
            app.loop, [&] { return theirs->userRating() == value; }, std::chrono::seconds(30));
    };

    ASSERT_TRUE(vote(4.0f)) << "the first vote was not saved";
    EXPECT_EQ(record()["RatingCount"], 1);
    EXPECT_EQ(record()["Rating"], 4);
    const auto receipt = voteReceipts::read(id);
    ASSERT_TRUE(receipt) << "no receipt kept for the vote";

    ASSERT_TRUE(vote(2.0f)) << "the second vote was not saved";
    EXPECT_EQ(record()["RatingCount"], 1);
    EXPECT_EQ(record()["Rating"], 2);
    EXPECT_EQ(voteReceipts::read(id), receipt);
}

}  // namespace
}  // namespace lv::test
