#pragma once
// The library's records read over the backend client: the query of the browser on the "Padlayout"
// class, and each answer's records checked field by field into LibraryRecords.
//
// Threads: main thread only; completions on the main thread (the client's).

#include "LVClasses/sharing/browser/LVLibrary.h"
#include "platform/backend/BackendClient.h"

namespace lv {

class LVBackendLibrary final : public LVLibrary {
public:
    // client outlives this.
    explicit LVBackendLibrary(backend::BackendClient& client) : client_(client) {}

    void queryLibrary(const LibraryQuery& query, Completion done) override;
    void fetchObject(const std::string& objectId, ObjectCompletion done) override;

    // The backend query for query: "Private" false, the term in "Name" or "Creator" as a literal,
    // the order, at most LibraryQuery::kLimit records, and only the fields the list shows.
    static backend::Query makeQuery(const LibraryQuery& query);
    // A record's fields as the browser reads them (see LibraryRecord).
    static LibraryRecord readRecord(backend::Record record);

private:
    backend::BackendClient& client_;
};

}  // namespace lv
