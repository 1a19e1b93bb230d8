#include "platform/share/DesktopMail.h"

#include "platform/urlopen/UrlOpen.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

extern char** environ;

namespace lv {
namespace {

namespace fs = std::filesystem;

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir =
            dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

// Runs argv with the process's environment; returns the child's id, or -1.
pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

MailStatus statusOfExit(int waitStatus) {
    if (!WIFEXITED(waitStatus)) return MailStatus::failed;
    switch (WEXITSTATUS(waitStatus)) {
        case 0:
            return MailStatus::started;
        case 2:  // xdg-email: a file does not exist
            return MailStatus::attachmentMissing;
        case 3:  // xdg-email: no method available
            return MailStatus::noMailClient;
        default:
            return MailStatus::failed;
    }
}

}  // namespace

const char* describe(MailStatus status) {
    switch (status) {
        case MailStatus::started:
            return "the mail client has the message";
        case MailStatus::noMailClient:
            return "no mail client is set up on this desktop";
        case MailStatus::attachmentMissing:
            return "the file to attach does not exist";
        case MailStatus::failed:
            return "the mail client could not be started";
    }
    return "unknown mail status";
}

// One composed message: its thread holds it; the owner marks it abandoned. The completion runs under
// the mutex, so that once abandon() returns it never runs again.
struct DesktopMail::Job {
    std::mutex mutex;
    bool abandoned = false;
};

DesktopMail::DesktopMail(std::string stagingFolder, std::chrono::milliseconds handoverWait)
    : stagingFolder_(std::move(stagingFolder)),
      handoverWait_(handoverWait),
      staging_(std::make_shared<std::mutex>()) {}

DesktopMail::~DesktopMail() {
    abandon();
}

void DesktopMail::abandon() {
    if (!job_) return;
    std::lock_guard lock(job_->mutex);  // at most while a completion runs (it only hands over)
    job_->abandoned = true;
}

bool DesktopMail::canSendMail() {
    if (!onPath("xdg-email")) return false;
    const char* mailer = std::getenv("MAILER");
    if (mailer && *mailer) return true;
    return hasSchemeHandler("mailto");
}

void DesktopMail::compose(const MailMessage& message, Completion completion) {
    // A client that has the earlier message, or is still starting with it, goes on unwatched.
    abandon();
    auto job = std::make_shared<Job>();
    job_ = job;
    std::thread([job, staging = staging_, folder = stagingFolder_, handoverWait = handoverWait_, message,
                 completion = std::move(completion)] {
        auto abandoned = [&job] {
            std::lock_guard lock(job->mutex);
            return job->abandoned;
        };
        auto report = [&](MailStatus status, const std::string& detail) {
            std::lock_guard lock(job->mutex);
            if (!job->abandoned && completion) completion(status, detail);
        };
        std::error_code ec;
        const bool attach = !message.attachmentPath.empty();
        if (attach && !fs::is_regular_file(message.attachmentPath, ec))
            return report(MailStatus::attachmentMissing, describe(MailStatus::attachmentMissing));
        if (!canSendMail()) return report(MailStatus::noMailClient, describe(MailStatus::noMailClient));

        pid_t pid = -1;
        {
            // Messages composed in a row stage the same file: one at a time, the newest one last.
            std::lock_guard lock(*staging);
            if (abandoned()) return;
            std::vector<std::string> args{"xdg-email",     "--utf8", "--subject",
                                          message.subject, "--body", message.body};
            if (attach) {
                // The attachment's name must not lead out of the staging folder.
                const fs::path name = fs::path(message.attachmentName).filename();
                const fs::path staged = fs::path(folder) / (name.empty() ? fs::path("attachment") : name);
                fs::create_directories(folder, ec);
                if (!fs::copy_file(message.attachmentPath, staged, fs::copy_options::overwrite_existing, ec))
                    return report(MailStatus::failed, "cannot stage the attachment: " + ec.message());
                args.insert(args.end(), {"--attach", staged.string()});
            }
            pid = spawn(args);
        }
        if (pid < 0) return report(MailStatus::noMailClient, describe(MailStatus::noMailClient));
        const auto step = std::chrono::milliseconds(10);
        std::chrono::milliseconds waited(0);
        bool reported = false;
        for (;;) {
            int status = 0;
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid || done < 0) {
                const MailStatus result = done == pid ? statusOfExit(status) : MailStatus::failed;
                if (!reported) report(result, describe(result));
                return;
            }
            if (!reported && waited >= handoverWait) {
                // Still running: the client has the message and runs in xdg-email's foreground.
                report(MailStatus::started, describe(MailStatus::started));
                reported = true;
            }
            if (abandoned()) {
                // The client goes on unwatched; a child reaps it so that it leaves no zombie.
                std::thread([pid] {
                    int ignored = 0;
                    waitpid(pid, &ignored, 0);
                }).detach();
                return;
            }
            std::this_thread::sleep_for(step);
            waited += step;
        }
    }).detach();
}

}  // namespace lv
