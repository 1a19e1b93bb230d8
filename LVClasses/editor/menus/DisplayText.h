#pragma once
// Layout names and other texts that come from files and records, made fit for one table row: plain
// text on one line (line breaks, tabs and other control characters become spaces). Right-to-left
// text and emoji stay as they are.
//
// Threads: any.

#include <QString>
#include <optional>
#include <string>

namespace lv {

QString displayText(const std::optional<std::string>& text);

}  // namespace lv
