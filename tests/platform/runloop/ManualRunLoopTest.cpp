/*
 * Tests ManualRunLoop, which runs tasks only when a test calls advance or runPending, never on its
 * own.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/support/ManualRunLoop.h"

using namespace std::chrono_literals;
using lv::ManualRunLoop;

TEST(ManualRunLoop, TimersFireInTimeOrderAndRepeatUntilCancelled) {
    ManualRunLoop loop;
    std::string trace;
    loop.postAfter(0.5s, [&] { trace += "b"; });
    loop.postAfter(0.1s, [&] { trace += "a"; });
    auto tick = loop.repeat(0.2s, [&] { trace += "t"; });
    loop.advance(0.6s);  // t@0.2 t@0.4 b@0.5
    EXPECT_EQ(trace, "attb");
    loop.cancel(tick);
    loop.advance(1s);
    EXPECT_EQ(trace, "attb");
    // Fired one-shot tasks and the cancelled repeat leave nothing scheduled.
    EXPECT_EQ(loop.scheduledCount(), 0u);
}

TEST(ManualRunLoop, PostsFromOtherThreadsRunOnlyWhenDriven) {
    ManualRunLoop loop;
    int ran = 0;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) loop.post([&] { ++ran; });
    });
    worker.join();
    EXPECT_EQ(ran, 0);
    loop.post([&] { loop.post([&] { ++ran; }); });  // a task that posts another
    // 102 tasks: the worker's 100, the outer task, and the one it posted, which runs in the same
    // call; ran is 101 because the outer task does not count itself.
    EXPECT_EQ(loop.runPending(), 102);
    EXPECT_EQ(ran, 101);
}

TEST(ManualRunLoop, CancelledDelayedTaskNeverRuns) {
    ManualRunLoop loop;
    bool ran = false;
    auto id = loop.postAfter(1s, [&] { ran = true; });
    loop.advance(0.5s);
    loop.cancel(id);
    loop.cancel(12345);  // unknown ids are ignored
    loop.advance(2s);
    EXPECT_FALSE(ran);
}
