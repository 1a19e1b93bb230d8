/*
 * Writes and reads object graphs as keyed-archive property lists through libplist and
 * PlistDocument. KeyedArchiver keeps each entry of the future "$objects" list in objects_, where
 * an entry's index is its UID and slot 0 is "$null". Objects are built by callbacks given a
 * KeyedEncoder, class dictionaries are shared by class name, and finish wraps everything in the
 * envelope and resets the archiver for another archive. KeyedUnarchiver checks the envelope once.
 * Its accessors then resolve each UID through a range check, guard object decoding against cycles,
 * depth and repeated work, and bound the bytes copied out; every error leaves through fail as an
 * ArchiveError.
 */
#include "platform/archive/KeyedArchive.h"

#include <plist/plist.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace lv {

namespace {

using Ref = PlistDocument::Ref;
using Type = PlistDocument::Type;

// All errors in this file go through here so their messages share one prefix; being noreturn lets
// value-returning functions such as stringAt and number end on a call to it.
[[noreturn]] void fail(const std::string& why) {
    throw ArchiveError("keyed archive: " + why);
}

// Only for error messages; the key is not escaped.
std::string quoted(std::string_view key) {
    return "\"" + std::string(key) + "\"";
}

// Example: 0.1 gives "0.10000000000000001" and 100 gives "100", which are enough digits to read
// back the same double.
std::string formatNumber(double v) {
    // The platform writes points with 17 significant digits ("%.17g"), whatever the locale.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
    return std::string(buf, res.ptr);
}

// Accepts "{x, y}" with any whitespace around each token. x and y may be partly written when it
// returns false.
bool parsePoint(std::string_view s, double& x, double& y) {
    std::size_t p = 0;
    auto spaces = [&] {
        while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == '\n' || s[p] == '\r')) ++p;
    };
    auto number = [&](double& out) {
        spaces();
        // from_chars does not take a leading '+', so one is skipped here.
        if (p < s.size() && s[p] == '+') ++p;
        auto res = std::from_chars(s.data() + p, s.data() + s.size(), out);
        // from_chars accepts "inf" and "nan", so non-finite results are refused separately.
        if (res.ec != std::errc() || !std::isfinite(out)) return false;
        p = static_cast<std::size_t>(res.ptr - s.data());
        spaces();
        return true;
    };
    auto expect = [&](char c) {
        spaces();
        if (p >= s.size() || s[p] != c) return false;
        ++p;
        return true;
    };
    if (!expect('{') || !number(x) || !expect(',') || !number(y) || !expect('}')) return false;
    spaces();
    // Trailing text is refused, so "{1, 2}x" fails while "{ +1.5 ,2 }" gives (1.5, 2).
    return p == s.size();
}

}  // namespace

// ---- Writing -----------------------------------------------------------------------------------

void KeyedEncoder::encodeInt32(std::string_view key, std::int32_t value) {
    // Negative values are stored as the 8-byte signed integers binary lists use for them.
    plist_dict_set_item(dict_, std::string(key).c_str(),
                        plist_new_uint(static_cast<std::uint64_t>(static_cast<std::int64_t>(value))));
}

void KeyedEncoder::encodeBool(std::string_view key, bool value) {
    plist_dict_set_item(dict_, std::string(key).c_str(), plist_new_bool(value ? 1 : 0));
}

// Widening a float to double is exact, so decodeFloat's cast back yields the same float.
void KeyedEncoder::encodeFloat(std::string_view key, float value) {
    plist_dict_set_item(dict_, std::string(key).c_str(), plist_new_real(static_cast<double>(value)));
}

// None becomes UID 0, the "$null" slot the constructor places first. Otherwise the string gets its
// own entry, with no sharing of equal strings.
void KeyedEncoder::encodeString(std::string_view key, const std::optional<std::string>& value) {
    std::uint64_t uid = value ? archiver_.addString(*value) : 0;
    encodeReference(key, uid);
}

// Example: (3, 0.5) is stored as "{3, 0.5}", which parsePoint reads back exactly.
void KeyedEncoder::encodePoint(std::string_view key, double x, double y) {
    std::string text = "{" + formatNumber(x) + ", " + formatNumber(y) + "}";
    plist_dict_set_item(dict_, std::string(key).c_str(), plist_new_string(text.c_str()));
}

