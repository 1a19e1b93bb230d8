#pragma once
// The program's one log: short English lines, each with a level and the tag of the part that wrote it
// ("midi", "audio", "defaults", ...). Lines go to standard error as "lunavel: [tag] message" (warnings
// and errors say so after the tag), or to the sink that is installed in their place.
//
// Threads: any thread but the audio thread (a line takes the log's own lock and may allocate). The
// sink is called under that lock, one line at a time, so it must not write to the log itself.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace lv {

enum class LogLevel { Info, Warning, Error };

// A message longer than this is cut (a line is for a person to read).
constexpr std::size_t kMaxLogMessageBytes = 1000;

// Writes one line. Control characters (C0, DEL, C1) and bytes that are not UTF-8 are written as
// "\xNN", so that no text in the message can start a line of its own or drive the terminal; for
// cutting long texts and limiting floods, see LogLimit.h.
void logLine(LogLevel level, std::string_view tag, std::string_view message);
inline void logInfo(std::string_view tag, std::string_view message) {
    logLine(LogLevel::Info, tag, message);
}
inline void logWarning(std::string_view tag, std::string_view message) {
    logLine(LogLevel::Warning, tag, message);
}
inline void logError(std::string_view tag, std::string_view message) {
    logLine(LogLevel::Error, tag, message);
}

// Writes the line unless this tag and message were already written through logOnce (bounded memory),
// so that a condition met on every retry or every press is told once.
void logOnce(LogLevel level, std::string_view tag, std::string_view message);

// Where lines go instead of standard error; an empty sink restores standard error. Returns the sink
// it replaces.
using LogSink = std::function<void(LogLevel level, std::string_view tag, std::string_view message)>;
LogSink setLogSink(LogSink sink);

}  // namespace lv
