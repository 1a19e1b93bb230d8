#pragma once
// Keeping the log readable when what it reports comes from outside: texts from the network or from
// files are cut to a length (outsideText), and lines written once per packet or message are limited
// per kind and per source (LogLimiter, logLimited), so that a flood of bad packets writes a few lines
// and then one summary ("... 1,234 more dropped") instead of a line each. Control characters in
// every line are escaped by the log itself (Log.h).
//
// Threads: any thread but the audio thread; a limiter takes its own small lock.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log/Log.h"

namespace lv {

// text cut to at most max bytes (never inside a UTF-8 sequence), with "... (N bytes)" telling the
// whole length when it was cut.
std::string outsideText(std::string_view text, std::size_t max = 80);

struct LogLimits {
    int perSource = 3;  // lines of one kind from one source per window
    int perKind = 10;   // lines of one kind from all sources together per window
    std::chrono::steady_clock::duration window = std::chrono::seconds(10);
};

class LogLimiter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit LogLimiter(LogLimits limits = {}, Clock clock = {});

    struct Summary {
        LogLevel level;
        std::string tag;
        std::string message;  // "<kind>: N more dropped"
    };
    struct Decision {
        bool write = false;              // write this line
        std::vector<Summary> summaries;  // to write before it: kinds whose window ended with lines held back
    };
    // Counts a line of kind (of the part tag, at level) from source. A line held back is counted for
    // the summary that the first call after its kind's window ends hands out, whatever kind that
    // call is for.
    Decision admit(LogLevel level, std::string_view tag, std::string_view kind, std::string_view source);

private:
    struct Kind {
        LogLevel level;
        std::string tag, name;
        std::chrono::steady_clock::time_point start;
        int written = 0;
        std::uint64_t held = 0;
        std::map<std::string, int, std::less<>> sources;  // at most perKind entries
    };

    const LogLimits limits_;
    const Clock clock_;
    std::mutex mutex_;
    std::map<std::string, Kind, std::less<>> kinds_;  // by tag and kind: a fixed, small set
};

// Writes the line through the process-wide limiter: at most a few lines of one kind (a short fixed
// text, such as "malformed packet") from one source (a peer's host) and of that kind altogether in
// every ten seconds, then "<kind>: N more dropped" once the ten seconds are over.
void logLimited(LogLevel level, std::string_view tag, std::string_view kind, std::string_view source,
                std::string_view message);

}  // namespace lv
