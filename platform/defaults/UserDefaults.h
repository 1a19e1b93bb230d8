#pragma once
// The user-defaults store: typed settings under text keys, kept in one binary property list
// ($XDG_CONFIG_HOME/lunavel/defaults.plist; $LV_DEFAULTS_FILE names another file, for tests).
//
// The file is read once, when the store is made; every set is kept in memory, and synchronize()
// writes the whole store to a temporary file beside the old one, flushes it to disk and renames it
// over the old one, so that a crash leaves either the old or the new store, never a half-written or
// an empty one. synchronize() does nothing when nothing changed since the last write, and setting a
// key to the value it already holds changes nothing: sliders may set and synchronize on every step.
//
// A file that exists but cannot be read (damaged, not a dictionary, too large) is moved aside under
// another name beside it, never deleted, with one log line; the store then starts empty, as on a
// first start. If it cannot be moved aside, the store never writes over it.
//
// Threads: main thread only (no lock is taken). No call may be made from the audio thread: reads
// are cheap, but sets allocate and synchronize() does file I/O.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/defaults/DefaultsValue.h"

namespace lv {

class UserDefaults {
public:
    // Receives each log line (without a newline). The default writes to standard error.
    using LogSink = std::function<void(const std::string&)>;

    // Opens the store kept in the file at path (the file need not exist yet).
    explicit UserDefaults(std::string path, LogSink log = {});
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The process-wide store at defaultPath(), opened on first use.
    static UserDefaults& standard();
    // $LV_DEFAULTS_FILE when set, else $XDG_CONFIG_HOME/lunavel/defaults.plist (XDG_CONFIG_HOME
    // defaulting to $HOME/.config).
    static std::string defaultPath();

    // Reading: an absent key reads as NO, 0, nothing. Numbers, bools and numeric text convert.
    const DefaultsValue* objectForKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const;
    std::int64_t integerForKey(std::string_view key) const;
    float floatForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;
    const DefaultsData* dataForKey(std::string_view key) const;
    const DefaultsDictionary* dictionaryForKey(std::string_view key) const;
    const DefaultsArray* arrayForKey(std::string_view key) const;
    const DefaultsDictionary& dictionaryRepresentation() const { return values_; }

    // Writing (in memory until synchronize()).
    void setObject(std::string_view key, DefaultsValue value);
    void setBool(std::string_view key, bool value) { setObject(key, DefaultsValue(value)); }
    void setInteger(std::string_view key, std::int64_t value) { setObject(key, DefaultsValue(value)); }
    void setFloat(std::string_view key, float value) { setObject(key, DefaultsValue(value)); }
    void setDouble(std::string_view key, double value) { setObject(key, DefaultsValue(value)); }
    void setString(std::string_view key, std::string value) {
        setObject(key, DefaultsValue(std::move(value)));
    }
    void setData(std::string_view key, DefaultsData value) {
        setObject(key, DefaultsValue(std::move(value)));
    }
    void removeObject(std::string_view key);

    // Writes the store to its file when it changed since the last write. Returns false (and logs one
    // line) when the file could not be written; the values stay in memory and the next call tries again.
    bool synchronize();
    bool hasUnsynchronizedChanges() const { return dirty_; }

    const std::string& path() const { return path_; }
    // Where an unreadable store was moved when this store was opened; empty when it was not.
    const std::string& setAsidePath() const { return setAsidePath_; }

    // The largest store file that is read; a larger one counts as unreadable.
    static constexpr std::size_t kMaxFileSize = 16u << 20;

private:
    void load();
    void log(const std::string& line) const;

    std::string path_;
    LogSink log_;
    DefaultsDictionary values_;
    std::string setAsidePath_;
    bool dirty_ = false;
    bool readOnly_ = false;  // an unreadable file that could not be moved aside is never overwritten
};

}  // namespace lv