void KeyedEncoder::encodeReference(std::string_view key, std::uint64_t uid) {
    plist_dict_set_item(dict_, std::string(key).c_str(), plist_new_uid(uid));
}

// Slot 0 must be "$null" so that UID 0 means none on both sides.
KeyedArchiver::KeyedArchiver() {
    objects_.push_back(plist_new_string("$null"));
}

// Frees only entries that finish has not handed over; reserved slots still empty are null and
// skipped.
KeyedArchiver::~KeyedArchiver() {
    for (void* o : objects_) {
        if (o) plist_free(o);
    }
}

// Takes the next UID with an empty slot, so an entry can come before the entries its contents add.
// finish writes "$null" for a slot never filled.
std::uint64_t KeyedArchiver::reserve() {
    objects_.push_back(nullptr);
    return objects_.size() - 1;
}

std::uint64_t KeyedArchiver::addString(std::string_view text) {
    // libplist takes C strings: text with a NUL byte inside is cut there.
    objects_.push_back(plist_new_string(std::string(text).c_str()));
    return objects_.size() - 1;
}

// The size is passed, so embedded NUL bytes are kept, unlike addString.
std::uint64_t KeyedArchiver::addData(const void* bytes, std::size_t size) {
    objects_.push_back(plist_new_data(static_cast<const char*>(bytes), size));
    return objects_.size() - 1;
}

// Classes are matched by their first name only, so the chain given first for a name is the one
// written. classes must not be empty, because front() is read unchecked.
std::uint64_t KeyedArchiver::classUid(const std::vector<std::string>& classes) {
    for (const auto& [name, uid] : classes_) {
        if (name == classes.front()) return uid;
    }
    plist_t dict = plist_new_dict();
    plist_t chain = plist_new_array();
    for (const auto& c : classes) plist_array_append_item(chain, plist_new_string(c.c_str()));
    plist_dict_set_item(dict, "$classes", chain);
    plist_dict_set_item(dict, "$classname", plist_new_string(classes.front().c_str()));
    objects_.push_back(dict);
    classes_.emplace_back(classes.front(), objects_.size() - 1);
    return objects_.size() - 1;
}

// The array takes its slot before classUid may add the class dictionary, so the array's entry
// precedes its class entry.
std::uint64_t KeyedArchiver::addArray(const std::vector<std::uint64_t>& members) {
    std::uint64_t uid = reserve();
    plist_t dict = plist_new_dict();
    plist_t list = plist_new_array();
    for (std::uint64_t m : members) plist_array_append_item(list, plist_new_uid(m));
    plist_dict_set_item(dict, "NS.objects", list);
    plist_dict_set_item(dict, "$class", plist_new_uid(classUid({"NSMutableArray", "NSArray", "NSObject"})));
    objects_[uid] = dict;
    return uid;
}

// Setting "NS.objects" replaces the list added before. at() throws std::out_of_range for a UID the
// archiver never gave out.
void KeyedArchiver::setArrayMembers(std::uint64_t arrayUid, const std::vector<std::uint64_t>& members) {
    plist_t list = plist_new_array();
    for (std::uint64_t m : members) plist_array_append_item(list, plist_new_uid(m));
    plist_dict_set_item(objects_.at(arrayUid), "NS.objects", list);
}

// Order of entries: this object, then whatever encode adds, then its class if new. Example: the
// first {"LVPad", "NSObject"} object with one string field gets UID 1, the string 2 and the class
// 3.
std::uint64_t KeyedArchiver::addObject(const std::vector<std::string>& classes,
                                       const std::function<void(KeyedEncoder&)>& encode) {
    std::uint64_t uid = reserve();
    plist_t dict = plist_new_dict();
    objects_[uid] = dict;  // owned from here on, even if encode throws
    KeyedEncoder encoder(*this, dict);
    encode(encoder);
    plist_dict_set_item(dict, "$class", plist_new_uid(classUid(classes)));
    return uid;
}

