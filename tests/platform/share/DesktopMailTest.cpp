#include "platform/share/DesktopMail.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lv {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The real xdg-email and xdg-mime on an empty desktop of the test's own (XDG folders in a temporary
// folder); the mail client is a small script that writes down the mailto: link it was given.
class DesktopMailTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "lv-mail-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        for (const char* sub : {"config", "data", "dirs", "staging"}) fs::create_directories(dir_ / sub);
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (dir_ / "dirs").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (dir_ / "dirs").c_str(), 1);
        for (const char* name : {"MAILER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "DISPLAY", "WAYLAND_DISPLAY", "BROWSER"})
            unsetenv(name);
        client_ = dir_ / "mail-client";
        std::ofstream(client_) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << (dir_ / "link").string()
                               << "'\nexit \"${MAIL_CLIENT_EXIT:-0}\"\n";
        fs::permissions(client_, fs::perms::owner_all);
        take_ = dir_ / "recording.m4a";
        std::ofstream(take_, std::ios::binary) << std::string("\0m4a bytes\xff", 11);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Registers the script as the desktop's handler of mailto: links (xdg-open asks for a display
    // before it looks for handlers; nothing connects to it).
    void installDefaultClient() {
        setenv("WAYLAND_DISPLAY", "lunavel-test", 1);
        fs::create_directories(dir_ / "data/applications");
        std::ofstream(dir_ / "data/applications/test-mail.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test Mail\nExec=" << client_.string()
            << " %u\nMimeType=x-scheme-handler/mailto;\n";
        std::ofstream(dir_ / "config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/mailto=test-mail.desktop\n";
    }

    std::pair<MailStatus, std::string> compose(const MailMessage& message) {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<std::pair<MailStatus, std::string>> outcome;
        DesktopMail mail((dir_ / "staging").string());
        mail.compose(message, [&](MailStatus status, const std::string& detail) {
            std::lock_guard<std::mutex> lock(mutex);
            outcome.emplace(status, detail);
            done.notify_all();
        });
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return outcome.has_value(); });
        return *outcome;
    }

    MailMessage message() const {
        return {"Lunavel Song", "Listen: a take & more", take_.string(), "lunavel.m4a"};
    }

    fs::path dir_, client_, take_;
};

TEST_F(DesktopMailTest, KnowsWhetherTheDesktopHasAMailClient) {
    EXPECT_FALSE(DesktopMail::canSendMail());
    installDefaultClient();
    EXPECT_TRUE(DesktopMail::canSendMail());
    fs::remove(dir_ / "config/mimeapps.list");
    setenv("MAILER", client_.c_str(), 1);
    EXPECT_TRUE(DesktopMail::canSendMail());
}

TEST_F(DesktopMailTest, OpensTheMessageWithTheAttachmentUnderItsName) {
    for (const bool throughMailer : {false, true}) {
        fs::remove(dir_ / "link");
        if (throughMailer)
            setenv("MAILER", client_.c_str(), 1);
        else
            installDefaultClient();

        const auto [status, detail] = compose(message());
        ASSERT_EQ(status, MailStatus::started) << detail;

        const fs::path staged = dir_ / "staging/lunavel.m4a";
        EXPECT_EQ(readFile(staged), readFile(take_));
        const std::string link = readFile(dir_ / "link");
        EXPECT_EQ(link.rfind("mailto:?", 0), 0u) << link;
        EXPECT_NE(link.find("subject=Lunavel%20Song"), std::string::npos) << link;
        EXPECT_NE(link.find("body=Listen%3A%20a%20take%20%26%20more"), std::string::npos) << link;
        EXPECT_NE(link.find("&attach=" + staged.string()), std::string::npos) << link;
        // The take itself is left where it was, for the caller to remove once the mail is on its way.
        EXPECT_TRUE(fs::exists(take_));
    }
}

TEST_F(DesktopMailTest, MessageWithoutAttachmentCarriesShellTextAsItStands) {
    // A shared layout's link is mailed as text alone; the text reaches the client as one argument.
    setenv("MAILER", client_.c_str(), 1);
    const fs::path marker = dir_ / "ran";
    const MailMessage text{"Layout", "Play it: $(touch " + marker.string() + ") `id` 'x'", "", ""};
    const auto [status, detail] = compose(text);
    ASSERT_EQ(status, MailStatus::started) << detail;
    const std::string link = readFile(dir_ / "link");
    EXPECT_EQ(link.find("attach="), std::string::npos) << link;
    EXPECT_NE(link.find("%24%28touch"), std::string::npos) << link;
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(fs::is_empty(dir_ / "staging"));
}

TEST_F(DesktopMailTest, ReportsWhatWentWrong) {
    struct Case {
        const char* name;
        bool client;
        const char* clientExit;
        bool attachment;
        MailStatus status;
    };
    const Case cases[] = {
        {"no mail client", false, "0", true, MailStatus::noMailClient},
        {"attachment missing", true, "0", false, MailStatus::attachmentMissing},
        {"client fails", true, "1", true, MailStatus::failed},
    };
    for (const Case& c : cases) {
        unsetenv("MAILER");
        if (c.client) setenv("MAILER", client_.c_str(), 1);
        setenv("MAIL_CLIENT_EXIT", c.clientExit, 1);
        MailMessage m = message();
        if (!c.attachment) m.attachmentPath = (dir_ / "gone.m4a").string();
        const auto [status, detail] = compose(m);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_FALSE(detail.empty()) << c.name;
    }
    unsetenv("MAIL_CLIENT_EXIT");
}

TEST_F(DesktopMailTest, AttachmentNameCannotLeaveTheStagingFolder) {
    setenv("MAILER", client_.c_str(), 1);
    MailMessage m = message();
    m.attachmentName = "../../escaped.m4a";
    EXPECT_EQ(compose(m).first, MailStatus::started);
    EXPECT_TRUE(fs::exists(dir_ / "staging/escaped.m4a"));
    EXPECT_FALSE(fs::exists(dir_ / "escaped.m4a"));
}

// A mail client that is still starting keeps the first message; composing another must not wait
// for it (the main thread composes), and the first one is no longer watched.
TEST_F(DesktopMailTest, ASecondMessageNeverWaitsForTheFirst) {
    const fs::path slow = dir_ / "slow-client";
    std::ofstream(slow) << "#!/bin/sh\nprintf '%s' \"$1\" >> '" << (dir_ / "links").string()
                        << "'\nsleep 1\n";
    fs::permissions(slow, fs::perms::owner_all);
    setenv("MAILER", slow.c_str(), 1);
    std::mutex mutex;
    std::condition_variable done;
    std::vector<int> reports;
    {
        DesktopMail mail((dir_ / "staging").string(), std::chrono::hours(1));
        for (int n : {1, 2}) {
            MailMessage m = message();
            m.subject = "Take " + std::to_string(n);
            mail.compose(m, [&, n](MailStatus, const std::string&) {
                std::lock_guard<std::mutex> lock(mutex);
                reports.push_back(n);
                done.notify_all();
            });
        }
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return !reports.empty(); });
    }
    EXPECT_EQ(reports, std::vector<int>{2}) << "the first message was still watched";
    EXPECT_NE(readFile(dir_ / "links").find("subject=Take%202"), std::string::npos);
}

