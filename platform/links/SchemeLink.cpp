#include "platform/links/SchemeLink.h"

namespace lv {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        int extra = 0;
        char32_t min = 0, cp = 0;
        if (c < 0x80) {
            ++p;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        // The lead byte needs extra continuation bytes after it: a two-byte lead at the last byte
        // gives end - p = 1, which is not more than 1, so it is rejected.
        if (end - p <= extra) return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF and
        // surrogates.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        p += extra + 1;
    }
    return true;
}

std::optional<std::string> schemeLinkHost(std::string_view link, std::string_view scheme) {
    if (scheme.empty() || link.size() < scheme.size() + 3 || link.substr(0, scheme.size()) != scheme ||
        link.substr(scheme.size(), 3) != "://") {
        return std::nullopt;
    }
    std::string_view host = link.substr(scheme.size() + 3);
    // The host stops at the first '/', '?' or '#'; with none, it runs to the end.
    host = host.substr(0, host.find_first_of("/?#"));
    std::string decoded;
    decoded.reserve(host.size());
    for (std::size_t i = 0; i < host.size(); ++i) {
        if (host[i] != '%') {
            decoded += host[i];
            continue;
        }
        // A '%' needs two digits after it: "%4" at the end returns nullopt.
        if (i + 2 >= host.size()) return std::nullopt;
        const int hi = hexValue(host[i + 1]);
        const int lo = hexValue(host[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        decoded += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    if (decoded.empty() || decoded.find('\0') != std::string::npos || !isValidUtf8(decoded))
        return std::nullopt;
    return decoded;
}

}  // namespace lv
