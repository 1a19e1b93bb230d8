/*
 * Starts a private pipewire daemon from a generated configuration in a fresh temporary folder, as
 * a child whose environment is the parent's without XDG_RUNTIME_DIR and PIPEWIRE_ variables, plus
 * a runtime folder inside that temporary folder. The constructor polls until the daemon's socket
 * pipewire-0 appears, and throws when the child cannot be forked, exits early, or outlasts the
 * start timeout, removing the folder in each of these cases. The destructor sends SIGTERM, kills
 * the daemon after five seconds, and removes the folder.
 */
#include "tests/support/PipeWireServer.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace lv::test {
namespace {

// clock.rate and the only allowed rate are both o.rate, so with the defaults the graph can run at
// 48000 only; the quantum starts at o.quantum within 16 to 8192.
std::string config(const PipeWireServer::Options& o) {
    const std::string rate = std::to_string(o.rate);
    // The daemon's own modules only: clients connect, make their nodes and link them; the dummy
    // driver clocks whatever runs. The minimum quantum is not raised on virtual machines.
    return "context.properties = {\n"
           "    core.daemon = true\n"
           "    core.name = pipewire-0\n"
           "    default.clock.rate = " +
           rate +
           "\n"
           "    default.clock.allowed-rates = [ " +
           rate +
           " ]\n"
           "    default.clock.quantum = " +
           std::to_string(o.quantum) +
           "\n"
           "    default.clock.min-quantum = 16\n"
           "    default.clock.max-quantum = 8192\n"
           "    vm.overrides = { default.clock.min-quantum = 16 }\n"
           "}\n"
           "context.spa-libs = {\n"
           "    audio.convert.* = audioconvert/libspa-audioconvert\n"
           "    support.* = support/libspa-support\n"
           "}\n"
           "context.modules = [\n"
           "    { name = libpipewire-module-protocol-native }\n"
           "    { name = libpipewire-module-metadata }\n"
           "    { name = libpipewire-module-spa-node-factory }\n"
           "    { name = libpipewire-module-client-node }\n"
           "    { name = libpipewire-module-access }\n"
           "    { name = libpipewire-module-adapter }\n"
           "    { name = libpipewire-module-link-factory }\n"
           "    { name = libpipewire-module-session-manager }\n"
           "]\n"
           "context.objects = [\n"
           "    { factory = spa-node-factory args = { factory.name = support.node.driver\n"
           "      node.name = Dummy-Driver node.group = pipewire.dummy priority.driver = 20000 } }\n" +
           (o.soundCard
                ? std::string("    { factory = adapter args = { factory.name = support.null-audio-sink\n"
                              "      node.name = sound-card media.class = Audio/Sink\n"
                              "      audio.position = [ FL FR ] object.linger = true\n"
                              "      adapter.auto-port-config = { mode = dsp monitor = false "
                              "position = preserve } } }\n")
                : std::string()) +
           "]\n";
}

}  // namespace

PipeWireServer::PipeWireServer() : PipeWireServer(Options{}) {}

PipeWireServer::PipeWireServer(Options options) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/lv-pipewire-XXXXXX";
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("PipeWire test server: no temporary folder");
    dir_ = tmpl;
    runtime_ = dir_ + "/run";
    logPath_ = dir_ + "/pipewire.log";
    std::filesystem::create_directories(runtime_);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    const std::string conf = dir_ + "/pipewire.conf";
    std::ofstream(conf) << config(options);

    // The server's environment: this one with the runtime folder of its own.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        // Skips the parent's runtime folder and every PIPEWIRE_ setting, so only the runtime
        // folder added below reaches the daemon.
        if (var.rfind("XDG_RUNTIME_DIR=", 0) == 0 || var.rfind("PIPEWIRE_", 0) == 0) continue;
        env.push_back(var);
    }
    env.push_back("XDG_RUNTIME_DIR=" + runtime_);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = "pipewire", dashC = "-c", confArg = conf;
    char* argv[] = {program.data(), dashC.data(), confArg.data(), nullptr};

    const int logFd = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t parent = ::getpid();
    // With no log file there is no fork: pid_ stays -1, which the check below turns into an
    // exception.
    pid_ = logFd < 0 ? -1 : ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here on. The server dies with the test process.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would ever come, so the
        // child ends at once.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(logFd, STDOUT_FILENO);
        ::dup2(logFd, STDERR_FILENO);
        const int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, STDIN_FILENO);
        ::execvpe(argv[0], argv, envp.data());
        static const char msg[] =
            "exec of pipewire failed: is Debian's pipewire installed (scripts/setup)?\n";
        (void)!::write(STDERR_FILENO, msg, sizeof msg - 1);
        ::_exit(127);
    }
    if (logFd >= 0) ::close(logFd);
    if (pid_ < 0) {
        std::filesystem::remove_all(dir_);
        throw std::runtime_error("PipeWire test server: cannot start a process");
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(options.startTimeout);
    struct stat st {};
    // Ready means a socket named pipewire-0 exists in the runtime folder; a plain file of that
    // name does not count.
    while (::stat((runtime_ + "/pipewire-0").c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
        int status = 0;
        // Gives up when the child has already exited (and is reaped by this call) or the deadline
        // from options.startTimeout has passed.
        if (::waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() >= deadline) {
            // Read before the folder holding the log is removed.
            const std::string said = log();
            // A child still running is killed and reaped; one already reaped by the check above
            // makes this waitpid fail, so it is left alone.
            if (::waitpid(pid_, &status, WNOHANG) == 0) ::kill(pid_, SIGKILL), ::waitpid(pid_, &status, 0);
            pid_ = -1;
            std::filesystem::remove_all(dir_);
            throw std::runtime_error("PipeWire test server did not start; it said:\n" + said);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

PipeWireServer::~PipeWireServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Polls every 5 ms; waitpid returning the child's pid or an error ends the wait.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::error_code ignored;
    // Errors are ignored so that the destructor cannot throw.
    std::filesystem::remove_all(dir_, ignored);
}

void PipeWireServer::makeDefault() const {
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    ::unsetenv("PIPEWIRE_REMOTE");
}

std::string PipeWireServer::log() const {
    std::ifstream in(logPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace lv::test
