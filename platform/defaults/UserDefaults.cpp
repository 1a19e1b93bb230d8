/*
 * Keeps the user-defaults dictionary in memory and persists it as a binary property list. The
 * constructor removes temporary files left by interrupted writes and then loads the file. An
 * unreadable file is renamed aside, or, if that fails, the store turns read-only. Setters change
 * values_ directly and raise dirty_ under mutex_. synchronize encodes a snapshot on the calling
 * thread and hands it to one writer thread, started on first use, which writes a locked temporary
 * file beside the store and renames it over the store. flush waits until completed_ catches up
 * with requested_. values_ itself is used without mutex_; the writer sees only encoded bytes.
 */
#include "platform/defaults/UserDefaults.h"

#include <dirent.h>
#include "platform/log/Log.h"
#include "platform/plist/PlistDict.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace lv {

namespace {

// Nesting deeper than this is not a settings store; such a file counts as unreadable.
constexpr int kMaxDepth = 64;

struct PlistDeleter {
    void operator()(void* p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

std::string errnoText(int err) {
    return std::strerror(err);
}

// ---- property list to values -------------------------------------------------------------------

// Converts node; returns false for a node of a kind the store does not hold (dates, UIDs) or a
// nesting too deep. Such nodes inside containers are skipped; depth failures fail the whole file.
bool fromPlist(plist_t node, int depth, DefaultsValue& out, bool& tooDeep) {
    // The root is depth 0, so at most 64 levels of nesting below it are accepted.
    if (depth > kMaxDepth) {
        tooDeep = true;
        return false;
    }
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            plist_get_bool_val(node, &b);
            out = DefaultsValue(b != 0);
            return true;
        }
        case PLIST_UINT: {
            // Binary property lists hold signed 64-bit integers; the library hands them over as
            // their unsigned bit pattern.
            std::uint64_t u = 0;
            plist_get_uint_val(node, &u);
            // The inverse of the cast in toPlist, so negative integers survive a round trip. A
            // stored 2^64-1 reads as -1.
            out = DefaultsValue(static_cast<std::int64_t>(u));
            return true;
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            out = DefaultsValue(d);
            return true;
        }
        case PLIST_STRING: {
            std::uint64_t len = 0;
            const char* p = plist_get_string_ptr(node, &len);
            // The length is taken from the library rather than from a NUL search, and a null
            // pointer reads as empty text.
            out = DefaultsValue(std::string(p ? p : "", p ? len : 0));
            return true;
        }
        case PLIST_DATA: {
            std::uint64_t len = 0;
            const char* p = plist_get_data_ptr(node, &len);
            const auto* b = reinterpret_cast<const std::uint8_t*>(p);
            out = DefaultsValue(DefaultsData(b, b + (p ? len : 0)));
            return true;
        }
        case PLIST_ARRAY: {
            DefaultsArray a;
            std::uint32_t n = plist_array_get_size(node);
            a.reserve(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                DefaultsValue v;
                if (fromPlist(plist_array_get_item(node, i), depth + 1, v, tooDeep))
                    a.push_back(std::move(v));
                // Unsupported items are only dropped, but a depth failure anywhere aborts the
                // whole array at once.
                if (tooDeep) return false;
            }
            out = DefaultsValue(std::move(a));
            return true;
        }
        case PLIST_DICT: {
            DefaultsDictionary d;
            const bool whole = forEachDictItem(node, [&](std::string_view key, plist_t val) {
                DefaultsValue v;
                // insert_or_assign: if a key repeats, the later item wins.
                if (fromPlist(val, depth + 1, v, tooDeep)) d.insert_or_assign(std::string(key), std::move(v));
                // Answering false once a nested value was too deep ends the walk; when
                // forEachDictItem does not report a whole walk, this dictionary is not produced.
                return !tooDeep;
            });
            if (!whole) return false;
            out = DefaultsValue(std::move(d));
            return true;
        }
        default:
            // Kinds DefaultsValue has no slot for, such as dates and UIDs.
            return false;
    }
}

// ---- values to property list -------------------------------------------------------------------

plist_t toPlist(const DefaultsValue& v) {
    switch (v.type()) {
        case DefaultsValue::Type::Bool:
            return plist_new_bool(*v.ifBool() ? 1 : 0);
        case DefaultsValue::Type::Integer:
            // Stores the bit pattern of the signed value; fromPlist casts it back.
            return plist_new_uint(static_cast<std::uint64_t>(*v.ifInteger()));
        case DefaultsValue::Type::Real:
            return plist_new_real(*v.ifReal());
        case DefaultsValue::Type::String:
            return plist_new_string(v.ifString()->c_str());
        case DefaultsValue::Type::Data: {
            const DefaultsData& d = *v.ifData();
            return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
        }
        case DefaultsValue::Type::Dictionary: {
            plist_t dict = plist_new_dict();
            for (const auto& [key, value] : *v.ifDictionary())
                plist_dict_set_item(dict, key.c_str(), toPlist(value));
            return dict;
        }
        case DefaultsValue::Type::Array: {
            plist_t array = plist_new_array();
            for (const auto& value : *v.ifArray()) plist_array_append_item(array, toPlist(value));
            return array;
        }
    }
    // Reached only if type() were outside the enum, since the switch returns for every listed
    // kind.
    return plist_new_bool(0);
}

// ---- files ---------------------------------------------------------------------------------------

std::string parentOf(const std::string& path) {
    // For example, "/a/b" gives "/a", "/a" gives "/", and "a" gives ".".
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// mkdir -p, with private permissions for the folders it makes.
bool makeFolders(const std::string& dir) {
    if (dir.empty() || dir == "/" || dir == ".") return true;
    struct stat st {};
    // An existing path that is not a directory fails rather than being replaced.
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (!makeFolders(parentOf(dir))) return false;
    // EEXIST covers another process creating the same folder between the stat and the mkdir.
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool writeAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        // write may store fewer bytes than asked, so the loop advances by what was written. It
        // retries after signal interruptions.
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

enum class ReadResult { Ok, Missing, Unreadable };

ReadResult readFile(const std::string& path, std::string& bytes, std::string& why) {
    // Non-blocking, so that a FIFO (or a device) in the store's place cannot hold start-up in open;
    // its type is looked at before anything is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return ReadResult::Missing;  // nothing there yet
        why = errnoText(errno);
        return ReadResult::Unreadable;
    }
    struct stat st {};
    // Only regular files are read; checking type and size on the open descriptor avoids a second
    // lookup by name.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a regular file";
        ::close(fd);
        return ReadResult::Unreadable;
    }
    if (static_cast<std::uint64_t>(st.st_size) > UserDefaults::kMaxFileSize) {
        why = "larger than " + std::to_string(UserDefaults::kMaxFileSize) + " bytes";
        ::close(fd);
        return ReadResult::Unreadable;
    }
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (r < 0 && errno == EINTR) continue;
        // A zero return means the file shrank since fstat; the size check below then reports a
        // short read.
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    ::close(fd);
    if (got != bytes.size()) {
        why = "short read";
        return ReadResult::Unreadable;
    }
    return ReadResult::Ok;
}

// Whether name is one of the temporary files writeFile makes for the store named base
// (base + "." + the six letters or digits mkostemp chooses).
bool isTemporaryName(std::string_view name, std::string_view base) {
    // For example, base "defaults.plist" accepts "defaults.plist.a1B2c3", which is the base length
    // plus a dot and six characters.
    if (name.size() != base.size() + 7 || name.substr(0, base.size()) != base || name[base.size()] != '.')
        return false;
    for (char c : name.substr(base.size() + 1)) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

}  // namespace

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
    removeStaleTemporaryFiles();
    load();
}

