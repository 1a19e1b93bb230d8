// The info panel: its link table's rows and what each opens (through a recording URL opener), the
// paging with its page control, the rate button and the articulation switch.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>

#include <cstdio>
#include <set>

#include "LVClasses/core/LVController.h"
#include "LVClasses/play/Info.h"
#include "platform/localisation/Localisation.h"
#include "platform/ui/Hud.h"
#include "platform/ui/PagedScroll.h"
#include "tests/LVClasses/play/surface/SurfaceFixture.h"

namespace lv::test {
namespace {

using play::Info;

// Links::load judges each key on its own. A value that fails its check leaves only that field at
// its default, valid neighbours in the same file are still taken, and unreadable or missing files
// give all defaults.
TEST(LinksFile, ValuesThatFailTheirCheckKeepTheDefaultsAndTheRestAreTaken) {
    const std::string path = "/tmp/lv-links-test.json";
    // Overwrites one fixed temp file with the given text and parses it. Each call replaces the
    // last file's contents, so no keys carry over between loads.
    auto load = [&path](const std::string& text) {
        FILE* f = std::fopen(path.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        return Links::load(path);
    };
    // A default-built Links is the reference for every field that must fall back.
    const Links defaults;
    // Keys the program no longer reads ("site", "manual") are passed over.
    Links l = load(
        R"json({"site": "https://old.example", "manual": 3, "forum": "https://example.org/forum", "facebook": "http://plain.example",
                      "twitterId": "12; rm -rf", "contact": "a@b.example?cc=x", "videos": ["ok-id_1", "bad id"],
                      "videoHost": "https://video.example/path", "storeReview": "javascript:alert(1)"})json");
    EXPECT_EQ(l.forum, "https://example.org/forum");
    EXPECT_EQ(l.facebook, defaults.facebook) << "the Facebook page must be https";
    EXPECT_EQ(l.twitterId, defaults.twitterId);
    EXPECT_EQ(l.contact, defaults.contact);
    // Videos are checked entry by entry: entry 0 is kept, and entry 1, which holds a space, falls
    // back to the default entry at that index.
    EXPECT_EQ(l.videos[0], "ok-id_1");
    EXPECT_EQ(l.videos[1], defaults.videos[1]);
    EXPECT_EQ(l.videoHost, defaults.videoHost);
    EXPECT_EQ(l.storeReview, defaults.storeReview);
    // Empty text, a cut-off object, a top-level array and a forum of the wrong type each leave
    // forum at its default instead of failing the load.
    for (const char* broken : {"", "{", "[1,2]", "{\"forum\": 5}"})
        EXPECT_EQ(load(broken).forum, defaults.forum) << broken;
    // A path that cannot be opened also gives the defaults.
    EXPECT_EQ(Links::load("/nonexistent/links.json").contact, defaults.contact);
    // The video host is written into the player's document: nothing but a host and a port is taken.
    for (const char* host : {R"(https://x\"onload=\"alert(1)\"x=\")", "https://x'y", "https://x><script>",
                             "https://www.example@evil.example", "https://x:1:2", "https://x:", "https://",
                             "https://x?a", "https://x#a", "https://x&amp;", "http://video.example"})
        EXPECT_EQ(load(std::string(R"({"videoHost": ")") + host + "\"}").videoHost, defaults.videoHost)
            << host;
    // Only https with a host and at most one numeric port is taken as given, as these two accepted
    // hosts show.
    for (const char* host : {"https://video.example", "https://v-1.example:8443"})
        EXPECT_EQ(load(std::string(R"({"videoHost": ")") + host + "\"}").videoHost, host);
    std::remove(path.c_str());
}

// Each make() builds a fresh Info over the surface fixture's controller and run loop, inside a
// shown 1024 x 768 root, and records what the panel asks for, opens and presents.
class InfoTest : public SurfaceFixture {
protected:
    InfoTest() {
        root = std::make_unique<QWidget>();
        root->resize(1024, 768);
        root->show();
    }
    // make() parents the Info's view to root, so the Info is destroyed first, while root still
    // exists.
    ~InfoTest() override {
        info.reset();
        root.reset();
    }
    // openable lists URL schemes. canOpenURL logs each URL it is asked about and answers by the
    // text before its first colon, so "mailto:x" checks "mailto". openURL logs the URL and reports
    // success.
    Info& make(std::set<std::string> openable) {
        Info::Environment env;
        env.controller = controller.get();
        env.loop = &loop;
        env.canOpenURL = [this, openable](const std::string& url) {
            asked.push_back(url);
            // When there is no colon, find returns npos and substr keeps the whole URL, so the
            // full text is looked up as a scheme.
            return openable.count(url.substr(0, url.find(':'))) > 0;
        };
        env.openURL = [this](const std::string& url, OpenFinished) {
            opened.push_back(url);
            return true;
        };
        // Logs whether the panel's view still has a parent when the tutorial is presented. That
        // lets tests tell whether the panel closed first.
        env.presentTutorial = [this] {
            events.push_back(info->view()->parent() ? "tutorial over open panel" : "tutorial");
        };
        env.rateApp = [this](std::function<void(bool)>) { events.push_back("rate"); };
        // Replaces any Info from an earlier make(), so each table case starts on a fresh panel.
        info = std::make_unique<Info>(std::move(env));
        info->view()->setParent(root.get());
        // The 700 x 540 view is centred on the 1024 x 768 root: 162 + 700 + 162 = 1024 and 114 +
        // 540 + 114 = 768. This is the same geometry the menu bar gives the info overlay.
        info->view()->setGeometry(162, 114, 700, 540);
        info->view()->show();
        return *info;
    }
    void advance(double seconds) { loop.advance(RunLoop::Seconds(seconds)); }

