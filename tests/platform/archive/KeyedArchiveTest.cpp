/*
 * Tests the keyed archive writer and reader and the property-list parser under them. KeyedArchiver
 * hands out a UID for each object, array or data value as it is added, and finish writes a binary
 * list rooted at one of them. Its output is checked by libplist and by reading it back with
 * KeyedUnarchiver. PlistDocument::parse and KeyedUnarchiver are fed damaged binary lists and
 * hand-built XML archives, and must throw ArchiveError with a telling message. A heap measurement
 * checks that a refused parse leaves no memory behind.
 */
#include <gtest/gtest.h>
#include <malloc.h>
#include <plist/plist.h>

#include <cstring>
#include <string>

#include "platform/archive/KeyedArchive.h"

namespace lv {
namespace {

using Type = PlistDocument::Type;

// Each value is added before whatever refers to it (inner, then the array holding it, then the
// root), because a reference needs the UID that add returns. The root covers every encoder kind,
// including a negative and the largest int32, an inexact float and an absent string.
Bytes sample() {
    KeyedArchiver a;
    std::uint64_t inner = a.addObject({"Inner", "NSObject"}, [](KeyedEncoder& e) { e.encodeInt32("n", 7); });
    std::uint64_t list = a.addArray({inner});
    std::uint64_t root = a.addObject({"Outer", "NSObject"}, [&](KeyedEncoder& e) {
        e.encodeInt32("neg", -3);
        e.encodeInt32("max", 2147483647);
        e.encodeBool("yes", true);
        e.encodeFloat("f", 0.1f);
        // The string mixes two-, three- and four-byte UTF-8 sequences, the last outside the Basic
        // Multilingual Plane.
        e.encodeString("s", std::string("h\u00e9llo \u266d \U0001F3B5"));
        e.encodeString("none", std::nullopt);
        e.encodePoint("p", 76.8, -0.5);
        e.encodeReference("list", list);
    });
    return a.finish(root);
}

// Our output read by an independent reader (libplist's own): the envelope a keyed unarchiver
// expects.
TEST(KeyedArchiver, WritesTheKeyedArchiveEnvelope) {
    Bytes bytes = sample();
    // A binary property list starts with this eight-byte magic.
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "bplist00");
    plist_t top = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                   &top);
    ASSERT_NE(top, nullptr);
    // libplist returns strings allocated with malloc, so each one is released with std::free
    // before s is reused.
    char* s = nullptr;
    plist_get_string_val(plist_dict_get_item(top, "$archiver"), &s);
    EXPECT_STREQ(s, "NSKeyedArchiver");
    std::free(s);
    std::uint64_t v = 0;
    plist_get_uint_val(plist_dict_get_item(top, "$version"), &v);
    EXPECT_EQ(v, 100000u);
    plist_t root = plist_dict_get_item(plist_dict_get_item(top, "$top"), "root");
    ASSERT_EQ(plist_get_node_type(root), PLIST_UID);
    plist_t objects = plist_dict_get_item(top, "$objects");
    plist_get_string_val(plist_array_get_item(objects, 0), &s);
    // Index 0 of $objects is the "$null" placeholder, so real objects start at UID 1.
    EXPECT_STREQ(s, "$null");
    std::free(s);
    // The array's class dictionary carries the whole chain.
    bool sawArrayClass = false;
    for (std::uint32_t i = 0; i < plist_array_get_size(objects); ++i) {
        plist_t o = plist_array_get_item(objects, i);
        // Dictionaries with "$classname" describe classes; every other dictionary is an encoded
        // object and must point at its class through a "$class" UID.
        if (plist_get_node_type(o) != PLIST_DICT) continue;
        plist_t name = plist_dict_get_item(o, "$classname");
        if (!name) {
            EXPECT_EQ(plist_get_node_type(plist_dict_get_item(o, "$class")), PLIST_UID);
            continue;
        }
        plist_get_string_val(name, &s);
        if (std::string(s) == "NSMutableArray") {
            plist_t chain = plist_dict_get_item(o, "$classes");
            // The chain has three names, with NSArray as the middle one, so the array is written
            // as an NSMutableArray.
            ASSERT_EQ(plist_array_get_size(chain), 3u);
            char* c = nullptr;
            plist_get_string_val(plist_array_get_item(chain, 1), &c);
            EXPECT_STREQ(c, "NSArray");
            std::free(c);
            sawArrayClass = true;
        }
        std::free(s);
    }
    EXPECT_TRUE(sawArrayClass);
    plist_free(top);
}

