#pragma once
// Reads the host of a link of a given scheme from the link's raw text, the way the link was written:
// a URL parser would lower-case the host, and the host here is a case-sensitive identifier.
//
// Any thread.

#include <optional>
#include <string>
#include <string_view>

namespace lv {

// The link must begin with exactly scheme + "://"; the host is the text after it up to the first
// "/", "?" or "#" (or the end). Percent escapes in it ("%" and two hexadecimal digits) are replaced
// by their bytes, and the result must be valid UTF-8, not empty and without a NUL (no identifier
// holds one, and the backend cannot store one). Anything else (another scheme, no host, a lone or
// malformed "%", invalid UTF-8, a NUL) gives none.
std::optional<std::string> schemeLinkHost(std::string_view link, std::string_view scheme);

// Whether text is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view text);

}  // namespace lv
