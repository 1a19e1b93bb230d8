// Start-up in its order, first and later launches, the lifecycle, and the small layers the shell
// starts (crash reports, the rating prompt's counter, the Qt run loop), on the offscreen platform with
// the real engine rendering offline.

#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LVClasses/core/LVController.h"
#include "LVClasses/core/LVPlayController.h"
#include "LVClasses/core/LVViews.h"
#include "LVClasses/play/app/ApplicationDelegate.h"
#include "LVClasses/play/app/CrashReporter.h"
#include "LVClasses/play/app/QtRunLoop.h"
#include "LVClasses/play/app/RatingPrompt.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/LVClasses/play/app/DelegateTestAccess.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/ManualRunLoop.h"
#include "tests/support/QtApplication.h"

namespace lv::test {
namespace {

using Timeline = std::vector<std::string>;

// Appends each request from the shell to the shared timeline, and keeps the config given to
// initialise so that a test can check its application id.
struct Backend final : LVBackendServices {
    explicit Backend(Timeline& t) : timeline(t) {}
    void trackEvent(const std::string& name) override { timeline.push_back("event " + name); }
    void initialise(const BackendConfig& given) override {
        timeline.push_back("initialise");
        config = given;
    }
    void writeNewInstall() override { timeline.push_back("NewInstall"); }
    void newsMessage() override { timeline.push_back("news"); }
    Timeline& timeline;
    BackendConfig config;
};

// Records the welcome screen's presentation in the timeline.
struct Welcome final : LVWelcomePresenter {
    explicit Welcome(Timeline& t) : timeline(t) {}
    void presentWelcome() override { timeline.push_back("welcome"); }
    Timeline& timeline;
};

// A surface that ignores every setting, since the tests only check that a surface was shown.
struct Surface final : LVPadlayoutSurface {
    void setHideNotenames(bool) override {}
    void setShowShakerPadStatus(bool) override {}
};

// A root screen with an empty view, recording what the play controller shows.
struct Root final : LVShellRootScreen, LVRootScreen {
    explicit Root(Timeline& t) : timeline(t) {}
    // A fixed 1024 × 768 content area, so layout does not depend on a real screen.
    Rect contentRect() const override { return {{0, 0}, {1024, 768}}; }
    QWidget* view() override { return &widget; }
    // The same object serves as the shell's root screen and as the play controller's, so both
    // record into one timeline.
    LVRootScreen* rootScreen() override { return this; }
    LVMenuBarActions* settingsView() override { return nullptr; }
    // Binds the layout to its new surface before returning it.
    std::shared_ptr<LVPadlayoutSurface> makeSurface(const std::shared_ptr<LVPadlayout>& layout) override {
        auto surface = std::make_shared<Surface>();
        layout->setView(surface);
        return surface;
    }
    // The only call the tests check: that a padlayout surface was put on screen.
    void showSurface(const std::shared_ptr<LVPadlayoutSurface>&) override { timeline.push_back("surface"); }
    void showShakerModeCheckButton() override {}
    void fillPadlayouts() override {}
    Timeline& timeline;
    QWidget widget;
};

class StartupTest : public ::testing::Test {
protected:
    // One QApplication for the whole suite. Each test builds its own delegate on top of it.
    static void SetUpTestSuite() { app = newApplication<QApplication>(); }
    static void TearDownTestSuite() {
        delete app;
        app = nullptr;
    }
    void SetUp() override {
        char tmpl[] = "/tmp/lv-startup-XXXXXX";
        dir = ::mkdtemp(tmpl);
        ::setenv("LV_DOCUMENTS_DIR", (dir + "/documents").c_str(), 1);
        // The delegate loads the two fixture patches from this folder, so a test can remove one
        // before launching.
        patches = dir + "/patches";
        std::filesystem::create_directories(patches);
        const std::string fixtures = std::string(::getenv("LV_SOURCE_DIR")) + "/tests/fixtures/delegate";
        for (const char* patch : {"main.pd", "voice.pd"}) {
            std::filesystem::copy_file(fixtures + "/" + patch, patches + "/" + patch);
        }
        // Code that posts to the main loop then runs only when a test pumps the manual loop.
        RunLoop::setMain(&loop);
    }
    void TearDown() override {
        // The delegate is destroyed while the manual loop is still the main one.
        quit();
        RunLoop::setMain(nullptr);
        std::filesystem::remove_all(dir);
    }
    // One launch over the settings store in dir, as the program makes it.
    void launch() {
        // Ends any earlier launch first, which flushes the settings. The new UserDefaults then
        // reads them back, so a second call acts as a later launch.
        quit();
        defaults = std::make_unique<UserDefaults>(dir + "/defaults.plist");
        controller = std::make_unique<LVController>(*defaults, loop);
        ApplicationDelegate::Options options;
        options.controller = controller.get();
        options.resourcesPath = patches;
        // Offline audio without pacing renders as fast as it can, so start-up does not wait on
        // real time.
        options.audio.backends = {AudioController::Backend::Offline};
        options.audio.pacedOffline = false;
        options.crashDirectory = dir + "/crashes";
        options.sessionManager = false;
        // Logs "root" at the moment the delegate builds its root screen, which places that step in
        // the order check.
        options.makeRootScreen = [this] {
            timeline.push_back("root");
            return std::make_unique<Root>(timeline);
        };
        delegate = std::make_unique<ApplicationDelegate>(options);
        // Must come before applicationDidFinishLaunching, or initialise and the later backend
        // calls would go to the real backend and never reach the timeline.
        ApplicationDelegateTestAccess::setBackend(*delegate, &backend);
        delegate->setWelcome(&welcome);
        delegate->applicationDidFinishLaunching();
    }
    void quit() {
        // The delegate goes before the controller it uses. The flush writes the launch count and
        // first-launch state for the next launch.
        delegate.reset();
        controller.reset();
        if (defaults) defaults->flush();
        defaults.reset();
    }
    // Where line first appears in the timeline (entries starting with it), or -1.
    int at(const std::string& line) const {
        // rfind(line, 0) == 0 is a prefix test, so "opened Mainpatch with $0 = " matches whatever
        // number follows. The first match wins.
        for (std::size_t i = 0; i < timeline.size(); ++i) {
            if (timeline[i].rfind(line, 0) == 0) return static_cast<int>(i);
        }
        return -1;
    }
    // Unlike at, this counts exact matches only.
    int count(const std::string& line) const {
        return static_cast<int>(std::count(timeline.begin(), timeline.end(), line));
    }

