#pragma once
// News raised where almost nothing is safe (a JACK shutdown callback, a sound-card error callback:
// they run like signal handlers) and heard on the main thread. raise() only sets a flag and posts a
// semaphore; a thread of the notice's own waits on the semaphore and posts the handler to the run
// loop. Raises before the handler has run count once.
//
// Threads: construction and destruction on the main thread; raise() from any thread or context
// (async-signal-safe); the handler runs on the run loop's thread, never after the notice is gone.

#include <semaphore.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/runloop/AliveToken.h"
#include "platform/runloop/RunLoop.h"

namespace lv {

class SignalSafeNotice {
public:
    SignalSafeNotice(RunLoop& loop, std::function<void()> handler);
    ~SignalSafeNotice();
    SignalSafeNotice(const SignalSafeNotice&) = delete;
    SignalSafeNotice& operator=(const SignalSafeNotice&) = delete;

    void raise() noexcept;

private:
    RunLoop& loop_;
    std::function<void()> handler_;
    sem_t signal_;
    std::atomic<bool> raised_{false};
    std::atomic<bool> quitting_{false};
    AliveToken alive_;
    std::thread thread_;
};

}  // namespace lv
