// The launched program's record sheet and what it leads to: the menu bar stays up under it and while
// the take runs, the SoundCloud row says that it cannot work before anything is converted, the
// SoundCloud sheet covers what lies under it, and a take mailed through a stand-in mail program
// leaves no file behind once that program has read it; an empty take (Lunavel's sound off while it
// ran) says so instead of offering to try again.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "LVClasses/play/menubar/Settings.h"
#include "LVClasses/play/surface/MasterViewController.h"
#include "LVClasses/play/surface/PlayAreaView.h"
#include "LVClasses/sharing/SoundCloudShareSheet.h"
#include "platform/localisation/Localisation.h"
#include "platform/ui/Look.h"
#include "platform/ui/Sheets.h"
#include "tests/LVClasses/play/e2e/LaunchedApp.h"
#include "tests/LVClasses/play/surface/RootScreenTestAccess.h"
#include "tests/support/RunLoopPump.h"

namespace lv::test {
namespace {

namespace fs = std::filesystem;

// A take of a 441 Hz tone (frames long), 16-bit stereo at 44100 Hz, as the engine's writer leaves it.
void writeTake(const fs::path& path, int frames = 44100 / 2) {
    const int rate = 44100, channels = 2;
    const auto dataSize = static_cast<std::uint32_t>(frames * channels * 2);
    std::string out = "RIFF";
    auto u32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
    u32(36 + dataSize);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(channels * 2);
    u16(16);
    out += "data";
    u32(dataSize);
    for (int i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 441.0 * i / rate));
        for (int c = 0; c < channels; ++c) out.append(reinterpret_cast<const char*>(&v), 2);
    }
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << out;
}

class RecordSheet : public ::testing::Test {
protected:
    RecordSheet() {
        ui::setTransitionDuration(std::chrono::milliseconds(0));
        for (const char* name : {"LUNAVEL_SOUNDCLOUD_CLIENT_ID", "LUNAVEL_SOUNDCLOUD_CLIENT_SECRET", "MAILER",
                                 "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "DISPLAY", "BROWSER"})
            ::unsetenv(name);
    }
    fs::path documents() const { return fs::path(app.home()) / "data/lunavel"; }
    // A take runs: its file is written and the bar shows the record mark.
    void startTake(int frames = 44100 / 2) {
        writeTake(documents() / "recording.wav", frames);
        app.controller().setRecording(true);
    }
    // The record sheet the settings button opens while a take runs.
    ui::ActionSheet* openSheet() {
        app.bar().SettingsButton()->click();
        for (QWidget* w : app.root().view()->findChildren<QWidget*>())
            if (auto* s = dynamic_cast<ui::ActionSheet*>(w); s && s->isShown()) return s;
        return nullptr;
    }
    // The window at the two sizes a player checks, into the build's screenshots folder.
    void saveScreens(const QString& name) {
        QWidget* window = app.delegate().window();
        QDir().mkpath(QStringLiteral(LV_BUILD_DIR "/screenshots"));
        for (const QSize size : {QSize(1280, 900), QSize(800, 600)}) {
            window->resize(size);
            QCoreApplication::processEvents();
            window->grab().save(QStringLiteral(LV_BUILD_DIR "/screenshots/%1-%2x%3.png")
                                    .arg(name)
                                    .arg(size.width())
                                    .arg(size.height()));
        }
    }
    bool barShown() {
        MasterViewControllerTestAccess::finishAnimations(app.root());
        return app.bar().view()->y() < 768;
    }

    LaunchedApp app;
};

TEST_F(RecordSheet, TheBarStaysUpUnderTheSheetAndWhileTheTakeRuns) {
    app.launch();
    app.controller().setHideToolbarState(true);
    startTake();
    app.root().showMenubar();
    ASSERT_TRUE(barShown());

    ui::ActionSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    app.loop.advance(std::chrono::seconds(20));
    EXPECT_TRUE(barShown()) << "the bar slid away under the record sheet";
    EXPECT_TRUE(sheet->isShown());

    sheet->button(4)->click();  // "Cancel": the take goes on, its record mark stays in reach
    app.loop.advance(std::chrono::seconds(20));
    EXPECT_TRUE(barShown()) << "the bar slid away during the take";

    openSheet()->button(0)->click();  // "Recording Delete": the take ends
    EXPECT_FALSE(app.controller().Recording());
    app.loop.advance(std::chrono::seconds(10));  // the settings button's press counts as use
    EXPECT_FALSE(barShown()) << "the bar stayed after the take ended";
}

TEST_F(RecordSheet, SoundCloudWithoutAClientIsShownDisabledWithTheReason) {
    app.launch();
    startTake();
    ui::ActionSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    QPushButton* row = sheet->button(3);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(), "SoundCloud");
    EXPECT_FALSE(row->isEnabled());
    auto* reason = row->findChild<QLabel*>("reason");
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(reason->isVisible());
    EXPECT_EQ(reason->toolTip().toStdString(), localized("SoundCloudNotConfigured"));
    saveScreens("record-sheet");

    // At the smallest window a player uses, the reason is whole, inside its row, and readable: at
    // least 11 pixels on the screen, as a settings footer is there.
    QWidget* window = app.delegate().window();
    window->resize(800, 600);
    QCoreApplication::processEvents();
    auto* area = window->findChild<play::PlayAreaView*>();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(reason->text().toStdString(), localized("SoundCloudNotConfigured"));
    EXPECT_LE(reason->heightForWidth(reason->width()), reason->height()) << "the reason is cut";
    EXPECT_TRUE(row->rect().contains(reason->geometry())) << "the reason spills out of its row";
    EXPECT_GE(reason->font().pixelSize() * area->scaleFactor(), 11.0);

    // A press on it neither stops the take nor converts anything.
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_TRUE(sheet->isShown());
    EXPECT_TRUE(app.controller().Recording());
    EXPECT_TRUE(fs::exists(documents() / "recording.wav"));
    EXPECT_FALSE(fs::exists(documents() / "recording.m4a"));
}

// With a client set up, the row works; the sheet it leads to paints all of its middle itself.
TEST_F(RecordSheet, TheSoundCloudSheetCoversWhatLiesUnderIt) {
    ::setenv("LUNAVEL_SOUNDCLOUD_CLIENT_ID", "client", 1);
    ::setenv("LUNAVEL_SOUNDCLOUD_CLIENT_SECRET", "secret", 1);
    app.launch();
    startTake();
    ui::ActionSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->button(3)->isEnabled());
    EXPECT_EQ(sheet->button(3)->findChild<QLabel*>("reason"), nullptr);
    sheet->button(3)->click();

