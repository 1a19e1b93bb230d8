/*
 * Keeps one process-wide key-to-text table behind a mutex. localized fills it on its first call
 * from the resource folder's English file, and loadLocalisationTable replaces it with another
 * file's entries.
 */
#include "platform/localisation/Localisation.h"

#include "platform/log/Log.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/files/Files.h"

namespace lv {

namespace {

constexpr std::size_t kMaxTableBytes = 1 << 20;

std::mutex gMutex;
std::optional<std::map<std::string, std::string, std::less<>>> gTable;

// Returns an empty map when the file cannot be read or does not hold a JSON object. Entries whose
// value is not a string are skipped, so {"a": 1, "b": "x"} keeps only b.
std::map<std::string, std::string, std::less<>> read(const std::string& path) {
    std::map<std::string, std::string, std::less<>> table;
    auto bytes = files::readFile(path, kMaxTableBytes);
    if (!bytes) {
        logWarning("localisation", "table not readable: " + path);
        return table;
    }
    // With exceptions turned off, malformed input gives a discarded value instead of throwing, and
    // the object check below turns that into an empty table.
    auto json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!json.is_object()) {
        logWarning("localisation", "table malformed: " + path);
        return table;
    }
    for (const auto& [key, value] : json.items()) {
        if (value.is_string()) table.emplace(key, value.get<std::string>());
    }
    return table;
}

}  // namespace

void loadLocalisationTable(const std::string& path) {
    // The file is read before the lock is taken, so lookups on other threads are not held up while
    // it is read.
    auto table = read(path);
    std::lock_guard lock(gMutex);
    gTable = std::move(table);
}

std::string localized(std::string_view key) {
    std::lock_guard lock(gMutex);
    if (!gTable) gTable = read(files::resourcesPath() + "/localisation/en.json");
    auto it = gTable->find(key);
    return it == gTable->end() ? std::string(key) : it->second;
}

}  // namespace lv
