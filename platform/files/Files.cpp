/*
 * Finds the program's folders from environment variables and build-time defaults, and gives the
 * stores three file operations on POSIX descriptors. readFile returns a whole regular file or
 * nothing. writeFileAtomically writes through a hidden temporary file, which it holds under an
 * flock until it is closed, and then renames that file over the target. removeStaleTemporaryFiles
 * deletes only the temporary files whose lock it can take, so a write still under way in any
 * process is left alone. The shared kTemporaryPrefix is what ties the last two together.
 */
#include "platform/files/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#ifndef LV_INSTALL_DATADIR
#define LV_INSTALL_DATADIR "/usr/local/share/lunavel"
#endif
#ifndef LV_SOURCE_RESOURCES
#define LV_SOURCE_RESOURCES "resources"
#endif

namespace lv::files {

namespace {
std::string env(const char* name) {
    const char* v = std::getenv(name);
    // An unset variable and one set to the empty string both come back as "", so each caller falls
    // through to its next choice.
    return v && *v ? v : "";
}
}  // namespace

std::string documentsPath() {
    if (std::string d = env("LV_DOCUMENTS_DIR"); !d.empty()) return d;
    // A relative XDG_DATA_HOME is skipped, as if it were unset.
    if (std::string x = env("XDG_DATA_HOME"); !x.empty() && x.front() == '/') return x + "/lunavel";
    return env("HOME") + "/.local/share/lunavel";
}

std::string resourcesPath() {
    if (std::string d = env("LV_RESOURCES_DIR"); !d.empty()) return d;
    std::error_code ec;
    // The installed folder is chosen only when its padlayouts subfolder exists; an error from the
    // check (reported through ec, not thrown) counts as absent.
    if (std::filesystem::is_directory(LV_INSTALL_DATADIR "/padlayouts", ec)) return LV_INSTALL_DATADIR;
    return LV_SOURCE_RESOURCES;
}

std::optional<std::vector<std::uint8_t>> readFile(const std::string& path, std::size_t maxBytes) {
    // Non-blocking: a FIFO in a file's place must not hang the reader in open (it is then refused
    // as not a regular file).
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::vector<std::uint8_t>> result;
    // The size is checked before anything is allocated, so a file over maxBytes is refused without
    // reading a byte; a file of exactly maxBytes is accepted.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= maxBytes) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            // A zero-byte read is the end of the file before the size fstat gave (the file
            // shrank), and any other error stops the loop; the short read is then refused below.
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        // Only a read of exactly the expected size yields a value; every other case returns
        // nullopt after the descriptor is closed.
        if (got == bytes.size()) result = std::move(bytes);
    }
    ::close(fd);
    return result;
}

bool writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes,
                         std::string* error) {
    // errno is read when failWith runs, so every path that calls close or unlink first restores
    // the errno of the call that failed.
    auto failWith = [&](const std::string& what) {
        if (error) *error = what + ": " + std::strerror(errno);
        return false;
    };
    std::filesystem::path target(path);
    // For "/a/b/defaults.plist" the template is "/a/b/.lunavel-tmp-XXXXXX"; mkostemp fills in the
    // six X in tmpl itself, and unlink and rename then use that real name.
    std::string tmpl = (target.parent_path() / (std::string(kTemporaryPrefix) + "XXXXXX")).string();
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return failWith("cannot create a temporary file beside " + path);
    // Held until the file is closed: the mark of a write under way.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int saved = errno;
            ::close(fd);
            ::unlink(tmpl.c_str());
            errno = saved;
            return failWith("cannot write " + path);
        }
        done += static_cast<std::size_t>(n);
    }
    ::fchmod(fd, 0644);
    // fsync comes before rename, so the name never points at data not yet on disk; an error from
    // close also counts, and the close releases the lock.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int saved = errno;
        ::unlink(tmpl.c_str());
        errno = saved;
        return failWith("cannot flush " + path);
    }
    // Because the temporary file sits in the target's own folder, rename replaces the target in
    // one step on the same filesystem.
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        int saved = errno;
        ::unlink(tmpl.c_str());
        errno = saved;
        return failWith("cannot replace " + path);
    }
    return true;
}

std::size_t removeStaleTemporaryFiles(const std::string& folder) {
    const std::string prefix = kTemporaryPrefix;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return 0;
    std::size_t removed = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // The prefix and the six letters or digits mkostemp chooses.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string path = folder + "/" + name;
        // O_NOFOLLOW makes a symlink under such a name fail to open, so it is skipped rather than
        // followed; O_NONBLOCK keeps a FIFO from hanging the open.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0) continue;
        struct stat st {};
        // The non-blocking flock succeeds only when no writer holds the file, so a write under way
        // is never removed; our own lock ends with the close below.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(d);
    return removed;
}

}  // namespace lv::files
