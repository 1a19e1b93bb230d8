#pragma once
// JACK runs the process callbacks of a graph's clients one after another and hands the port buffers
// on through semaphores in shared memory, which ThreadSanitizer cannot see. Every process callback
// of ours (and of the tests' own clients) opens a JackCycleOrder first, which tells it so. It
// compiles to nothing in other builds. Real-time safe.

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace lv {

class JackCycleOrder {
public:
#if defined(__SANITIZE_THREAD__)
    JackCycleOrder() noexcept {
        __tsan_acquire(&token());
    }
    ~JackCycleOrder() {
        __tsan_release(&token());
    }

private:
    static char& token() {
        static char t;
        return t;
    }
#else
    JackCycleOrder() noexcept {}
#endif
    JackCycleOrder(const JackCycleOrder&) = delete;
    JackCycleOrder& operator=(const JackCycleOrder&) = delete;
};

}  // namespace lv
