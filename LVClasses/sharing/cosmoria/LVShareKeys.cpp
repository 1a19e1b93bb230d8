#include "LVClasses/sharing/cosmoria/LVShareKeys.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "LVClasses/core/LVController.h"
#include "platform/files/Files.h"

namespace lv::shareKeys {

namespace {

// The form the server gives a key in: 32 characters of base64url.
constexpr std::size_t kKeyLength = 32;

bool wellFormed(const std::string& key) {
    if (key.size() != kKeyLength) return false;
    for (const char c : key)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_'))
            return false;
    return true;
}

std::string folder() {
    return files::documentsPath() + "/ShareKeys";
}

}  // namespace

std::optional<std::string> path(const std::string& objectID) {
    // A key's file is named as the layout's own file is, under the same rules.
    if (!LVController::customFilePath(objectID)) return std::nullopt;
    return folder() + "/" + objectID;
}

std::optional<std::string> read(const std::string& objectID) {
    const auto file = path(objectID);
    if (!file) return std::nullopt;
    const auto bytes = files::readFile(*file, kKeyLength + 1);
    if (!bytes) return std::nullopt;
    std::string key(bytes->begin(), bytes->end());
    if (!key.empty() && key.back() == '\n') key.pop_back();
    if (!wellFormed(key)) return std::nullopt;
    return key;
}

bool store(const std::string& objectID, const std::string& key, std::string* why) {
    const auto file = path(objectID);
    if (!file || !wellFormed(key)) {
        if (why) *why = "not a layout identifier and a write key";
        return false;
    }
    // The folder is the owner's alone: the keys are what lets their holder change the shared layouts.
    if (::mkdir(folder().c_str(), 0700) != 0 && errno != EEXIST) {
        if (why) *why = folder() + ": " + std::strerror(errno);
        return false;
    }
    ::chmod(folder().c_str(), 0700);
    std::vector<std::uint8_t> bytes(key.begin(), key.end());
    bytes.push_back('\n');
    if (!files::writeFileAtomically(*file, bytes, why)) return false;
    ::chmod(file->c_str(), 0600);
    return true;
}

}  // namespace lv::shareKeys
