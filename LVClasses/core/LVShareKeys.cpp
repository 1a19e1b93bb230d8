/*
 * Keeps the tokens the server hands out for layouts as small files in two folders under the
 * documents folder: one for share keys, one for vote receipts. A private KeptKeys object per
 * folder turns a layout identifier into a file path, refusing any identifier
 * LVController::customFilePath refuses, and reads, writes or unlinks that file. The shareKeys and
 * voteReceipts functions only forward to the two constant instances. A key must be exactly 32
 * base64url characters, checked both when stored and when read back.
 */
#include "LVClasses/core/LVShareKeys.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "LVClasses/core/LVController.h"
#include "platform/files/Files.h"

namespace lv {

namespace {

// The form the server gives a key or receipt in: 32 characters of base64url.
constexpr std::size_t kKeyLength = 32;

// Only a string of exactly kKeyLength characters drawn from A-Z, a-z, 0-9, '-' and '_' passes, so
// an empty string fails on its length.
bool wellFormed(const std::string& key) {
    if (key.size() != kKeyLength) return false;
    for (const char c : key)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_'))
            return false;
    return true;
}

// One folder of kept keys in the documents folder.
class KeptKeys {
public:
    explicit KeptKeys(const char* name) : name_(name) {}

    std::string folder() const { return files::documentsPath() + "/" + name_; }

    std::optional<std::string> path(const std::string& objectID) const {
        // A key's file is named as the layout's own file is, under the same rules.
        if (!LVController::customFilePath(objectID)) return std::nullopt;
        return folder() + "/" + objectID;
    }

    std::optional<std::string> read(const std::string& objectID) const {
        const auto file = path(objectID);
        if (!file) return std::nullopt;
        // The limit of kKeyLength + 1 leaves room for the key plus the newline store() appends,
        // which is dropped before the check.
        const auto bytes = files::readFile(*file, kKeyLength + 1);
        if (!bytes) return std::nullopt;
        std::string key(bytes->begin(), bytes->end());
        if (!key.empty() && key.back() == '\n') key.pop_back();
        if (!wellFormed(key)) return std::nullopt;
        return key;
    }

    bool store(const std::string& objectID, const std::string& key, std::string* why) const {
        const auto file = path(objectID);
        if (!file || !wellFormed(key)) {
            if (why) *why = "not a layout identifier and a key of the server's";
            return false;
        }
        // The folder is the owner's alone: whoever holds these keys acts as this installation.
        const std::string dir = folder();
        // A folder that already exists (EEXIST) is accepted, and the chmod that follows sets 0700
        // on it whatever mode it had.
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            if (why) *why = dir + ": " + std::strerror(errno);
            return false;
        }
        ::chmod(dir.c_str(), 0700);
        std::vector<std::uint8_t> bytes(key.begin(), key.end());
        bytes.push_back('\n');
        if (!files::writeFileAtomically(*file, bytes, why)) return false;
        ::chmod(file->c_str(), 0600);
        return true;
    }

    void remove(const std::string& objectID) const {
        if (const auto file = path(objectID)) ::unlink(file->c_str());
    }

private:
    const char* name_;
};

// name_ points at these string literals, which live for the whole program.
const KeptKeys kShareKeys("ShareKeys");
const KeptKeys kVoteReceipts("VoteReceipts");

}  // namespace

namespace shareKeys {

std::optional<std::string> path(const std::string& objectID) {
    return kShareKeys.path(objectID);
}
bool held(const std::string& objectID) {
    const auto file = path(objectID);
    std::error_code ec;
    // symlink_status does not follow links, so a link or any other entry at the path counts as
    // held. An error is reported through ec and yields false instead of throwing.
    return file && std::filesystem::exists(std::filesystem::symlink_status(*file, ec));
}
std::optional<std::string> read(const std::string& objectID) {
    return kShareKeys.read(objectID);
}
bool store(const std::string& objectID, const std::string& key, std::string* why) {
    return kShareKeys.store(objectID, key, why);
}

}  // namespace shareKeys

namespace voteReceipts {

std::optional<std::string> path(const std::string& objectID) {
    return kVoteReceipts.path(objectID);
}
std::optional<std::string> read(const std::string& objectID) {
    return kVoteReceipts.read(objectID);
}
bool store(const std::string& objectID, const std::string& receipt, std::string* why) {
    return kVoteReceipts.store(objectID, receipt, why);
}
void remove(const std::string& objectID) {
    kVoteReceipts.remove(objectID);
}

}  // namespace voteReceipts

}  // namespace lv