// The envelope is built around the entries, and ownership of every entry moves into the list.
Bytes KeyedArchiver::finish(std::uint64_t rootUid) {
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "$version", plist_new_uint(100000));
    plist_dict_set_item(top, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_t topDict = plist_new_dict();
    plist_dict_set_item(topDict, "root", plist_new_uid(rootUid));
    plist_dict_set_item(top, "$top", topDict);
    plist_t list = plist_new_array();
    for (void*& o : objects_) {
        plist_array_append_item(list, o ? o : plist_new_string("$null"));
        // The slot is cleared because the list now owns the node; otherwise the destructor would
        // free it a second time.
        o = nullptr;
    }
    objects_.clear();
    // Cached class UIDs point into the list just given away, so they are dropped too.
    classes_.clear();
    plist_dict_set_item(top, "$objects", list);

    char* out = nullptr;
    std::uint32_t length = 0;
    // libplist allocates the output with malloc, hence std::free below.
    plist_to_bin(top, &out, &length);
    plist_free(top);
    if (!out) fail("could not write the property list");
    Bytes bytes(reinterpret_cast<std::uint8_t*>(out), reinterpret_cast<std::uint8_t*>(out) + length);
    std::free(out);
    objects_.push_back(plist_new_string("$null"));  // ready for another archive
    return bytes;
}

// ---- Reading -----------------------------------------------------------------------------------

KeyedUnarchiver::KeyedUnarchiver(const void* bytes, std::size_t size)
    : doc_(PlistDocument::parse(bytes, size)) {
    // Checked in order: a dictionary at the top, "$archiver" (optional, but exactly
    // "NSKeyedArchiver" when present), an "$objects" list, and a UID at "$top"/"root". "$version"
    // is not read.
    Ref top = doc_.root();
    if (doc_.type(top) != Type::Dict) fail("the top level is not a dictionary");
    Ref r;
    if (doc_.find(top, "$archiver", r) &&
        (doc_.type(r) != Type::String || doc_.bytesValue(r) != "NSKeyedArchiver")) {
        fail("not written by a keyed archiver");
    }
    if (!doc_.find(top, "$objects", objects_) || doc_.type(objects_) != Type::Array) {
        fail("no \"$objects\" list");
    }
    Ref topDict, rootRef;
    if (!doc_.find(top, "$top", topDict) || doc_.type(topDict) != Type::Dict ||
        !doc_.find(topDict, "root", rootRef) || doc_.type(rootRef) != Type::Uid) {
        fail("no \"root\" object");
    }
    root_ = doc_.uidValue(rootRef);
    // Range-checks the root now, so a bad root fails at construction rather than at first use.
    entry(root_);
    // One in-progress flag per entry for decodeObject's cycle check.
    decoding_.assign(doc_.count(objects_), false);
}

// Every UID read from the file passes this check before its entry is touched.
Ref KeyedUnarchiver::entry(std::uint64_t uid) const {
    if (uid >= doc_.count(objects_)) fail("object reference " + std::to_string(uid) + " out of range");
    return doc_.element(objects_, uid);
}

// Compared as size > max - used so that the sum cannot overflow. Example: with max - 10 already
// used, a size of 11 fails. After a failure even a size of 0 fails.
void KeyedUnarchiver::charge(std::size_t size) const {
    if (decodedBytes_ > kMaxDecodedBytes || size > kMaxDecodedBytes - decodedBytes_) {
        decodedBytes_ = kMaxDecodedBytes + 1;  // stays spent
        fail("more than " + std::to_string(kMaxDecodedBytes) + " bytes of strings and data to decode");
    }
    decodedBytes_ += size;
}

// A string may be plain or an {"NS.string": ...} dictionary whose value is in place or referenced.
// The bytes are charged before they are copied.
std::optional<std::string> KeyedUnarchiver::stringAt(std::uint64_t uid) const {
    if (uid == 0) return std::nullopt;
    Ref r = entry(uid), inner;
    auto copy = [this](Ref s) {
        charge(doc_.bytesValue(s).size());
        return std::string(doc_.bytesValue(s));
    };
    if (doc_.type(r) == Type::String) return copy(r);
    if (doc_.type(r) == Type::Dict && doc_.find(r, "NS.string", inner)) {
        if (doc_.type(inner) == Type::Uid) inner = entry(doc_.uidValue(inner));
        if (doc_.type(inner) == Type::String) return copy(inner);
    }
    fail("object " + std::to_string(uid) + " is not a string");
}