TEST(KeyedArchiver, RoundTripsEveryValueKind) {
    Bytes bytes = sample();
    KeyedUnarchiver un(bytes.data(), bytes.size());
    // decodeObject returns whether the callback ran; the nested reads of the array and the inner
    // object happen inside the root's callback.
    bool read = un.decodeObject(un.rootUid(), "Outer", [&](const KeyedUnarchiver::Object& o) {
        EXPECT_EQ(o.decodeInt32("neg"), -3);
        EXPECT_EQ(o.decodeInt32("max"), 2147483647);
        EXPECT_TRUE(o.decodeBool("yes"));
        // Exact equality holds only if the float is stored and read back without rounding.
        EXPECT_EQ(o.decodeFloat("f"), 0.1f);
        EXPECT_EQ(o.decodeString("s"), std::string("h\u00e9llo \u266d \U0001F3B5"));
        EXPECT_FALSE(o.decodeString("none").has_value());
        // A string encoded as none is still present under its key, unlike a key that was never
        // written.
        EXPECT_TRUE(o.contains("none"));
        double x, y;
        o.decodePoint("p", x, y);
        // Exact equality with 76.8 requires the point's text form to carry full double precision.
        EXPECT_EQ(x, 76.8);
        EXPECT_EQ(y, -0.5);
        // Missing keys read as zero, NO, none.
        EXPECT_EQ(o.decodeInt32("missing"), 0);
        EXPECT_FALSE(o.decodeBool("missing"));
        EXPECT_FALSE(o.decodeString("missing").has_value());
        // arrayAt yields the member UIDs in order; one member, the inner object, is expected here.
        auto members = un.arrayAt(o.decodeReference("list"));
        ASSERT_TRUE(members && members->size() == 1);
        un.decodeObject(members->front(), "Inner",
                        [](const KeyedUnarchiver::Object& in) { EXPECT_EQ(in.decodeInt32("n"), 7); });
    });
    EXPECT_TRUE(read);
}

TEST(KeyedArchiver, WritesPointsWithSeventeenDigitsInPlace) {
    KeyedArchiver a;
    std::uint64_t root = a.addObject({"P", "NSObject"}, [](KeyedEncoder& e) {
        e.encodePoint("a", 512, 384);
        e.encodePoint("b", 0.1, 1e-7);
    });
    Bytes bytes = a.finish(root);
    PlistDocument doc = PlistDocument::parse(bytes.data(), bytes.size());
    PlistDocument::Ref objects, obj, value;
    ASSERT_TRUE(doc.find(doc.root(), "$objects", objects));
    // The test relies on the only object added being written at index 1, right after "$null".
    obj = doc.element(objects, 1);
    ASSERT_TRUE(doc.find(obj, "a", value));
    ASSERT_EQ(doc.type(value), Type::String);
    // Whole numbers are written without a decimal point or exponent.
    EXPECT_EQ(doc.bytesValue(value), "{512, 384}");
    ASSERT_TRUE(doc.find(obj, "b", value));
    // The expected text is 0.1 and 1e-7 at 17 significant digits, which is enough to read any
    // double back unchanged.
    EXPECT_EQ(doc.bytesValue(value), "{0.10000000000000001, 9.9999999999999995e-08}");
}

// ---- Bad input ---------------------------------------------------------------------------------

// A valid binary list of one array holding itself, to be damaged by each case.
std::string binaryWithSelfArray() {
    // The file is 43 bytes: the 8-byte magic, the 2-byte array at offset 8, the 1-byte offset
    // table at 10 and the 32-byte trailer from 11.
    std::string b = "bplist00";
    b += std::string("\xA1\x00", 2);  // object 0 at 8: array of one, member 0 (itself)
    std::size_t table = b.size();
    b += '\x08';  // offset table: object 0 at 8
    std::string trailer(32, '\0');
    trailer[6] = 1;   // offset size
    trailer[7] = 1;   // reference size
    trailer[15] = 1;  // one object
    trailer[23] = 0;  // top object 0
    trailer[31] = static_cast<char>(table);
    return b + trailer;
}

