/*
 * Builds Parse REST queries. where_ is a JSON object holding one constraint per key, either a
 * plain value or an operator object such as $regex or $exists. The order, limit and keys are kept
 * beside it. parameters() turns all of these into the URL query string. literalPattern escapes
 * text for $regex, and percentEncode does the URL encoding.
 */
#include "platform/backend/Query.h"

#include <stdexcept>

namespace lv::backend {

using nlohmann::json;

Query::Query(std::string className) : className_(std::move(className)) {}

Query& Query::equalTo(const std::string& key, const Value& value) {
    // When the key already holds an operator object (not a typed value marked by "__type"), $eq is
    // added beside it so earlier operators survive. For example, contains("n","a") then
    // equalTo("n","b") gives {"$regex":"a","$eq":"b"}.
    if (where_.contains(key) && where_[key].is_object() && !where_[key].contains("__type"))
        where_[key]["$eq"] = encodeValue(value);
    else
        where_[key] = encodeValue(value);
    return *this;
}

Query& Query::contains(const std::string& key, const std::string& text) {
    // A plain value set earlier by equalTo is replaced by an empty object, which drops that
    // equality.
    if (!where_.contains(key) || !where_[key].is_object()) where_[key] = json::object();
    where_[key]["$regex"] = literalPattern(text);
    return *this;
}

Query& Query::exists(const std::string& key) {
    if (!where_.contains(key) || !where_[key].is_object()) where_[key] = json::object();
    where_[key]["$exists"] = true;
    return *this;
}

Query& Query::orderByAscending(const std::string& key) {
    order_ = key;
    return *this;
}

Query& Query::orderByDescending(const std::string& key) {
    order_ = "-" + key;
    return *this;
}

Query& Query::limit(int n) {
    // A negative n clamps to 0; the limit is then still set, so "limit=0" is sent.
    limit_ = n < 0 ? 0 : n;
    return *this;
}

Query& Query::keys(std::vector<std::string> names) {
    keys_ = std::move(names);
    return *this;
}

Query Query::either(const Query& a, const Query& b) {
    if (a.className_ != b.className_) throw std::invalid_argument("an OR query joins queries on one class");
    Query query(a.className_);
    // Only the where objects of a and b are joined; their order, limit and keys are dropped.
    query.where_ = json{{"$or", json::array({a.where(), b.where()})}};
    return query;
}

json Query::where() const {
    return where_;
}

Query Query::firstOnly() const {
    Query copy = *this;
    copy.limit_ = 1;
    return copy;
}

std::string percentEncode(const std::string& text, Tilde tilde) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || (c == '~' && tilde == Tilde::Kept)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High nibble, then low nibble: a space (0x20) becomes "%20".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string Query::parameters() const {
    std::string out =
        "where=" + percentEncode(where_.dump(-1, ' ', false, json::error_handler_t::replace), Tilde::Kept);
    if (order_) out += "&order=" + percentEncode(*order_, Tilde::Kept);
    if (limit_) out += "&limit=" + std::to_string(*limit_);
    if (!keys_.empty()) {
        std::string joined;
        // Keys are joined with commas before encoding, so each comma is sent as "%2C".
        for (const auto& key : keys_) joined += (joined.empty() ? "" : ",") + key;
        out += "&keys=" + percentEncode(joined, Tilde::Kept);
    }
    return out;
}

std::string literalPattern(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 upward pass through unescaped, which keeps UTF-8 sequences intact.
        const bool plain =
            u >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (c == '\\') {
            // A backslash goes into a bracket so that the pattern never holds a backslash-Q or -E, which
            // parse-server's PostgreSQL storage would take for quoting marks.
            out += "[\\\\]";
            continue;
        }
        // A newline and other controls stay themselves: escaped they would read as class escapes.
        if (!plain && u >= 0x20 && u != 0x7F) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace lv::backend
