/*
 * Keeps a backend record's fields in a map and tracks which ones changed. Each set() stamps its
 * key with a new serial in changed_, and changesJson encodes only those keys. applySaved clears a
 * key only when its serial still equals the one captured by snapshot() before the save, so a set()
 * made while the save was in flight stays pending. Server JSON goes through decodeValue into
 * Value, and encodeValue turns a Value back into JSON for saving. Dates travel as ISO 8601 UTC
 * text with milliseconds, and bytes as padded base64.
 */
#include "platform/backend/Record.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace lv::backend {

using nlohmann::json;

Record::Record(std::string className) : className_(std::move(className)) {}

void Record::set(const std::string& key, Value value) {
    fields_[key] = std::move(value);
    // Every set() takes a fresh serial, even when the value is unchanged. For example: set "a"
    // (serial 1), take a snapshot, set "a" again (serial 2); applySaved then sees 2 != 1 and keeps
    // "a" changed.
    changed_[key] = ++serial_;
}

const Value* Record::get(const std::string& key) const {
    const auto it = fields_.find(key);
    return it == fields_.end() ? nullptr : &it->second;
}

template <class T>
static const T* as(const Record& record, const std::string& key) {
    const Value* value = record.get(key);
    // std::get_if gives null when the variant holds another alternative, so a null field, or one
    // of another type, reads as missing.
    return value ? std::get_if<T>(value) : nullptr;
}

std::optional<std::string> Record::string(const std::string& key) const {
    if (const auto* v = as<std::string>(*this, key)) return *v;
    return std::nullopt;
}

std::optional<double> Record::number(const std::string& key) const {
    if (const auto* v = as<double>(*this, key)) return *v;
    return std::nullopt;
}

// Clamps before casting, because converting an out-of-range double to an integer is undefined. For
// example, 3.9 gives 3, -3.9 gives -3, 3e9 gives 2147483647, and NaN gives empty.
std::optional<std::int32_t> Record::int32(const std::string& key) const {
    const auto value = number(key);
    if (!value || std::isnan(*value)) return std::nullopt;
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    if (*value <= lowest) return std::numeric_limits<std::int32_t>::min();
    if (*value >= highest) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(*value);
}

std::optional<bool> Record::boolean(const std::string& key) const {
    if (const auto* v = as<bool>(*this, key)) return *v;
    return std::nullopt;
}

std::optional<Date> Record::date(const std::string& key) const {
    if (const auto* v = as<Date>(*this, key)) return *v;
    return std::nullopt;
}

// Unlike the other typed reads, this returns a pointer into the record rather than a copy, so it
// stays valid only while the field keeps its value.
const Bytes* Record::bytes(const std::string& key) const {
    return as<Bytes>(*this, key);
}

std::optional<File> Record::file(const std::string& key) const {
    if (const auto* v = as<File>(*this, key)) return *v;
    return std::nullopt;
}

std::vector<std::string> Record::changedKeys() const {
    std::vector<std::string> keys;
    // changed_ is a std::map, so the keys come out sorted by name, not in the order they were set.
    for (const auto& [key, serial] : changed_) keys.push_back(key);
    return keys;
}

json Record::changesJson() const {
    json body = json::object();
    // at() cannot throw here, because every key in changed_ was also written to fields_ by set(),
    // and nothing removes fields.
    for (const auto& [key, serial] : changed_) body[key] = encodeValue(fields_.at(key));
    return body;
}

