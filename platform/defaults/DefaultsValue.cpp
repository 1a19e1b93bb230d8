/*
 * Implements DefaultsValue's lenient readings. Each method switches on the stored kind: bools and
 * numbers convert into each other, and text is read through its leading number by strtod. Reals go
 * to integers by cutting toward zero, clamped to the int64 range. Data, dictionaries and arrays
 * read as false or 0.
 */
#include "platform/defaults/DefaultsValue.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace lv {

namespace {

// Text as a number: the leading number of the text ("12", "0.5", "  3abc"), 0 when there is none.
double parseNumber(const std::string& s) {
    const char* begin = s.c_str();
    char* end = nullptr;
    double d = std::strtod(begin, &end);
    // strtod also accepts forms such as "0x10", "inf" and "nan"; text with no number at all reads
    // as 0.
    return end == begin ? 0.0 : d;
}

std::int64_t clampToInteger(double d) {
    if (std::isnan(d)) return 0;
    // 9.2233720368547758e18 is 2^63. INT64_MAX rounds up to it as a double, so the cast would
    // overflow from there on. For example, 1e19 gives INT64_MAX, and -2.7 gives -2.
    if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);  // toward zero
}

}  // namespace

bool DefaultsValue::boolValue() const {
    switch (type()) {
        case Type::Bool:
            return *ifBool();
        case Type::Integer:
            return *ifInteger() != 0;
        case Type::Real:
            return *ifReal() != 0.0;
        case Type::String: {
            const std::string& s = *ifString();
            // The match is exact, so "Yes" or "True" fall through to parseNumber, find no number,
            // and read as false.
            if (s == "YES" || s == "yes" || s == "Y" || s == "y" || s == "true" || s == "TRUE") return true;
            return parseNumber(s) != 0.0;
        }
        default:
            return false;
    }
}

std::int64_t DefaultsValue::integerValue() const {
    switch (type()) {
        case Type::Bool:
            return *ifBool() ? 1 : 0;
        case Type::Integer:
            return *ifInteger();
        case Type::Real:
            return clampToInteger(*ifReal());
        case Type::String:
            return clampToInteger(parseNumber(*ifString()));
        default:
            return 0;
    }
}

double DefaultsValue::doubleValue() const {
    switch (type()) {
        case Type::Bool:
            return *ifBool() ? 1.0 : 0.0;
        case Type::Integer:
            // int64 values above 2^53 may round to the nearest representable double.
            return static_cast<double>(*ifInteger());
        case Type::Real:
            return *ifReal();
        case Type::String:
            return parseNumber(*ifString());
        default:
            return 0.0;
    }
}

}  // namespace lv
