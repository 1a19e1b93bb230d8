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

}  // namespace

void logLine(LogLevel level, std::string_view tag, std::string_view message) {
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