TEST(PlistDocument, ASelfReferringArrayParsesFlat) {
    std::string b = binaryWithSelfArray();
    PlistDocument doc = PlistDocument::parse(b.data(), b.size());
    EXPECT_EQ(doc.type(doc.root()), Type::Array);
    // The member resolves to the root itself, so references are kept as object indices rather than
    // expanded, and a cycle cannot recurse.
    EXPECT_EQ(doc.element(doc.root(), 0), doc.root());
}

TEST(PlistDocument, RejectsMalformedInput) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string good = binaryWithSelfArray();
    // Each damaged case copies the valid file and replaces one byte, so it differs from a readable
    // list at exactly one place.
    auto with = [&](std::size_t at, char c) {
        std::string b = good;
        b[at] = c;
        return b;
    };
    // t is where the 32-byte trailer starts, so t + 6, t + 7, t + 15, t + 23 and t + 31 are the
    // fields set in binaryWithSelfArray. For example, with(t + 31, 100) moves the offset table to
    // 100, past the 43-byte file, and with(9, 3) makes the array's member refer to object 3 when
    // only object 0 exists.
    std::size_t t = good.size() - 32;
    std::string deep;
    // Only opening tags are written, 200 levels deep.
    for (int i = 0; i < 200; ++i) deep += "<array>";
    const Case cases[] = {
        {"empty", ""},
        {"text", "hello"},
        {"truncated binary", good.substr(0, good.size() - 1)},
        {"zero offset size", with(t + 6, 0)},
        {"nine byte references", with(t + 7, 9)},
        {"no objects", with(t + 15, 0)},
        {"top out of range", with(t + 23, 5)},
        {"table past the end", with(t + 31, 100)},
        {"object offset into the header", with(10, 2)},
        {"reference out of range", with(9, 3)},
        {"count past the end", with(8, '\xAE')},
        {"unknown marker", with(8, '\x70')},
        {"huge extended count",
         good.substr(0, 8) + "\xAF\x13\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF" + good.substr(10)},
        {"malformed XML", "<?xml version=\"1.0\"?><plist><dict><key>a</key></plist>"},
        {"XML nested too deeply", "<plist>" + deep + "</plist>"},
        // Found by fuzzing: libplist aborted on a NUL character inside an XML string.
        {"NUL reference in XML", "<plist><array><string>a&#0;b</string></array></plist>"},
        {"hex NUL reference in XML", "<plist><dict><key>&#x00;</key><true/></dict></plist>"},
        {"raw NUL in XML", std::string("<plist><string>a\0b</string></plist>", 35)},
    };
    for (const Case& c : cases) {
        // Streaming c.what names the case that parsed without throwing.
        EXPECT_THROW(PlistDocument::parse(c.bytes.data(), c.bytes.size()), ArchiveError) << c.what;
    }
    // One byte over kMaxBytes must be refused whatever the content is.
    std::string big(PlistDocument::kMaxBytes + 1, 'x');
    EXPECT_THROW(PlistDocument::parse(big.data(), big.size()), ArchiveError);
}

// Refusing a list with too many objects deep inside dictionaries frees what the reader held of each
// enclosing level: reading such a hostile file again and again leaves the heap as it was.
TEST(PlistDocument, RefusingTooManyObjectsInNestedDictionariesLeavesNothingBehind) {
    constexpr int kLevels = 60;
    std::string xml = "<plist>";
    for (int i = 0; i < kLevels; ++i) xml += "<dict><key>k</key>";
    // The innermost dictionary holds kMaxObjects / 2 entries, each a key and a value. With the 61
    // enclosing dictionaries and their keys, the test relies on this pushing the object count past
    // kMaxObjects while the text stays within kMaxBytes.
    xml += "<dict>";
    for (std::size_t i = 0; i < PlistDocument::kMaxObjects / 2; ++i)
        xml += "<key>" + std::to_string(i) + "</key><true/>";
    xml += "</dict>";
    for (int i = 0; i < kLevels; ++i) xml += "</dict>";
    xml += "</plist>";
    ASSERT_LE(xml.size(), PlistDocument::kMaxBytes);
    auto refuse = [&] { EXPECT_THROW(PlistDocument::parse(xml.data(), xml.size()), ArchiveError); };
    // The first refusal runs before the measurement, so allocations made once and kept are not
    // counted as growth.
    refuse();
    // mallinfo2().uordblks is glibc's count of heap bytes currently allocated.
    const std::size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 10; ++i) refuse();
    const std::size_t after = mallinfo2().uordblks;
    // What a level held is at least 16 bytes: 10 readings of 60 levels would leave 9.6 KB.
    EXPECT_LT(after, before + 4096) << "the heap grew by " << (after - before) << " bytes";
}

