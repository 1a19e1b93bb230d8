/*
 * Decodes a binary or XML property list into the document's flat tables. nodes_ holds one Node per
 * value, and refs_ holds the member indices of arrays and dictionaries. String bytes stay in
 * buffer_ (the copied input) or go to pool_ when they had to be converted. parse() sends the input
 * to parseBinary(), which decodes each object the offset table lists at that object's own index,
 * or to parseXml(), which screens the text, lets libplist build a tree and copies that tree in
 * pre-order. Both paths check counts, offsets and sizes against fixed limits, and each error they
 * raise goes through fail() as an ArchiveError; the accessors then only index these tables.
 */
#include "platform/archive/PlistDocument.h"

#include "platform/plist/PlistDict.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace lv {

namespace {

// Upper bounds on what a decode may build, whatever the offsets in the file say (several table
// entries may point at one large array or string).
constexpr std::size_t kMaxRefs = 1u << 20;
// Both limits are tested before each append, so refs_ stays at or under kMaxRefs entries and pool_
// at or under kMaxPoolBytes bytes, however many objects share one large member.
constexpr std::size_t kMaxPoolBytes = 16u << 20;

// Each decoding error goes through here, so every ArchiveError message carries the same prefix and
// the caller never sees a partly built document.
[[noreturn]] void fail(const std::string& why) {
    throw ArchiveError("property list: " + why);
}

// Reads n bytes as a big-endian unsigned number, n at most 8 at each call here; bytes 01 02 give
// 0x0102 = 258, and n = 0 gives 0.
std::uint64_t readBE(const unsigned char* p, unsigned n) {
    std::uint64_t v = 0;
    for (unsigned k = 0; k < n; ++k) v = (v << 8) | p[k];
    return v;
}

// Clamps an unsigned value to the int64 range: 2^63 and above become INT64_MAX, smaller values are
// kept as they are.
std::int64_t saturate(std::uint64_t v) {
    return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(v);
}

// Encodes one code point as 1 to 4 UTF-8 bytes. Callers pass Latin-1 bytes or decoded UTF-16, so c
// stays at or below 0x10FFFF and the last branch covers the rest; 0xE9 becomes C3 A9.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Deleter that lets a unique_ptr own a libplist tree, so parseXml frees the tree on return and
// also when the copy throws.
struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

}  // namespace

// The view points into buffer_ or pool_ rather than into a copy, so it lasts only as long as those
// strings. It is meaningful only for String and Data nodes, whose first and count are byte
// offsets.
std::string_view PlistDocument::bytesValue(Ref r) const {
    const Node& n = nodes_[r];
    const std::string& src = n.inPool ? pool_ : buffer_;
    return std::string_view(src.data() + n.first, n.count);
}

// Linear scan over the dictionary's pairs in refs_, with the key at first + 2k and the value right
// after it, so when a file repeats a key the first one wins. Keys that are not strings never
// match, and the length test skips the byte comparison for most keys.
bool PlistDocument::find(Ref dict, std::string_view key, Ref& out) const {
    const Node& n = nodes_[dict];
    for (std::uint32_t k = 0; k < n.count; ++k) {
        Ref kr = refs_[n.first + 2 * k];
        const Node& kn = nodes_[kr];
        if (kn.type == Type::String && kn.count == key.size() && bytesValue(kr) == key) {
            out = refs_[n.first + 2 * k + 1];
            return true;
        }
    }
    return false;
}

// The input is copied into buffer_ first because ASCII strings of a binary list are kept as
// offsets into that copy, so the caller's bytes need not outlive the call. Anything not starting
// with the 7-byte binary magic is treated as XML.
PlistDocument PlistDocument::parse(const void* bytes, std::size_t size) {
    if (size == 0) fail("empty input");
    if (size > kMaxBytes) fail("larger than " + std::to_string(kMaxBytes) + " bytes");
    PlistDocument doc;
    doc.buffer_.assign(static_cast<const char*>(bytes), size);
    if (size >= 8 && std::memcmp(bytes, "bplist0", 7) == 0) {
        doc.parseBinary();
    } else {
        doc.parseXml();
    }
    return doc;
}

