#pragma once
// What the server handed this installation for the layouts it shared or voted on, kept per layout
// identifier in the documents folder (a folder of its own beside CustomPadlayouts, mode 700, a file
// per layout, mode 600), outside the layout's file and archive: a layout that travels (a download, a
// copy) never carries them.
//   - shareKeys ("ShareKeys/<identifier>"): the write key the server gives a layout's record at its
//     first share. Only a holder of that key changes the record, so the key is what makes this
//     machine the layout's sharer.
//   - voteReceipts ("VoteReceipts/<identifier>"): the receipt the server gives this installation's
//     first vote on a layout. A later vote sent with it replaces that vote instead of counting anew.
// Both are 32 characters of base64url, as the server makes them.
//
// Threads: any; no state, no lock (a key is written atomically).

#include <optional>
#include <string>

namespace lv {

namespace shareKeys {

// The key kept for the layout identifier, or none (never shared from here, or a key that is no key).
std::optional<std::string> read(const std::string& objectID);
// Keeps key for the layout identifier; false (with why) when it cannot.
bool store(const std::string& objectID, const std::string& key, std::string* why = nullptr);
// The key's file for an identifier, or none when the identifier cannot be a file name.
std::optional<std::string> path(const std::string& objectID);
// Whether a key's file is there for the identifier (the layout was shared from here), whether or not
// it still holds a well-formed key.
bool held(const std::string& objectID);

}  // namespace shareKeys

namespace voteReceipts {

// As in shareKeys, for the receipts of this installation's votes.
std::optional<std::string> read(const std::string& objectID);
bool store(const std::string& objectID, const std::string& receipt, std::string* why = nullptr);
std::optional<std::string> path(const std::string& objectID);
// Forgets the receipt kept for the layout identifier (one the server no longer knows).
void remove(const std::string& objectID);

}  // namespace voteReceipts

}  // namespace lv
