#include "platform/log/Log.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

namespace lv {
namespace {

std::mutex& logMutex() {
    static std::mutex mutex;
    return mutex;
}

LogSink& installedSink() {
    static LogSink sink;
    return sink;
}

const char* levelWord(LogLevel level) {
    switch (level) {
        case LogLevel::Warning:
            return "warning: ";
        case LogLevel::Error:
            return "error: ";
        case LogLevel::Info:
            break;
    }
    return "";
}

// The length of the valid UTF-8 character that is not a control character at text[i]; 0 when the
// byte there must be escaped (C0 and C1 controls, DEL, bytes that are not UTF-8).
std::size_t printableCharacter(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return c >= 0x20 && c != 0x7F ? 1 : 0;
    const std::size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                          : c >= 0xE0 && c <= 0xEF ? 3
                          : c >= 0xF0 && c <= 0xF4 ? 4
                                                   : 0;
    if (n == 0 || i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    }
    if (c == 0xC2 && byte(i + 1) < 0xA0) return 0;  // U+0080 to U+009F: C1 controls
    if ((c == 0xE0 && byte(i + 1) < 0xA0) || (c == 0xF0 && byte(i + 1) < 0x90) ||
        (c == 0xF4 && byte(i + 1) > 0x8F))
        return 0;  // overlong or beyond U+10FFFF
    return n;
}

// Texts from outside (OSC paths, peer names, file names) end up in lines: escaped, a newline in one
// cannot forge a line of its own and an escape sequence cannot reach the terminal.
std::string escaped(std::string_view message) {
    std::string out;
    std::size_t i = 0;
    while (i < message.size()) {
        if (std::size_t n = printableCharacter(message, i)) {
            out.append(message.substr(i, n));
            i += n;
            continue;
        }
        static const char hex[] = "0123456789abcdef";
        const auto c = static_cast<unsigned char>(message[i++]);
        out.append("\\x").push_back(hex[c >> 4]);
        out.push_back(hex[c & 0x0F]);
    }
    if (out.size() > kMaxLogMessageBytes) {
        std::size_t cut = kMaxLogMessageBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
        out.append("...");
    }
    return out;
}

}  // namespace

void logLine(LogLevel level, std::string_view tag, std::string_view raw) {
    const std::string message = escaped(raw);
    std::lock_guard lock(logMutex());
    if (installedSink()) {
        installedSink()(level, tag, message);
        return;
    }
    // One write per line, so lines of different threads never interleave.
    std::string line = "lunavel: [";
    line.append(tag).append("] ").append(levelWord(level)).append(message).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void logOnce(LogLevel level, std::string_view tag, std::string_view message) {
    static std::mutex mutex;
    static std::set<std::string> told;
    {
        std::lock_guard lock(mutex);
        std::string key = std::string(tag) + '\n' + std::string(message);
        if (told.contains(key)) return;
        if (told.size() >= 256) told.clear();
        told.insert(std::move(key));
    }
    logLine(level, tag, message);
}

LogSink setLogSink(LogSink sink) {
    std::lock_guard lock(logMutex());
    return std::exchange(installedSink(), std::move(sink));
}

}  // namespace lv
