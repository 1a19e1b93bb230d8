#pragma once
// A read-only property list held as a flat table of values, the shape binary property lists have
// on disk: arrays and dictionaries refer to their members by index, so reading never recurses and
// a hostile file cannot exhaust the stack. Binary lists ("bplist00") are decoded by our own bounded
// reader; XML lists go through libplist and are copied into the same table.
//
// Every input is untrusted: sizes, counts, offsets and nesting are checked, and a bad file gives
// an ArchiveError with a short reason, never a crash.
//
// Threads: a document is immutable once parsed; any thread may read it. No locks.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class ArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PlistDocument {
public:
    enum class Type : std::uint8_t { Null, Bool, Int, Real, Date, Data, String, Uid, Array, Dict };
    using Ref = std::uint32_t;

    // Bounds for untrusted input.
    static constexpr std::size_t kMaxBytes = 8u << 20;  // the whole file
    static constexpr std::size_t kMaxObjects = 1u
                                               << 18;  // values in the table (a 64-pad layout has about 900)
    static constexpr int kMaxXmlDepth = 64;            // nesting of an XML list

    // Parses a binary or XML property list. Throws ArchiveError.
    static PlistDocument parse(const void* bytes, std::size_t size);

    Ref root() const { return root_; }
    std::size_t size() const { return nodes_.size(); }

    Type type(Ref r) const { return nodes_[r].type; }
    bool boolValue(Ref r) const { return nodes_[r].i != 0; }
    // Int: the value, saturated to the int64 range. Real and Date: the value truncated.
    std::int64_t intValue(Ref r) const { return nodes_[r].i; }
    // Int, Real and Date: the value as a double.
    double realValue(Ref r) const { return nodes_[r].d; }
    std::uint64_t uidValue(Ref r) const { return static_cast<std::uint64_t>(nodes_[r].i); }
    // String (UTF-8) and Data (raw bytes).
    std::string_view bytesValue(Ref r) const;

    // Array: members; Dict: key-value pairs.
    std::size_t count(Ref r) const { return nodes_[r].count; }
    Ref element(Ref array, std::size_t i) const { return refs_[nodes_[array].first + i]; }
    Ref key(Ref dict, std::size_t i) const { return refs_[nodes_[dict].first + 2 * i]; }
    Ref value(Ref dict, std::size_t i) const { return refs_[nodes_[dict].first + 2 * i + 1]; }
    // The value of the first entry whose key is the string key; false when there is none.
    bool find(Ref dict, std::string_view key, Ref& out) const;

    struct Node {
        Type type = Type::Null;
        bool inPool = false;  // String/Data bytes live in pool_ (else in buffer_)
        std::uint32_t count = 0;
        std::uint32_t first = 0;  // String/Data: byte offset; Array/Dict: index into refs_
        std::int64_t i = 0;
        double d = 0;
    };

private:
    void parseBinary();
    void parseXml();

    std::string buffer_;  // the input, for strings stored as they are
    std::string pool_;    // converted strings (UTF-16 and XML)
    std::vector<Node> nodes_;
    std::vector<Ref> refs_;
    Ref root_ = 0;
};

}  // namespace lv