// $objects begins with "$null", so the first object passed becomes UID 1, where the default $top
// points "root". Passing an empty top leaves the archive without a root.
std::string xmlArchive(
    const std::string& objects,
    const std::string& top = "<key>root</key><dict><key>CF$UID</key><integer>1</integer></dict>") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
           "<key>$archiver</key><string>NSKeyedArchiver</string><key>$version</key><integer>100000</integer>"
           "<key>$top</key><dict>" +
           top + "</dict><key>$objects</key><array><string>$null</string>" + objects +
           "</array></dict></plist>";
}

// XML lists have no UID type; a UID is written as a dictionary with a single "CF$UID" integer.
std::string uid(int n) {
    return "<dict><key>CF$UID</key><integer>" + std::to_string(n) + "</integer></dict>";
}

std::string object(const std::string& fields, int classUid) {
    return "<dict>" + fields + "<key>$class</key>" + uid(classUid) + "</dict>";
}

// The class chain is the name followed by NSObject.
std::string cls(const std::string& name) {
    return "<dict><key>$classname</key><string>" + name + "</string><key>$classes</key><array><string>" +
           name + "</string><string>NSObject</string></array></dict>";
}

// Reads the root as a "Node" whose "next" (if any) is another Node, recursively, and every field.
void readNode(const KeyedUnarchiver& un, std::uint64_t uid) {
    // Every field kind is read, so each bad value is reached. References in "list" and "next" are
    // followed, so cycles and depth are met inside decodeObject.
    un.decodeObject(uid, "Node", [&](const KeyedUnarchiver::Object& o) {
        o.decodeInt32("i");
        o.decodeFloat("f");
        o.decodeBool("b");
        o.decodeString("s");
        double x, y;
        o.decodePoint("p", x, y);
        if (auto members = un.arrayAt(o.decodeReference("list"))) {
            for (auto m : *members) readNode(un, m);
        }
        readNode(un, o.decodeReference("next"));
    });
}

