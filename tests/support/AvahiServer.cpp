/*
 * Runs a private D-Bus system bus and an avahi-daemon limited to loopback, from a temporary
 * folder, for tests that publish or browse services. The constructor first takes an exclusive lock
 * on a shared lock file, which keeps one server at a time across test processes. It then starts
 * the bus, points DBUS_SYSTEM_BUS_ADDRESS at it, and starts the daemon. stop() ends both
 * processes, restores the variable, releases the lock and removes the folder. browse() runs
 * avahi-browse against the running daemon and returns each resolved service's name and port.
 */
#include "tests/support/AvahiServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace lv::test {
namespace {

// A file that cannot be opened gives an empty string. This lets the failure path read logs that
// were never written.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// Starts program with args, its output into logPath. It is killed should the test process end
// without stopping it (a crash, an abort), so that no daemon outlives its test.
pid_t spawn(const std::vector<std::string>& args, const std::string& logPath) {
    // The argument vector is built before fork, so the child allocates nothing. Its pointers point
    // into the strings of args.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Taken before fork: if the parent dies before prctl takes effect, getppid no longer matches
    // and the child exits rather than running unwatched.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("avahi test server: cannot start " + args[0]);
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        // Opened for appending, with both stdout and stderr sent to it. If the open fails, the
        // child keeps the parent's streams.
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        execvp(argv[0], argv.data());
        // Reached only if exec fails. _exit skips the parent's atexit handlers and stream flushing
        // in the child.
        _exit(127);
    }
    return pid;
}

// Sends SIGTERM, then polls up to 500 times at 10 ms, about 5 s, before sending SIGKILL and
// waiting. A pid of zero or less, such as the -1 that stop leaves behind, means there is no
// process.
void stopProcess(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A process that has ended is also reaped here, so its pid must not be waited on again.
bool exited(pid_t pid) {
    return waitpid(pid, nullptr, WNOHANG) == pid;
}

// "\032" and the like in avahi-browse's parsable output are decimal byte values.
std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 3))));
            i += 3;
        } else if (text[i] == '\\' && i + 1 < text.size()) {
            out.push_back(text[++i]);
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// A system-type bus whose socket path replaces @BUS@, and whose policy lets any user own names,
// send and receive.
constexpr const char* kBusConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=@BUS@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

// IPv4 on the loopback interface only, with D-Bus on and wide-area off. No host-info or
// workstation records are published.
constexpr const char* kAvahiConfig = R"([server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
)";

}  // namespace

AvahiServer::AvahiServer() {
    // mkdtemp replaces the six X's in place, so tmpl then holds the folder's real name.
    char tmpl[] = "/tmp/lunavel-avahi-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("avahi test server: cannot make a folder");
    dir_ = tmpl;
    const std::string bus = dir_ + "/bus";
    std::string busConfig = kBusConfig;
    // 5 is the length of "@BUS@".
    busConfig.replace(busConfig.find("@BUS@"), 5, bus);
    writeFile(dir_ + "/bus.conf", busConfig);
    writeFile(dir_ + "/avahi.conf", kAvahiConfig);

    const char* tmp = std::getenv("TMPDIR");
    const std::string lock = std::string(tmp && *tmp ? tmp : "/tmp") + "/lunavel-test-avahi.lock";
    // O_CLOEXEC keeps the daemons spawned later from inheriting the descriptor. Otherwise they
    // would go on holding the lock after stop closes it.
    turnFd_ = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (turnFd_ < 0) throw std::runtime_error("avahi test server: cannot open the lock file " + lock);
    // Blocks until no other test process holds the lock, retrying when a signal interrupts the
    // wait. The lock is held until stop closes the descriptor.
    while (flock(turnFd_, LOCK_EX) != 0 && errno == EINTR) {
    }

    // Reads both logs before stop deletes the folder. Stop also releases the lock and restores the
    // environment before the error is thrown.
    auto fail = [this](const std::string& why) {
        const std::string output = readFile(dir_ + "/bus.log") + readFile(dir_ + "/avahi.log");
        stop();
        throw std::runtime_error("avahi test server: " + why + "\n" + output);
    };
    bus_ = spawn({"dbus-daemon", "--nofork", "--config-file=" + dir_ + "/bus.conf"}, dir_ + "/bus.log");
    // One deadline covers both waits, so the bus and the daemon together get 10 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The bus counts as started once its socket file exists.
    while (!std::filesystem::exists(bus)) {
        if (exited(bus_) || std::chrono::steady_clock::now() > deadline) {
            bus_ = -1;
            fail("the private D-Bus bus did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    hadBus_ = previous != nullptr;
    if (previous) previousBus_ = previous;
    // Set before the daemon is spawned, so that it inherits the private bus address, as does
    // avahi-browse in browse.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 1);

    // In a mount namespace of its own with a private /run, so that its pid file never meets the
    // machine's own daemon's.
    avahi_ = spawn({"unshare", "--mount", "sh", "-c",
                    "mount -t tmpfs tmpfs /run && exec avahi-daemon --file='" + dir_ +
                        "/avahi.conf' --no-chroot --no-drop-root --no-rlimits --no-proc-title"},
                   dir_ + "/avahi.log");
    // The daemon counts as ready once its log shows the startup line. The log is read again every
    // 10 ms.
    while (readFile(dir_ + "/avahi.log").find("Server startup complete") == std::string::npos) {
        if (exited(avahi_) || std::chrono::steady_clock::now() > deadline) {
            avahi_ = -1;
            fail("avahi-daemon did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

AvahiServer::~AvahiServer() {
    stop();
}

// Can be called more than once: each handle is swapped for its empty value as it is released. The
// daemon is stopped before the bus it is connected to.
void AvahiServer::stop() {
    stopProcess(std::exchange(avahi_, -1));
    stopProcess(std::exchange(bus_, -1));
    if (hadBus_) {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", previousBus_.c_str(), 1);
    } else {
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    if (turnFd_ >= 0) close(std::exchange(turnFd_, -1));
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(std::exchange(dir_, std::string()), ignored);
    }
}

// --terminate makes avahi-browse exit after listing what it has found, and --resolve adds the "="
// lines with host, address and port. A nonzero exit status gives an empty list.
std::vector<AvahiServer::Service> AvahiServer::browse(const std::string& type) const {
    const std::string out = dir_ + "/browse.txt";
    const std::string command = "avahi-browse --parsable --resolve --terminate --no-db-lookup '" + type +
                                "' > '" + out + "' 2>/dev/null";
    std::vector<Service> services;
    if (std::system(command.c_str()) != 0) return services;
    std::istringstream lines(readFile(out));
    for (std::string line; std::getline(lines, line);) {
        // =;interface;protocol;name;type;domain;host;address;port;txt
        std::vector<std::string> fields;
        std::stringstream fieldStream(line);
        for (std::string field; std::getline(fieldStream, field, ';');) fields.push_back(field);
        if (fields.size() < 9 || fields[0] != "=") continue;
        services.push_back({unescape(fields[3]), std::atoi(fields[8].c_str())});
    }
    return services;
}

}  // namespace lv::test
