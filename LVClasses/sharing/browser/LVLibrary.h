#pragma once
// The online library as the browser reads it: the public "Padlayout" records, searched and sorted.
// LVBackendLibrary runs the query over the backend client; the browser sees only plain records.
//
// Threads: main thread only; completions arrive on the main thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv {

namespace backend {
class Record;
}

// One "Padlayout" record, its fields checked: a field that is missing or of another type is empty.
struct LibraryRecord {
    std::string objectId;                // the server-assigned identifier
    std::optional<std::string> name;     // "Name"
    std::optional<std::string> creator;  // "Creator"
    // The record as the backend answered it, for reading its layout ("object") when its card first
    // shows; none when it has no "object" of bytes or one larger than kMaxObjectBytes.
    std::shared_ptr<const backend::Record> source;
    // "Rating": the mean vote as single-precision float; 0 when missing, not a finite number or
    // negative, at most 5.
    float rating = 0.0f;

    // Far above any real layout (a 200-pad archive is some tens of kilobytes).
    static constexpr std::size_t kMaxObjectBytes = 1u << 20;
};

struct LibraryQuery {
    // No term: every public record. A term (the empty one too): the public records whose "Name" or
    // "Creator" contains it, case-sensitive, as literal text.
    std::optional<std::string> term;
    // "Name" sorts ascending, any other key ("createdAt", "Rating") descending.
    std::string sortKey = "createdAt";

    static constexpr int kLimit = 500;
};

class LVLibrary {
public:
    // The records in the server's order, or none when the query failed. Every call is a request of
    // its own; none is cancelled.
    using Completion = std::function<void(std::optional<std::vector<LibraryRecord>>)>;

    virtual ~LVLibrary() = default;
    virtual void queryLibrary(const LibraryQuery& query, Completion done) = 0;
};

}  // namespace lv