// inner starts as r, so plain data passes straight through, and an "NS.data" value stored in place
// is used as found.
std::optional<Bytes> KeyedUnarchiver::dataAt(std::uint64_t uid) const {
    if (uid == 0) return std::nullopt;
    Ref r = entry(uid), inner = r;
    if (doc_.type(r) == Type::Dict && doc_.find(r, "NS.data", inner) && doc_.type(inner) == Type::Uid) {
        inner = entry(doc_.uidValue(inner));
    }
    if (doc_.type(inner) != Type::Data) fail("object " + std::to_string(uid) + " is not data");
    std::string_view b = doc_.bytesValue(inner);
    charge(b.size());
    return Bytes(b.begin(), b.end());
}

// Returns the stored "$classname" for messages. matches also holds when wanted appears in
// "$classes": {"$classname": "LVPad", "$classes": ["LVPad", "NSObject"]} matches "NSObject".
std::string KeyedUnarchiver::className(Ref dict, bool& matches, std::string_view wanted) const {
    Ref cls, name, chain;
    if (!doc_.find(dict, "$class", cls) || doc_.type(cls) != Type::Uid) fail("an object without \"$class\"");
    Ref c = entry(doc_.uidValue(cls));
    if (doc_.type(c) != Type::Dict || !doc_.find(c, "$classname", name) || doc_.type(name) != Type::String) {
        fail("a class without \"$classname\"");
    }
    std::string found(doc_.bytesValue(name));
    matches = found == wanted;
    if (!matches && doc_.find(c, "$classes", chain) && doc_.type(chain) == Type::Array) {
        for (std::size_t k = 0; k < doc_.count(chain) && !matches; ++k) {
            Ref e = doc_.element(chain, k);
            matches = doc_.type(e) == Type::String && doc_.bytesValue(e) == wanted;
        }
    }
    return found;
}

// Member UIDs are returned unchecked; they meet the range check when resolved through entry.
std::optional<std::vector<std::uint64_t>> KeyedUnarchiver::arrayAt(std::uint64_t uid) const {
    if (uid == 0) return std::nullopt;
    Ref r = entry(uid), list;
    if (doc_.type(r) != Type::Dict) fail("object " + std::to_string(uid) + " is not an array");
    bool isArray = false;
    std::string found = className(r, isArray, "NSArray");
    // NSMutableArray is accepted by name even when its "$classes" omits NSArray.
    if (!isArray && found != "NSMutableArray") fail("expected an array, found " + found);
    std::vector<std::uint64_t> members;
    if (!doc_.find(r, "NS.objects", list)) return members;  // an empty array may omit its members
    if (doc_.type(list) != Type::Array) fail("array members are not a list");
    members.reserve(doc_.count(list));
    for (std::size_t k = 0; k < doc_.count(list); ++k) {
        Ref e = doc_.element(list, k);
        if (doc_.type(e) != Type::Uid) fail("array member is not a reference");
        members.push_back(doc_.uidValue(e));
    }
    return members;
}

// The range check comes first because decoding_ is indexed by uid. decoded_ is never reset and
// counts every call, so an object shared many times is counted each time.
bool KeyedUnarchiver::decodeObject(std::uint64_t uid, std::string_view wanted,
                                   const std::function<void(const Object&)>& decode) const {
    if (uid == 0) return false;
    Ref r = entry(uid);
    if (decoding_[uid]) fail("reference cycle at object " + std::to_string(uid));
    if (depth_ >= kMaxDepth) fail("objects nested too deeply");
    if (++decoded_ > kMaxDecodedObjects) fail("too many objects to decode");
    if (doc_.type(r) != Type::Dict)
        fail("object " + std::to_string(uid) + " is not a " + std::string(wanted));
    bool matches = false;
    std::string found = className(r, matches, wanted);
    if (!matches) fail("expected " + std::string(wanted) + ", found " + found);

    // The flag and depth are restored on every exit, including when decode throws, so a caught
    // error leaves the unarchiver usable.
    struct Guard {
        const KeyedUnarchiver& u;
        std::uint64_t id;
        Guard(const KeyedUnarchiver& un, std::uint64_t i) : u(un), id(i) {
            u.decoding_[id] = true;
            ++u.depth_;
        }
        ~Guard() {
            u.decoding_[id] = false;
            --u.depth_;
        }
    } guard(*this, uid);
    decode(Object(*this, r));
    return true;
}

