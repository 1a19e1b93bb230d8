#pragma once
// One record of the backend: a class name, the server-assigned identifier and dates, and typed
// fields that remember which of them changed since the record was last loaded or saved (a save
// sends only those). Plain data: a record belongs to one thread at a time.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace lv::backend {

using Bytes = std::vector<std::uint8_t>;
// A moment in time, to the millisecond the backend keeps.
using Date = std::chrono::sys_time<std::chrono::milliseconds>;

// A file stored by the backend: the name the server gave it and where it can be read.
struct File {
    std::string name;
    std::string url;
    bool operator==(const File&) const = default;
};

// A field's value; std::nullptr_t is the backend's null.
using Value = std::variant<std::nullptr_t, std::string, double, bool, Date, Bytes, File>;

class Record {
public:
    explicit Record(std::string className);

    const std::string& className() const { return className_; }
    // Empty until the record has been saved or was read from the backend.
    const std::string& objectId() const { return objectId_; }
    bool isNew() const { return objectId_.empty(); }
    std::optional<Date> createdAt() const { return createdAt_; }
    std::optional<Date> updatedAt() const { return updatedAt_; }

    // Sets a field and marks it changed. Numbers are doubles: integers up to 2^53 stay exact.
    void set(const std::string& key, Value value);
    void set(const std::string& key, std::nullptr_t) { set(key, Value(nullptr)); }
    void set(const std::string& key, const char* text) { set(key, Value(std::string(text))); }
    void set(const std::string& key, const std::string& text) { set(key, Value(text)); }
    void set(const std::string& key, bool flag) { set(key, Value(flag)); }
    void set(const std::string& key, int number) { set(key, Value(static_cast<double>(number))); }
    void set(const std::string& key, float number) { set(key, Value(static_cast<double>(number))); }
    void set(const std::string& key, double number) { set(key, Value(number)); }

    // The field's value, or null when the record has no such field.
    const Value* get(const std::string& key) const;
    // Typed reads: empty when the field is missing, null or of another type.
    std::optional<std::string> string(const std::string& key) const;
    std::optional<double> number(const std::string& key) const;
    // A number as a 32-bit integer: fractions are cut towards zero, values outside the range are
    // clamped to it (never wrapped).
    std::optional<std::int32_t> int32(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<Date> date(const std::string& key) const;
    const Bytes* bytes(const std::string& key) const;
    std::optional<File> file(const std::string& key) const;

    const std::map<std::string, Value>& fields() const { return fields_; }
    // Keys set since the record was loaded or last saved.
    std::vector<std::string> changedKeys() const;
    bool hasChanges() const { return !changed_.empty(); }

    // The JSON body of a save: every changed field in the backend's REST encoding.
    nlohmann::json changesJson() const;
    // A record as the backend answers it (a query result). Fields of types the app never uses
    // (pointers, arrays, objects, ...) are left out, and so are malformed typed values (bytes that
    // are not base64, a file without a text name, ...): anybody may write a record, and one bad field
    // must not hide the rest. Throws std::invalid_argument when the object itself is malformed (not
    // an object, an objectId that is not text, dates that are not dates).
    static Record fromJson(const std::string& className, const nlohmann::json& object);

    // What a successful save answered: the identifier, the dates and the values the server gave
    // fields itself. Keys listed in sent whose change counter still equals the one sent are no longer
    // changed (a set() during the save keeps its key).
    struct SaveSnapshot {
        std::map<std::string, std::uint64_t> sent;
    };
    SaveSnapshot snapshot() const { return SaveSnapshot{changed_}; }
    void applySaved(const SaveSnapshot& snapshot, const nlohmann::json& answer);

private:
    std::string className_;
    std::string objectId_;
    std::optional<Date> createdAt_;
    std::optional<Date> updatedAt_;
    std::map<std::string, Value> fields_;
    std::map<std::string, std::uint64_t> changed_;  // key -> serial of its last set()
    std::uint64_t serial_ = 0;
};

// The backend's REST encoding of one value, and back.
nlohmann::json encodeValue(const Value& value);
// Empty for values of a type the app does not use; throws std::invalid_argument on malformed ones.
std::optional<Value> decodeValue(const nlohmann::json& json);
// ISO 8601 in UTC with milliseconds ("2026-01-31T12:00:00.000Z"), and back (empty when malformed).
std::string formatDate(Date date);
std::optional<Date> parseDate(const std::string& text);
std::string base64Encode(const Bytes& bytes);
// Empty when text is not valid base64.
std::optional<Bytes> base64Decode(const std::string& text);

}  // namespace lv::backend
