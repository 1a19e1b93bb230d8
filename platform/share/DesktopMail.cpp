#include "platform/share/DesktopMail.h"

#include "platform/runloop/BackgroundThreads.h"
#include "platform/urlopen/UrlOpen.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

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
    BackgroundThreads::start([job, staging = staging_, folder = stagingFolder_, handoverWait = handoverWait_,
                              message, completion = std::move(completion)](std::stop_token stop) mutable {
        // Once the program ends, the client goes on unwatched as well.
        auto abandoned = [&job, &stop] {
            std::lock_guard lock(job->mutex);
            return job->abandoned || stop.stop_requested();
        };
        // Runs the completion once and lets go of it (and of what it holds) at once: the thread may
        // go on watching the staged copy for a long time.
        auto report = [&](MailStatus status, const std::string& detail) {
            std::lock_guard lock(job->mutex);
            if (!job->abandoned && completion) completion(status, detail);
            completion = nullptr;
        };
        std::error_code ec;
        const bool attach = !message.attachmentPath.empty();
        if (attach && !fs::is_regular_file(message.attachmentPath, ec))
            return report(MailStatus::attachmentMissing, describe(MailStatus::attachmentMissing));
        if (!canSendMail()) return report(MailStatus::noMailClient, describe(MailStatus::noMailClient));

        pid_t pid = -1;
        fs::path staged;
        // Tells when someone (the mail client) has opened the staged copy and closed it again.
        int readWatch = -1;
        {
            // Messages composed in a row stage the same file: one at a time, the newest one last.
            std::lock_guard lock(*staging);
            if (abandoned()) return;
            std::vector<std::string> args{"xdg-email",     "--utf8", "--subject",
                                          message.subject, "--body", message.body};
            if (attach) {
                // The attachment's name must not lead out of the staging folder.
                const fs::path name = fs::path(message.attachmentName).filename();
                staged = fs::path(folder) / (name.empty() ? fs::path("attachment") : name);
                fs::create_directories(folder, ec);
                if (!fs::copy_file(message.attachmentPath, staged, fs::copy_options::overwrite_existing, ec))
                    return report(MailStatus::failed, "cannot stage the attachment: " + ec.message());
                readWatch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
                if (readWatch >= 0 && inotify_add_watch(readWatch, staged.c_str(), IN_CLOSE_NOWRITE) < 0) {
                    close(readWatch);
                    readWatch = -1;
                }
                args.insert(args.end(), {"--attach", staged.string()});
            }
            pid = spawnProgram(args, ChildIo::Inherited);
        }
        // The staged copy goes once the client has read it, or once the hand-over failed; never when
        // a newer message (staged under the same name) or the owner's end has abandoned this one.
        auto removeStaged = [&] {
            if (readWatch >= 0) close(readWatch);
            readWatch = -1;
            std::lock_guard lock(*staging);
            std::error_code ignored;
            if (!staged.empty() && !abandoned()) fs::remove(staged, ignored);
        };
        if (pid < 0) {
            removeStaged();
            return report(MailStatus::noMailClient, describe(MailStatus::noMailClient));
        }
        const auto step = std::chrono::milliseconds(10);
        std::chrono::milliseconds waited(0);
        bool running = true, reported = false, wasRead = false;
        for (;;) {
            if (running) {
                int status = 0;
                const pid_t done = waitpid(pid, &status, WNOHANG);
                if (done == pid || done < 0) {
                    running = false;
                    const MailStatus result = done == pid ? statusOfExit(status) : MailStatus::failed;
                    if (!reported) report(result, describe(result));
                    reported = true;
                    if (result != MailStatus::started) removeStaged();
                } else if (!reported && waited >= handoverWait) {
                    // Still running: the client has the message and runs in xdg-email's foreground.
                    report(MailStatus::started, describe(MailStatus::started));
                    reported = true;
                }
            }
            if (readWatch >= 0) {
                alignas(inotify_event) char events[4096];
                while (::read(readWatch, events, sizeof events) > 0) wasRead = true;
                if (wasRead && reported) removeStaged();
            }
            if (!running && readWatch < 0) return;
            if (abandoned()) {
                if (readWatch >= 0) close(readWatch);
                // The client goes on unwatched; reaped once it ends, so that it leaves no zombie.
                if (running) reapWhenDone(pid);
                return;
            }
            if (readWatch >= 0) {
                // A client that reads the attachment only when the mail is sent may take its time.
                pollfd p{readWatch, POLLIN, 0};
                poll(&p, 1, running ? static_cast<int>(step.count()) : 200);
            } else {
                std::this_thread::sleep_for(step);
            }
            waited += step;
        }
    });
}

}  // namespace lv
