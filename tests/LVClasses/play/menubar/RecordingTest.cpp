// Recording a take on the menu bar and exporting it over the real engine rendered offline with the
// real main patch (a steady tone fed into its sums), the real exporters and converters, the real
// xdg-email with a small mail client script on a desktop of the test's own, and a loopback server in
// place of the SoundCloud service.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProgressBar>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include "LVClasses/core/externals/SignalObjects.h"
#include "LVClasses/play/menubar/SettingsRecording.h"
#include "LVClasses/sharing/LVAnalytics.h"
#include "LVClasses/sharing/SoundCloudShareSheet.h"
#include "platform/localisation/Localisation.h"
#include "platform/media/SoundFile.h"
#include "platform/pd/PdFile.h"
#include "platform/ui/Hud.h"
#include "platform/ui/Sheets.h"
#include "tests/LVClasses/play/menubar/MenuBarFixture.h"
#include "tests/LVClasses/play/menubar/MenuBarTestAccess.h"
#include "tests/platform/share/LoopbackHttpServer.h"
#include "tests/support/LogCatcher.h"

namespace lv::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 44100;

std::string sourceDir() {
    const char* dir = std::getenv("LV_SOURCE_DIR");
    return dir ? dir : LV_SOURCE_DIR_DEFAULT;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A stereo PCM WAV of a 441 Hz tone, 16 or 24 bits, at rate.
void writeWav(const fs::path& path, int rate, int bits, double seconds = 0.3) {
    const int channels = 2, bytes = bits / 8;
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    const std::uint32_t dataSize = frames * static_cast<std::uint32_t>(channels * bytes);
    std::string out;
    auto u32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
    out += "RIFF";
    u32(36 + dataSize);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(static_cast<std::uint16_t>(channels));
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate * channels * bytes));
    u16(static_cast<std::uint16_t>(channels * bytes));
    u16(static_cast<std::uint16_t>(bits));
    out += "data";
    u32(dataSize);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto v =
            static_cast<std::int32_t>(0.25 * std::sin(2 * M_PI * 441.0 * i / rate) * (1 << (bits - 1)));
        for (int c = 0; c < channels; ++c)
            out.append(reinterpret_cast<const char*>(&v), static_cast<std::size_t>(bytes));
    }
    std::ofstream(path, std::ios::binary) << out;
}

// The 16-bit stereo samples of a canonical WAV file (44-byte header), left channel only.
std::vector<float> leftChannel(const fs::path& path) {
    const std::string bytes = readText(path);
    std::vector<float> left;
    for (std::size_t at = 44; at + 4 <= bytes.size(); at += 4) {
        std::int16_t v;
        std::memcpy(&v, bytes.data() + at, 2);
        left.push_back(v / 32768.0f);
    }
    return left;
}

struct Events : LVAnalytics {
    std::vector<std::string> events;
    void trackEvent(const std::string& name) override { events.push_back(name); }
};

class RecordingFixture : public MenuBarFixture {
protected:
    RecordingFixture() {
        documents = fs::path(dir) / "documents";
        fs::create_directories(documents);
        PdBase::initialise();
        static const bool registered = [] {
            registerSignalObjects();
            return true;
        }();
        (void)registered;
        EXPECT_TRUE(PdBase::openAudio(0, 2, kRate));
        PdBase::computeAudio(true);
        main = PdFile::openFileNamed("main.pd", sourceDir() + "/resources");
        EXPECT_NE(main, nullptr);
        shell.mainDollarZero = main ? main->dollarZero() : 0;
        installMailClient();
    }
    ~RecordingFixture() override {
        recorder_.reset();
        tone.reset();
        main.reset();
    }

    SettingsRecording& rec(SettingsRecording::Options options = {}) {
        if (!recorder_) {
            options.analytics = &analytics;
            options.takeCloseWait = std::chrono::milliseconds(5000);
            recorder_ = std::make_unique<SettingsRecording>(*bar, *controller, loop, std::move(options));
            SettingsScreens screens;
            screens.recorder = recorder_.get();
            bar->setScreens(screens);
            root->installEventFilter(&overlays);
        }
        return *recorder_;
    }