    std::unique_ptr<QWidget> root;
    std::unique_ptr<Info> info;
    std::vector<std::string> asked, opened, events;
};

TEST_F(InfoTest, EachLinkRowOpensItsAddressOnlyWhenTheDesktopCanOpenIt) {
    const Links links;
    struct Case {
        int row;
        std::set<std::string> openable;
        std::vector<std::string> opened;
    };
    const std::vector<Case> table{
        {2, {"https"}, {links.forum}},
        {3, {"mailto"}, {"mailto:" + links.contact + "?subject=Feedback"}},
        {3, {"https"}, {}},  // no mail handler: nothing
        {4, {"https"}, {links.facebook}},
        {5, {"twitter", "https"}, {"twitter://user?id=" + links.twitterId}},
        {5, {"https"}, {links.twitterProfile}},  // no Twitter app: the web profile
        {5, {}, {}},
    };
    for (const Case& c : table) {
        // Only opened is cleared per case; asked keeps growing over the whole table and is not
        // checked here.
        opened.clear();
        Info& page = make(c.openable);
        page.didSelectRow(c.row);
        EXPECT_EQ(opened, c.opened) << "row " << c.row;
    }
    // The rows as they show.
    Info& page = make({});
    // The flag says whether a row shows an icon: the first two rows, Tutorial and Videos, have
    // none.
    const std::vector<std::pair<QString, bool>> rows{{"Tutorial", false}, {"Videos", false},
                                                     {"Forum", true},     {"Feedback", true},
                                                     {"Facebook", true},  {"Twitter", true}};
    // rows is indexed by r, so it needs one entry for each of Info::kRows rows. Every row also
    // carries the disclosure accessory.
    for (int r = 0; r < Info::kRows; ++r) {
        ui::TableCell* cell = page.linkTable()->cellAt({0, r});
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->textLabel()->text(), rows[std::size_t(r)].first);
        EXPECT_EQ(!cell->image().isNull(), rows[std::size_t(r)].second) << r;
        EXPECT_NE(cell->accessoryWidget(), nullptr) << "the disclosure image";
    }
}

TEST_F(InfoTest, TheTutorialRowClosesThePanelFirstAndTheVideosRowScrollsToTheFirstVideo) {
    Info& page = make({"https"});
    // Row 1 pages the scroll view to page 1. With pages 700 wide, the offset reaches 700 within a
    // second of animation.
    page.didSelectRow(1);
    advance(1);
    EXPECT_EQ(page.scrollView()->contentOffset(), 700);
    EXPECT_EQ(page.pageControl()->currentPage(), 1);
    // The embed address joins the host, "/embed/", the first video id and fixed parameters, and it
    // always starts with https because the host check admits nothing else.
    EXPECT_EQ(page.videoAddress(0), Links().videoHost + "/embed/" + Links().videos[0] + "?rel=0&vq=hd720");
    EXPECT_EQ(page.videoAddress(0).rfind("https://", 0), 0u);

    // Row 0 hides the panel before presenting the tutorial. The hook therefore sees a view with no
    // parent and logs plain "tutorial".
    page.didSelectRow(0);
    EXPECT_EQ(events, std::vector<std::string>{"tutorial"});
    EXPECT_FALSE(page.view()->isVisible());

    QTest::mouseClick(page.rateButton(), Qt::LeftButton);
    EXPECT_EQ(events.back(), "rate");
}

TEST(InfoVideo, ThePlayersDocumentForAFrame) {
    // The expected text shows the frame size written with six decimals, e.g. 620 becomes
    // 620.000000, and a fractional size like 320.5 keeps its digits. The document also carries the
    // localized offline text.
    const std::string document = Info::youTubeDocument(
        "https://www.youtube-nocookie.com/embed/lvPadlayout?rel=0&vq=hd720", QSizeF(620, 349));
    EXPECT_NE(document.find("<body style=\"margin:0\"><iframe width=\"620.000000\" height=\"349.000000\" "
                            "src=\"https://www.youtube-nocookie.com/embed/lvPadlayout?rel=0&vq=hd720\" "
                            "frameborder='0' allowfullscreen"),
              std::string::npos)
        << document;
    EXPECT_NE(document.find(">" + localized("VideoOffline") + "<"), std::string::npos) << document;
    EXPECT_NE(Info::youTubeDocument("https://v.example/embed/x", QSizeF(320.5, 180.25))
                  .find("width=\"320.500000\" height=\"180.250000\""),
              std::string::npos);
}

TEST_F(InfoTest, TheDotFollowsASwipeButNotAScrollThePageControlStarted) {
    Info& page = make({});
    // Five pages, each 700 wide. The dot moves once more than half of the next page is in view: a
    // drag from x 600 to 400 is 200 < 350, so the dot stays on page 0; on to 240 it is 360 > 350,
    // so page 1.
    EXPECT_EQ(page.pageControl()->numberOfPages(), 5);
    ui::PagedScroll* scroll = page.scrollView();
    QTest::mousePress(scroll, Qt::LeftButton, Qt::NoModifier, QPoint(600, 460));
    advance(0.2);
    QTest::mouseMove(scroll, QPoint(400, 460));
    EXPECT_EQ(page.pageControl()->currentPage(), 0) << "less than half of page 1 in view";
    advance(0.2);
    QTest::mouseMove(scroll, QPoint(240, 460));
    EXPECT_EQ(page.pageControl()->currentPage(), 1);
    QTest::mouseRelease(scroll, Qt::LeftButton, Qt::NoModifier, QPoint(240, 460));
    advance(1);

    // A tap right of the dots: on to page 2, and the dot stays there all the way.
    QTest::mouseClick(page.pageControl(), Qt::LeftButton, Qt::NoModifier, QPoint(70, 20));
    // A tap on the page control marks it in use, so the scroll animation's offsets do not move the
    // dot. Thirty frames at 60 Hz check that it stays on 2 throughout.
    EXPECT_TRUE(page.pageControlBeingUsed());
    for (int i = 0; i < 30; ++i) {
        advance(1.0 / 60);
        EXPECT_EQ(page.pageControl()->currentPage(), 2);
    }
    // Page 2 times 700 gives 1400.
    EXPECT_EQ(scroll->contentOffset(), 1400);
    QTest::mousePress(scroll, Qt::LeftButton, Qt::NoModifier, QPoint(300, 460));
    QTest::mouseMove(scroll, QPoint(320, 460));
    // Any drag on the scroll takes the dot back from the page control.
    EXPECT_FALSE(page.pageControlBeingUsed()) << "a drag hands the dots back to the scroll";
    QTest::mouseRelease(scroll, Qt::LeftButton, Qt::NoModifier, QPoint(320, 460));
    advance(1);

    // Saves a screenshot of the panel at page 0 into the build tree. The test checks only that the
    // save succeeded.
    const QString folder = QStringLiteral(LV_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    page.scrollView()->setContentOffset(0);
    EXPECT_TRUE(root->grab().save(folder + "/info-panel.png"));
}

// The overlay on the panel, if one is there (the kit's widgets carry no meta-object of their own).
ui::Hud* overlayOf(QWidget* view) {
    // Searches direct children only, using dynamic_cast because the Hud cannot be found with
    // findChild.
    for (QObject* child : view->children())
        if (auto* hud = dynamic_cast<ui::Hud*>(child)) return hud;
    return nullptr;
}

TEST_F(InfoTest, TheArticulationGestureSwitchesSizeDetectionOnAndItsOverlayGoesAfterThreeSeconds) {
    Info& page = make({});
    // The version tap turns size detection on whether it was off or on before. Each round checks
    // the overlay's text, that it is still there at 2.9 s, and that it is gone by 3.4 s.
    for (bool before : {false, true}) {
        controller->setSizeDetectionOn(before);
        page.versionTapGesture();
        EXPECT_TRUE(controller->SizeDetectionOn());
        auto* hud = overlayOf(page.view());
        ASSERT_NE(hud, nullptr);
        EXPECT_EQ(hud->label()->text(), "Articulation activated");
        advance(2.9);
        EXPECT_NE(overlayOf(page.view()), nullptr);
        advance(0.5);
        // Runs pending deferred deletes before checking that the overlay has left the panel's
        // children.
        flushDeletes();
        EXPECT_EQ(overlayOf(page.view()), nullptr);
    }
}

}  // namespace
}  // namespace lv::test
