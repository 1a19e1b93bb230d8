// The Qt run loop's posted tasks under load and at its end: from many threads at once, each runs
// once and in its thread's order, and whatever a task holds is let go of on the main thread.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "LVClasses/play/app/QtRunLoop.h"
#include "tests/support/QtApplication.h"

namespace lv::test {
namespace {

// Records the thread that destroys it.
struct Probe {
    Probe(std::vector<std::thread::id>& w, std::mutex& l) : where(w), lock(l) {}
    ~Probe() {
        std::lock_guard guard(lock);
        where.push_back(std::this_thread::get_id());
    }
    std::vector<std::thread::id>& where;
    std::mutex& lock;
};

class QtRunLoopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::application<QCoreApplication>(); }
    // Runs the main thread's events until done() or a few seconds went by.
    template <class Done>
    static void runUntil(Done done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    std::vector<std::thread::id> destroyedOn;
    std::mutex lock;
    const std::thread::id mainThread = std::this_thread::get_id();
};

TEST_F(QtRunLoopTest, TasksFromManyThreadsRunOnceInTheirThreadsOrderAndDieOnTheMainThread) {
    constexpr int kThreads = 8, kTasks = 400;
    QtRunLoop qt;
    std::vector<std::vector<int>> ran(kThreads);  // touched by tasks only, on the main thread
    std::atomic<int> go{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kThreads; ++w) {
        workers.emplace_back([&, w] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kTasks; ++i) {
                qt.post([&, w, i, probe = std::make_shared<Probe>(destroyedOn, lock)] {
                    EXPECT_EQ(std::this_thread::get_id(), mainThread);
                    ran[w].push_back(i);
                });
            }
        });
    }
    go = 1;
    // The main thread runs tasks while the workers still post.
    std::size_t total = 0;
    runUntil([&] {
        total = 0;
        for (const auto& r : ran) total += r.size();
        return total == std::size_t{kThreads} * kTasks;
    });
    for (auto& w : workers) w.join();
    QCoreApplication::processEvents();
    for (int w = 0; w < kThreads; ++w) {
        ASSERT_EQ(ran[w].size(), std::size_t{kTasks}) << "thread " << w;
        for (int i = 0; i < kTasks; ++i) ASSERT_EQ(ran[w][i], i) << "thread " << w;
    }
    std::lock_guard guard(lock);
    ASSERT_EQ(destroyedOn.size(), std::size_t{kThreads} * kTasks);
    for (auto id : destroyedOn) ASSERT_EQ(id, mainThread);
}

// Tasks still waiting when the loop goes (posted during shutdown, after the event loop ended) never
// run; what they hold is let go of then, on the main thread. Letting go may post again (the last
// reference to an object that hands its clean-up to the loop): that task is dropped at once, not
// queued for a loop that is gone.
TEST_F(QtRunLoopTest, TasksWaitingWhenTheLoopGoesAreDroppedOnTheMainThread) {
    struct PostsAsItGoes {
        PostsAsItGoes(QtRunLoop& loop, std::shared_ptr<Probe> p) : qt(loop), probe(std::move(p)) {}
        ~PostsAsItGoes() {
            qt.post([p = std::move(probe)] {});
        }
        QtRunLoop& qt;
        std::shared_ptr<Probe> probe;
    };
    bool ran = false;
    {
        QtRunLoop qt;
        std::thread worker([&] {
            for (int i = 0; i < 100; ++i)
                qt.post([&ran, probe = std::make_shared<Probe>(destroyedOn, lock)] { ran = true; });
        });
        worker.join();
        qt.post([&ran, last = std::make_shared<PostsAsItGoes>(
                           qt, std::make_shared<Probe>(destroyedOn, lock))] { ran = true; });
    }
    {
        std::lock_guard guard(lock);
        ASSERT_EQ(destroyedOn.size(), 101u) << "a task was left queued for the loop that went";
        for (auto id : destroyedOn) EXPECT_EQ(id, mainThread);
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace lv::test
