#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/ui/Animation.h"
#include "tests/support/ManualRunLoop.h"

namespace lv::ui {
namespace {

// An animation on a clock that moves only when the test says so.
struct Clocked {
    ManualRunLoop loop;
    ManualRunLoop& clock() { return loop; }
};

// The progress at given times, and the end points every curve must hit exactly.
TEST(AnimationTimingTest, EveryCurveStartsAtZeroAndEndsExactlyAtOne) {
    using C = AnimationTiming::Curve;
    const std::vector<AnimationTiming> timings = {
        AnimationTiming::eased(C::Linear, 1.0),       AnimationTiming::eased(C::EaseIn, 0.3),
        AnimationTiming::eased(C::EaseOut, 0.3, 0.3), AnimationTiming::eased(C::EaseInOut, 2.0, 1.0),
        AnimationTiming::spring(3.0, 0, 0.4, -0.9),   AnimationTiming::spring(0.5, 0.6, 0.6, 0.7),
        AnimationTiming::spring(0.5, 0, 1.0, 0.0),    AnimationTiming::spring(0.5, 0, 2.5, 3.0),
        AnimationTiming::spring(0.5, 0, 0.0, 0.0),  // no damping at all still comes to rest
    };
    for (const auto& t : timings) {
        SCOPED_TRACE(testing::Message() << "curve " << static_cast<int>(t.curve) << " damping " << t.damping);
        EXPECT_EQ(t.progress(0.0), 0.0);
        EXPECT_EQ(t.progress(t.delay), 0.0);  // nothing moves during the delay
        EXPECT_EQ(t.progress(t.end()), 1.0);
        EXPECT_EQ(t.progress(t.end() + 10.0), 1.0);
        // Just before the end it has already come to rest near the target.
        EXPECT_NEAR(t.progress(t.end() - 1e-6), 1.0, 2e-3);
        for (int i = 0; i <= 100; ++i) EXPECT_TRUE(std::isfinite(t.progress(t.end() * i / 100.0)));
    }
}

TEST(AnimationTimingTest, SpringOvershootsOnlyBelowADampingOfOne) {
    struct Case {
        double damping;
        double velocity;
        bool overshoots;
    };
    for (const Case& c : {Case{0.4, -0.9, true}, Case{0.6, 0.7, true}, Case{0.8, 0.8, true},
                          Case{1.0, 0.0, false}, Case{1.5, 0.0, false}}) {
        const auto t = AnimationTiming::spring(1.0, 0, c.damping, c.velocity);
        double highest = 0.0;
        for (int i = 0; i <= 1000; ++i) highest = std::max(highest, t.progress(i / 1000.0));
        EXPECT_EQ(highest > 1.0 + 1e-3, c.overshoots) << "damping " << c.damping << " highest " << highest;
    }
    // Less damping swings further.
    double swing04 = 0, swing08 = 0;
    for (int i = 0; i <= 1000; ++i) {
        swing04 = std::max(swing04, AnimationTiming::spring(1, 0, 0.4, 0).progress(i / 1000.0));
        swing08 = std::max(swing08, AnimationTiming::spring(1, 0, 0.8, 0).progress(i / 1000.0));
    }
    EXPECT_GT(swing04, swing08);
}

TEST(AnimationTimingTest, SpringInitialVelocitySetsItsFirstDirection) {
    // Velocity in whole distances per second: a negative one first moves away from the target.
    EXPECT_LT(AnimationTiming::spring(3.0, 0, 0.4, -0.9).progress(0.01), 0.0);
    EXPECT_GT(AnimationTiming::spring(3.0, 0, 0.4, 5.0).progress(0.01),
              AnimationTiming::spring(3.0, 0, 0.4, 0.0).progress(0.01));
}

TEST(AnimationTimingTest, BadTimingsNeitherHangNorGiveNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& t :
         {AnimationTiming::spring(nan, nan, nan, nan), AnimationTiming::spring(-1, -1, 0.5, 0),
          AnimationTiming::spring(1, 0, 0.5, std::numeric_limits<double>::infinity())}) {
        EXPECT_EQ(t.progress(t.end()), 1.0);
        for (double e : {0.0, 0.1, 0.5, 1.0}) EXPECT_TRUE(std::isfinite(t.progress(e)));
    }
}

TEST(AnimationTest, RunsFrameByFrameOnItsClockAndEndsAtTheTarget) {
    Clocked c;
    Animation a(c.clock());
    std::vector<double> steps;
    int done = 0;
    bool finished = false;
    a.start(
        AnimationTiming::spring(0.5, 0.6, 0.6, 0.7), [&](double p) { steps.push_back(p); },
        [&](bool f) {
            ++done;
            finished = f;
        });
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0], 0.0);  // the start state is shown at once
    c.loop.advance(RunLoop::Seconds(0.59));
    for (double p : steps) EXPECT_EQ(p, 0.0) << "moved during its delay";
    EXPECT_TRUE(a.running());
    c.loop.advance(RunLoop::Seconds(0.3));
    EXPECT_GT(steps.back(), 0.0);
    EXPECT_EQ(done, 0);
    c.loop.advance(RunLoop::Seconds(0.3));
    EXPECT_EQ(steps.back(), 1.0);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(finished);
    EXPECT_FALSE(a.running());
    EXPECT_EQ(c.loop.scheduledCount(), 0u);  // no frame timer left behind
}

TEST(AnimationTest, CancelStopsWhereItIsAndFinishJumpsToTheEnd) {
    Clocked c;
    Animation a(c.clock());
    double last = -1;
    std::vector<bool> ends;
    const auto step = [&](double p) { last = p; };
    const auto done = [&](bool f) { ends.push_back(f); };

    a.start(AnimationTiming::eased(AnimationTiming::Curve::Linear, 1.0), step, done);
    c.loop.advance(RunLoop::Seconds(0.5));
    a.cancel();
    EXPECT_NEAR(last, 0.5, 0.02);
    a.start(AnimationTiming::eased(AnimationTiming::Curve::Linear, 1.0), step, done);
    a.start(AnimationTiming::eased(AnimationTiming::Curve::Linear, 1.0), step, done);  // replaces it
    a.finish();
    EXPECT_EQ(last, 1.0);
    EXPECT_EQ(ends, (std::vector<bool>{false, false, true}));
    {
        Animation going(c.clock());
        going.start(AnimationTiming::eased(AnimationTiming::Curve::Linear, 1.0), step, done);
    }
    EXPECT_EQ(c.loop.scheduledCount(), 0u);  // a destroyed animation leaves no timer
    EXPECT_EQ(ends.size(), 3u);              // and calls nothing on its going owner
    // Zero length: over inside start().
    a.start(AnimationTiming::eased(AnimationTiming::Curve::EaseOut, 0.0), step, done);
    EXPECT_EQ(last, 1.0);
    EXPECT_FALSE(a.running());
}

}  // namespace
}  // namespace lv::ui
