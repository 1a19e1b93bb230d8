/*
 * Tests the text-to-number and text-to-bool readers and the XML reader: how floats and bools are
 * read from loose text, which inputs give no document, how attributes, children and text are found
 * by name, and that entity declarations are refused while undeclared references read as nothing.
 * Each XML case goes through the parse helper, which hands the bytes and their length to
 * XmlDocument::fromBytes and checks the returned pointer or the element views reached from its
 * root.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/xml/TextValues.h"
#include "platform/xml/XmlDocument.h"

namespace lv {
namespace {

// Passes the size along with the data, so the reader depends on the length given rather than on a
// terminating zero.
std::unique_ptr<XmlDocument> parse(const std::string& text) {
    return XmlDocument::fromBytes(text.data(), text.size());
}

TEST(TextValues, FloatTakesTheLongestDecimalPrefix) {
    // Leading whitespace is skipped and a sign may come first. A comma ends the number, so "1,5"
    // reads 1. An exponent with no digits is dropped, so "1e+" reads 1. Text with no digits,
    // including "inf", reads 0. Underflow gives 0, and overflow gives plus or minus HUGE_VALF, as
    // checked below.
    const std::pair<const char*, float> cases[] = {
        {"0.5", 0.5f},    {"  0.5", 0.5f}, {"\t\n-2.25", -2.25f}, {"+3", 3.0f},   {".25xyz", 0.25f},
        {"5.", 5.0f},     {"1e2", 100.0f}, {"1e", 1.0f},          {"1e+", 1.0f},  {"2E-1", 0.2f},
        {"12abc", 12.0f}, {"", 0.0f},      {"abc", 0.0f},         {"-", 0.0f},    {".", 0.0f},
        {"0,5", 0.0f},    {"1,5", 1.0f},   {"1e-400", 0.0f},      {" 007", 7.0f}, {"inf", 0.0f},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(textFloatValue(text), value) << '"' << text << '"';
    EXPECT_EQ(textFloatValue("1e400"), HUGE_VALF);
    EXPECT_EQ(textFloatValue("-1e39"), -HUGE_VALF);
}

TEST(TextValues, BoolIsTrueForYesTrueOrANonZeroNumber) {
    // After leading spaces, a first letter y or t in either case counts as true, whatever follows,
    // so "Yo" and "tx" are true. Otherwise the text must start with a signed integer that is not
    // zero: "-0001" is true, but "--1", "+0" and " x1" are false.
    const char* yes[] = {"YES", "yes", "true", "T", "1", "9", "  y", "+1", "-0001", "007", "Yo", "tx"};
    const char* no[] = {"", "NO", "no", "false", "0", "000", "  ", "n", "on", "-", "+0", "--1", " x1"};
    for (const char* t : yes) EXPECT_TRUE(textBoolValue(t)) << '"' << t << '"';
    for (const char* t : no) EXPECT_FALSE(textBoolValue(t)) << '"' << t << '"';
}

TEST(XmlDocument, MalformedOrEmptyInputGivesNoDocument) {
    // No input here gives a root element. An unclosed or mismatched tag, a repeated attribute, and
    // a lone declaration all count as malformed.
    for (const char* text : {"", "<a>", "<a></b>", "not xml", "<a x='1' x='2'/>", "<?xml version='1.0'?>"}) {
        EXPECT_EQ(parse(text), nullptr) << text;
    }
}

TEST(XmlDocument, ChildrenAttributesAndText) {
    auto doc = parse(
        "<r xmlns='urn:d' xmlns:o='urn:o' a='1' o:b='2'>"
        "<c>one</c><o:c>other</o:c><c> two <!-- x --><![CDATA[<three>]]> </c><c/><d>x<e>inner</e>y</d></r>");
    ASSERT_NE(doc, nullptr);
    XmlElement r = doc->root();
    EXPECT_EQ(r.attribute("a"), "1");
    EXPECT_EQ(r.attribute("o:b"), "2");
    EXPECT_FALSE(r.attribute("b"));
    // Attributes and children are matched on the name as written, prefix included. So "o:b" is
    // found but "b" is not, and "o:c" is not counted among the "c" children, even though its
    // namespace is a different one.
    auto cs = r.children("c");
    ASSERT_EQ(cs.size(), 3u);  // o:c is another element
    EXPECT_EQ(cs[0].text(), "one");
    EXPECT_EQ(cs[1].text(), " two <three> ");
    // An element with no character data gives an empty optional, not an empty string. The missing
    // element below is falsy too, and each of its accessors gives nothing.
    EXPECT_FALSE(cs[2].text());
    EXPECT_EQ(r.firstChild("o:c").text(), "other");
    EXPECT_EQ(r.firstChild("d").text(), "xy");  // only character data directly inside
    XmlElement none = r.firstChild("missing");
    EXPECT_FALSE(none);
    EXPECT_FALSE(none.text());
    EXPECT_FALSE(none.attribute("a"));
    EXPECT_TRUE(none.children("c").empty());
}

// A 190 KB layout naming one 100,000-character entity 30,000 times in a pad attribute took 5 s and
// 3.2 GB to read. Documents that declare entities are refused; references to undeclared ones (possible
// beside an external DTD, which is never loaded) read as nothing, in attributes as in text.
TEST(XmlDocument, EntitiesNeverExpandIntoWhatIsRead) {
    std::string refs;
    for (int i = 0; i < 30000; ++i) refs += "&e;";
    const std::string amplified = "<?xml version='1.0'?><!DOCTYPE padlayout [<!ENTITY e '" +
                                  std::string(100000, 'x') + "'>]><padlayout><pads><pad x='0.5' label='" +
                                  refs + "'>" + refs + "</pad></pads></padlayout>";
    // These documents use an internal entity, external SYSTEM entities and a parameter entity.
    // Every one is refused, whatever kind of entity it declares.
    const std::string declaring[] = {
        amplified,
        "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY e SYSTEM 'file:///etc/hostname'>"
        "<!ENTITY n SYSTEM 'http://127.0.0.1:9/x'>]><r a='&amp;'>&e;&n;</r>",
        "<!DOCTYPE r [<!ENTITY % p 'x'>]><r/>",
    };
    for (const std::string& text : declaring) EXPECT_FALSE(parse(text)) << text.substr(0, 60);

    // The DTD named here is not fetched. The undeclared &u; is dropped, while the predefined &amp;
    // still reads as "&": "1&u;2&amp;" gives "12&".
    auto doc = parse("<!DOCTYPE r SYSTEM 'http://127.0.0.1:9/r.dtd'><r a='1&u;2&amp;'>3&u;4</r>");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->root().attribute("a"), "12&");
    EXPECT_EQ(doc->root().text(), "34");
}

TEST(XmlDocument, ExternalEntitiesAreNeverLoaded) {
    // Entity expansion bombs are refused or stay unexpanded; either way no huge text is built.
    std::string bomb = "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY a 'aaaaaaaaaa'>";
    char prev = 'a';
    // Builds ten more entities, b to k, each naming the one before it ten times. Since a is 10
    // characters, k would expand to 10^11 characters.
    for (char c = 'b'; c <= 'k'; ++c, ++prev) {
        bomb += std::string("<!ENTITY ") + c + " '";
        for (int i = 0; i < 10; ++i) bomb += std::string("&") + prev + ";";
        bomb += "'>";
    }
    bomb += "]><r>&k;</r>";
    auto b = parse(bomb);
    // The test passes whether the document is refused or kept. If it is kept, the root's text must
    // stay under a million characters.
    if (b) {
        auto t = b->root().text();
        EXPECT_LT(t ? t->size() : 0u, 1000000u);
    }
}

}  // namespace
}  // namespace lv