    // Runs what the workers hand to the main thread until they are done (bounded).
    void settle() {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        do {
            loop.runPending();
            flush();
            std::this_thread::yield();
        } while (recorder_->exports().busy() && Clock::now() < deadline);
        loop.runPending();
        flush();
        ASSERT_FALSE(recorder_->exports().busy()) << "the exports did not finish";
    }

    std::vector<std::string> log() { return logged.lines(); }
    bool logHas(const std::string& prefix) {
        const auto lines = log();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    std::string buttonImage() const {
        return bar->SettingsButton()->property("image").toString().toStdString();
    }

    // Opens the record sheet from the settings button and presses button i.
    void choose(int i) {
        bar->SettingsMenu(bar->SettingsButton());
        ui::ActionSheet* sheet = SettingsRecordingTestAccess::recordSheet(rec());
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(sheet->isShown());
        tap(sheet->button(i));
        flush();
    }

    // A take in the documents folder as the writer leaves it, with the bar in the recording state.
    void pretendTake(int rate, int bits) {
        writeWav(documents / "recording.wav", rate, bits);
        controller->setRecording(true);
        rec().RecButton();
    }

    // The script that stands in for the user's mail program writes down the mailto: link it gets;
    // xdg-email and xdg-mime are the real ones, on an empty desktop of the test's own.
    void installMailClient() {
        const fs::path desk = fs::path(dir) / "desktop";
        for (const char* sub : {"config", "data/applications", "dirs"}) fs::create_directories(desk / sub);
        setenv("XDG_CONFIG_HOME", (desk / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (desk / "data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (desk / "dirs").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (desk / "dirs").c_str(), 1);
        for (const char* name : {"MAILER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "DISPLAY", "BROWSER"})
            unsetenv(name);
        setenv("WAYLAND_DISPLAY", "lunavel-test", 1);
        mailLink = desk / "link";
        const fs::path client = desk / "mail-client";
        std::ofstream(client) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << mailLink.string() << "'\n";
        fs::permissions(client, fs::perms::owner_all);
        std::ofstream(desk / "data/applications/test-mail.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test Mail\nExec=" << client.string()
            << " %u\nMimeType=x-scheme-handler/mailto;\n";
        std::ofstream(desk / "config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/mailto=test-mail.desktop\n";
    }
    void removeMailClient() {
        fs::remove(fs::path(dir) / "desktop/config/mimeapps.list");
        fs::remove(fs::path(dir) / "desktop/data/applications/test-mail.desktop");
    }

    struct OverlayCounter : QObject {
        int shown = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::ChildPolished &&
                dynamic_cast<ui::Hud*>(static_cast<QChildEvent*>(e)->child()))
                ++shown;
            return false;
        }
    };

    fs::path documents, mailLink;
    std::unique_ptr<PdFile> main, tone;
    Events analytics;
    OverlayCounter overlays;
    LogCatcher logged{"recording"};
    std::unique_ptr<SettingsRecording> recorder_;
};

std::vector<float> renderSeconds(double seconds) {
    const int ticks = static_cast<int>(std::ceil(seconds * kRate / PdBase::blockSize()));
    std::vector<float> out(static_cast<std::size_t>(ticks * PdBase::blockSize() * 2));
    EXPECT_TRUE(PdBase::processFloat(ticks, nullptr, out.data()));
    return out;
}

TEST_F(RecordingFixture, ATakeHoldsWhatTheEnginePlayedBetweenStartAndStop) {
    tone = PdFile::openFileNamed("tone.pd", sourceDir() + "/tests/fixtures/recording");
    ASSERT_NE(tone, nullptr);
    writeWav(documents / "recording.wav", kRate, 16);  // an old take: the start clears it
    renderSeconds(0.1);                                // before the start: not in the take

    rec().startTake();
    EXPECT_TRUE(controller->Recording());
    EXPECT_EQ(buttonImage(), "rec");
    EXPECT_EQ(analytics.events, std::vector<std::string>{"Recording Start"});

    const std::size_t frames = renderSeconds(0.5).size() / 2;
    // Offline rendering is far faster than the writer's disk thread: give it what real time would.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!(fs::exists(documents / "recording.wav") && fs::file_size(documents / "recording.wav") > 1000) &&
           Clock::now() < deadline)
        std::this_thread::yield();

    choose(SettingsRecording::DeleteTake);
    EXPECT_FALSE(controller->Recording());
    EXPECT_EQ(buttonImage(), "settings");
    EXPECT_TRUE(logHas(std::to_string(shell.mainDollarZero) + "-writesf"));
    renderSeconds(0.2);  // after the stop: not in the take
    ASSERT_TRUE(waitForCompleteWav((documents / "recording.wav").string(), std::chrono::seconds(10)));

    SoundFormat format;
    ASSERT_EQ(readSoundFormat((documents / "recording.wav").string(), format), 0);
    EXPECT_EQ(format.sampleRate, kRate);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.bitsPerChannel, 16);
    EXPECT_EQ(static_cast<std::size_t>(format.frames), frames);
    // The tone: 441 Hz crosses zero 882 times a second, at a level well above silence.
    const auto left = leftChannel(documents / "recording.wav");
    ASSERT_EQ(left.size(), frames);
    int crossings = 0;
    double energy = 0;
    for (std::size_t i = 4410; i < left.size(); ++i) {
        crossings += (left[i - 1] < 0) != (left[i] < 0);
        energy += double(left[i]) * left[i];
    }
    const double seconds = double(left.size() - 4410) / kRate;
    EXPECT_NEAR(crossings / seconds, 882, 10);
    EXPECT_GT(std::sqrt(energy / double(left.size() - 4410)), 0.05);
}

TEST_F(RecordingFixture, ATakeThatCannotBeWrittenDoesNotStart) {
    struct Case {
        const char* name;
        bool documentsIsAFile;
        std::uint64_t minimumFree;
        const char* message;
    };
    for (const Case& c : {Case{"folder not writable", true, 0, "cannot be written"},
                          Case{"disk full", false, UINT64_MAX, "not enough free disk space"}}) {
        SCOPED_TRACE(c.name);
        recorder_.reset();
        fs::remove_all(documents);
        if (c.documentsIsAFile)
            std::ofstream(documents) << "in the way";
        else
            fs::create_directories(documents);
        SettingsRecording::Options options;
        options.minimumFreeBytes = c.minimumFree;
        rec(options).startTake();
        EXPECT_FALSE(controller->Recording());
        EXPECT_EQ(buttonImage(), "settings");
        EXPECT_TRUE(analytics.events.empty());
        ASSERT_NE(RecordingExportTestAccess::alert(rec().exports()), nullptr);
        EXPECT_TRUE(RecordingExportTestAccess::alert(rec().exports())->isPresented());
        EXPECT_NE(RecordingExportTestAccess::alert(rec().exports())->findChildren<QLabel*>().size(), 0);
        bool said = false;
        for (QLabel* l : RecordingExportTestAccess::alert(rec().exports())->findChildren<QLabel*>())
            said |= l->text().contains(c.message);
        EXPECT_TRUE(said);
        tap(RecordingExportTestAccess::alert(rec().exports())->button(0));
        flush();
    }
}

// Each choice of the record sheet on a take that the writer has finished.
struct ChoiceCase {
    const char* name;
    int choice;
    int takeRate, takeBits;  // 0: no take at all
    bool mailClient;
    bool recordingAfter;  // the bar still records ("Cancel")
    bool wavKept, m4aLeft, audioCopyMade;
    int overlays;
    std::vector<std::string> events;
    const char* logLine;  // a line the log must hold
};

class RecordSheetChoice : public RecordingFixture, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(RecordSheetChoice, RemovesKeepsShowsAndTells) {
    const ChoiceCase& c = GetParam();
    // A client to upload as: without one the SoundCloud row cannot be chosen.
    SettingsRecording::Options options;
    SoundCloudSettings soundCloud;
    soundCloud.apiBaseUrl = soundCloud.authBaseUrl = "http://127.0.0.1:9";
    soundCloud.clientId = "client";
    soundCloud.clientSecret = "secret";
    options.soundCloud = soundCloud;
    rec(options);
    if (!c.mailClient) removeMailClient();
    if (c.takeRate) {
        pretendTake(c.takeRate, c.takeBits);
    } else {
        controller->setRecording(true);
        rec().RecButton();
    }
    std::ofstream(documents / "recording.m4a") << "an earlier export";

    choose(c.choice);
    settle();

    EXPECT_EQ(controller->Recording(), c.recordingAfter);
    EXPECT_EQ(buttonImage(), c.recordingAfter ? "rec" : "settings");
    EXPECT_EQ(fs::exists(documents / "recording.wav"), c.wavKept);
    EXPECT_EQ(fs::exists(documents / "audiocopy.wav"), c.audioCopyMade);
    EXPECT_EQ(overlays.shown, c.overlays);
    EXPECT_TRUE(RecordingExportTestAccess::HUD(rec().exports()) == nullptr)
        << "the overlay is gone once the export has been handed over";
    EXPECT_EQ(analytics.events, c.events);
    if (c.logLine) {
        EXPECT_TRUE(logHas(c.logLine)) << c.logLine;
    }
    if (c.recordingAfter) {
        EXPECT_EQ(readText(documents / "recording.m4a"), "an earlier export");
        return;
    }
    EXPECT_TRUE(logHas("filesizerec "));
    if (c.m4aLeft) {
        // This take's export, not the earlier one.
        const std::string m4a = readText(documents / "recording.m4a");
        EXPECT_NE(m4a.find("ftyp"), std::string::npos);
    } else {
        EXPECT_FALSE(fs::exists(documents / "recording.m4a"));
    }

    switch (c.choice) {
        case SettingsRecording::Email:
            if (c.mailClient && c.takeRate) {
                const std::string link = readText(mailLink);
                EXPECT_NE(link.find("mailto:"), std::string::npos);
                EXPECT_NE(link.find("lunavel.m4a"), std::string::npos) << link;
                // The body is the mail text as plain text: its words without its markup.
                EXPECT_NE(link.find("Enjoy"), std::string::npos) << link;
                EXPECT_EQ(link.find("%3Cp"), std::string::npos) << link;
                EXPECT_EQ(link.find("<p"), std::string::npos) << link;
                EXPECT_EQ(RecordingExportTestAccess::alert(rec().exports()), nullptr);
            } else {
                ASSERT_NE(RecordingExportTestAccess::alert(rec().exports()), nullptr);
                const QString expected =
                    c.takeRate ? "This device is not able to send mail" : "There is no recording to export";
                bool said = false;
                for (QLabel* l : RecordingExportTestAccess::alert(rec().exports())->findChildren<QLabel*>())
                    said |= l->text().contains(expected);
                EXPECT_TRUE(said);
            }
            break;
        case SettingsRecording::AudioCopy: {
            ASSERT_NE(RecordingExportTestAccess::alert(rec().exports()), nullptr);
            if (!c.takeRate) break;  // the alert says the take cannot be read
            tap(RecordingExportTestAccess::alert(rec().exports())->button(0));  // Copy
            flush();
            const QMimeData* data = QGuiApplication::clipboard()->mimeData();
            ASSERT_NE(data, nullptr);
            const QByteArray wav = data->data("audio/wav");
            const fs::path copied = documents / (c.audioCopyMade ? "audiocopy.wav" : "recording.wav");
            EXPECT_TRUE(wav.toStdString() == readText(copied))
                << "the clipboard holds " << wav.size() << " bytes";
            SoundFormat format;
            ASSERT_EQ(readSoundFormat(copied.string(), format), 0);
            EXPECT_EQ(format.sampleRate, 44100);
            EXPECT_EQ(format.bitsPerChannel, 16);
            break;
        }
        case SettingsRecording::SoundCloud: {
            SoundCloudShareSheet* sheet = RecordingExportTestAccess::soundCloudSheet(rec().exports());
            ASSERT_NE(sheet, nullptr);
            EXPECT_TRUE(sheet->isPresented());
            EXPECT_EQ(sheet->filePath(), (documents / "recording.m4a").string());
            EXPECT_EQ(sheet->title(), localized("Lunavel Song"));
            EXPECT_FALSE(sheet->isPrivate());
            break;
        }
        default:
            break;
    }
}

const std::vector<std::string> none;
INSTANTIATE_TEST_SUITE_P(
    Choices, RecordSheetChoice,
    ::testing::Values(
        ChoiceCase{"Delete", 0, 44100, 16, true, false, true, false, false, 0, none, nullptr},
        // The mail client has the take once it started: only then are the WAV and the m4a removed
        // (the client reads its own copy).
        ChoiceCase{
            "Email", 1, 44100, 16, true, false, false, false, false, 1, {"Export E-Mail"}, "Result: saved"},
        ChoiceCase{"EmailWithoutMailProgram",
                   1,
                   44100,
                   16,
                   false,
                   false,
                   true,
                   true,
                   false,
                   1,
                   {"Export E-Mail"},
                   "Result: failed"},
        ChoiceCase{"EmailWithoutTake", 1, 0, 0, true, false, false, false, false, 1, none,
                   "status: 4 for file://"},
        ChoiceCase{"AudioCopyAsItIs",
                   2,
                   44100,
                   16,
                   true,
                   false,
                   true,
                   false,
                   false,
                   0,
                   {"Export AudioCopy"},
                   nullptr},
        ChoiceCase{"AudioCopyConverted",
                   2,
                   48000,
                   24,
                   true,
                   false,
                   true,
                   false,
                   true,
                   1,
                   {"Export AudioCopy"},
                   nullptr},
        ChoiceCase{"AudioCopyWithoutTake", 2, 0, 0, true, false, false, false, false, 0, none,
                   "AudioFileOpenURL failed! result "},
        // The upload has not happened yet: the take stays.
        ChoiceCase{"SoundCloud",
                   3,
                   44100,
                   16,
                   true,
                   false,
                   true,
                   true,
                   false,
                   1,
                   {"Export SoundCloud"},
                   "status: 3 for file://"},
        ChoiceCase{"Cancel", 4, 44100, 16, true, true, true, true, false, 0, none, nullptr}),
    [](const ::testing::TestParamInfo<ChoiceCase>& param) { return std::string(param.param.name); });

TEST_F(RecordingFixture, EachOfTwoExportsInARowShowsTheOverlay) {
    rec();
    for (int choice : {SettingsRecording::Email, SettingsRecording::AudioCopy}) {
        pretendTake(48000, 16);
        choose(choice);
        settle();
    }
    EXPECT_EQ(overlays.shown, 2);
    EXPECT_EQ(RecordingExportTestAccess::HUD(rec().exports()), nullptr);
    EXPECT_TRUE(fs::exists(documents / "audiocopy.wav"));
}

// The main thread carries every touch to sound, so starting an export and abandoning the exports
// still running never keep it waiting. A probe posts a task just before each of those calls and
// counts the tasks that waited more than 50 ms to run with the main thread off the processor
// (sleeping, joining or waiting on a lock: the wait less the thread's own processor time and its
// time waiting for a processor), so that work done on the main thread, slow under a sanitizer,
// painting between the calls and a machine busy with other work do not count.
TEST_F(RecordingFixture, ExportsNeverKeepTheMainThreadWaiting) {
    // A mail client that takes its time to start, and a long take: a call that waited for either
    // the mail's hand-over or the AAC encoder would keep the probe waiting far longer than 50 ms.
    std::ofstream(fs::path(dir) / "desktop/mail-client")
        << "#!/bin/sh\nsleep 2\nprintf '%s' \"$1\" > '" << mailLink.string() << "'\n";
    const auto threadTime = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        auto busy = std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
        // The scheduler's statistics: time on the processor, then time runnable but waiting for one
        // (none where the kernel keeps no statistics).
        std::ifstream schedstat("/proc/thread-self/schedstat");
        long long onProcessor = 0, waitingForOne = 0;
        if (schedstat >> onProcessor >> waitingForOne) busy += std::chrono::nanoseconds(waitingForOne);
        return busy;
    };
    int stalls = 0;
    auto probe = [&](const char* what, const std::function<void()>& call) {
        const auto posted = Clock::now();
        const auto busyBefore = threadTime();
        Clock::time_point ran = posted;
        auto busyWhenRan = busyBefore;
        loop.post([&] {
            ran = Clock::now();
            busyWhenRan = threadTime();
        });
        call();
        loop.runPending();
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>((ran - posted) -
                                                                                  (busyWhenRan - busyBefore));
        if (waited > std::chrono::milliseconds(50)) {
            ++stalls;
            ADD_FAILURE() << what << " kept the main thread waiting for " << waited.count() << " ms";
        }
    };
    rec();
    // The first sheet that fades out starts Qt's image-scaling threads and reads the font set-up: Qt
    // starting, not an export, so it happens before anything is probed (a loaded machine, or a
    // sanitizer that waits for each new thread, made that count).
    controller->setRecording(true);
    rec().RecButton();
    bar->SettingsMenu(bar->SettingsButton());
    ASSERT_NE(SettingsRecordingTestAccess::recordSheet(rec()), nullptr);
    tap(SettingsRecordingTestAccess::recordSheet(rec())->button(SettingsRecording::CancelSheet));
    flush();
    for (int choice : {SettingsRecording::Email, SettingsRecording::AudioCopy}) {
        writeWav(documents / "recording.wav", 48000, 16, 20.0);
        controller->setRecording(true);
        rec().RecButton();
        bar->SettingsMenu(bar->SettingsButton());
        ui::ActionSheet* sheet = SettingsRecordingTestAccess::recordSheet(rec());
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(sheet->isShown());
        probe(choice == SettingsRecording::Email ? "the mail export" : "the copy export",
              [&] { tap(sheet->button(choice)); });
        flush();
        // Runs what the export hands back until the AAC encoding is done and the mail client is starting.
        if (choice == SettingsRecording::Email) {
            const auto deadline = Clock::now() + std::chrono::seconds(30);
            while (!logHas("filesize ") && Clock::now() < deadline) {
                probe("a hand-back", [] {});
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ASSERT_TRUE(logHas("filesize ")) << "the mail export never reached the mail client";
        }
    }
    probe("abandoning the running exports", [&] { recorder_.reset(); });
    EXPECT_EQ(stalls, 0);
}

// The upload from the share sheet, against a loopback server in place of the service.
TEST_F(RecordingFixture, TheTakeIsRemovedOnlyOnceTheUploadHasFinished) {
    struct Case {
        const char* name;
        int status;
        bool wavKept;
        const char* logLine;
    };
    for (const Case& c :
         {Case{"uploaded", 201, false, "Uploaded track: Lunavel song https://soundcloud.com/x/y"},
          Case{"refused", 500, true, "Ooops, something went wrong: "}}) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server(HttpResponse{
            c.status,
            R"({"id": 7, "title": "Lunavel song", "permalink_url": "https://soundcloud.com/x/y", "sharing": "public"})"});
        recorder_.reset();
        SoundCloudSettings settings;
        settings.apiBaseUrl = settings.authBaseUrl = server.baseUrl();
        settings.clientId = "client";
        settings.clientSecret = "very secret";
        SettingsRecording::Options options;
        options.soundCloud = settings;
        rec(options).exports().setSoundCloudToken({"access-token-1", "refresh", std::chrono::seconds(3600)});
        pretendTake(44100, 16);
        choose(SettingsRecording::SoundCloud);
        settle();
        SoundCloudShareSheet* sheet = RecordingExportTestAccess::soundCloudSheet(rec().exports());
        ASSERT_NE(sheet, nullptr);
        tap(sheet->uploadButton());
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!sheet->isFinished() && Clock::now() < deadline) {
            loop.runPending();
            std::this_thread::yield();
        }
        ASSERT_TRUE(sheet->isFinished());
        const auto requests = server.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().headers.at("authorization"), "OAuth access-token-1");
        EXPECT_EQ(fs::exists(documents / "recording.wav"), c.wavKept);
        EXPECT_TRUE(fs::exists(documents / "recording.m4a"));
        EXPECT_TRUE(logHas(c.logLine)) << c.logLine;
        if (c.status == 201) {
            EXPECT_EQ(sheet->progressBar()->value(), sheet->progressBar()->maximum());
        }
        for (const std::string& line : log()) {
            EXPECT_EQ(line.find("very secret"), std::string::npos) << line;
            EXPECT_EQ(line.find("access-token-1"), std::string::npos) << line;
        }
        tap(sheet->closeButton());
        flush();
        EXPECT_EQ(RecordingExportTestAccess::soundCloudSheet(rec().exports()), nullptr);
    }
}

}  // namespace
}  // namespace lv::test
