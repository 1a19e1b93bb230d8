/*
 * Cuts outside texts to a byte limit and decides which lines of a flood reach the log. Lines are
 * counted per tag and kind, and per source within each kind, and the count of lines held back is
 * handed out once the kind's window ends.
 */
#include "platform/log/LogLimit.h"

namespace lv {

namespace {

// Thousands separated by commas, as the summary shows them.
std::string grouped(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits after it: for 1234,
        // at i = 1, (4 - 1) % 3 == 0, which gives "1,234".
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

}  // namespace

std::string outsideText(std::string_view text, std::size_t max) {
    if (text.size() <= max) return std::string(text);
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // a whole character
    return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

LogLimiter::LogLimiter(LogLimits limits, Clock clock)
    : limits_(limits), clock_(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)) {}

LogLimiter::Decision LogLimiter::admit(LogLevel level, std::string_view tag, std::string_view kind,
                                       std::string_view source) {
    // The clock is read before the lock is taken, so a slow injected clock does not hold the lock.
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    Decision d;
    // Any call resets every kind whose window has passed, not only the kind it is for. A kind with
    // lines held back gives one summary then.
    for (auto& [key, k] : kinds_) {
        if (now - k.start < limits_.window) continue;
        if (k.held > 0)
            d.summaries.push_back({k.level, k.tag, k.name + ": " + grouped(k.held) + " more dropped"});
        k.start = now;
        k.written = 0;
        k.held = 0;
        k.sources.clear();
    }
    std::string key = std::string(tag) + '\n' + std::string(kind);
    auto it = kinds_.find(key);
    if (it == kinds_.end())
        it = kinds_.emplace(std::move(key), Kind{level, std::string(tag), std::string(kind), now, 0, 0, {}})
                 .first;
    Kind& k = it->second;
    // The kind's limit is checked before the source lookup, so a line over it adds no new source
    // entry.
    if (k.written >= limits_.perKind) {
        ++k.held;
        return d;
    }
    auto s = k.sources.find(source);
    if (s == k.sources.end()) s = k.sources.emplace(std::string(source), 0).first;
    if (s->second >= limits_.perSource) {
        ++k.held;
        return d;
    }
    ++s->second;
    ++k.written;
    d.write = true;
    return d;
}

void logLimited(LogLevel level, std::string_view tag, std::string_view kind, std::string_view source,
                std::string_view message) {
    // Function-local and shared by all callers, with the default limits: 3 per source, 10 per
    // kind, a 10-second window.
    static LogLimiter limiter;
    LogLimiter::Decision d = limiter.admit(level, tag, kind, source);
    // Summaries of ended windows are written before the new line.
    for (const auto& summary : d.summaries) logLine(summary.level, summary.tag, summary.message);
    if (d.write) logLine(level, tag, message);
}

}  // namespace lv