void UserDefaults::removeStaleTemporaryFiles() const {
    // A writer holds a lock on its temporary file until it is renamed or removed: one that can be
    // locked was left by a process that died in the middle of a write (each can be megabytes).
    const std::string dir = parentOf(path_);
    // With no slash, npos + 1 wraps to 0, so the whole path is the base, and parentOf gives ".".
    const std::string base = path_.substr(path_.find_last_of('/') + 1);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    int removed = 0;
    while (const dirent* e = ::readdir(d)) {
        if (!isTemporaryName(e->d_name, base)) continue;
        const std::string tmp = dir + "/" + e->d_name;
        // O_NOFOLLOW keeps symbolic links that happen to match the name from being opened.
        int fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0) continue;
        struct stat st {};
        // The non-blocking lock succeeds only when no live writer holds the file, and the file is
        // unlinked while still locked.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlink(tmp.c_str()) == 0) {
            ++removed;
        }
        ::close(fd);
    }
    ::closedir(d);
    if (removed > 0)
        log("settings store " + path_ + ": removed " + std::to_string(removed) +
            " temporary file(s) left by an interrupted write");
}

UserDefaults::~UserDefaults() {
    // Runs before stop_ is set, so the final snapshot is queued first. writerLoop checks
    // hasPending_ before stop_, so it writes that snapshot before it exits.
    synchronize();  // what was set but not yet synchronised is kept too
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        wake_.notify_all();
    }
    // The thread may never have started if synchronize never had anything to write.
    if (writer_.joinable()) writer_.join();
}