TEST(KeyedUnarchiver, RejectsBadArchivesWithAClearError) {
    struct Case {
        const char* what;
        std::string xml;
        const char* message;
    };
    std::string chain;
    for (int i = 1; i <= 40; ++i) chain += object("<key>next</key>" + uid(i + 1), 100);
    const Case cases[] = {
        {"no root", xmlArchive(object("", 2) + cls("Node"), ""), "no \"root\""},
        {"root out of range", xmlArchive("", "<key>root</key>" + uid(9)), "out of range"},
        {"cycle", xmlArchive(object("<key>next</key>" + uid(1), 2) + cls("Node")), "cycle"},
        {"cycle through an array",
         xmlArchive(object("<key>list</key>" + uid(3), 2) + cls("Node") +
                    object("<key>NS.objects</key><array>" + uid(1) + "</array>", 4) + cls("NSArray")),
         "cycle"},
        {"wrong class", xmlArchive(object("", 2) + cls("Other")), "expected Node, found Other"},
        {"a string where an object is", xmlArchive("<string>x</string>"), "is not a Node"},
        {"a number where a string is",
         xmlArchive(object("<key>s</key><integer>3</integer>", 2) + cls("Node")), "\"s\": expected a string"},
        {"a string where a number is", xmlArchive(object("<key>i</key><string>3</string>", 2) + cls("Node")),
         "\"i\": expected a number"},
        {"int32 overflow", xmlArchive(object("<key>i</key><integer>2147483648</integer>", 2) + cls("Node")),
         "out of range"},
        {"bad point", xmlArchive(object("<key>p</key><string>{1, }</string>", 2) + cls("Node")),
         "expected a point"},
        {"not an array", xmlArchive(object("<key>list</key>" + uid(3), 2) + cls("Node") + object("", 2)),
         "expected an array"},
        {"no class", xmlArchive("<dict><key>i</key><integer>1</integer></dict>"), "without \"$class\""},
        {"wrong archiver",
         [] {
             // 15 is the length of "NSKeyedArchiver", so only the archiver name changes.
             std::string x = xmlArchive(object("", 2) + cls("Node"));
             return x.replace(x.find("NSKeyedArchiver"), 15, "NSArchiver");
         }(),
         "not written by a keyed archiver"},
        {"too deep",
         [&] {
             std::string objs;
             // Objects at UIDs 1 to 40 each point "next" at the following UID, and UID 41 ends the
             // chain. All 41 use the Node class at UID 42, and the reader must refuse this depth.
             for (int i = 1; i <= 40; ++i) objs += object("<key>next</key>" + uid(i + 1), 42);
             objs += object("", 42) + cls("Node");
             return xmlArchive(objs);
         }(),
         "nested too deeply"},
    };
    for (const Case& c : cases) {
        try {
            // The error may come from the constructor, rootUid or any read, so all of them are
            // inside the try. An exception that is not an ArchiveError escapes and fails the test.
            KeyedUnarchiver un(c.xml.data(), c.xml.size());
            readNode(un, un.rootUid());
            ADD_FAILURE() << c.what << ": no error";
        } catch (const ArchiveError& e) {
            // Only a substring of the message is required to appear.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

TEST(KeyedUnarchiver, AcceptsEveryFormOfAValue) {
    // Numbers of any kind for numbers and booleans; strings in place, as objects or NSMutableString;
    // points in place or as string objects; empty arrays without members.
    std::string objs = object(
        "<key>i</key><real>-7.9</real><key>f</key><integer>3</integer><key>b</key><integer>2</integer>"
        "<key>s</key>" +
            uid(3) + "<key>p</key>" + uid(5) + "<key>list</key>" + uid(6) +
            "<key>t</key><string>inline</string>",
        2);
    objs += cls("Node");                                                                                 // 2
    objs += "<dict><key>NS.string</key><string>mutable</string><key>$class</key>" + uid(4) + "</dict>";  // 3
    objs += cls("NSMutableString");                                                                      // 4
    objs += "<string>{ 1.5e2 ,-2 }</string>";                                                            // 5
    objs += object("", 7) + cls("NSMutableArray");  // 6, 7
    std::string xml = xmlArchive(objs);
    KeyedUnarchiver un(xml.data(), xml.size());
    un.decodeObject(un.rootUid(), "Node", [&](const KeyedUnarchiver::Object& o) {
        // The real -7.9 reads as -7, so conversion truncates toward zero rather than rounding or
        // flooring, either of which would give -8.
        EXPECT_EQ(o.decodeInt32("i"), -7);
        EXPECT_EQ(o.decodeFloat("f"), 3.0f);
        // The integer 2 counts as true, so any nonzero number reads as YES.
        EXPECT_TRUE(o.decodeBool("b"));
        EXPECT_EQ(o.decodeString("s"), "mutable");
        EXPECT_EQ(o.decodeString("t"), "inline");
        double x, y;
        o.decodePoint("p", x, y);
        // The string "{ 1.5e2 ,-2 }" gives 150 and -2, so spaces around the numbers and an
        // exponent are accepted.
        EXPECT_EQ(x, 150);
        EXPECT_EQ(y, -2);
        auto members = un.arrayAt(o.decodeReference("list"));
        ASSERT_TRUE(members.has_value());
        // Object 6 is an NSMutableArray with no "NS.objects" key, and it reads as an empty array
        // rather than an error.
        EXPECT_TRUE(members->empty());
    });
}

TEST(KeyedUnarchiver, ReadsDataPlainOrAsMutableData) {
    KeyedArchiver a;
    const char payload[] = {'\0', '\x01', '\xFF'};
    // A data value can itself be the archive's root; addData's UID goes straight to finish.
    Bytes bytes = a.finish(a.addData(payload, sizeof payload));
    KeyedUnarchiver un(bytes.data(), bytes.size());
    EXPECT_EQ(un.dataAt(un.rootUid()), Bytes({0, 1, 255}));

    // "AAH/" is the base64 form of the same three bytes, wrapped in an NSMutableData object with
    // "NS.data".
    std::string xml = xmlArchive("<dict><key>NS.data</key><data>AAH/</data><key>$class</key>" + uid(2) +
                                 "</dict>" + cls("NSMutableData"));
    KeyedUnarchiver un2(xml.data(), xml.size());
    EXPECT_EQ(un2.dataAt(un2.rootUid()), Bytes({0, 1, 255}));
    // The same object read as a string must be refused, since it holds data.
    EXPECT_THROW(un2.stringAt(un2.rootUid()), ArchiveError);
}

}  // namespace
}  // namespace lv