    static QApplication* app;
    std::string dir, patches;
    ManualRunLoop loop;
    Timeline timeline;
    // The delegate's log lines, and those of the layers it drives, in the timeline.
    LogCatcher log{"app audio inter-app session",
                   [this](const std::string& line) { timeline.push_back(line); }};
    // Declared after timeline, so the reference each of them holds is to an object that has
    // already been constructed.
    Backend backend{timeline};
    Welcome welcome{timeline};
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<LVController> controller;
    std::unique_ptr<ApplicationDelegate> delegate;
};
QApplication* StartupTest::app = nullptr;

TEST_F(StartupTest, FirstLaunchRunsEveryStepInOrderAndALaterLaunchSkipsTheWelcome) {
    launch();
    const std::vector<std::string> order = {"initialise",
                                            "root",
                                            "opened Mainpatch with $0 = ",
                                            "Number of voices: 8, iPad-Version 2",
                                            "opened patch with $0 = ",
                                            "Updated Audio and MIDI states",
                                            "surface",
                                            "NewInstall",
                                            "welcome",
                                            "news"};
    // Each step must be present, and its first appearance must come after the first appearance of
    // the step before it.
    for (std::size_t i = 0; i < order.size(); ++i) {
        ASSERT_GE(at(order[i]), 0) << order[i] << " missing";
        if (i > 0) {
            EXPECT_LT(at(order[i - 1]), at(order[i])) << order[i - 1] << " after " << order[i];
        }
    }
    EXPECT_FALSE(delegate->audiobusController()->triggerUrl().empty()) << "no remote triggers";
    // One dollar-zero per voice patch, matching "Number of voices: 8" in the log.
    EXPECT_EQ(delegate->voicePatchDollarZeros().size(), 8u);
    EXPECT_TRUE(delegate->audioController()->isActive());
    EXPECT_TRUE(delegate->window()->isVisible());
    EXPECT_EQ(backend.config.applicationId,
              ApplicationDelegate::backendConfigFromEnvironment().applicationId);
    EXPECT_EQ(delegate->ratingPrompt()->uses(), 1);
    // Turned off here so that the second launch must turn size detection on again.
    controller->setSizeDetectionOn(false);

    timeline.clear();
    launch();
    // The settings flushed by quit mark this as a later launch, so no install record and no
    // welcome, but news is still fetched.
    EXPECT_EQ(count("NewInstall"), 0);
    EXPECT_EQ(count("welcome"), 0);
    EXPECT_GE(at("news"), 0);
    EXPECT_TRUE(controller->SizeDetectionOn()) << "size detection must be on after every launch";
    EXPECT_EQ(delegate->ratingPrompt()->uses(), 2);
}

TEST_F(StartupTest, MissingMainPatchIsLoggedAndStartUpStillReachesTheTriggers) {
    std::filesystem::remove(patches + "/main.pd");
    launch();
    // One error line. Voices and remote triggers are still set up without the main patch.
    EXPECT_EQ(count("error: couldn't open patch"), 1);
    EXPECT_EQ(delegate->MainPatch(), nullptr);
    EXPECT_EQ(delegate->voicePatchDollarZeros().size(), 8u);
    EXPECT_FALSE(delegate->audiobusController()->triggerUrl().empty());
}

TEST_F(StartupTest, BackgroundStopsAudioAndTheReturnRunsTheMachineBeforeTheTicksLine) {
    launch();
    // Inactive alone keeps the audio running; only Hidden stops it.
    delegate->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(delegate->audioController()->isActive()) << "resigning only silences";
    delegate->applicationStateChanged(Qt::ApplicationHidden);
    EXPECT_FALSE(delegate->audioController()->isActive());

    timeline.clear();
    // A return from Hidden updates the audio and MIDI state before the ticks line, and both come
    // before the news fetch.
    delegate->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(delegate->audioController()->isActive());
    const int machine = at("Updated Audio and MIDI states");
    const int ticks = at("ticks: 8, blocksize 64, samplerate 44100");
    ASSERT_GE(machine, 0);
    ASSERT_GE(ticks, 0);
    EXPECT_LT(machine, ticks);
    EXPECT_LT(ticks, at("news"));

    timeline.clear();
    // Inactive then Active, without Hidden in between, must not fetch news.
    delegate->applicationStateChanged(Qt::ApplicationInactive);
    delegate->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(at("news"), -1) << "focus coming back is no return from the background";
}

TEST(CrashReporter, FatalSignalWritesAReportAndStillEndsTheProcess) {
    char tmpl[] = "/tmp/lv-crash-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this test's folder
    // The child starts the reporter and aborts. The process must still die by SIGABRT, so the
    // reporter passes the signal on after writing.
    EXPECT_EXIT(
        {
            CrashReporter::start(dir);
            ::raise(SIGABRT);
        },
        ::testing::KilledBySignal(SIGABRT), "");
    // Exactly one report file in the folder after one crash.
    std::vector<std::filesystem::path> reports(std::filesystem::directory_iterator(dir), {});
    ASSERT_EQ(reports.size(), 1u);
    std::ifstream in(reports[0]);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("Lunavel crashed: SIGABRT"), std::string::npos) << text;
    EXPECT_NE(text.find("Backtrace:"), std::string::npos);
    std::filesystem::remove_all(dir);
}

// The threshold is 3. The launch counts 1, and two foreground entries count 2 and 3 but may not
// ask. The fourth use, which may ask, asks only when the loop runs.
TEST(RatingPrompt, AsksOnceEnoughUsesAreCountedLaterStartsAgainNeverEnds) {
    char tmpl[] = "/tmp/lv-rating-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    UserDefaults defaults(dir + "/defaults.plist");
    ManualRunLoop loop;
    std::vector<RatingPrompt::Reply> questions;
    RatingPrompt prompt(
        defaults, loop, [&](RatingPrompt::Reply reply) { questions.push_back(std::move(reply)); }, 3);

    prompt.appLaunched(true);
    prompt.appEnteredForeground(false);
    prompt.appEnteredForeground(false);  // due, but not allowed to ask now
    loop.runPending();
    EXPECT_TRUE(questions.empty());
    prompt.appEnteredForeground(true);
    EXPECT_TRUE(questions.empty()) << "asked inside the call that counts";
    loop.runPending();
    ASSERT_EQ(questions.size(), 1u);
    prompt.appEnteredForeground(true);  // a use while the question is up asks no second one
    loop.runPending();
    EXPECT_EQ(questions.size(), 1u);
    // Later resets the use count to 0. The Never that follows answers the same question, so it
    // changes nothing.
    questions[0](RatingPrompt::Answer::Later);
    EXPECT_EQ(prompt.uses(), 0) << "Later starts the count again";
    questions[0](RatingPrompt::Answer::Never);  // a second answer to the same question counts nothing
    EXPECT_FALSE(prompt.done());
    // Three more uses reach the threshold again and raise the second question. Never on it ends
    // the asking for good.
    for (int i = 0; i < 3; ++i) prompt.appLaunched(true);
    loop.runPending();
    ASSERT_EQ(questions.size(), 2u);
    questions[1](RatingPrompt::Answer::Never);
    EXPECT_TRUE(prompt.done());
    for (int i = 0; i < 5; ++i) prompt.appLaunched(true);
    loop.runPending();
    EXPECT_EQ(questions.size(), 2u);

    // "Rate" (from the question or the info screen's button) opens the review page and ends the
    // asking once it has opened; a page that could not be opened leaves the asking as it was.
    int reviews = 0;
    bool opens = false;
    std::vector<bool> told;
    // The question is answered Rate at once, with a threshold of 1. The opener counts its calls
    // and reports the current opens from another thread.
    RatingPrompt rate(
        defaults, loop, [](RatingPrompt::Reply reply) { reply(RatingPrompt::Answer::Rate); }, 1,
        [&](RatingPrompt::Opened opened) {
            ++reviews;
            std::thread([opened, opens] { opened(opens); }).join();  // the opener answers from its thread
        });
    // The same settings file as the first prompt, which stored its Never; reset here so this
    // prompt can ask.
    defaults.setBool("RatingDone", false);
    // Launch, question, Rate, open: with opens false the asking stays on.
    rate.appLaunched(true);
    loop.runPending();
    EXPECT_EQ(reviews, 1);
    EXPECT_FALSE(rate.done()) << "no review page opened";
    // rateApp reports the open's outcome to its callback: false first, then true once opens is
    // set. That makes three calls to the opener in all.
    rate.rateApp([&](bool opened) { told.push_back(opened); });
    loop.runPending();
    EXPECT_FALSE(rate.done());
    opens = true;
    rate.rateApp([&](bool opened) { told.push_back(opened); });
    loop.runPending();
    EXPECT_EQ(reviews, 3);
    EXPECT_TRUE(rate.done());
    EXPECT_EQ(told, (std::vector<bool>{false, true}));
    defaults.flush();
    std::filesystem::remove_all(dir);
}

TEST_F(StartupTest, QtRunLoopRunsPostsFromAnyThreadAndTimersUntilCancelled) {
    QtRunLoop qt;
    std::vector<std::string> ran;
    std::thread worker([&] { qt.post([&] { ran.push_back("posted"); }); });
    worker.join();
    // Cancelled before any events are processed, so its task never runs.
    const auto cancelled = qt.postAfter(std::chrono::milliseconds(5), [&] { ran.push_back("cancelled"); });
    qt.postAfter(std::chrono::milliseconds(20), [&] { ran.push_back("later"); });
    int ticks = 0;
    // repeating is assigned before the first tick can run, because ticks run only inside
    // processEvents on this thread.
    RunLoop::TimerId repeating = 0;
    repeating = qt.repeat(std::chrono::milliseconds(2), [&] {
        if (++ticks == 3) qt.cancel(repeating);
    });
    qt.cancel(cancelled);
    QElapsedTimer clock;
    clock.start();
    // A loaded machine may run the 20 ms task before the third 2 ms tick: wait for both, then a while
    // longer, in which a cancelled timer must stay quiet.
    while ((ran.size() < 2 || ticks < 3) && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // After both are done, 30 ms more let a cancelled timer prove that it stays quiet.
    const qint64 settled = clock.elapsed();
    while (clock.elapsed() < settled + 30) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    EXPECT_EQ(ran, (std::vector<std::string>{"posted", "later"}));
    EXPECT_EQ(ticks, 3);
}

}  // namespace
}  // namespace lv::test
