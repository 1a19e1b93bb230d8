// The info panel's links in the launched program, with a stand-in for the desktop's URL opener on
// PATH: a link the desktop cannot open brings a short message; one it opens brings none.

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "LVClasses/play/Info.h"
#include "LVClasses/play/app/RatingPrompt.h"
#include "LVClasses/play/menubar/Settings.h"
#include "platform/localisation/Localisation.h"
#include "platform/ui/Look.h"
#include "platform/ui/Sheets.h"
#include "tests/LVClasses/play/e2e/LaunchedApp.h"
#include "tests/support/RunLoopPump.h"

namespace lv::test {
namespace {

namespace fs = std::filesystem;

// The message shown over the play screen, if one is.
ui::Alert* message(LaunchedApp& app) {
    for (QWidget* w : app.root().view()->findChildren<QWidget*>())
        if (auto* alert = dynamic_cast<ui::Alert*>(w); alert && alert->isPresented()) return alert;
    return nullptr;
}

bool says(QWidget* message, const std::string& text) {
    for (QLabel* l : message->findChildren<QLabel*>())
        if (l->text().toStdString() == text) return true;
    return false;
}

TEST(InfoLinks, ALinkTheDesktopCannotOpenSaysSo) {
    ui::setTransitionDuration(std::chrono::milliseconds(0));
    LaunchedApp app;
    const fs::path bin = fs::path(app.home()) / "bin", asked = fs::path(app.home()) / "asked";
    fs::create_directories(bin);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    auto opener = [&](int status) {
        std::ofstream(bin / "xdg-open")
            << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << asked.string() << "'\nexit " << status << "\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    };
    app.launch();
    app.bar().info();
    auto* info = dynamic_cast<play::Info*>(app.bar().InfoView());
    ASSERT_NE(info, nullptr);

    RatingPrompt* rating = app.delegate().ratingPrompt();
    ASSERT_NE(rating, nullptr);
    struct Case {
        int row;           // kRate: the "Please rate it!" button
        int opener;        // xdg-open's exit status
        const char* says;  // the message's key; none when the link opened
    };
    constexpr int kRate = -1;
    const Case cases[] = {
        {2, 4, "LinkOpenFailed"},                        // the forum: no browser
        {3, 3, "This device is not able to send mail"},  // feedback: no mail program
        {2, 0, nullptr},
        {kRate, 4, "LinkOpenFailed"},  // the store's review page: no browser, and rating is not done
        {kRate, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        fs::remove(asked);
        opener(c.opener);
        if (c.row == kRate)
            info->rateButton()->click();
        else
            info->didSelectRow(c.row);
        if (c.says) {
            ASSERT_TRUE(pumpUntil(app.loop, [&] { return message(app) != nullptr; }));
            EXPECT_TRUE(says(message(app), localized(c.says)));
            if (c.row == 2) {
                QWidget* window = app.delegate().window();
                QDir().mkpath(QStringLiteral(LV_BUILD_DIR "/screenshots"));
                for (const QSize size : {QSize(1280, 900), QSize(800, 600)}) {
                    window->resize(size);
                    QCoreApplication::processEvents();
                    window->grab().save(QStringLiteral(LV_BUILD_DIR "/screenshots/info-link-failed-%1x%2.png")
                                            .arg(size.width())
                                            .arg(size.height()));
                }
            }
            message(app)->button(0)->click();  // "Close"
            app.loop.advance(std::chrono::seconds(1));
            EXPECT_EQ(message(app), nullptr);
        } else {
            ASSERT_TRUE(pumpUntil(app.loop, [&] { return fs::exists(asked); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // xdg-open's end comes in
            app.loop.runPending();
            EXPECT_EQ(message(app), nullptr);
        }
        EXPECT_TRUE(fs::exists(asked)) << "the opener was not asked";
        if (c.row == kRate) {
            if (!c.says) {
                ASSERT_TRUE(pumpUntil(app.loop, [&] { return rating->done(); }));
            }
            EXPECT_EQ(rating->done(), c.says == nullptr) << "rating counts as done only once the page opened";
        }
    }
    ::setenv("PATH", path.c_str(), 1);
}

}  // namespace
}  // namespace lv::test