std::string UserDefaults::defaultPath() {
    if (const char* file = std::getenv("LV_DEFAULTS_FILE"); file && *file) return file;
    std::string config;
    // XDG_CONFIG_HOME counts only when it is an absolute path; otherwise $HOME/.config is used, or
    // ./.config when HOME is unset or empty.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        config = std::string(home && *home ? home : ".") + "/.config";
    }
    return config + "/lunavel/defaults.plist";
}

UserDefaults& UserDefaults::standard() {
    // A function-local static: created on first call, and destroyed at exit, where its destructor
    // saves pending changes.
    static UserDefaults store(defaultPath());
    return store;
}

void UserDefaults::log(const std::string& line) const {
    logInfo("defaults", line);
}

void UserDefaults::load() {
    std::string bytes;
    std::string why;
    ReadResult r = readFile(path_, bytes, why);
    // A missing file leaves values_ empty and the store writable.
    if (r == ReadResult::Missing) return;  // a first start
    if (r == ReadResult::Ok) {
        if (bytes.empty()) {
            why = "empty file";
        } else {
            plist_t raw = nullptr;
            plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
            PlistPtr root(raw);
            if (!root) {
                why = "not a property list";
            } else if (plist_get_node_type(root.get()) != PLIST_DICT) {
                why = "not a dictionary";
            } else {
                DefaultsValue v;
                bool tooDeep = false;
                // The root was checked to be a dictionary, so a failure here is reported as
                // excessive nesting.
                if (fromPlist(root.get(), 0, v, tooDeep) && v.ifDictionary()) {
                    values_ = std::move(*v.ifDictionary());
                    return;
                }
                why = "nested too deeply";
            }
        }
    }

    // Keep the unreadable file beside the store under a name no earlier one holds, and start afresh.
    for (int i = 0; i < 1000; ++i) {
        std::string aside = path_ + ".unreadable";
        if (i > 0) aside.append("-").append(std::to_string(i));
        struct stat st {};
        // lstat, so a dangling symbolic link also counts as a taken name. The names tried run from
        // ".unreadable" through ".unreadable-999".
        if (::lstat(aside.c_str(), &st) == 0) continue;
        if (::rename(path_.c_str(), aside.c_str()) == 0) {
            setAsidePath_ = aside;
            log("settings store " + path_ + " could not be read (" + why + "); kept as " + aside +
                ", starting with default settings");
            return;
        }
        // A rename that fails stops the search, since other names would fail the same way.
        break;
    }
    // Read-only makes synchronize and flush return false, so the unreadable file is never
    // overwritten.
    readOnly_ = true;
    log("settings store " + path_ + " could not be read (" + why +
        ") nor moved aside; starting with default settings and leaving it untouched");
}

const DefaultsValue* UserDefaults::objectForKey(std::string_view key) const {
    // The std::less<> comparator finds the key from a string_view without building a std::string.
    auto it = values_.find(key);
    // The pointer stays valid until the key is set again or removed.
    return it == values_.end() ? nullptr : &it->second;
}

bool UserDefaults::boolForKey(std::string_view key) const {
    const DefaultsValue* v = objectForKey(key);
    // A missing key reads as false; a present one uses the lenient reading.
    return v && v->boolValue();
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
    const DefaultsValue* v = objectForKey(key);
    return v ? v->integerValue() : 0;
}

float UserDefaults::floatForKey(std::string_view key) const {
    return static_cast<float>(doubleForKey(key));
}

double UserDefaults::doubleForKey(std::string_view key) const {
    const DefaultsValue* v = objectForKey(key);
    return v ? v->doubleValue() : 0.0;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    const DefaultsValue* v = objectForKey(key);
    // Strict, unlike the numeric reads: a number or a bool stored under the key gives empty.
    if (!v || !v->ifString()) return std::nullopt;
    return *v->ifString();
}

const DefaultsData* UserDefaults::dataForKey(std::string_view key) const {
    const DefaultsValue* v = objectForKey(key);
    return v ? v->ifData() : nullptr;
}

const DefaultsDictionary* UserDefaults::dictionaryForKey(std::string_view key) const {
    const DefaultsValue* v = objectForKey(key);
    return v ? v->ifDictionary() : nullptr;
}

const DefaultsArray* UserDefaults::arrayForKey(std::string_view key) const {
    const DefaultsValue* v = objectForKey(key);
    return v ? v->ifArray() : nullptr;
}