// The trailer is the last 32 bytes. Byte 6 is the width of each offset-table entry and byte 7 the
// width of each object reference. Three 8-byte big-endian fields follow: the object count, the
// root object and the offset where the table starts.
void PlistDocument::parseBinary() {
    const auto* buf = reinterpret_cast<const unsigned char*>(buffer_.data());
    const std::size_t len = buffer_.size();
    // 8 bytes of header, 32 of trailer and at least one byte of object.
    if (len < 8 + 32 + 1) fail("binary list too short");
    const unsigned char* trailer = buf + len - 32;
    const unsigned offsetSize = trailer[6];
    const unsigned refSize = trailer[7];
    const std::uint64_t numObjects = readBE(trailer + 8, 8);
    const std::uint64_t top = readBE(trailer + 16, 8);
    const std::uint64_t tableOffset = readBE(trailer + 24, 8);
    const std::size_t end = len - 32;  // objects and offset table lie before the trailer
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) fail("bad trailer sizes");
    if (numObjects == 0 || numObjects > kMaxObjects) fail("bad object count");
    if (top >= numObjects) fail("top object out of range");
    // Dividing rather than multiplying keeps the test from overflowing. With end 100, tableOffset
    // 90 and 2-byte entries only 5 entries fit, so a count of 6 fails.
    if (tableOffset < 8 || tableOffset >= end || (end - tableOffset) / offsetSize < numObjects) {
        fail("offset table out of range");
    }

    // One node per object index, so an object shared by several containers is decoded once and
    // referred to by its index.
    nodes_.resize(numObjects);
    // References are only range-checked, never followed, so a container may name itself or an
    // ancestor; the decode below does not recurse through them.
    auto readRef = [&](const unsigned char* p) -> Ref {
        std::uint64_t r = readBE(p, refSize);
        if (r >= numObjects) fail("object reference out of range");
        return static_cast<Ref>(r);
    };

    // Objects are decoded in table order, each on its own; every offset must lie after the header
    // and before the trailer, so pos starts at most at end.
    for (std::uint64_t o = 0; o < numObjects; ++o) {
        std::uint64_t off = readBE(buf + tableOffset + o * offsetSize, offsetSize);
        if (off < 8 || off >= end) fail("object offset out of range");
        std::size_t pos = off;
        const unsigned marker = buf[pos++];
        // The high nibble of the marker selects the type; the low nibble holds a width exponent, a
        // small length or a sub-kind.
        const unsigned high = marker >> 4, low = marker & 0x0F;
        Node& n = nodes_[o];

        // The length of a variable-sized object: in the low nibble, or an integer object after it.
        auto length = [&]() -> std::uint64_t {
            if (low != 0x0F) return low;
            if (pos >= end) fail("truncated length");
            unsigned m = buf[pos++];
            // The length must be an integer object of 1, 2, 4 or 8 bytes; for example 5F 10 14 is
            // a one-byte string of 20 bytes.
            if ((m >> 4) != 0x1 || (m & 0x0F) > 3) fail("bad length marker");
            unsigned w = 1u << (m & 0x0F);
            if (end - pos < w) fail("truncated length");
            std::uint64_t v = readBE(buf + pos, w);
            pos += w;
            return v;
        };
        // Checks that at least bytes bytes remain before end; pos never exceeds end here, so end -
        // pos cannot wrap.
        auto need = [&](std::uint64_t bytes) {
            if (bytes > end - pos) fail("object runs past the end");
        };

        switch (high) {
            case 0x0:
                // Marker 0x08 is false and 0x09 true; 0x00 and 0x0F are both stored as Null, and
                // other low nibbles are refused.
                if (low == 0x8 || low == 0x9) {
                    n.type = Type::Bool;
                    n.i = low == 0x9;
                    n.d = static_cast<double>(n.i);
                } else if (low == 0x0 || low == 0xF) {
                    n.type = Type::Null;
                } else {
                    fail("unknown marker");
                }
                break;
            case 0x1: {
                // low is an exponent: 0 to 4 give widths of 1, 2, 4, 8 and 16 bytes.
                if (low > 4) fail("bad integer width");
                unsigned w = 1u << low;
                need(w);
                n.type = Type::Int;
                // Widths under 8 bytes are read as unsigned and so are never negative; an 8-byte
                // value is reinterpreted as two's complement, so FF repeated 8 times gives -1.
                if (w < 8) {
                    n.i = static_cast<std::int64_t>(readBE(buf + pos, w));
                    n.d = static_cast<double>(n.i);
                } else if (w == 8) {
                    n.i = static_cast<std::int64_t>(readBE(buf + pos, 8));
                    n.d = static_cast<double>(n.i);
                } else {
                    // 128-bit: only the unsigned 64-bit range is written in practice.
                    std::uint64_t hi = readBE(buf + pos, 8), lo = readBE(buf + pos + 8, 8);
                    // If hi is zero, the value is unsigned: d keeps it whole, but i is clamped, so
                    // lo = 2^64 - 1 gives INT64_MAX and about 1.8e19. If hi is all ones and lo has
                    // its top bit set, the value is a negative number that fits int64. Anything
                    // else is clamped by its sign.
                    if (hi == 0) {
                        n.i = saturate(lo);
                        n.d = static_cast<double>(lo);
                    } else if (hi == ~std::uint64_t{0} && (lo >> 63)) {
                        n.i = static_cast<std::int64_t>(lo);
                        n.d = static_cast<double>(n.i);
                    } else {
                        bool negative = hi >> 63;
                        n.i = negative ? std::numeric_limits<std::int64_t>::min()
                                       : std::numeric_limits<std::int64_t>::max();
                        n.d = static_cast<double>(n.i);
                    }
                }
                break;
            }
            case 0x2:
            case 0x3: {
                // A date must be 8 bytes; a real must be 4 or 8 bytes, which is low 2 or 3.
                if (high == 0x3 && low != 0x3) fail("bad date");
                if (high == 0x2 && low != 2 && low != 3) fail("bad real width");
                unsigned w = 1u << low;
                need(w);
                // readBE does the byte swap into an integer, and memcpy then reinterprets those
                // bits as the float or double.
                std::uint64_t bits = readBE(buf + pos, w);
                if (w == 4) {
                    auto b32 = static_cast<std::uint32_t>(bits);
                    float f;
                    std::memcpy(&f, &b32, 4);
                    n.d = f;
                } else {
                    std::memcpy(&n.d, &bits, 8);
                }
                n.type = high == 0x2 ? Type::Real : Type::Date;
                // Truncates toward zero only for a finite value below 9.2e18, just inside the
                // int64 limit of about 9.22e18; NaN, infinities and larger magnitudes give 0.
                n.i = std::isfinite(n.d) && std::fabs(n.d) < 9.2e18 ? static_cast<std::int64_t>(n.d) : 0;
                break;
            }
            case 0x4:
            case 0x5: {
                // Data and one-byte strings: count bytes follow the marker and its length object,
                // if there is one.
                std::uint64_t count = length();
                need(count);
                n.type = high == 0x4 ? Type::Data : Type::String;
                bool ascii = true;
                if (high == 0x5) {
                    for (std::uint64_t k = 0; k < count && ascii; ++k) ascii = buf[pos + k] < 0x80;
                }
                // Pure ASCII is already UTF-8, so the node points into buffer_ without a copy; pos
                // is below kMaxBytes, so it fits the 32-bit first.
                if (ascii) {
                    n.first = static_cast<std::uint32_t>(pos);
                    n.count = static_cast<std::uint32_t>(count);
                } else {
                    // Bytes above 0x7F in a one-byte string: read them as Latin-1.
                    if (pool_.size() + 2 * count > kMaxPoolBytes) fail("too much text");
                    n.inPool = true;
                    n.first = static_cast<std::uint32_t>(pool_.size());
                    for (std::uint64_t k = 0; k < count; ++k) appendUtf8(pool_, buf[pos + k]);
                    // count is the UTF-8 length, not the size in the file: the two bytes 41 E9
                    // become 41 C3 A9, so count is 3.
                    n.count = static_cast<std::uint32_t>(pool_.size() - n.first);
                }
                break;
            }
            case 0x6: {
                // count is in UTF-16 units of 2 bytes each; comparing against half the space left
                // avoids overflow in 2 * count.
                std::uint64_t count = length();
                if (count > (end - pos) / 2) fail("object runs past the end");
                // A single unit yields at most 3 UTF-8 bytes, and a surrogate pair yields 4 from
                // two units, so 3 * count bounds the growth of pool_.
                if (pool_.size() + 3 * count > kMaxPoolBytes) fail("too much text");
                n.type = Type::String;
                n.inPool = true;
                n.first = static_cast<std::uint32_t>(pool_.size());
                for (std::uint64_t k = 0; k < count; ++k) {
                    std::uint32_t c = static_cast<std::uint32_t>(readBE(buf + pos + 2 * k, 2));
                    // A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000
                    // + (0x3D << 10) + 0x200 = 0x1F600, and the second unit is consumed.
                    if (c >= 0xD800 && c < 0xDC00 && k + 1 < count) {
                        std::uint32_t c2 = static_cast<std::uint32_t>(readBE(buf + pos + 2 * k + 2, 2));
                        if (c2 >= 0xDC00 && c2 < 0xE000) {
                            c = 0x10000 + ((c - 0xD800) << 10) + (c2 - 0xDC00);
                            ++k;
                        } else {
                            c = 0xFFFD;
                        }
                    } else if (c >= 0xD800 && c < 0xE000) {
                        c = 0xFFFD;
                    }
                    appendUtf8(pool_, c);
                }
                // count is the UTF-8 byte length in pool_, not the number of UTF-16 units.
                n.count = static_cast<std::uint32_t>(pool_.size() - n.first);
                break;
            }
            case 0x8: {
                // A UID is low + 1 bytes, from 1 to 16; more than 8 is refused, and the value is
                // clamped into int64.
                unsigned w = low + 1;
                need(w);
                if (w > 8) fail("reference too wide");
                n.type = Type::Uid;
                n.i = saturate(readBE(buf + pos, w));
                break;
            }
            case 0xA:
            case 0xC:
            case 0xD: {
                std::uint64_t count = length();
                // Markers 0xA and 0xC both become an Array; a dictionary holds two references per
                // entry, a key and a value.
                std::uint64_t per = high == 0xD ? 2 : 1;
                // Checks by division that count * per references of refSize bytes fit before end.
                // For example, 40 bytes left with 4-byte references allow 10 array members or 5
                // dictionary entries.
                if (count > (end - pos) / (per * refSize)) fail("object runs past the end");
                if (refs_.size() + per * count > kMaxRefs) fail("too many references");
                n.type = high == 0xD ? Type::Dict : Type::Array;
                // A container's members form one contiguous run in refs_ starting at first,
                // because all of this object's references are appended together here.
                n.first = static_cast<std::uint32_t>(refs_.size());
                n.count = static_cast<std::uint32_t>(count);
                if (high == 0xD) {
                    // Keys are stored first, then values; keep them as pairs.
                    const unsigned char* keys = buf + pos;
                    const unsigned char* vals = keys + count * refSize;
                    // Interleaving puts key(i) at first + 2i and value(i) at first + 2i + 1, the
                    // layout that find(), key() and value() read.
                    for (std::uint64_t k = 0; k < count; ++k) {
                        refs_.push_back(readRef(keys + k * refSize));
                        refs_.push_back(readRef(vals + k * refSize));
                    }
                } else {
                    for (std::uint64_t k = 0; k < count; ++k)
                        refs_.push_back(readRef(buf + pos + k * refSize));
                }
                break;
            }
            default:
                // High nibbles 0x7, 0x9, 0xB, 0xE and 0xF are not decoded.
                fail("unknown marker");
        }
    }
    // top was checked against numObjects before decoding, so the root is a valid index.
    root_ = static_cast<Ref>(top);
}

