// A press held back over the video: which gestures swipe the page and which reach the video.

#include <gtest/gtest.h>

#include <vector>

#include "LVClasses/play/video/SwipeHold.h"

namespace lv::test {
namespace {

using play::SwipeHold;
using Verdict = SwipeHold::Verdict;

// One input after the press: a move, a release or a give-up, with position and time in seconds,
// plus the verdict that call must return.
struct Step {
    enum Kind { Move, Release, GiveUp } kind;
    double x = 0, y = 0, time = 0;
    Verdict want;
};

struct Case {
    const char* what;
    std::vector<Step> steps;  // after a press at (100, 100) at time 0
};

TEST(SwipeHold, DecidesOnTheFirstStepThatSaysAndKeepsItToTheRelease) {
    // Each case starts from a press at (100, 100) at time 0. The verdict stays Holding until a
    // step settles on Swipe or Video, and later steps keep it. In "horizontal drag", 15 px left at
    // 0.04 s settles on Swipe, and a later 97 px drop stays Swipe.
    const std::vector<Case> cases{
        {"tap", {{Step::Release, 102, 101, 0.1, Verdict::Video}}},
        {"a jitter within the slop is still held, then a tap",
         {{Step::Move, 106, 104, 0.05, Verdict::Holding}, {Step::Release, 107, 104, 0.1, Verdict::Video}}},
        {"horizontal drag",
         {{Step::Move, 95, 101, 0.02, Verdict::Holding},
          {Step::Move, 85, 103, 0.04, Verdict::Swipe},
          {Step::Move, 85, 200, 0.06, Verdict::Swipe},
          {Step::Release, 40, 200, 0.1, Verdict::Swipe}}},
        {"vertical drag, even if it goes sideways later",
         {{Step::Move, 104, 112, 0.03, Verdict::Video}, {Step::Move, 300, 112, 0.05, Verdict::Video}}},
        {"diagonal, more down than across", {{Step::Move, 108, 109, 0.03, Verdict::Video}}},
        {"drag after a long hold (the video's seek bar)",
         {{Step::Move, 101, 100, 0.3, Verdict::Holding}, {Step::Move, 150, 100, 0.6, Verdict::Video}}},
        {"released outside the video after no move: a swipe",
         {{Step::Release, -200, 110, 0.1, Verdict::Swipe}}},
        {"released just outside within the slop: a tap", {{Step::Release, 92, 100, 0.1, Verdict::Video}}},
        {"given up (the hold ran out, a second finger)",
         {{Step::GiveUp, 0, 0, 0, Verdict::Video}, {Step::Move, 40, 100, 0.1, Verdict::Video}}},
        {"given up after the swipe began changes nothing",
         {{Step::Move, 120, 100, 0.05, Verdict::Swipe}, {Step::GiveUp, 0, 0, 0, Verdict::Swipe}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SwipeHold hold;
        hold.press(100, 100, 0);
        EXPECT_EQ(hold.verdict(), Verdict::Holding);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            // GiveUp ignores the step's coordinates and time; those fields are left at zero.
            const Verdict got = s.kind == Step::Move      ? hold.move(s.x, s.y, s.time)
                                : s.kind == Step::Release ? hold.release(s.x, s.y, s.time)
                                                          : hold.giveUp();
            EXPECT_EQ(got, s.want) << "step " << i;
        }
    }
}

TEST(SwipeHold, ANewPressHoldsAgainWhateverTheLastOneWas) {
    // Before any press the verdict is Video. Each press goes back to Holding and restarts the hold
    // clock, so the move at 2.6 s is 0.6 s after the second press, not 1.6 s after the first.
    SwipeHold hold;
    EXPECT_EQ(hold.verdict(), Verdict::Video) << "nothing is held before a press";
    hold.press(0, 0, 1);
    hold.release(50, 0, 1.1);
    hold.press(50, 0, 2);
    EXPECT_EQ(hold.move(52, 0, 2.05), Verdict::Holding);
    EXPECT_EQ(hold.move(50, 0, 2.6), Verdict::Video) << "the hold is timed from the new press";
}

}  // namespace
}  // namespace lv::test
