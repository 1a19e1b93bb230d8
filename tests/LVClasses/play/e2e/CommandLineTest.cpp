// The lunavel program's command line: --help and --version answer on standard output and end before
// anything starts; an unknown option is an error. Run with no display at all and Qt told to use X11,
// so that a launch which made its window, or its Qt application, fails instead of passing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace lv::test {
namespace {

struct Outcome {
    bool ended = false;  // on its own, before the deadline
    int status = -1;     // exit status, -1 when killed by a signal
    std::string out, err;
};

// Runs lunavel with args in a home of its own; kills it if it has not ended by the deadline.
Outcome runLunavel(const std::vector<std::string>& args) {
    char tmpl[] = "/tmp/lv-cli-XXXXXX";
    const std::string home = ::mkdtemp(tmpl);
    std::filesystem::create_directories(home + "/run");
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        bool kept = true;
        for (const char* drop : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "XDG_", "NSM_URL="})
            kept = kept && var.rfind(drop, 0) != 0;
        if (kept) env.push_back(var);
    }
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("XDG_RUNTIME_DIR=" + home + "/run");
    env.push_back("XDG_CONFIG_HOME=" + home + "/config");
    env.push_back("XDG_DATA_HOME=" + home + "/data");
    env.push_back("XDG_CACHE_HOME=" + home + "/cache");
    std::vector<char*> envp, argv{const_cast<char*>(LV_LUNAVEL)};
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2], err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = -1;
    Outcome run;
    const int spawned = ::posix_spawn(&pid, LV_LUNAVEL, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    EXPECT_EQ(spawned, 0) << "cannot start " << LV_LUNAVEL;
    if (spawned != 0) return run;

    // Read both pipes until they close (the program ended) or the deadline passes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (::poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    for (;;) {
        run.ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (run.ended || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!run.ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    for (const pollfd& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    std::filesystem::remove_all(home);
    return run;
}

TEST(CommandLine, HelpAndVersionAnswerAndEndWithoutStartingAnything) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--help"}, "Usage: lunavel [OPTION]... [LINK]..."},
        {{"-h"}, "Usage: lunavel"},
        {{"lunavel://abc", "--help"}, "Usage: lunavel"},
        {{"--version"}, "Lunavel 0.1 (build "},
    };
    for (const Case& c : cases) {
        const Outcome run = runLunavel(c.args);
        SCOPED_TRACE(c.args.front());
        ASSERT_TRUE(run.ended) << "still running: it started the instrument";
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

TEST(CommandLine, AnUnknownOptionIsAnErrorWithStatusTwo) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--play"}, {"lunavel://abc", "-x"}, {"-platform", "offscreen"}}) {
        const Outcome run = runLunavel(args);
        SCOPED_TRACE(args.front());
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("unknown option"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("lunavel --help"), std::string::npos) << run.err;
    }
}

// After "--" an argument that looks like an option is a link: the program goes on to start (and,
// with no display here, fails at its window, not at its command line).
TEST(CommandLine, ArgumentsAfterTheEndOfOptionsAreLinks) {
    const Outcome run = runLunavel({"--", "--help"});
    EXPECT_EQ(run.out.find("Usage"), std::string::npos);
    EXPECT_EQ(run.err.find("unknown option"), std::string::npos);
    EXPECT_NE(run.status, 0) << "started without a display";
}

}  // namespace
}  // namespace lv::test
