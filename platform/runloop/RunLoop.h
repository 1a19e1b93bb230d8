#pragma once
// The main thread's run loop, as core code sees it. Core code never calls the GUI toolkit: it
// schedules work on the main thread through this interface. The app implements it over its event
// loop; tests drive a ManualRunLoop (tests/support) by hand, so that no test ever sleeps on a clock.

#include <chrono>
#include <cstdint>
#include <functional>

namespace lv {

class RunLoop {
public:
    using Task = std::function<void()>;
    using Seconds = std::chrono::duration<double>;
    using TimerId = std::uint64_t;  // 0 is never a valid id

    virtual ~RunLoop() = default;

    // Runs task on the main thread soon after the call. Any thread.
    virtual void post(Task task) = 0;
    // Runs task once on the main thread after delay. Main thread only.
    virtual TimerId postAfter(Seconds delay, Task task) = 0;
    // Runs task on the main thread every interval until cancelled. Main thread only.
    virtual TimerId repeat(Seconds interval, Task task) = 0;
    // Cancels a delayed task or a repeating timer; unknown or finished ids are ignored. Main thread only.
    virtual void cancel(TimerId id) = 0;
    // The loop's monotonic time, the clock its delays are measured on (animations read it). Main
    // thread only.
    virtual Seconds now() const;

    // The process's main run loop, set once by the app (or a test) before anything schedules work.
    static RunLoop& main();
    static void setMain(RunLoop* loop);
};

}  // namespace lv
