#pragma once
// The lunavel program itself, started as a player starts it (fork and exec of the build's binary) on
// the offscreen platform, in a home of its own, with its standard error kept in a file. The
// environment is the test's, with the changes given. Main thread only.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace lv::test {

class LunavelProcess {
public:
    // changes: variables to set (a value) or to remove (nullopt).
    explicit LunavelProcess(std::map<std::string, std::optional<std::string>> changes = {}) {
        char tmpl[] = "/tmp/lv-program-XXXXXX";
        home_ = ::mkdtemp(tmpl);
        const std::string runtime = home_ + "/runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        std::map<std::string, std::optional<std::string>> env = {
            {"QT_QPA_PLATFORM", "offscreen"},
            {"XDG_CONFIG_HOME", home_ + "/config"},
            {"XDG_DATA_HOME", home_ + "/data"},
            {"XDG_CACHE_HOME", home_ + "/cache"},
            // A runtime folder of its own: a Lunavel already running must not take the launch.
            {"XDG_RUNTIME_DIR", runtime},
            {"LUNAVEL_BACKEND_URL", "http://127.0.0.1:9/parse"},
            {"LV_DEFAULTS_FILE", std::nullopt},
            {"LV_DOCUMENTS_DIR", std::nullopt},
            {"NSM_URL", std::nullopt},
        };
        if (const char* source = std::getenv("LV_SOURCE_DIR"))
            env["LV_RESOURCES_DIR"] = std::string(source) + "/resources";
        for (auto& [name, value] : changes) env[name] = value;
        for (char** e = environ; *e; ++e) {
            const std::string var = *e;
            const auto eq = var.find('=');
            if (eq != std::string::npos && !env.count(var.substr(0, eq))) env_.push_back(var);
        }
        for (auto& [name, value] : env) {
            if (value) env_.push_back(name + "=" + *value);
        }
        logPath_ = home_ + "/lunavel.log";
    }
    ~LunavelProcess() {
        stop();
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    LunavelProcess(const LunavelProcess&) = delete;
    LunavelProcess& operator=(const LunavelProcess&) = delete;

    void start() {
        std::vector<char*> envp;
        for (auto& e : env_) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = LV_BUILD_DIR "/lunavel";
        char* argv[] = {program.data(), nullptr};
        const int logFd = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            ::dup2(logFd, STDOUT_FILENO);
            ::dup2(logFd, STDERR_FILENO);
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        ::close(logFd);
    }
    // Ends it as a session manager would (SIGTERM), then for good.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
    // What it wrote to standard error so far.
    std::string log() const {
        std::ifstream in(logPath_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool said(const std::string& text) const { return log().find(text) != std::string::npos; }

private:
    std::string home_, logPath_;
    std::vector<std::string> env_;
    pid_t pid_ = -1;
};

// Waits (real time, bounded) until done() holds.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace lv::test
