/*
 * A thread of the notice's own sleeps on the semaphore and posts the handler to the run loop;
 * raise() only flips a flag and posts once.
 */
#include "platform/runloop/SignalSafeNotice.h"

namespace lv {

SignalSafeNotice::SignalSafeNotice(RunLoop& loop, std::function<void()> handler)
    : loop_(loop), handler_(std::move(handler)) {
    sem_init(&signal_, 0, 0);
    thread_ = std::thread([this] {
        for (;;) {
            // Retries a failed wait, such as one cut short by a signal.
            while (sem_wait(&signal_) != 0) {
            }
            if (quitting_.load()) return;
            if (!raised_.exchange(false)) continue;
            loop_.post(alive_.guard([this] { handler_(); }));
        }
    });
}

SignalSafeNotice::~SignalSafeNotice() {
    quitting_ = true;
    sem_post(&signal_);
    thread_.join();
    sem_destroy(&signal_);
}

void SignalSafeNotice::raise() noexcept {
    // Only the raise that turns the flag on posts; later ones are folded into it.
    if (!raised_.exchange(true)) sem_post(&signal_);
}

}  // namespace lv