void PlistDocument::parseXml() {
    // libplist's XML reader descends once per nesting level: bound the nesting before handing it
    // the text. Counting open and close tags over-estimates only where markup hides inside
    // comments or character data, which property lists do not need.
    const std::string& s = buffer_;
    // Counts open minus closed tags; only an open count above kMaxXmlDepth throws.
    // <plist><dict><key>a</key></dict></plist> peaks at 3, since </key> lowers the count before
    // the next tag.
    int depth = 0;
    for (std::size_t p = s.find('<'); p != std::string::npos; p = s.find('<', p + 1)) {
        if (p + 1 >= s.size()) break;
        char c = s[p + 1];
        if (c == '/') {
            --depth;
        } else if (c != '?' && c != '!') {
            std::size_t close = s.find('>', p);
            // An unterminated tag ends the scan, but the text still goes on to the checks below
            // and to libplist.
            if (close == std::string::npos) break;
            if (s[close - 1] != '/' && ++depth > kMaxXmlDepth) fail("nested too deeply");
        }
    }
    // XML has no NUL character, raw or as a reference; libplist aborts on one inside a string.
    if (s.find('\0') != std::string::npos) fail("a NUL byte in an XML list");
    // Rejects decimal or hex character references to code point 0, so &#0; and &#x00; both fail.
    // At most 12 digits are read, keeping value far below 2^64 (16^12 is about 2.8e14); a
    // reference with no digits is left to libplist.
    for (std::size_t p = s.find("&#"); p != std::string::npos; p = s.find("&#", p + 2)) {
        std::size_t q = p + 2;
        const bool hex = q < s.size() && (s[q] == 'x' || s[q] == 'X');
        if (hex) ++q;
        std::uint64_t value = 0;
        std::size_t digits = 0;
        for (; q < s.size() && digits < 12; ++q, ++digits) {
            const char c = s[q];
            int d = -1;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            if (d < 0) break;
            value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
        }
        if (digits > 0 && value == 0) fail("a NUL character in an XML list");
    }
    // A cheap test that the text at least mentions a plist element or doctype before libplist
    // parses it.
    if (s.find("<plist") == std::string::npos && s.find("<!DOCTYPE plist") == std::string::npos) {
        fail("neither a binary nor an XML property list");
    }

    plist_t raw = nullptr;
    // size is at most kMaxBytes, so the 32-bit length holds it.
    plist_from_xml(s.data(), static_cast<std::uint32_t>(s.size()), &raw);
    if (!raw) fail("malformed XML property list");
    // From here the tree is freed however parseXml exits.
    PlistPtr holder(raw);

    // Copy the tree into the table, children after their parent (depth is bounded above).
    struct Copier {
        PlistDocument& doc;
        // Reserves this node's slot before copying any child, so a parent's index is below its
        // children's and the root gets the first index. The finished node is written back by index
        // at the end because the recursion grows nodes_ and may move its storage.
        Ref add(plist_t node, int level) {
            // level counts nesting from the root at 0, checked again here on the tree libplist
            // actually built.
            if (level > kMaxXmlDepth) fail("nested too deeply");
            if (doc.nodes_.size() >= kMaxObjects) fail("too many objects");
            Ref me = static_cast<Ref>(doc.nodes_.size());
            doc.nodes_.emplace_back();
            Node n;
            switch (plist_get_node_type(node)) {
                case PLIST_BOOLEAN: {
                    std::uint8_t b = 0;
                    plist_get_bool_val(node, &b);
                    n.type = Type::Bool;
                    n.i = b != 0;
                    n.d = static_cast<double>(n.i);
                    break;
                }
                case PLIST_UINT: {
                    std::uint64_t v = 0;
                    plist_get_uint_val(node, &v);
                    n.type = Type::Int;
                    n.i = static_cast<std::int64_t>(v);  // negative numbers come back two's complement
                    n.d = static_cast<double>(n.i);
                    break;
                }
                case PLIST_REAL: {
                    plist_get_real_val(node, &n.d);
                    n.type = Type::Real;
                    // Same truncation rule as for binary reals.
                    n.i = std::isfinite(n.d) && std::fabs(n.d) < 9.2e18 ? static_cast<std::int64_t>(n.d) : 0;
                    break;
                }
                case PLIST_DATE: {
                    std::int32_t sec = 0, usec = 0;
                    plist_get_date_val(node, &sec, &usec);
                    n.type = Type::Date;
                    // d keeps the fraction: 10 seconds and 500000 microseconds give 10.5, while i
                    // keeps 10.
                    n.d = sec + usec / 1e6;
                    n.i = sec;
                    break;
                }
                case PLIST_UID: {
                    std::uint64_t v = 0;
                    plist_get_uid_val(node, &v);
                    n.type = Type::Uid;
                    n.i = saturate(v);
                    break;
                }
                case PLIST_STRING:
                case PLIST_DATA: {
                    // The pointer forms keep NUL bytes and copy nothing.
                    std::uint64_t length = 0;
                    // String and Data differ only in the getter called and the type stored; both
                    // are appended to pool_ with any NUL bytes they hold.
                    const bool data = plist_get_node_type(node) == PLIST_DATA;
                    const char* text =
                        data ? plist_get_data_ptr(node, &length) : plist_get_string_ptr(node, &length);
                    n.type = data ? Type::Data : Type::String;
                    if (doc.pool_.size() + length > kMaxPoolBytes) fail("too much text");
                    n.inPool = true;
                    n.first = static_cast<std::uint32_t>(doc.pool_.size());
                    n.count = static_cast<std::uint32_t>(length);
                    // A null pointer or zero length leaves an empty node that starts at the
                    // current end of pool_.
                    if (text && length) doc.pool_.append(text, length);
                    break;
                }
                case PLIST_ARRAY: {
                    std::uint32_t count = plist_array_get_size(node);
                    // Children are gathered in a local vector first, because each recursive add()
                    // may append its own members to refs_ and this array's run would no longer be
                    // contiguous.
                    std::vector<Ref> kids;
                    kids.reserve(count);
                    for (std::uint32_t k = 0; k < count; ++k)
                        kids.push_back(add(plist_array_get_item(node, k), level + 1));
                    n = pack(Type::Array, kids, count);
                    break;
                }
                case PLIST_DICT: {
                    // The XML form has no UID type: a reference is written {"CF$UID": n}.
                    plist_t uidValue = plist_dict_get_item(node, "CF$UID");
                    // Only a dictionary whose single entry is CF$UID with an integer value becomes
                    // a Uid; {"CF$UID": 1, "x": 2} stays a Dict.
                    if (uidValue && plist_dict_get_size(node) == 1 &&
                        plist_get_node_type(uidValue) == PLIST_UINT) {
                        std::uint64_t v = 0;
                        plist_get_uint_val(uidValue, &v);
                        n.type = Type::Uid;
                        n.i = saturate(v);
                        break;
                    }
                    std::vector<Ref> kids;
                    std::uint32_t count = 0;
                    // Each key becomes its own String node through addString, placed just before
                    // its value's subtree, so the references come out key, value, key, value as in
                    // the binary layout.
                    forEachDictItem(node, [&](std::string_view key, plist_t val) {
                        kids.push_back(addString(key));
                        kids.push_back(add(val, level + 1));
                        ++count;
                        return true;
                    });
                    // count is the number of pairs, while kids holds twice as many references.
                    n = pack(Type::Dict, kids, count);
                    break;
                }
                default:
                    // Node types not handled above are stored as Null.
                    n.type = Type::Null;
                    break;
            }
            doc.nodes_[me] = n;
            return me;
        }
        // Adds a String node for a dictionary key; keys are not shared, so a key used in several
        // dictionaries is stored once per use.
        Ref addString(std::string_view text) {
            if (doc.pool_.size() + text.size() > kMaxPoolBytes) fail("too much text");
            Node n;
            n.type = Type::String;
            n.inPool = true;
            n.first = static_cast<std::uint32_t>(doc.pool_.size());
            n.count = static_cast<std::uint32_t>(text.size());
            doc.pool_.append(text);
            doc.nodes_.push_back(n);
            return static_cast<Ref>(doc.nodes_.size() - 1);
        }
        // Appends the gathered members to refs_ as one run starting at first and returns the
        // container node. For a Dict, count is the number of pairs while kids holds 2 * count
        // references.
        Node pack(Type t, const std::vector<Ref>& kids, std::uint32_t count) {
            if (doc.refs_.size() + kids.size() > kMaxRefs) fail("too many references");
            Node n;
            n.type = t;
            n.first = static_cast<std::uint32_t>(doc.refs_.size());
            n.count = count;
            doc.refs_.insert(doc.refs_.end(), kids.begin(), kids.end());
            return n;
        }
    };
    Copier copier{*this};
    root_ = copier.add(raw, 0);
}

}  // namespace lv