bool KeyedUnarchiver::Object::lookup(std::string_view key, Ref& out) const {
    return un_.doc_.find(dict_, key, out);
}

bool KeyedUnarchiver::Object::contains(std::string_view key) const {
    Ref r;
    return lookup(key, r);
}

// Ints, reals and booleans are all read as doubles; any other type is an error.
double KeyedUnarchiver::Object::number(std::string_view key, Ref r) const {
    switch (un_.doc_.type(r)) {
        case Type::Int:
        case Type::Real:
        case Type::Bool:
            return un_.doc_.realValue(r);
        default:
            fail(quoted(key) + ": expected a number");
    }
}

std::int32_t KeyedUnarchiver::Object::decodeInt32(std::string_view key) const {
    Ref r;
    if (!lookup(key, r)) return 0;
    const auto& d = un_.doc_;
    if (d.type(r) == Type::Int) {
        std::int64_t v = d.intValue(r);
        // The bounds are checked on the 64-bit value before narrowing.
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
            fail(quoted(key) + ": out of range for a 32-bit integer");
        }
        return static_cast<std::int32_t>(v);
    }
    double v = number(key, r);
    // Exclusive bounds allow any real that truncates toward zero into range: -2147483648.9 gives
    // -2147483648 and 2147483647.9 gives 2147483647. NaN fails because every comparison with it is
    // false.
    if (!(v > -2147483649.0 && v < 2147483648.0)) fail(quoted(key) + ": out of range for a 32-bit integer");
    return static_cast<std::int32_t>(v);
}

bool KeyedUnarchiver::Object::decodeBool(std::string_view key) const {
    Ref r;
    if (!lookup(key, r)) return false;
    // Any non-zero number counts as true, including 2 and 0.5.
    return number(key, r) != 0;
}

float KeyedUnarchiver::Object::decodeFloat(std::string_view key) const {
    Ref r;
    if (!lookup(key, r)) return 0;
    return static_cast<float>(number(key, r));
}

std::optional<std::string> KeyedUnarchiver::Object::decodeString(std::string_view key) const {
    Ref r;
    if (!lookup(key, r)) return std::nullopt;
    const auto& d = un_.doc_;
    if (d.type(r) == Type::Uid) {
        // stringAt's own error names the uid and not the key, so it is reworded. A failing charge
        // always changes decodedBytes_, which marks the budget case to rethrow as it is. A "$null"
        // reference returns none.
        const std::size_t before = un_.decodedBytes_;
        try {
            return un_.stringAt(d.uidValue(r));
        } catch (const ArchiveError&) {
            if (un_.decodedBytes_ != before) throw;  // the decoding budget, not the type
            fail(quoted(key) + ": expected a string");
        }
    }
    if (d.type(r) == Type::String) {
        un_.charge(d.bytesValue(r).size());
        return std::string(d.bytesValue(r));
    }
    fail(quoted(key) + ": expected a string");
}

void KeyedUnarchiver::Object::decodePoint(std::string_view key, double& x, double& y) const {
    // Zeroed first, so a missing key or a "$null" reference reads as (0, 0).
    x = y = 0;
    std::optional<std::string> text = decodeString(key);
    if (!text) return;
    if (!parsePoint(*text, x, y)) fail(quoted(key) + ": expected a point \"{x, y}\"");
}

// The UID is range-checked, but the kind of entry it points to is not; 0 passes because slot 0
// exists.
std::uint64_t KeyedUnarchiver::Object::decodeReference(std::string_view key) const {
    Ref r;
    if (!lookup(key, r)) return 0;
    if (un_.doc_.type(r) != Type::Uid) fail(quoted(key) + ": expected an object reference");
    std::uint64_t uid = un_.doc_.uidValue(r);
    un_.entry(uid);
    return uid;
}

}  // namespace lv
