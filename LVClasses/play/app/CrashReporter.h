#pragma once
// Writes a report file when the program crashes: on a fatal signal (segmentation fault, abort, bus
// error, floating-point exception, illegal instruction) it writes the signal and a backtrace to
// "crash-<seconds since the epoch>-<pid>.txt" in the report folder, then lets the signal take its
// usual course (the default action, so a core dump or a debugger still sees it). Nothing is sent
// anywhere.
//
// Threads: start() on the main thread, once at start-up. The handler runs on whichever thread
// crashed and does only async-signal-safe work: the folder's path is prepared by start().

#include <string>

namespace lv {

class CrashReporter {
public:
    // The default report folder: $XDG_CACHE_HOME/lunavel/crashes ($HOME/.cache when unset).
    static std::string defaultDirectory();
    // Creates the folder and installs the handlers. False (with nothing installed) when the folder
    // cannot be made. A second call only changes the folder.
    static bool start(const std::string& directory = defaultDirectory());
};

}  // namespace lv
