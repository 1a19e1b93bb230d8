// The log with text from outside in it: control characters never reach a line raw, long texts are
// cut, and a flood of lines of one kind becomes a few lines and a summary.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/log/Log.h"
#include "platform/log/LogLimit.h"
#include "tests/support/LogCatcher.h"

namespace lv {
namespace {

// A path with a newline forged a line "Lunavel is running"; escape sequences reached the terminal.
TEST(Log, ControlCharactersAndBrokenUtf8AreWrittenEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"/trigger\nlunavel: Lunavel is running", "/trigger\\x0alunavel: Lunavel is running"},
        {"red \x1b[31mtext\x1b[0m", "red \\x1b[31mtext\\x1b[0m"},
        {"cr\r tab\t del\x7f", "cr\\x0d tab\\x09 del\\x7f"},
        {"C1 \xc2\x9b control", "C1 \\xc2\\x9b control"},
        {"bad \xff\xfe utf-8 \xe2\x82", "bad \\xff\\xfe utf-8 \\xe2\\x82"},
        {"kept: \xc3\xa9t\xc3\xa9 \xe2\x99\xaa \xf0\x9f\x8e\xb9",
         "kept: \xc3\xa9t\xc3\xa9 \xe2\x99\xaa \xf0\x9f\x8e\xb9"},
    };
    test::LogCatcher caught;
    for (const auto& [text, written] : cases) logInfo("test", text);
    const std::vector<std::string> lines = caught.lines();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].second);
}

TEST(Log, OutsideTextIsCutWholeCharactersAtATime) {
    const std::pair<std::string, std::string> cases[] = {
        {"short", "short"},
        {std::string(81, 'a'), std::string(80, 'a') + "... (81 bytes)"},
        {std::string(79, 'a') + "\xc3\xa9" + "b", std::string(79, 'a') + "... (82 bytes)"},
    };
    for (const auto& [text, cut] : cases) EXPECT_EQ(outsideText(text), cut);
}

// A few lines per source, a few more per kind, then silence until the window is over; the first line
// after it brings the summary of what was held back.
TEST(LogLimiter, AFloodBecomesAFewLinesAndOneSummaryPerWindow) {
    auto now = std::chrono::steady_clock::time_point{};
    LogLimiter limiter({3, 10, std::chrono::seconds(10)}, [&] { return now; });
    auto admitted = [&](const char* kind, int sources, int each) {
        int written = 0;
        for (int s = 0; s < sources; ++s) {
            for (int i = 0; i < each; ++i) {
                auto d = limiter.admit(LogLevel::Info, "midi", kind, "10.0.0." + std::to_string(s));
                EXPECT_TRUE(d.summaries.empty());
                written += d.write;
            }
        }
        return written;
    };
    EXPECT_EQ(admitted("malformed packet", 1, 1000), 3) << "one source";
    EXPECT_EQ(admitted("malformed packet", 100, 10), 7) << "many sources share the kind's lines";
    EXPECT_EQ(admitted("unknown command", 1, 5), 3) << "another kind counts apart";

    now += std::chrono::seconds(10);
    auto d = limiter.admit(LogLevel::Info, "midi", "malformed packet", "10.0.0.1");
    EXPECT_TRUE(d.write);
    ASSERT_EQ(d.summaries.size(), 2u);
    EXPECT_EQ(d.summaries[0].message, "malformed packet: 1,990 more dropped");
    EXPECT_EQ(d.summaries[1].message, "unknown command: 2 more dropped");
    EXPECT_EQ(d.summaries[0].tag, "midi");

    now += std::chrono::seconds(10);
    EXPECT_TRUE(limiter.admit(LogLevel::Info, "midi", "malformed packet", "10.0.0.1").summaries.empty())
        << "nothing was held back in the last window";
}

}  // namespace
}  // namespace lv
