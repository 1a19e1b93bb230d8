#pragma once
// Collects the program's log while it lives (and gives the previous sink back after). Lines written
// on any thread are kept in order; with tags (separated by spaces), only those parts' lines are kept. A
// callback, when given, receives each kept message as well (under the log's lock: it must not log).

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log/Log.h"

namespace lv::test {

class LogCatcher {
public:
    explicit LogCatcher(const std::string& tags = {}, std::function<void(const std::string&)> also = {})
        : also_(std::move(also)) {
        for (std::size_t at = 0; at < tags.size();) {
            const std::size_t end = std::min(tags.find(' ', at), tags.size());
            if (end > at) tags_.push_back(tags.substr(at, end - at));
            at = end + 1;
        }
        previous_ = setLogSink([this](LogLevel level, std::string_view tag, std::string_view message) {
            if (!tags_.empty() && std::find(tags_.begin(), tags_.end(), tag) == tags_.end()) return;
            std::lock_guard lock(mutex_);
            entries_.push_back({level, std::string(tag), std::string(message)});
            if (also_) also_(entries_.back().message);
        });
    }
    ~LogCatcher() { setLogSink(std::move(previous_)); }
    LogCatcher(const LogCatcher&) = delete;
    LogCatcher& operator=(const LogCatcher&) = delete;

    struct Entry {
        LogLevel level;
        std::string tag;
        std::string message;
    };
    std::vector<Entry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    // The kept messages, without tag or level.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (auto& e : entries()) out.push_back(e.message);
        return out;
    }
    bool contains(const std::string& line) const {
        for (const auto& l : lines())
            if (l == line) return true;
        return false;
    }
    bool empty() const { return lines().empty(); }
    std::string back() const {
        const auto all = lines();
        return all.empty() ? std::string() : all.back();
    }
    // How many kept lines hold part.
    int count(const std::string& part) const {
        int n = 0;
        for (const auto& l : lines()) n += l.find(part) != std::string::npos;
        return n;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    std::vector<std::string> tags_;
    std::function<void(const std::string&)> also_;
    LogSink previous_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace lv::test
