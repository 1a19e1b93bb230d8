// The padlayout menu's share and rate rows against the real backend of the fixture: a private share
// opens the share sheet with the share text and the link, whose library activity makes the record
// public; a menu gone before the save completes opens nothing; the stars vote on release, and only
// for a new value.

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/editor/menus/NewPadlayout.h"
#include "platform/ui/Sheets.h"
#include "tests/LVClasses/sharing/cosmoria/CosmoriaFixture.h"

namespace lv::test {
namespace {

using nlohmann::json;

class MenuOnline : public CosmoriaFixture {
protected:
    MenuOnline() { LVCosmoria::setShared(cosmoria.get()); }
    ~MenuOnline() override {
        delete stack;
        LVCosmoria::setShared(nullptr);
    }
    // Slot 0 (the current one) holds layout; the menu opens over it.
    void openWith(const std::shared_ptr<LVPadlayout>& layout) {
        controller->playController().setPadlayouts({layout});
        root->show();
        menu = new NewPadlayout(*controller, nullptr, {}, loop);
        stack = new ui::NavigationStack(menu, root.get());
        menu->setNavController(stack);
        stack->setGeometry(300, 100, 360, 444);
        stack->show();
    }
    ui::ActionSheet* sheet() const {
        for (QWidget* child : root->findChildren<QWidget*>())
            if (auto* s = dynamic_cast<ui::ActionSheet*>(child); s && s->isShown()) return s;
        return nullptr;
    }
    // The stars released where they show value.
    void releaseStarsAt(float value) {
        ui::StarRating* stars = menu->ratingView();
        int x = 0;
        while (x < stars->width() && stars->valueAt(x) != value) ++x;
        QTest::mousePress(stars, Qt::LeftButton, Qt::NoModifier, QPoint(x, 10));
        QTest::mouseRelease(stars, Qt::LeftButton, Qt::NoModifier, QPoint(x, 10));
    }

    NewPadlayout* menu = nullptr;
    ui::NavigationStack* stack = nullptr;
};

TEST_F(MenuOnline, APrivateShareOpensTheSheetWithTextAndLinkAndItsActivityPublishes) {
    auto layout = makeLayout("Drums");
    layout->setEditable(true);
    layout->setIsCustom(true);
    openWith(layout);
    ui::TableCell* row = menu->cellWithTag(NewPadlayout::Share);
    ASSERT_TRUE(row && row->interactive());
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(60, 22));
    EXPECT_EQ(menu->shareString(), "Lunavel Cosmoria: Drums #lunavellayout");
    EXPECT_EQ(menu->cellWithTag(NewPadlayout::Share)->accessoryWidget(), nullptr);  // handed over

    ASSERT_TRUE(pump([&] { return sheet() != nullptr; })) << "no share sheet";
    json records = recordsWithID(*layout->objectID());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["Private"], true);
    const std::string link =
        server.config().effectiveShareHost() + "/cosmoria/" + records[0]["objectId"].get<std::string>();

    // "Copy" puts the text and the link on the clipboard; the library activity publishes.
    ui::ActionSheet* s = sheet();
    ASSERT_EQ(s->buttonCount(), 4);  // mail, copy, the library, cancel
    s->button(1)->click();
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains("Lunavel Cosmoria: Drums #lunavellayout")) << copied.toStdString();
    EXPECT_TRUE(copied.contains(QString::fromStdString(link))) << copied.toStdString();

    QTest::mouseClick(menu->cellWithTag(NewPadlayout::Share), Qt::LeftButton, Qt::NoModifier, QPoint(60, 22));
    ASSERT_TRUE(pump([&] { return sheet() != nullptr; }));
    sheet()->button(2)->click();
    ASSERT_TRUE(pump([&] { return recordsWithID(*layout->objectID())[0]["Private"] == false; }));
    EXPECT_EQ(recordsWithID(*layout->objectID()).size(), 1u);
}

TEST_F(MenuOnline, AMenuGoneBeforeTheSaveCompletesOpensNoSheet) {
    auto layout = makeLayout("Gone");
    layout->setEditable(true);
    layout->setIsCustom(true);
    openWith(layout);
    QTest::mouseClick(menu->cellWithTag(NewPadlayout::Share), Qt::LeftButton, Qt::NoModifier, QPoint(60, 22));
    delete stack;  // the popover closed, the menu with it
    stack = nullptr;
    ASSERT_TRUE(pump([&] { return recordsWithID(*layout->objectID()).size() == 1; }));
    loop.runPending();
    EXPECT_EQ(sheet(), nullptr);
}

TEST_F(MenuOnline, StarsVoteOnReleaseOnlyForANewValue) {
    // A layout from the library: its record exists, and this installation has not voted.
    auto layout = makeLayout("Voted");
    layout->setEditable(false);
    layout->setIsCustom(true);
    seed(*layout->objectID(),
         {{"Rating", 2}, {"RatingCount", 1}, {"ACL", {{"*", {{"read", true}, {"write", true}}}}}});
    openWith(layout);
    ASSERT_TRUE(menu->ratingView());
    EXPECT_EQ(menu->ratingView()->value(), 0.0f);

    releaseStarsAt(4.0f);
    ASSERT_TRUE(pump([&] { return layout->userRating() == 4.0f; })) << "the vote was not saved";
    json record = recordsWithID(*layout->objectID())[0];
    EXPECT_EQ(record["RatingCount"], 2);
    EXPECT_EQ(record["Rating"], 3);

    // The same value again sends nothing.
    releaseStarsAt(4.0f);
    loop.runPending();
    EXPECT_FALSE(pump([&] { return recordsWithID(*layout->objectID())[0]["Rating"] != 3; }, 2));
}

TEST_F(MenuOnline, WithTheServerDownShareOpensNothingAndTheStarsGoBackSayingTheVoteWasNotSent) {
    backend::BackendClient down(downServer(server.config()), loop);
    auto layout = makeLayout("Offline");
    layout->setEditable(false);
    layout->setIsCustom(true);
    layout->setUserRating(1.5f);
    {
        LVCosmoria offline(
            *controller, down, [this] { return root.get(); }, loop);
        LVCosmoria::setShared(&offline);
        openWith(layout);
        QTest::mouseClick(menu->cellWithTag(NewPadlayout::Share), Qt::LeftButton, Qt::NoModifier,
                          QPoint(60, 22));
        EXPECT_EQ(menu->cellWithTag(NewPadlayout::Share)->accessoryWidget(), nullptr);
        releaseStarsAt(5.0f);
        EXPECT_EQ(menu->ratingView()->value(), 5.0f);
        EXPECT_TRUE(pump([&] { return menu->ratingView()->value() == 1.5f; })) << "the stars stay lit";
        const std::vector<std::string> shown = overlays();  // the share's failure is told too
        EXPECT_NE(std::find(shown.begin(), shown.end(), "Rating is not possible at the moment"), shown.end());
        LVCosmoria::setShared(cosmoria.get());
    }  // joins the workers
    loop.runPending();
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_EQ(layout->userRating(), 1.5f);
}

}  // namespace
}  // namespace lv::test
