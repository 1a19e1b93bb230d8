#pragma once
// The texts the screens show, looked up by key in the English localisation table
// (resources/localisation/en.json, one object of key to text). A key without an entry is shown as
// it stands, so a missing entry never hides a control's meaning.
//
// Threads: any thread. The table is read once, on first use, under a lock of its own.

#include <string>
#include <string_view>

namespace lv {

// The text for key, or key itself when the table has none.
std::string localized(std::string_view key);

// Reads the table from path instead of the resource folder's (tests); an unreadable or malformed
// file leaves an empty table (one line on standard error).
void loadLocalisationTable(const std::string& path);

}  // namespace lv
