// The strict reader of layout links, as a table of raw link texts.

#include <gtest/gtest.h>

#include "platform/links/SchemeLink.h"

namespace lv {
namespace {

struct Case {
    std::string link;
    std::optional<std::string> host;
};

class SchemeLinkHost : public ::testing::TestWithParam<Case> {};

TEST_P(SchemeLinkHost, ReadsTheRawHostOrNothing) {
    EXPECT_EQ(schemeLinkHost(GetParam().link, "lunavel"), GetParam().host) << GetParam().link;
}

const std::string kId = "6B29FC40-CA47-1067-B31D-00DD010662DA";

INSTANTIATE_TEST_SUITE_P(
    Links, SchemeLinkHost,
    ::testing::Values(Case{"lunavel://" + kId, kId},
                      // The host keeps its case (a URL parser would lower it) and ends at "/", "?" or "#".
                      Case{"lunavel://AbC/path?x=1", "AbC"}, Case{"lunavel://AbC?x", "AbC"},
                      Case{"lunavel://AbC#frag", "AbC"},
                      // Escapes are replaced, in either case of hexadecimal digit, and may spell UTF-8.
                      Case{"lunavel://a%20b%2fc", "a b/c"}, Case{"lunavel://caf%C3%A9", "caf\xC3\xA9"},
                      // No host, an empty host, or one that is only a path.
                      Case{"lunavel:", std::nullopt}, Case{"lunavel://", std::nullopt},
                      Case{"lunavel:///x", std::nullopt}, Case{"lunavel:ABC", std::nullopt},
                      Case{"lunavel:/ABC", std::nullopt},
                      // Broken escapes and invalid UTF-8 (raw or escaped; overlong; a surrogate).
                      Case{"lunavel://%zz", std::nullopt}, Case{"lunavel://ab%", std::nullopt},
                      Case{"lunavel://ab%4", std::nullopt}, Case{"lunavel://%C3", std::nullopt},
                      Case{"lunavel://\xFF", std::nullopt}, Case{"lunavel://%C0%AF", std::nullopt},
                      Case{"lunavel://%ED%A0%80", std::nullopt}, Case{"lunavel://ab%00cd", std::nullopt},
                      Case{std::string("lunavel://ab\0cd", 15), std::nullopt},
                      // Another scheme, or the scheme in another case.
                      Case{"http://" + kId, std::nullopt}, Case{"LUNAVEL://" + kId, std::nullopt},
                      Case{"lunavelx://" + kId, std::nullopt}, Case{" lunavel://" + kId, std::nullopt},
                      Case{"", std::nullopt},
                      // A very long host is read whole: it names no record, which the lookup then tells.
                      Case{"lunavel://" + std::string(10000, 'A'), std::string(10000, 'A')}));

TEST(Utf8, ValidAndInvalidForms) {
    EXPECT_TRUE(isValidUtf8(""));
    EXPECT_TRUE(isValidUtf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9"));
    for (const char* bad :
         {"\x80", "\xC3", "\xE2\x82", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\xE0\x80\x80"})
        EXPECT_FALSE(isValidUtf8(bad)) << bad;
}

}  // namespace
}  // namespace lv
