// The rating question on the launch that makes it due: start-up finishes first, the question is an
// alert of the root screen, and the program can be ended while it is up.

#include <gtest/gtest.h>
#include <signal.h>

#include <QPushButton>
#include <QTest>
#include <chrono>

#include "platform/defaults/UserDefaults.h"
#include "platform/ui/Sheets.h"
#include "tests/LVClasses/play/e2e/LaunchedApp.h"
#include "tests/support/LunavelProcess.h"

namespace lv::test {
namespace {

void fourteenUses(const std::string& settings) {
    std::filesystem::create_directories(std::filesystem::path(settings).parent_path());
    UserDefaults store(settings);
    store.setInteger("RatingUses", 14);
}

TEST(RatingQuestion, ComesAfterStartUpAsAnAlertOfTheRootScreen) {
    LaunchedApp app;
    fourteenUses(app.settingsPath());
    app.launch(true);  // the welcome card stays: closing it would run the loop
    EXPECT_EQ(app.delegate().ratingQuestion(), nullptr) << "asked before start-up finished";
    EXPECT_FALSE(app.delegate().audiobusController()->triggerUrl().empty()) << "start-up did not finish";

    app.loop.runPending();
    auto* question = dynamic_cast<ui::Alert*>(app.delegate().ratingQuestion());
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->parentWidget(), app.root().view());
    EXPECT_TRUE(question->isVisible());
    EXPECT_EQ(question->button(1)->text(), "No, Thanks");
    QTest::mouseClick(question->button(1), Qt::LeftButton);
    EXPECT_TRUE(app.delegate().ratingPrompt()->done());
}

// The program itself, on the offscreen platform in a home of its own.
TEST(RatingQuestion, SigtermEndsTheProgramWhileTheQuestionIsUp) {
    LunavelProcess lunavel;
    fourteenUses(lunavel.home().settingsPath());
    lunavel.start();
    waitUntil([&] { return lunavel.said("asked whether to rate Lunavel") || !lunavel.running(); },
              std::chrono::seconds(60));
    const std::string said = lunavel.log();
    ASSERT_NE(said.find("Lunavel is running"), std::string::npos) << said;
    ASSERT_NE(said.find("asked whether to rate Lunavel"), std::string::npos) << said;
    EXPECT_LT(said.find("Lunavel is running"), said.find("asked whether to rate Lunavel"));

    ::kill(lunavel.pid(), SIGTERM);
    const std::optional<int> status = lunavel.waitForExit(std::chrono::seconds(20));
    ASSERT_TRUE(status) << "still running 20 s after SIGTERM";
    EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace lv::test
