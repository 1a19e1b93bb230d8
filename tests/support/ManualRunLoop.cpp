/*
 * Holds posted tasks under a mutex and timers in a map keyed by rising ids, all timed by a clock
 * that only advance() moves. advance() runs due timers one at a time, earliest first, setting the
 * clock to each one's due time and draining posted tasks after each one.
 */
#include "tests/support/ManualRunLoop.h"

#include <limits>

namespace lv {

void ManualRunLoop::post(Task task) {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
}

RunLoop::TimerId ManualRunLoop::postAfter(Seconds delay, Task task) {
    TimerId id = nextId_++;
    timers_.emplace(id, Timer{now_ + delay, Seconds{0}, std::move(task)});
    return id;
}

RunLoop::TimerId ManualRunLoop::repeat(Seconds interval, Task task) {
    TimerId id = nextId_++;
    timers_.emplace(id, Timer{now_ + interval, interval, std::move(task)});
    return id;
}

void ManualRunLoop::cancel(TimerId id) {
    timers_.erase(id);
}

int ManualRunLoop::runPending() {
    int ran = 0;
    for (;;) {
        std::vector<Task> batch;
        {
            std::lock_guard lock(mutex_);
            // Swapped out under the lock so that tasks can post more work while the batch runs;
            // the loop ends at the first swap that brings back nothing.
            batch.swap(posted_);
        }
        if (batch.empty()) return ran;
        for (auto& task : batch) {
            task();
            ++ran;
        }
    }
}

void ManualRunLoop::advance(Seconds by) {
    const Seconds end = now_ + by;
    runPending();
    for (;;) {
        // The earliest due timer; ties go to the one scheduled first (lower id).
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->second.due <= end && (next == timers_.end() || it->second.due < next->second.due))
                next = it;
        }
        if (next == timers_.end()) break;
        now_ = next->second.due;
        Task task = next->second.task;
        if (next->second.interval > Seconds{0}) {
            // A timer with interval 2, first due at 2: advance(5) runs it at 2 and at 4, leaves it
            // due at 6, and ends with the clock at 5.
            next->second.due += next->second.interval;
        } else {
            timers_.erase(next);
        }
        task();
        runPending();
    }
    now_ = end;
}

}  // namespace lv
