#pragma once
// The write keys of the layouts this installation shared. The server gives a layout's record a
// random key at its first share and lets only a holder of that key change the record, so the key is
// what makes this machine the layout's sharer. It is kept per layout identifier in the documents
// folder ("ShareKeys/<identifier>", beside CustomPadlayouts, mode 600), outside the layout's file and
// archive: a layout that travels (a download, a copy) never carries it.
//
// Threads: any; no state, no lock (a key is written atomically).

#include <optional>
#include <string>

namespace lv::shareKeys {

// The key kept for the layout identifier, or none (never shared from here, or a key that is no key).
std::optional<std::string> read(const std::string& objectID);
// Keeps key for the layout identifier; false (with why) when it cannot.
bool store(const std::string& objectID, const std::string& key, std::string* why = nullptr);
// The key's file for an identifier, or none when the identifier cannot be a file name.
std::optional<std::string> path(const std::string& objectID);

}  // namespace lv::shareKeys