    SoundCloudShareSheet* upload = nullptr;
    ASSERT_TRUE(pumpUntil(
        app.loop,
        [&] {
            for (QWidget* w : app.root().view()->findChildren<QWidget*>())
                if (auto* s = dynamic_cast<SoundCloudShareSheet*>(w); s && s->isPresented()) upload = s;
            return upload != nullptr;
        },
        std::chrono::seconds(30)));
    saveScreens("soundcloud-sheet");
    // Drawn over red, the panel's middle (between its title field and its buttons, where nothing
    // else is drawn) shows none of it.
    QImage over(upload->size(), QImage::Format_ARGB32);
    over.fill(Qt::red);
    upload->render(&over);
    QWidget* panel = upload->uploadButton()->parentWidget();
    const QPoint middle = panel->geometry().center();
    for (const QPoint at : {middle, middle + QPoint(-100, 10), middle + QPoint(100, -10)})
        EXPECT_EQ(QColor(over.pixel(at)), QColor(245, 245, 245)) << at.x() << "," << at.y();
}

// A take mailed through a stand-in mail program that reads the attachment it is given: once it has,
// neither the m4a nor the mail program's copy is left, and the WAV is gone with them.
TEST_F(RecordSheet, AMailedTakeLeavesNoFileOnceTheMailProgramHasIt) {
    const fs::path received = fs::path(app.home()) / "received.m4a";
    const fs::path client = fs::path(app.home()) / "mail-program";
    std::ofstream(client) << "#!/bin/sh\n"
                             "file=$(printf '%s' \"$1\" | sed -n 's/.*[?&]attach=\\([^&]*\\).*/\\1/p')\n"
                             "cat \"$file\" > '"
                          << received.string() << "'\n";
    fs::permissions(client, fs::perms::owner_all);
    ::setenv("MAILER", client.c_str(), 1);
    app.launch();
    startTake();
    ui::ActionSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->button(1)->click();  // "email"

    const bool handedOver = pumpUntil(
        app.loop,
        [&] {
            return fs::exists(received) && fs::file_size(received) > 0 &&
                   !fs::exists(documents() / "recording.m4a") &&
                   !fs::exists(documents() / "mail/lunavel.m4a");
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(handedOver) << "received: " << fs::exists(received)
                            << ", m4a left: " << fs::exists(documents() / "recording.m4a")
                            << ", mail copy left: " << fs::exists(documents() / "mail/lunavel.m4a");
    EXPECT_FALSE(fs::exists(documents() / "recording.wav"));
    EXPECT_EQ(app.log.count("Result: saved"), 1);
}

// A take that holds no sound, as the writer leaves it when Lunavel's own sound was off (MIDI out
// alone): exporting it says that there is nothing in it, not that it is kept to try again.
TEST_F(RecordSheet, AnEmptyTakeSaysItHoldsNoSound) {
    app.launch();
    for (const int choice : {1, 2}) {  // "email", "AudioCopy"
        SCOPED_TRACE(choice);
        startTake(0);
        ASSERT_EQ(fs::file_size(documents() / "recording.wav"), 44u);
        ui::ActionSheet* sheet = openSheet();
        ASSERT_NE(sheet, nullptr);
        sheet->button(choice)->click();
        ui::Alert* alert = nullptr;
        ASSERT_TRUE(pumpUntil(
            app.loop,
            [&] {
                for (QWidget* w : app.root().view()->findChildren<QWidget*>())
                    if (auto* a = dynamic_cast<ui::Alert*>(w); a && a->isPresented()) alert = a;
                return alert != nullptr;
            },
            std::chrono::seconds(30)))
            << "the export said nothing";
        QStringList texts;
        for (QLabel* l : alert->findChildren<QLabel*>()) texts << l->text();
        EXPECT_TRUE(texts.contains(QString::fromStdString(localized("RecordingEmptyTake"))))
            << texts.join(" | ").toStdString();
        alert->button(0)->click();  // "Close"
        app.loop.advance(std::chrono::seconds(1));
    }
}

}  // namespace
}  // namespace lv::test
