#pragma once
// One typed value of the user-defaults store: bool, integer, real, text, data, dictionary or array,
// the value kinds a property list holds. Plain value type; any thread may use its own copies.

#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lv {

class DefaultsValue;
using DefaultsData = std::vector<std::uint8_t>;
using DefaultsArray = std::vector<DefaultsValue>;
using DefaultsDictionary = std::map<std::string, DefaultsValue, std::less<>>;

class DefaultsValue {
public:
    enum class Type { Bool, Integer, Real, String, Data, Dictionary, Array };

    DefaultsValue() : v_(false) {}
    DefaultsValue(bool b) : v_(b) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) DefaultsValue(T i) : v_(static_cast<std::int64_t>(i)) {}
    DefaultsValue(double d) : v_(d) {}
    DefaultsValue(float f) : v_(static_cast<double>(f)) {}
    DefaultsValue(std::string s) : v_(std::move(s)) {}
    DefaultsValue(std::string_view s) : v_(std::string(s)) {}
    DefaultsValue(const char* s) : v_(std::string(s)) {}
    DefaultsValue(DefaultsData d) : v_(std::move(d)) {}
    DefaultsValue(DefaultsDictionary d) : v_(std::move(d)) {}
    DefaultsValue(DefaultsArray a) : v_(std::move(a)) {}

    Type type() const { return static_cast<Type>(v_.index()); }

    // The value itself when it is of that kind, else null.
    const bool* ifBool() const { return std::get_if<bool>(&v_); }
    const std::int64_t* ifInteger() const { return std::get_if<std::int64_t>(&v_); }
    const double* ifReal() const { return std::get_if<double>(&v_); }
    const std::string* ifString() const { return std::get_if<std::string>(&v_); }
    const DefaultsData* ifData() const { return std::get_if<DefaultsData>(&v_); }
    const DefaultsDictionary* ifDictionary() const { return std::get_if<DefaultsDictionary>(&v_); }
    const DefaultsArray* ifArray() const { return std::get_if<DefaultsArray>(&v_); }
    DefaultsDictionary* ifDictionary() { return std::get_if<DefaultsDictionary>(&v_); }
    DefaultsArray* ifArray() { return std::get_if<DefaultsArray>(&v_); }

    // Lenient readings, as user defaults give them: numbers and bools convert into each other, text
    // is parsed ("YES", "true" or a non-zero number reads as true), anything else reads as 0 or NO.
    bool boolValue() const;
    std::int64_t integerValue() const;
    double doubleValue() const;

    bool operator==(const DefaultsValue& other) const = default;

private:
    std::variant<bool, std::int64_t, double, std::string, DefaultsData, DefaultsDictionary, DefaultsArray> v_;
};

}  // namespace lv
