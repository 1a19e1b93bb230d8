#pragma once
// Runs a ManualRunLoop's posted tasks until a condition holds, for events that arrive from real
// components on their own threads (a JACK server's notifications). Bounded: false on time-out.

#include <chrono>
#include <functional>
#include <thread>

#include "tests/support/ManualRunLoop.h"

namespace lv::test {

inline bool pumpUntil(ManualRunLoop& loop, const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        loop.runPending();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace lv::test
