#include "platform/runloop/BackgroundThreads.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace lv::BackgroundThreads {

namespace {

struct Running {
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread;
};

struct Registry {
    std::mutex mutex;
    std::list<Running> threads;
    ~Registry() { stopAll(); }
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

void start(std::function<void(std::stop_token)> work) {
    Registry& r = registry();
    std::list<Running> finished;  // joined on the way out, once the lock is let go
    std::lock_guard lock(r.mutex);
    // A finished thread is about to leave (or has left) its function: joining it takes no time.
    for (auto it = r.threads.begin(); it != r.threads.end();) {
        auto next = std::next(it);
        if (it->done->load(std::memory_order_acquire)) finished.splice(finished.end(), r.threads, it);
        it = next;
    }
    Running& running = r.threads.emplace_back();
    running.thread = std::jthread([work = std::move(work), done = running.done](std::stop_token stop) {
        work(stop);
        done->store(true, std::memory_order_release);
    });
}

void stopAll() {
    Registry& r = registry();
    for (;;) {
        std::list<Running> running;
        {
            std::lock_guard lock(r.mutex);
            running.swap(r.threads);
        }
        if (running.empty()) return;
        for (Running& t : running) t.thread.request_stop();
        running.clear();  // joins each; work that starts more meanwhile is taken in the next round
    }
}

int count() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return static_cast<int>(r.threads.size());
}

}  // namespace lv::BackgroundThreads