// The staged copy stays for as long as the client has not read it (some read it only when the mail
// is sent), and goes once it has; one the hand-over failed with goes at once.
TEST_F(DesktopMailTest, TheStagedCopyGoesOnceTheClientHasReadIt) {
    const fs::path staged = dir_ / "staging/lunavel.m4a";
    auto waitGone = [&] {
        for (int i = 0; i < 500 && fs::exists(staged); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !fs::exists(staged);
    };
    setenv("MAILER", client_.c_str(), 1);
    std::mutex mutex;
    std::condition_variable done;
    std::optional<MailStatus> status;
    DesktopMail mail((dir_ / "staging").string());
    auto composeAndWait = [&] {
        status.reset();
        mail.compose(message(), [&](MailStatus s, const std::string&) {
            std::lock_guard<std::mutex> lock(mutex);
            status = s;
            done.notify_all();
        });
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return status.has_value(); });
        return *status;
    };
    ASSERT_EQ(composeAndWait(), MailStatus::started);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(fs::exists(staged)) << "removed before the client read it";
    EXPECT_EQ(readFile(staged), readFile(take_));  // the client reads it, as when the mail is sent
    EXPECT_TRUE(waitGone()) << "the staged copy stayed after the client read it";

    setenv("MAIL_CLIENT_EXIT", "1", 1);
    ASSERT_EQ(composeAndWait(), MailStatus::failed);
    EXPECT_TRUE(waitGone()) << "a failed hand-over left its staged copy";
    unsetenv("MAIL_CLIENT_EXIT");
}

}  // namespace
}  // namespace lv
