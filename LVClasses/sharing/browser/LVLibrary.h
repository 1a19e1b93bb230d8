#pragma once
// The online library as the browser reads it: the public "Padlayout" records, searched and sorted.
// LVBackendLibrary runs the query over the backend client; the browser sees only plain records.
//
// The list answers each record's texts and rating without its layout archive ("object"): archives
// are what make an answer large (anybody may share one), so each is fetched on its own, for a card
// that shows it.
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
    std::optional<std::string> id;       // "ID": the identifier its layout is stored under
    std::optional<std::string> name;     // "Name"
    std::optional<std::string> creator;  // "Creator"
    // A record holding the layout ("object") when the answer carried it; none when it has no
    // "object" of bytes or one larger than kMaxObjectBytes, and when the list left it out (then the
    // browser fetches it with LVLibrary::fetchObject).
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
    // A record holding the layout of one listed record (see LibraryRecord::source), or null when it
    // cannot be had (no answer, no such public record, no archive, or one too large).
    using ObjectCompletion = std::function<void(std::shared_ptr<const backend::Record>)>;

    virtual ~LVLibrary() = default;
    virtual void queryLibrary(const LibraryQuery& query, Completion done) = 0;
    virtual void fetchObject(const std::string& objectId, ObjectCompletion done) = 0;
};

}  // namespace lv
