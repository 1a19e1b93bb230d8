#pragma once
// The user-defaults store: typed settings under text keys, kept in one binary property list
// ($XDG_CONFIG_HOME/lunavel/defaults.plist; $LV_DEFAULTS_FILE names another file, for tests).
//
// The file is read once, when the store is made; every set is kept in memory, and synchronize()
// takes a snapshot of the whole store (encoded at once, on the calling thread) that the store's
// writer thread writes to a temporary file beside the old one, flushes to disk and renames over the
// old one, so that a crash leaves either the old or the new store, never a half-written or an empty
// one. The caller never waits for the disk (a flush to disk can take milliseconds on a busy machine,
// and sliders set and synchronise on every step); snapshots taken while one is being written replace
// each other, so only the latest is written next. synchronize() does nothing when nothing changed,
// and setting a key to the value it already holds changes nothing. Destroying the store writes what
// is left and waits for it; flush() waits without destroying.
//
// A file that exists but cannot be read (damaged, not a dictionary, too large) is moved aside under
// another name beside it, never deleted, with one log line; the store then starts empty, as on a
// first start. If it cannot be moved aside, the store never writes over it.
//
// Temporary files of this store that an interrupted write left behind (the process died between
// creating and renaming one) are removed when the store is opened, with one log line. A FIFO, a
// device or a folder in the store's place counts as an unreadable file.
//
// Threads: main thread only (the writer thread only writes its failures to the log). The
// store's own small lock (between the caller and its writer) is held only to hand over a snapshot.
// No call may be made from the audio thread: reads are cheap, but sets and synchronize() allocate.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/defaults/DefaultsValue.h"

namespace lv {

class UserDefaults {
public:
    // Opens the store kept in the file at path (the file need not exist yet).
    explicit UserDefaults(std::string path);
    ~UserDefaults();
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

    // Has the store written to its file when it changed since the last call (or the last write
    // failed). False only when the store never writes (an unreadable file that could not be moved
    // aside) or the values could not be encoded. A write that fails is logged (one line) and tried
    // again by the next call; the values stay in memory.
    bool synchronize();
    // Waits until every snapshot asked for so far is written; false when the last write failed.
    bool flush();
    // True when a set is not yet synchronised, or the last write failed.
    bool hasUnsynchronizedChanges() const;

    const std::string& path() const { return path_; }
    // Where an unreadable store was moved when this store was opened; empty when it was not.
    const std::string& setAsidePath() const { return setAsidePath_; }

    // The largest store file that is read; a larger one counts as unreadable.
    static constexpr std::size_t kMaxFileSize = 16u << 20;

private:
    void load();
    void removeStaleTemporaryFiles() const;
    void log(const std::string& line) const;
    void writerLoop();
    bool writeFile(const std::string& bytes) const;

    std::string path_;
    DefaultsDictionary values_;
    std::string setAsidePath_;
    bool readOnly_ = false;  // an unreadable file that could not be moved aside is never overwritten

    mutable std::mutex mutex_;      // guards what follows, between the caller and the writer
    std::condition_variable wake_;  // the writer waits for a snapshot
    std::condition_variable done_;  // flush() waits for the writer
    bool dirty_ = false;
    bool failed_ = false;
    std::string pending_;
    bool hasPending_ = false;
    bool stop_ = false;
    std::uint64_t requested_ = 0;
    std::uint64_t completed_ = 0;
    std::thread writer_;
};

}  // namespace lv