// Fields are stored directly, not through set(), so a freshly read record has no changed keys and
// hasChanges() is false.
Record Record::fromJson(const std::string& className, const json& object) {
    if (!object.is_object()) throw std::invalid_argument("a record is not a JSON object");
    Record record(className);
    for (const auto& [key, value] : object.items()) {
        if (key == "objectId") {
            if (!value.is_string()) throw std::invalid_argument("objectId is not a string");
            record.objectId_ = value.get<std::string>();
        } else if (key == "createdAt" || key == "updatedAt") {
            // Only a plain string is accepted for the two dates; a typed {"__type":"Date"} object
            // here is rejected.
            const auto date = value.is_string() ? parseDate(value.get<std::string>()) : std::nullopt;
            if (!date) throw std::invalid_argument(key + " is not a date");
            (key == "createdAt" ? record.createdAt_ : record.updatedAt_) = date;
        } else if (key != "ACL") {
            try {
                // decodeValue returning empty (an unsupported type) and decodeValue throwing (a
                // malformed typed value) both leave the key out.
                if (auto decoded = decodeValue(value)) record.fields_[key] = std::move(*decoded);
            } catch (const std::invalid_argument&) {
                // Left out, like a value of a type the app does not use.
            }
        }
    }
    return record;
}

void Record::applySaved(const SaveSnapshot& snapshot, const json& answer) {
    if (answer.contains("objectId") && answer["objectId"].is_string())
        objectId_ = answer["objectId"].get<std::string>();
    for (const char* key : {"createdAt", "updatedAt"}) {
        if (!answer.contains(key) || !answer[key].is_string()) continue;
        // Unlike fromJson, an unparsable date string here does not throw; it clears the stored
        // date to empty.
        const auto date = parseDate(answer[key].get<std::string>());
        (std::string(key) == "createdAt" ? createdAt_ : updatedAt_) = date;
    }
    // A create answers only createdAt: the record was last updated then too.
    if (!answer.contains("updatedAt") && answer.contains("createdAt")) updatedAt_ = createdAt_;
    // The server's own changes to the record (values it gave fields on saving) are the record's now.
    for (const auto& [key, value] : answer.items()) {
        if (key == "objectId" || key == "createdAt" || key == "updatedAt") continue;
        try {
            // Written directly rather than through set(), so values the server filled in do not
            // become changes to send back.
            if (auto decoded = decodeValue(value)) fields_[key] = std::move(*decoded);
        } catch (const std::invalid_argument&) {
            // a value the record cannot hold is left out, as a query leaves it out
        }
    }
    // Only keys that were part of the snapshot are cleared; keys first set after the snapshot stay
    // changed.
    for (const auto& [key, serial] : snapshot.sent) {
        const auto it = changed_.find(key);
        if (it != changed_.end() && it->second == serial) changed_.erase(it);
    }
}

json encodeValue(const Value& value) {
    struct Encoder {
        json operator()(std::nullptr_t) const { return nullptr; }
        json operator()(const std::string& text) const { return text; }
        json operator()(double number) const {
            // Whole numbers go out as integers ("RatingCount": 3, not 3.0).
            if (std::isfinite(number) && std::trunc(number) == number &&
                std::fabs(number) < 9007199254740992.0)
                return static_cast<std::int64_t>(number);
            return number;
        }
        json operator()(bool flag) const { return flag; }
        json operator()(Date date) const { return {{"__type", "Date"}, {"iso", formatDate(date)}}; }
        json operator()(const Bytes& bytes) const {
            return {{"__type", "Bytes"}, {"base64", base64Encode(bytes)}};
        }
        // Only the name is sent; the url is not part of the encoded file.
        json operator()(const File& file) const { return {{"__type", "File"}, {"name", file.name}}; }
    };
    return std::visit(Encoder{}, value);
}

