#pragma once
// Keyed archives: an object graph as a property list in the NSKeyedArchiver form, the format of the
// padlayout files and of the online library's records, which other programs write and read too.
// Reading every such archive, and writing ones they read, keeps those files and records shared.
//
//   { "$archiver": "NSKeyedArchiver", "$version": 100000, "$top": { "root": UID },
//     "$objects": [ "$null", ... ] }
//
// Objects are dictionaries in "$objects" with a "$class" reference to a class dictionary
// ({ "$classname": ..., "$classes": [the class, its superclasses ...] }); values that are objects
// (strings, data, arrays, archived classes) are UID references into "$objects"; numbers and
// booleans are stored in place; a point is the text "{x, y}" in place; none is a reference to
// "$null".
//
// The writer makes binary property lists. The reader takes binary or XML lists and every form a
// keyed archiver may write for a value (see KeyedUnarchiver). Both are independent of
// the classes archived: callers encode and decode their own fields.
//
// Threads: an archiver or unarchiver is used by one thread at a time; separate instances may be
// used on any threads at once. No locks.

#include "platform/archive/PlistDocument.h"

#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

using Bytes = std::vector<std::uint8_t>;

class KeyedArchiver;

// Writes the fields of one object; given to the callback of KeyedArchiver::addObject.
class KeyedEncoder {
public:
    void encodeInt32(std::string_view key, std::int32_t value);
    void encodeBool(std::string_view key, bool value);
    void encodeFloat(std::string_view key, float value);
    // Stored as a string object; none is stored as a reference to "$null".
    void encodeString(std::string_view key, const std::optional<std::string>& value);
    // Stored in place as the text "{x, y}".
    void encodePoint(std::string_view key, double x, double y);
    // A reference to an object added with the same archiver.
    void encodeReference(std::string_view key, std::uint64_t uid);

    KeyedArchiver& archiver() { return archiver_; }

private:
    friend class KeyedArchiver;
    KeyedEncoder(KeyedArchiver& archiver, void* dict) : archiver_(archiver), dict_(dict) {}
    KeyedArchiver& archiver_;
    void* dict_;  // plist_t
};

class KeyedArchiver {
public:
    KeyedArchiver();
    ~KeyedArchiver();
    KeyedArchiver(const KeyedArchiver&) = delete;
    KeyedArchiver& operator=(const KeyedArchiver&) = delete;

    // Each returns the UID of the new entry of "$objects".
    std::uint64_t addString(std::string_view text);
    std::uint64_t addData(const void* bytes, std::size_t size);
    // An NSMutableArray of the given members.
    std::uint64_t addArray(const std::vector<std::uint64_t>& members);
    // Replaces the members of an array added before (so that its entry can precede theirs).
    void setArrayMembers(std::uint64_t arrayUid, const std::vector<std::uint64_t>& members);
    // An object of the given class chain (the class first, e.g. {"LVPad", "NSObject"}); encode
    // writes its fields. The object's entry comes before the objects encode adds.
    std::uint64_t addObject(const std::vector<std::string>& classes,
                            const std::function<void(KeyedEncoder&)>& encode);

    // The binary property list with uid as "root".
    Bytes finish(std::uint64_t rootUid);

private:
    std::uint64_t reserve();
    std::uint64_t classUid(const std::vector<std::string>& classes);

    std::vector<void*> objects_;  // plist_t, owned
    std::vector<std::pair<std::string, std::uint64_t>> classes_;
};

// Reads a keyed archive. Every accessor that meets a wrong type, a reference out of range, a
// reference cycle or too deep a nesting throws ArchiveError with a clear message.
class KeyedUnarchiver {
public:
    static constexpr int kMaxDepth = 32;
    // Objects may be shared (a list holding one object many times); this bounds the decoded total,
    // so that a small archive cannot multiply into endless work.
    static constexpr std::size_t kMaxDecodedObjects = 1u << 20;
    // The same for what decoding copies out: the bytes of every string and data value handed out,
    // counted each time (a list holding one long string a million times is refused, not copied).
    // Twice the largest file, so that no archive written honestly comes near it.
    static constexpr std::size_t kMaxDecodedBytes = 2 * PlistDocument::kMaxBytes;

    // Parses and checks the envelope. Throws ArchiveError.
    KeyedUnarchiver(const void* bytes, std::size_t size);

    class Object;
    // The object referred to by "$top" "root".
    std::uint64_t rootUid() const { return root_; }
    const PlistDocument& document() const { return doc_; }

    // A string at uid: a plain string or an {"NS.string": ...} object; none for "$null".
    std::optional<std::string> stringAt(std::uint64_t uid) const;
    // Data at uid: plain data or an {"NS.data": ...} object; none for "$null".
    std::optional<Bytes> dataAt(std::uint64_t uid) const;
    // The members of an NSArray or NSMutableArray ("NS.objects") at uid; none for "$null".
    std::optional<std::vector<std::uint64_t>> arrayAt(std::uint64_t uid) const;

    // Decodes the object at uid, which must be of class className (its "$classname", or a
    // subclass naming it in "$classes"), by calling decode with a reader of its fields. Guards
    // against cycles and deep nesting. Returns false for "$null".
    bool decodeObject(std::uint64_t uid, std::string_view className,
                      const std::function<void(const Object&)>& decode) const;

    class Object {
    public:
        bool contains(std::string_view key) const;
        // Missing keys read as 0, NO and none. Numbers may be stored as integers or reals of any
        // width; booleans also as numbers.
        std::int32_t decodeInt32(std::string_view key) const;
        bool decodeBool(std::string_view key) const;
        float decodeFloat(std::string_view key) const;
        std::optional<std::string> decodeString(std::string_view key) const;
        // "{x, y}", in place or as a string object. Missing: (0, 0).
        void decodePoint(std::string_view key, double& x, double& y) const;
        // The UID stored under key; 0 ("$null") when missing.
        std::uint64_t decodeReference(std::string_view key) const;
        const KeyedUnarchiver& unarchiver() const { return un_; }

    private:
        friend class KeyedUnarchiver;
        Object(const KeyedUnarchiver& un, PlistDocument::Ref dict) : un_(un), dict_(dict) {}
        bool lookup(std::string_view key, PlistDocument::Ref& out) const;
        double number(std::string_view key, PlistDocument::Ref r) const;
        const KeyedUnarchiver& un_;
        PlistDocument::Ref dict_;
    };

private:
    PlistDocument::Ref entry(std::uint64_t uid) const;
    // Counts size bytes against kMaxDecodedBytes; throws ArchiveError beyond it.
    void charge(std::size_t size) const;
    bool isNull(PlistDocument::Ref r) const;
    std::optional<PlistDocument::Ref> objectDict(std::uint64_t uid, std::string_view className) const;
    std::string className(PlistDocument::Ref dict, bool& matches, std::string_view wanted) const;

    PlistDocument doc_;
    PlistDocument::Ref objects_ = 0;
    std::uint64_t root_ = 0;
    mutable std::vector<bool> decoding_;
    mutable int depth_ = 0;
    mutable std::size_t decoded_ = 0;
    mutable std::size_t decodedBytes_ = 0;
};

// Runs decode and gives back its result; an allocation failure inside it becomes an ArchiveError,
// so that a decoder given hostile input reports it like any other bad archive and never ends the
// process.
template <class Decode>
auto decodeWithinMemory(Decode&& decode) -> decltype(decode()) {
    try {
        return decode();
    } catch (const std::bad_alloc&) {
        throw ArchiveError("keyed archive: too large to decode (out of memory)");
    }
}

}  // namespace lv