void UserDefaults::setObject(std::string_view key, DefaultsValue value) {
    auto it = values_.find(key);
    if (it == values_.end()) {
        values_.emplace(std::string(key), std::move(value));
    } else if (it->second == value) {
        return;
    } else {
        it->second = std::move(value);
    }
    // dirty_ is guarded, because synchronize, hasUnsynchronizedChanges and the destructor may read
    // it from other threads.
    std::lock_guard lock(mutex_);
    dirty_ = true;
}

void UserDefaults::removeObject(std::string_view key) {
    auto it = values_.find(key);
    if (it == values_.end()) return;
    values_.erase(it);
    std::lock_guard lock(mutex_);
    dirty_ = true;
}

bool UserDefaults::synchronize() {
    if (readOnly_) return false;
    {
        std::lock_guard lock(mutex_);
        // A failed earlier write makes this encode and write again even when nothing changed
        // since.
        if (!dirty_ && !failed_) return true;
    }

    // Encoded here, so that the file holds exactly the values of this call; written by the writer.
    PlistPtr root(plist_new_dict());
    // Encoding happens before the lock is taken, so the writer thread never waits on it.
    for (const auto& [key, value] : values_) plist_dict_set_item(root.get(), key.c_str(), toPlist(value));
    char* bin = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &bin, &length);
    // The buffer from plist_to_bin is released by plist_to_bin_free, whether or not encoding
    // succeeded.
    std::unique_ptr<char, void (*)(char*)> binHolder(bin, plist_to_bin_free);
    if (!bin) {
        log("settings store " + path_ + " could not be encoded");
        return false;
    }

    std::lock_guard lock(mutex_);
    pending_.assign(bin, length);  // replaces a snapshot the writer has not taken yet
    hasPending_ = true;
    // Counts requests; flush waits until completed_ reaches this number. Returning true here only
    // means the snapshot was queued.
    ++requested_;
    dirty_ = false;
    failed_ = false;
    // The writer thread is started on the first snapshot and then kept for the store's lifetime.
    if (!writer_.joinable()) writer_ = std::thread([this] { writerLoop(); });
    wake_.notify_all();
    return true;
}

bool UserDefaults::flush() {
    if (readOnly_) return false;
    std::unique_lock lock(mutex_);
    // The writer sets completed_ to the request count it saw when taking the bytes. For example,
    // with requested_ at 3 and the writer holding snapshot 2, flush waits through one more round.
    done_.wait(lock, [this] { return completed_ == requested_; });
    return !failed_;
}

bool UserDefaults::hasUnsynchronizedChanges() const {
    std::lock_guard lock(mutex_);
    return dirty_ || failed_;
}

void UserDefaults::writerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return hasPending_ || stop_; });
        if (!hasPending_) return;  // stopping, with everything written
        // The bytes are taken under the lock and written without it, so setters and synchronize
        // never wait on the disk.
        std::string bytes = std::move(pending_);
        pending_.clear();
        hasPending_ = false;
        const std::uint64_t upTo = requested_;
        lock.unlock();
        const bool ok = writeFile(bytes);
        lock.lock();
        // Marks every request up to upTo as done, including those whose snapshots were replaced
        // before being taken.
        completed_ = upTo;
        // A failure sets failed_, so flush returns false and the next synchronize re-encodes even
        // without new changes.
        if (!ok && !hasPending_) failed_ = true;  // a newer snapshot, if any, is tried next
        done_.notify_all();
    }
}

bool UserDefaults::writeFile(const std::string& bytes) const {
    // The temporary file lies beside the store, so that the rename stays on one file system.
    std::string dir = parentOf(path_);
    std::string tmp = path_ + ".XXXXXX";
    // mkostemp replaces the XXXXXX with six letters or digits, and the result matches
    // isTemporaryName.
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    // ENOENT means the store's folder is missing; it is created, and the attempt is made once
    // more.
    if (fd < 0 && errno == ENOENT && makeFolders(dir)) {
        tmp = path_ + ".XXXXXX";  // a failed call leaves the template undefined
        fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    }
    if (fd < 0) {
        log("settings store " + path_ + " could not be written: " + errnoText(errno));
        return false;
    }
    // Marks the file as in use until it is closed, so that another store opening meanwhile does
    // not take it for one left by a crash.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    // fdatasync runs before the rename, so the name never points at contents still only in memory.
    bool ok = writeAll(fd, bytes.data(), bytes.size()) && ::fdatasync(fd) == 0;
    // errno is saved before close can change it.
    int err = errno;
    ok = (::close(fd) == 0) && ok;
    // rename replaces the store in one step, so readers see either the old file or the new one.
    if (ok && ::rename(tmp.c_str(), path_.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        log("settings store " + path_ + " could not be written: " + errnoText(err));
    }
    return ok;
}

}  // namespace lv
