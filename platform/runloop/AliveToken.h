#pragma once
// Guards work handed to the main thread against running after its owner is gone. The owner holds a
// token as a member; guard(fn) wraps fn into a task that runs fn only while the token lives.
//
// Threads: guard() from any thread while the owner lives (JACK's notification threads, workers).
// The guarded task must run on the thread that destroys the owner (the main thread), so that the
// check and the destruction never overlap.

#include <memory>
#include <utility>

namespace lv {

class AliveToken {
public:
    AliveToken() = default;
    AliveToken(const AliveToken&) = delete;
    AliveToken& operator=(const AliveToken&) = delete;

    template <typename F>
    auto guard(F fn) const {
        return [alive = std::weak_ptr<const char>(alive_), fn = std::move(fn)]() mutable {
            if (alive.lock()) fn();
        };
    }

private:
    std::shared_ptr<const char> alive_ = std::make_shared<const char>();
};

}  // namespace lv
