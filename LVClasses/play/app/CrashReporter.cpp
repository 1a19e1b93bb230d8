/*
 * Installs handlers for five fatal signals that write a report file into a folder chosen
 * beforehand, then raise the signal again with its default action. start() does the work that may
 * allocate ahead of time: it creates the folder, copies its path into a fixed global buffer and
 * runs backtrace once. That leaves onCrash only stack buffers, open, write and
 * backtrace_symbols_fd. A later start() call only replaces the stored path.
 */
#include "LVClasses/play/app/CrashReporter.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace lv {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
char gDirectory[4096];
bool gInstalled = false;

const char* signalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGABRT:
            return "SIGABRT";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        default:
            return "signal";
    }
}

// Appends the decimal digits of value to out (async-signal-safe).
char* appendNumber(char* out, unsigned long value) {
    // 24 places hold any 64-bit unsigned value (at most 20 digits). The digits are collected least
    // significant first and copied out in reverse, so 305 is gathered as 5, 0, 3 and written as
    // "305". The do-while writes "0" for zero.
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) *out++ = digits[--n];
    return out;
}

// Stops at the text's terminator or at end, whichever comes first, and writes no terminator of its
// own.
char* appendText(char* out, const char* text, const char* end) {
    while (*text && out < end) *out++ = *text++;
    return out;
}

void write(int fd, const char* text) {
    if (::write(fd, text, std::strlen(text)) < 0) return;
}

void onCrash(int sig) {
    char path[4200];
    // The directory and "/crash-" stop 64 bytes short of the buffer's end. That leaves room for up
    // to 20 time digits, the dash, up to 20 pid digits, ".txt" and the terminator, 46 bytes at
    // most.
    char* end = path + sizeof path - 64;
    char* p = appendText(path, gDirectory, end);
    p = appendText(p, "/crash-", end);
    p = appendNumber(p, static_cast<unsigned long>(::time(nullptr)));
    *p++ = '-';
    p = appendNumber(p, static_cast<unsigned long>(::getpid()));
    // Bounded one byte before the end so the terminator written next always fits.
    p = appendText(p, ".txt", path + sizeof path - 1);
    *p = 0;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        write(fd, "Lunavel crashed: ");
        write(fd, signalName(sig));
        write(fd, "\nBacktrace:\n");
        void* frames[64];
        const int n = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, n, fd);
        ::close(fd);
    }
    // The default action now, as if we had never been here.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

std::string CrashReporter::defaultDirectory() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string base =
        cache && *cache ? cache : std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/.cache";
    return base + "/lunavel/crashes";
}

bool CrashReporter::start(const std::string& directory) {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    // Requiring the size to be smaller than the buffer keeps room for the terminator. On failure
    // this returns before any handler is installed.
    if (ec || directory.size() >= sizeof gDirectory) return false;
    std::memcpy(gDirectory, directory.c_str(), directory.size() + 1);
    if (gInstalled) return true;
    // backtrace() loads its unwinder on first use, which may allocate: do it now, not in the handler.
    void* frame[1];
    ::backtrace(frame, 1);
    struct sigaction action {};
    action.sa_handler = onCrash;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND puts back the default action when the handler starts, and SA_NODEFER leaves the
    // signal unblocked, so the raise in onCrash is delivered at once rather than after the handler
    // returns.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int sig : kSignals) ::sigaction(sig, &action, nullptr);
    gInstalled = true;
    return true;
}

}  // namespace lv
