// The lunavel program's command line: --help and --version answer on standard output and end before
// anything starts; an unknown option is an error. Run with no display at all and Qt told to use X11,
// so that a launch which made its window, or its Qt application, fails instead of passing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/LunavelProcess.h"

namespace lv::test {
namespace {

struct Outcome {
    bool ended = false;  // on its own, before the deadline
    int status = -1;     // exit status, -1 when killed by a signal
    std::string out, err;
};

// Runs lunavel with args in a home of its own; ends it if it has not ended by the deadline.
Outcome runLunavel(const std::vector<std::string>& args) {
    LunavelProcess lunavel(
        {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
    lunavel.start(args);
    const std::optional<int> status = lunavel.waitForExit(std::chrono::seconds(10));
    return {status.has_value(), status.value_or(-1), lunavel.output(), lunavel.log()};
}

TEST(CommandLine, HelpAndVersionAnswerAndEndWithoutStartingAnything) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--help"}, "Usage: lunavel [OPTION]... [LINK]..."},
        {{"-h"}, "Usage: lunavel"},
        {{"lunavel://abc", "--help"}, "Usage: lunavel"},
        {{"--version"}, "Lunavel 0.1 (build "},
    };
    for (const Case& c : cases) {
        const Outcome run = runLunavel(c.args);
        SCOPED_TRACE(c.args.front());
        ASSERT_TRUE(run.ended) << "still running: it started the instrument";
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

TEST(CommandLine, AnUnknownOptionIsAnErrorWithStatusTwo) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--play"}, {"lunavel://abc", "-x"}, {"-platform", "offscreen"}}) {
        const Outcome run = runLunavel(args);
        SCOPED_TRACE(args.front());
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("unknown option"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("lunavel --help"), std::string::npos) << run.err;
    }
}

// After "--" an argument that looks like an option is a link: the program goes on to start (and,
// with no display here, fails at its window, not at its command line).
TEST(CommandLine, ArgumentsAfterTheEndOfOptionsAreLinks) {
    const Outcome run = runLunavel({"--", "--help"});
    EXPECT_EQ(run.out.find("Usage"), std::string::npos);
    EXPECT_EQ(run.err.find("unknown option"), std::string::npos);
    EXPECT_NE(run.status, 0) << "started without a display";
}

}  // namespace
}  // namespace lv::test
