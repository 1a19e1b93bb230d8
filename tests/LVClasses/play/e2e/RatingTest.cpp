// The rating question on the launch that makes it due: start-up finishes first, the question is an
// alert of the root screen, and the program can be ended while it is up.

#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <chrono>

#include "platform/defaults/UserDefaults.h"
#include "platform/ui/Sheets.h"
#include "tests/LVClasses/play/e2e/LaunchedApp.h"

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
    LaunchedApp home;  // only its temporary home and settings path
    fourteenUses(home.settingsPath());
    QProcess lunavel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(home.home() + "/config"));
    env.insert("XDG_DATA_HOME", QString::fromStdString(home.home() + "/data"));
    env.insert("XDG_CACHE_HOME", QString::fromStdString(home.home() + "/cache"));
    // A runtime folder of its own: a Lunavel already running on the machine must not take its launch.
    const std::string runtime = home.home() + "/runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    env.remove("LV_DEFAULTS_FILE");
    env.remove("NSM_URL");
    env.insert("LV_RESOURCES_DIR",
               QString::fromStdString(std::string(std::getenv("LV_SOURCE_DIR")) + "/resources"));
    lunavel.setProcessEnvironment(env);
    lunavel.setProcessChannelMode(QProcess::MergedChannels);
    lunavel.start(QStringLiteral(LV_BUILD_DIR "/lunavel"), {});
    ASSERT_TRUE(lunavel.waitForStarted(10000));
    QByteArray said;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!said.contains("asked whether to rate Lunavel") && std::chrono::steady_clock::now() < deadline &&
           lunavel.state() == QProcess::Running) {
        lunavel.waitForReadyRead(200);
        said += lunavel.readAll();
    }
    ASSERT_TRUE(said.contains("Lunavel is running")) << said.toStdString();
    ASSERT_TRUE(said.contains("asked whether to rate Lunavel")) << said.toStdString();
    EXPECT_LT(said.indexOf("Lunavel is running"), said.indexOf("asked whether to rate Lunavel"));

    ::kill(static_cast<pid_t>(lunavel.processId()), SIGTERM);
    const bool ended = lunavel.waitForFinished(20000);
    if (!ended) lunavel.kill();
    ASSERT_TRUE(ended) << "still running 20 s after SIGTERM";
    EXPECT_EQ(lunavel.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(lunavel.exitCode(), 0);
}

}  // namespace
}  // namespace lv::test
