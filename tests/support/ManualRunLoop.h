#pragma once
// A run loop that tests drive by hand: time stands still until advance() moves it, and posted
// tasks run only in runPending() or advance(). Thread-safe post(), like the real one.

#include <map>
#include <mutex>
#include <vector>

#include "platform/runloop/RunLoop.h"

namespace lv {

class ManualRunLoop final : public RunLoop {
public:
    void post(Task task) override;
    TimerId postAfter(Seconds delay, Task task) override;
    TimerId repeat(Seconds interval, Task task) override;
    void cancel(TimerId id) override;

    // Runs every posted task, including tasks those tasks post. Returns how many ran.
    int runPending();
    // Moves the clock forward, running posted tasks and every timer that falls due, in time order.
    void advance(Seconds by);
    Seconds now() const override { return now_; }
    // Delayed tasks and repeating timers that are still scheduled.
    std::size_t scheduledCount() const { return timers_.size(); }

private:
    struct Timer {
        Seconds due;
        Seconds interval;  // zero for a one-shot task
        Task task;
    };
    std::mutex mutex_;  // guards posted_ only: post() is the one call allowed from other threads
    std::vector<Task> posted_;
    std::map<TimerId, Timer> timers_;
    TimerId nextId_ = 1;
    Seconds now_{0};
};

}  // namespace lv
