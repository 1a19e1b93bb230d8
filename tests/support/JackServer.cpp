#include "tests/support/JackServer.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace lv::test {
namespace {

std::atomic<int> serverCount{0};

// The machine-wide turn of this process's test servers (see the header).
std::mutex turnMutex;
int turnHolders = 0;
int turnFd = -1;

void takeTurn() {
    std::lock_guard lock(turnMutex);
    if (turnHolders++ > 0) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/lunavel-test-jackd.lock";
    turnFd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (turnFd < 0) throw std::runtime_error("JACK test server: cannot open the lock file " + path);
    while (flock(turnFd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

void giveTurn() {
    std::lock_guard lock(turnMutex);
    if (--turnHolders > 0) return;
    close(turnFd);  // releases the lock
    turnFd = -1;
}

std::string jackdProgram() {
    if (const char* p = std::getenv("LV_JACKD"); p && *p) return p;
    return "jackd";
}

// Waits up to timeout for pid to exit; true when it has (and has been reaped).
bool waitExit(pid_t pid, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// jackd2 keeps a table of 8 servers in its shared registry and reclaims an entry only for a new server
// of the same name. A server that was killed outright (tests kill servers on purpose) leaves its entry
// behind, and once the table is full of them no server starts on the machine ("Too many servers
// already active"). Before each start, entries whose process is gone are freed, in place and under
// the registry's own semaphore, so that processes that have the registry mapped keep seeing it.
// Layout of jackd2 1.9 on Linux: a 24-byte header (hdr_len at offset 16), then 8 entries of a pid and
// a 257-byte name padded to 264 bytes.
void freeDeadServerEntries() {
    constexpr std::size_t headerSize = 24, entrySize = 264, servers = 8;
    constexpr uint32_t magic = 0x4a41434b;
    constexpr key_t semaphoreKey = 0x282929;
    int fd = open("/dev/shm/jack-shm-registry", O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) < headerSize + servers * entrySize) {
        close(fd);
        return;
    }
    const std::size_t length = headerSize + servers * entrySize;
    void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return;
    auto* bytes = static_cast<unsigned char*>(map);
    uint32_t m = 0, hdrLen = 0;
    std::memcpy(&m, bytes, 4);
    std::memcpy(&hdrLen, bytes + 16, 4);
    if (m == magic && hdrLen == length) {
        int sem = semget(semaphoreKey, 1, 0);
        sembuf lock{0, -1, SEM_UNDO}, unlock{0, 1, SEM_UNDO};
        const bool locked = sem >= 0 && semop(sem, &lock, 1) == 0;
        for (std::size_t i = 0; i < servers; ++i) {
            unsigned char* entry = bytes + headerSize + i * entrySize;
            int32_t pid = 0;
            std::memcpy(&pid, entry, 4);
            if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) std::memset(entry, 0, entrySize);
        }
        if (locked) semop(sem, &unlock, 1);
    }
    munmap(map, length);
}

}  // namespace

JackServer::JackServer() : JackServer(Options{}) {}

JackServer::JackServer(Options options) : options_(options) {
    name_ = "lvtest-" + std::to_string(getpid()) + "-" + std::to_string(serverCount.fetch_add(1));
    const char* tmp = std::getenv("TMPDIR");
    logPath_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name_ + ".log";
    takeTurn();
    holdsTurn_ = true;
    try {
        start(options);
    } catch (...) {
        giveTurn();
        holdsTurn_ = false;
        throw;
    }
}

JackServer::~JackServer() {
    stop();
    unlink(logPath_.c_str());
    if (holdsTurn_) giveTurn();
}

void JackServer::start(const Options& o) {
    // jackd allows only a few servers at once on a machine (per user); when parallel tests take them
    // all, this one waits for a slot, bounded, rather than failing.
    const auto slotDeadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.slotTimeout);
    std::minstd_rand jitter(static_cast<unsigned>(getpid()));
    for (;;) {
        freeDeadServerEntries();
        std::string failure = launch(o);
        if (failure.empty()) return;
        std::string output = log();
        stop();
        if (output.find("Too many servers already active") != std::string::npos &&
            std::chrono::steady_clock::now() < slotDeadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50 + jitter() % 200));
            continue;
        }
        throw std::runtime_error("JACK test server '" + name_ + "' (" + jackdProgram() +
                                 ", dummy driver) did not start: " + failure + ".\njackd said:\n" + output);
    }
}

std::string JackServer::launch(const Options& o) {
    const std::string program = jackdProgram();
    // A generous client time-out: under a loaded test run the server must not throw out a client
    // whose process callback was merely descheduled (jackd2's default is 500 ms). The dummy driver
    // takes short options only.
    std::vector<std::string> args = {program, "--no-realtime",
                                     "-t",    "10000",
                                     "-n",    name_,
                                     "-d",    "dummy",
                                     "-r",    std::to_string(o.sampleRate),
                                     "-p",    std::to_string(o.period)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int logFd = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (logFd < 0) return "cannot create the log " + logPath_;
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        close(logFd);
        return "fork failed";
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on. The server dies with the test process, so a
        // crashed test never leaves a jackd behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        dup2(logFd, STDOUT_FILENO);
        dup2(logFd, STDERR_FILENO);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, STDIN_FILENO);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        execvp(argv[0], argv.data());
        static const char msg[] = "exec of jackd failed: is Debian's jackd2 installed?\n";
        (void)!write(STDERR_FILENO, msg, sizeof msg - 1);
        _exit(127);
    }
    close(logFd);
    pid_ = pid;

    // Wait, bounded, until a client can connect. JACK's failed connection attempts are silenced
    // meanwhile: they are expected until the server is up.
    auto* previous = jack_error_callback;
    jack_set_error_function([](const char*) {});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.startTimeout);
    std::string failure;
    for (;;) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            failure = "jackd exited during start-up";
            break;
        }
        jack_status_t js{};
        const std::string probeName = uniqueClientName("lvtest-probe");
        jack_client_t* probe = jack_client_open(
            probeName.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName), &js,
            name_.c_str());
        if (probe) {
            jack_client_close(probe);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            failure = "no client could connect within " + std::to_string(o.startTimeout) + " s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    jack_set_error_function(previous);
    return failure;
}

std::string uniqueClientName(const std::string& base) {
    return base + "-" + std::to_string(getpid());
}

void JackServer::makeDefault() const {
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
}

void JackServer::crash() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitExit(pid_, std::chrono::seconds(5));
    pid_ = -1;
    removeLeftovers();
}

void JackServer::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!waitExit(pid_, std::chrono::seconds(5))) {
        kill(pid_, SIGKILL);
        waitExit(pid_, std::chrono::seconds(5));
    }
    pid_ = -1;
    removeLeftovers();
}

void JackServer::restart() {
    stop();
    start(options_);
}

void JackServer::restartAt(int sampleRate) {
    options_.sampleRate = sampleRate;
    restart();
}

void JackServer::removeLeftovers() const {
    // Clients that were still connected when the server went leave their semaphores behind, and a
    // killed server its sockets.
    const std::string mark = "_" + name_ + "_";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
        if (entry.path().filename().string().find(mark) != std::string::npos)
            std::filesystem::remove(entry.path(), ec);
    }
}

std::string JackServer::log() const {
    std::ifstream in(logPath_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace lv::test
