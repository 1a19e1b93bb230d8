#pragma once
// The lunavel program itself, started as a player starts it (fork and exec of the build's binary,
// LV_LUNAVEL) on the offscreen platform, in a home of its own, with its standard output and error
// each kept in a file. The environment is the test's, with the changes given. Several launches may
// share one home (and so one runtime folder and settings store), as launches by one player do.
// Main thread only.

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
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace lv::test {

// Waits (real time, bounded) until done() holds.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A temporary folder for the XDG folders of launches (a private runtime folder included), removed
// with its last user.
class LunavelHome {
public:
    LunavelHome() {
        char tmpl[] = "/tmp/lv-program-XXXXXX";
        path_ = ::mkdtemp(tmpl);
        std::filesystem::create_directories(runtimeDir());
        std::filesystem::permissions(runtimeDir(), std::filesystem::perms::owner_all);
    }
    ~LunavelHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    LunavelHome(const LunavelHome&) = delete;
    LunavelHome& operator=(const LunavelHome&) = delete;

    const std::string& path() const { return path_; }
    std::string runtimeDir() const { return path_ + "/runtime"; }
    std::string settingsPath() const { return path_ + "/config/lunavel/defaults.plist"; }

private:
    std::string path_;
};

class LunavelProcess {
public:
    using Changes = std::map<std::string, std::optional<std::string>>;

    // changes: variables to set (a value) or to remove (nullopt). home: shared with other launches;
    // none: a home of its own.
    explicit LunavelProcess(Changes changes = {}, std::shared_ptr<LunavelHome> home = nullptr)
        : home_(home ? std::move(home) : std::make_shared<LunavelHome>()) {
        const std::string& root = home_->path();
        Changes env = {
            {"QT_QPA_PLATFORM", "offscreen"},
            {"XDG_CONFIG_HOME", root + "/config"},
            {"XDG_DATA_HOME", root + "/data"},
            {"XDG_CACHE_HOME", root + "/cache"},
            // A runtime folder of its own: a Lunavel already running must not take the launch.
            {"XDG_RUNTIME_DIR", home_->runtimeDir()},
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
        static int launches = 0;
        const std::string stem = root + "/lunavel-" + std::to_string(++launches);
        errPath_ = stem + ".log";
        outPath_ = stem + ".out";
    }
    ~LunavelProcess() { stop(); }
    LunavelProcess(const LunavelProcess&) = delete;
    LunavelProcess& operator=(const LunavelProcess&) = delete;

    void start(const std::vector<std::string>& args = {}) {
        std::vector<char*> envp;
        for (auto& e : env_) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = LV_LUNAVEL;
        std::vector<std::string> copies = args;
        std::vector<char*> argv{program.data()};
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int errFd = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int outFd = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t parent = ::getpid();
        status_.reset();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            ::dup2(outFd, STDOUT_FILENO);
            ::dup2(errFd, STDERR_FILENO);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(errFd);
        ::close(outFd);
    }
    // Ends it as a session manager would (SIGTERM), then for good after 20 seconds.
    void stop() {
        if (!running()) return;
        ::kill(pid_, SIGTERM);
        if (!waitForExit(std::chrono::seconds(20))) {
            ::kill(pid_, SIGKILL);
            reap(0);
        }
    }
    bool running() {
        if (pid_ > 0 && !status_) reap(WNOHANG);
        return pid_ > 0 && !status_;
    }
    // Its exit status once it has ended, waiting at most timeout (-1: ended by a signal); none while
    // it runs.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
        waitUntil([this] { return !running(); }, timeout);
        return status_;
    }
    pid_t pid() const { return pid_; }
    const LunavelHome& home() const { return *home_; }
    // What it wrote to standard error (its log) so far.
    std::string log() const { return read(errPath_); }
    // What it wrote to standard output so far.
    std::string output() const { return read(outPath_); }
    bool said(const std::string& text) const { return log().find(text) != std::string::npos; }

private:
    void reap(int options) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, options);
        if (done == pid_)
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        else if (done < 0)
            status_ = -1;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::shared_ptr<LunavelHome> home_;
    std::string errPath_, outPath_;
    std::vector<std::string> env_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace lv::test
