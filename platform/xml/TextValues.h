#pragma once
// How the layout files' texts read as numbers and booleans: a number is the longest decimal prefix
// and a boolean the first significant character, so that values with trailing text ("12px") or
// words ("YES") read as their writers meant. Both ignore the process locale: "0.5" is one half under
// every locale.
//
// Threads: any thread. No state.

#include <string_view>

namespace lv {

// Leading white space is skipped, then the longest decimal prefix ([+-] digits [. digits]
// [e [+-] digits]) is read; 0 when there is none. Values beyond the float range give +-infinity.
float textFloatValue(std::string_view text);

// True when the text, after leading white space and an optional sign followed by any zeros,
// begins with Y, y, T, t or a digit 1 to 9.
bool textBoolValue(std::string_view text);

}  // namespace lv
