/*
 * Keeps the process's main run loop in an atomic pointer that main() hands out, aborting when none
 * is set, and gives loops a default now() on the steady clock.
 */
#include "platform/runloop/RunLoop.h"

#include "platform/log/Log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace lv {

namespace {
std::atomic<RunLoop*> gMain{nullptr};
}

RunLoop& RunLoop::main() {
    // Acquire pairs with setMain's release store, so a loop set on another thread is seen fully
    // built.
    RunLoop* loop = gMain.load(std::memory_order_acquire);
    if (!loop) {
        logError("run loop", "no main run loop is set");
        std::abort();
    }
    return *loop;
}

RunLoop::Seconds RunLoop::now() const {
    return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch());
}

void RunLoop::setMain(RunLoop* loop) {
    gMain.store(loop, std::memory_order_release);
}

}  // namespace lv
