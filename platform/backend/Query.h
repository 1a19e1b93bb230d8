#pragma once
// A query on one record class: constraints joined by AND, or the OR of two queries on the class;
// an order by one key; a limit. Plain data: any thread.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/backend/Record.h"

namespace lv::backend {

class Query {
public:
    explicit Query(std::string className);

    // key equals value.
    Query& equalTo(const std::string& key, const Value& value);
    // key holds text as a literal, case-sensitive substring. The text is never read as a pattern.
    Query& contains(const std::string& key, const std::string& text);
    // key is present and not null.
    Query& exists(const std::string& key);
    Query& orderByAscending(const std::string& key);
    Query& orderByDescending(const std::string& key);
    // At most n records (the server's own default limit applies when never set).
    Query& limit(int n);
    // Only these fields of each record (besides its identifier and dates); every field when never set.
    Query& keys(std::vector<std::string> names);

    // The server's limit when a query sets none.
    static constexpr int kDefaultLimit = 100;
    // How many records the answer may hold: the limit, or the server's default.
    int maxResults() const { return limit_.value_or(kDefaultLimit); }

    // Records that match a or b; both must be on the same class (else std::invalid_argument). The
    // result has no order or limit of its own: set them on it.
    static Query either(const Query& a, const Query& b);

    const std::string& className() const { return className_; }
    // The "where" object of the REST query.
    nlohmann::json where() const;
    // The query string after "?": where, order, limit and keys, URL-encoded.
    std::string parameters() const;
    // A copy limited to one record (for the first result).
    Query firstOnly() const;

private:
    std::string className_;
    nlohmann::json where_ = nlohmann::json::object();
    std::optional<std::string> order_;
    std::optional<int> limit_;
    std::vector<std::string> keys_;
};

// text as a regular expression that matches exactly text: every ASCII character that is not a letter
// or a digit is escaped with a backslash, a backslash itself is written "[\\]". (The PostgreSQL
// storage of parse-server rewrites \Q...\E quoting and mishandles it for texts with a newline or
// "\E", and any "\Q" or "\E" in a pattern, so the pattern never holds those.)
std::string literalPattern(const std::string& text);

// text with every byte but ASCII letters, digits, "-", "_", "." (and "~" where kept) written as "%"
// and two upper-case hexadecimal digits. Query parameters keep "~", as URLs allow; a file or event
// name in a request path encodes it, so that the segment holds nothing but a plain name.
enum class Tilde { Kept, Encoded };
std::string percentEncode(const std::string& text, Tilde tilde);

}  // namespace lv::backend