std::optional<Value> decodeValue(const json& value) {
    if (value.is_null()) return Value(nullptr);
    if (value.is_string()) return Value(value.get<std::string>());
    if (value.is_boolean()) return Value(value.get<bool>());
    // Every JSON number becomes a double, so integers above 2^53 lose exactness on reading.
    if (value.is_number()) return Value(value.get<double>());
    if (!value.is_object()) return std::nullopt;
    const auto type = value.find("__type");
    // Objects without a text "__type", arrays and unknown kinds all give empty, and callers skip
    // them.
    if (type == value.end() || !type->is_string()) return std::nullopt;
    auto text = [&value](const char* key) {
        const auto it = value.find(key);
        if (it == value.end() || !it->is_string())
            throw std::invalid_argument(std::string("a typed value lacks its \"") + key + "\"");
        return it->get<std::string>();
    };
    const std::string& kind = type->get_ref<const std::string&>();
    if (kind == "Date") {
        const auto date = parseDate(text("iso"));
        if (!date) throw std::invalid_argument("a date is not in ISO 8601 form");
        return Value(*date);
    }
    if (kind == "Bytes") {
        auto bytes = base64Decode(text("base64"));
        if (!bytes) throw std::invalid_argument("bytes are not valid base64");
        return Value(std::move(*bytes));
    }
    if (kind == "File") {
        // A missing or non-text "url" leaves the url empty instead of failing.
        File file{text("name"), {}};
        if (value.contains("url") && value["url"].is_string()) file.url = value["url"].get<std::string>();
        return Value(std::move(file));
    }
    return std::nullopt;
}

std::string formatDate(Date date) {
    using namespace std::chrono;
    // floor, not a cast, keeps the time of day positive before 1970. For example, one millisecond
    // before the epoch gives day -1 and 23:59:59.999, which formats as 1969-12-31T23:59:59.999Z.
    const auto days = floor<std::chrono::days>(date);
    const year_month_day ymd{days};
    const hh_mm_ss<milliseconds> time{date - days};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

std::optional<Date> parseDate(const std::string& text) {
    using namespace std::chrono;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
    // Requires all six fields, and that scanning stopped at character 19, the length of a
    // full-width "YYYY-MM-DDTHH:MM:SS".
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6 ||
        used != 19)
        return std::nullopt;
    std::size_t pos = 19;
    int millis = 0;
    if (pos < text.size() && text[pos] == '.') {
        int digits = 0;
        for (++pos; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++digits)
            if (digits < 3) millis = millis * 10 + (text[pos] - '0');
        if (digits == 0) return std::nullopt;
        for (; digits < 3; ++digits) millis *= 10;
    }
    // Only UTC is accepted, written as "Z" or "+00:00"; any other offset, or trailing text, is
    // rejected.
    if (text.substr(pos) != "Z" && text.substr(pos) != "+00:00") return std::nullopt;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // ymd.ok() rejects days the month lacks, such as February 30. A seconds value of 60 is
    // accepted and rolls into the next minute.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
    return Date{sys_days{ymd}.time_since_epoch() + hours{h} + minutes{mi} + seconds{s} +
                milliseconds{millis}};
}

namespace {
// The standard base64 alphabet; a character's index is its 6-bit value.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64Encode(const Bytes& bytes) {
    std::string out;
    // Four characters for each started group of three bytes.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) out += kAlphabet[(n >> shift) & 63];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        // A last group of one or two bytes is padded with zero bits and '='. For example, the
        // single byte 0x4D gives indexes 19 and 16, which produce "TQ==".
        const std::uint32_t n = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<Bytes> base64Decode(const std::string& text) {
    // Built once: it maps each byte to its 6-bit value, or to -1 for anything outside the
    // alphabet, so whitespace and line breaks are rejected.
    static const auto table = [] {
        std::array<int, 256> t{};
        t.fill(-1);
        for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
        return t;
    }();
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t buffer = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (const char c : text) {
        if (c == '=') {
            ++padding;
            continue;
        }
        if (padding > 0) return std::nullopt;  // data after padding
        const int v = table[static_cast<unsigned char>(c)];
        if (v < 0) return std::nullopt;
        // Older bits shift out of the 32-bit buffer, but only the low bits still pending are ever
        // read. For example, "TQ" gives buffer 1232 and 12 bits; a byte is taken at 1232 >> 4 =
        // 77, leaving 4 bits.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    // Padding is optional, but more than two '=' are rejected. A leftover of 6 bits or more means
    // a lone character that cannot form a byte: five characters, for instance, leave 6 bits after
    // the first three bytes.
    if (padding > 2 || bits >= 6) return std::nullopt;
    return out;
}

}  // namespace lv::backend
