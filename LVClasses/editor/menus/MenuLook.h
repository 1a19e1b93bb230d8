#pragma once
// What the editor's menus share: their tint, localized texts, and layout names and other texts that
// come from files and records made fit for one table row.
//
// Threads: displayText any thread; the rest main thread only.

#include <QString>
#include <optional>
#include <string>

class QWidget;

namespace lv {

// Plain text on one line: line breaks, tabs and other control characters become spaces. Right-to-left
// text and emoji stay as they are.
QString displayText(const std::optional<std::string>& text);

// The localized text of key.
QString loc(const char* key);

// The menus' tint (0.1, 0.8, 0.7, 1) on a page and on the navigation that shows it (either may be
// null).
void applyMenuTint(QWidget* page, QWidget* navigation);

}  // namespace lv
