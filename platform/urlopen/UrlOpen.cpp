/*
 * Starts desktop helper programs with posix_spawnp and judges URLs by scheme. urlScheme pulls out
 * and lowercases a URL's scheme, and hasSchemeHandler asks xdg-mime about it through a pipe under
 * a two-second deadline. canOpenURL combines the two, and openURL then starts xdg-open detached. A
 * background thread waits on each started child: openURL's reports the outcome through finished,
 * and reapWhenDone's only reaps. That wait is awaitEnd's polling loop, which gives up when the
 * thread is asked to stop.
 */
#include "platform/urlopen/UrlOpen.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/runloop/BackgroundThreads.h"

// Passed to posix_spawnp so every child gets this process's environment.
extern char** environ;

namespace lv {

namespace {

// Waits for the child to end and reaps it, or until stop is asked (the program ends: the child then
// goes on by itself).
void awaitEnd(pid_t pid, const std::stop_token& stop) {
    // WNOHANG polling lets the stop token be checked every 50 ms; waitpid returning the pid
    // (reaped) or -1 (error) ends the loop.
    while (!stop.stop_requested() && waitpid(pid, nullptr, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace

pid_t spawnProgram(const std::vector<std::string>& args, ChildIo io, int outFd) {
    if (args.empty()) return -1;
    std::vector<char*> argv;
    // The pointers borrow args' buffers, which outlive the spawn; the const_cast only fits
    // posix_spawnp's signature.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // posix_spawnp needs argv ended by a null pointer.
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (io == ChildIo::Inherited) {
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid = -1;
        return pid;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own, so a hangup of our terminal does not reach the handler.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    if (posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ) != 0) pid = -1;
    // Attributes and file actions are released on success and failure alike, after posix_spawnp
    // has used them.
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string urlScheme(const std::string& url) {
    for (const char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0])))
        return {};
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
        scheme += static_cast<char>(std::tolower(c));
    }
    return scheme;
}

bool hasSchemeHandler(const std::string& scheme) {
    // The round trip rejects anything urlScheme would alter: "Mailto" becomes "mailto", so it is
    // refused, as is "a/b".
    if (scheme.empty() || urlScheme(scheme + ":") != scheme) return false;
    int pipeFds[2];
    // Close-on-exec keeps both ends out of the child; the dup2 onto its standard output makes the
    // one copy xdg-mime writes to.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    const pid_t pid = spawnProgram({"xdg-mime", "query", "default", "x-scheme-handler/" + scheme},
                                   ChildIo::Detached, pipeFds[1]);
    // Only the child's copy of the write end stays open, so read() sees end of file once xdg-mime
    // closes its output.
    close(pipeFds[1]);
    std::string answer;
    if (pid > 0) {
        // xdg-mime answers at once; a stuck one is not waited on for more than two seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        char buffer[256];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{pipeFds[0], POLLIN, 0};
            // Each poll waits only for what is left of the deadline; a timeout or a poll error
            // stops reading.
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            // Reading goes on past 4096 bytes to drain the pipe, but the answer stops growing
            // then.
            if (answer.size() < 4096) answer.append(buffer, static_cast<std::size_t>(n));
        }
        // Still running after the deadline: killed, then waited on so it leaves no zombie.
        if (waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    close(pipeFds[0]);
    // Any character other than white space counts as a named handler.
    return answer.find_first_not_of(" \t\r\n") != std::string::npos;
}

bool canOpenURL(const std::string& url) {
    const std::string scheme = urlScheme(url);
    if (scheme == "http" || scheme == "https" || scheme == "mailto") return true;
    return hasSchemeHandler(scheme);
}

bool openURL(const std::string& url, OpenFinished finished) {
    if (!canOpenURL(url)) return false;
    // The URL goes as one argument of its own; a child exiting with failure is reported later
    // through finished, not here.
    const pid_t pid = spawnProgram({"xdg-open", url}, ChildIo::Detached);
    if (pid <= 0) return false;
    // xdg-open may run as long as the handler it starts: its end is awaited on a thread of its own,
    // which says how it went once it knows, and reaps it.
    BackgroundThreads::start([pid, finished = std::move(finished)](std::stop_token stop) {
        const auto deadline = std::chrono::steady_clock::now() + kOpenHandoverWait;
        int status = 0;
        pid_t done = 0;
        while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
            // On stop the thread returns without calling finished and without reaping.
            if (stop.stop_requested()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Still running after kOpenHandoverWait: reported as opened, then awaited until it ends.
        if (done == 0) {
            if (finished) finished(true);
            awaitEnd(pid, stop);
            return;
        }
        // A waitpid error (done == -1), a non-zero exit status or death by a signal all report
        // false.
        if (finished) finished(done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    });
    return true;
}

void reapWhenDone(pid_t pid) {
    BackgroundThreads::start([pid](std::stop_token stop) { awaitEnd(pid, stop); });
}

}  // namespace lv
