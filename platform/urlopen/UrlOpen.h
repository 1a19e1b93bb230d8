#pragma once
// Opening a URL with the desktop's default handler (xdg-open), and asking whether one would open.
// The URL is handed over as one argument, never through a shell. Main thread (or any thread: nothing
// is shared); canOpenURL may wait briefly for xdg-mime.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace lv {

// How a started program's standard streams and session are set.
enum class ChildIo {
    // Standard input and error on /dev/null, standard output on the given descriptor (or /dev/null),
    // in a session of its own: a desktop handler neither writes into our output nor ends with our
    // terminal.
    Detached,
    // This process's standard streams and session.
    Inherited,
};

// Starts args[0], found on PATH, with args (never through a shell) and this process's environment.
// outFd is used with ChildIo::Detached only (-1: /dev/null). Returns the child's pid, or -1.
pid_t spawnProgram(const std::vector<std::string>& args, ChildIo io, int outFd = -1);

// The scheme of url in lower case ("https"), or empty when url has none or holds control characters.
std::string urlScheme(const std::string& url);

// Whether the desktop names a default handler for links of scheme ("mailto"): xdg-mime query default
// x-scheme-handler/<scheme>. False for a scheme that is not letters, digits, "+", "-" and ".".
bool hasSchemeHandler(const std::string& scheme);

// http, https and mailto always; another scheme only when the desktop names a handler for it
// (xdg-mime query default x-scheme-handler/<scheme>).
bool canOpenURL(const std::string& url);

// How long xdg-open may run before the link counts as opened: some handlers run in its foreground
// for as long as they are open.
inline constexpr std::chrono::milliseconds kOpenHandoverWait{3000};

// Whether the desktop opened the link: true when xdg-open ended well or still runs after
// kOpenHandoverWait; false when it failed (no program opens the link, or the one that does could not
// start). Runs once, on a background thread (BackgroundThreads), unless the program ends first.
using OpenFinished = std::function<void(bool opened)>;

// Starts the desktop's handler for url and returns at once; false when url cannot be opened (see
// canOpenURL) or xdg-open could not be started (finished then never runs).
bool openURL(const std::string& url, OpenFinished finished = {});

// Reaps a child process that may run for long (a browser, a mail client) once it ends, on a
// background thread, so that it leaves no zombie; the wait ends with the program.
void reapWhenDone(pid_t pid);

}  // namespace lv
