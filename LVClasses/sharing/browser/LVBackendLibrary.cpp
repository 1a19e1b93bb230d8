/*
 * Turns the browser's LibraryQuery into a backend query and the backend's answers into
 * LibraryRecords. Both queries restrict to records whose "Private" is false. An "object" field
 * over kMaxObjectBytes is refused in both: a listed record then has no source, and a fetch answers
 * nullptr. A failed request reports nullopt or nullptr.
 */
#include "LVClasses/sharing/browser/LVBackendLibrary.h"

#include <algorithm>
#include <cmath>

namespace lv {

namespace {
constexpr const char* kClass = "Padlayout";
}

backend::Query LVBackendLibrary::makeQuery(const LibraryQuery& query) {
    // Each branch of either() is a whole query, so each gets its own "Private" filter; a branch
    // without it could match private records.
    const auto listed = [] {
        backend::Query q(kClass);
        q.equalTo("Private", false);
        return q;
    };
    backend::Query q = listed();
    if (query.term) {
        // Every text contains the empty one: an emptied field lists each record that has a name or
        // a creator (the server refuses an empty pattern).
        const auto having = [&](const char* key) {
            backend::Query one = listed();
            if (query.term->empty()) {
                one.exists(key);
            } else {
                one.contains(key, *query.term);
            }
            return one;
        };
        // This replaces the plain listed() query above; each branch carries the filter.
        q = backend::Query::either(having("Name"), having("Creator"));
    }
    // Only "Name" sorts A to Z; any other key, such as "Rating", sorts highest first.
    if (query.sortKey == "Name") {
        q.orderByAscending(query.sortKey);
    } else {
        q.orderByDescending(query.sortKey);
    }
    q.limit(LibraryQuery::kLimit);
    q.keys({"ID", "Name", "Creator", "Rating"});
    return q;
}

LibraryRecord LVBackendLibrary::readRecord(backend::Record record) {
    LibraryRecord r;
    r.objectId = record.objectId();
    r.id = record.string("ID");
    r.name = record.string("Name");
    r.creator = record.string("Creator");
    // A missing number reads as 0.
    const float rating = static_cast<float>(record.number("Rating").value_or(0.0));
    // NaN, infinity or a double too large for float gives 0; otherwise 7.5 becomes 5 and -1
    // becomes 0.
    r.rating = std::isfinite(rating) ? std::clamp(rating, 0.0f, 5.0f) : 0.0f;
    const backend::Bytes* bytes = record.bytes("object");
    // source stays empty when the bytes are missing or too large.
    if (bytes && bytes->size() <= LibraryRecord::kMaxObjectBytes)
        r.source = std::make_shared<const backend::Record>(std::move(record));
    return r;
}

void LVBackendLibrary::queryLibrary(const LibraryQuery& query, Completion done) {
    client_.find(makeQuery(query),
                 [done = std::move(done)](backend::Result<std::vector<backend::Record>> result) {
                     if (!result.ok()) {
                         done(std::nullopt);
                         return;
                     }
                     std::vector<LibraryRecord> records;
                     records.reserve(result.value().size());
                     for (auto& record : result.value()) records.push_back(readRecord(std::move(record)));
                     done(std::move(records));
                 });
}

void LVBackendLibrary::fetchObject(const std::string& objectId, ObjectCompletion done) {
    backend::Query q(kClass);
    // Matching "Private" false again means a record made private since it was listed is not
    // returned.
    q.equalTo("objectId", backend::Value(objectId)).equalTo("Private", false).keys({"object"});
    client_.first(q, [done = std::move(done)](backend::Result<backend::Record> result) {
        if (!result.ok()) {
            done(nullptr);
            return;
        }
        const backend::Bytes* bytes = result.value().bytes("object");
        if (!bytes || bytes->size() > LibraryRecord::kMaxObjectBytes) {
            done(nullptr);
            return;
        }
        done(std::make_shared<const backend::Record>(std::move(result.value())));
    });
}

}  // namespace lv
