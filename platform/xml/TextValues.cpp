/*
 * Reads numbers and booleans from text by hand instead of with locale-dependent parsers.
 * textFloatValue copies the recognised decimal prefix into a string, and std::from_chars turns it
 * into a double. It then clamps that double to float's range. textBoolValue decides from the first
 * character after white space, a sign and leading zeros.
 */
#include "platform/xml/TextValues.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <string>

namespace lv {

namespace {
bool space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool digit(char c) {
    return c >= '0' && c <= '9';
}
}  // namespace

float textFloatValue(std::string_view s) {
    std::size_t p = 0;
    while (p < s.size() && space(s[p])) ++p;
    std::string number;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
        // A '+' is dropped because std::from_chars does not accept a leading plus sign.
        if (s[p] == '-') number += '-';
        ++p;
    }
    std::size_t digits = 0;
    while (p < s.size() && digit(s[p])) number += s[p++], ++digits;
    if (p < s.size() && s[p] == '.') {
        number += s[p++];
        while (p < s.size() && digit(s[p])) number += s[p++], ++digits;
    }
    // Without a digit the prefix is no number: "-", "." and ".e5" all read 0.
    if (digits == 0) return 0;
    if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
        std::size_t q = p + 1;
        std::string exponent = "e";
        if (q < s.size() && (s[q] == '+' || s[q] == '-')) exponent += s[q++];
        std::size_t expDigits = 0;
        while (q < s.size() && digit(s[q])) exponent += s[q++], ++expDigits;
        // The exponent counts only with digits after it: "12e" reads 12 and "1e+" reads 1.
        if (expDigits) number += exponent;
    }
    double value = 0;
    auto res = std::from_chars(number.data(), number.data() + number.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small gives zero, with the sign kept.
        bool negative = number.front() == '-';
        // A negative exponent marks an underflow: "1e-999" gives 0 and "-1e999" gives minus
        // infinity.
        bool tiny = number.find("e-") != std::string::npos;
        if (tiny) return negative ? -0.0f : 0.0f;
        return negative ? -HUGE_VALF : HUGE_VALF;
    }
    // Values that fit a double but not a float, such as "1e39", become infinity.
    if (value > FLT_MAX) return HUGE_VALF;
    if (value < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(value);
}

bool textBoolValue(std::string_view s) {
    std::size_t p = 0;
    while (p < s.size() && space(s[p])) ++p;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
        ++p;
        while (p < s.size() && s[p] == '0') ++p;
    } else {
        while (p < s.size() && s[p] == '0') ++p;
    }
    // Empty text, text of white space only and text of zeros only ("000") read false.
    if (p >= s.size()) return false;
    char c = s[p];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace lv
