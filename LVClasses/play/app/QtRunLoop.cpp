#include "LVClasses/play/app/QtRunLoop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <chrono>
#include <functional>
#include <utility>

namespace lv {

namespace {

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class Context final : public QObject {
public:
    explicit Context(std::function<bool(QEvent*)> handle) : handle_(std::move(handle)) {}
    bool event(QEvent* event) override { return handle_(event) || QObject::event(event); }

private:
    std::function<bool(QEvent*)> handle_;
};

}  // namespace

QtRunLoop::QtRunLoop()
    : spareWake_(new QEvent(kWakeEvent)),
      context_(std::make_unique<Context>([this](QEvent* event) { return wakeUp(event); })) {}

QtRunLoop::~QtRunLoop() {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(postLock_);
        closed_ = true;
        dropped.swap(posted_);
    }
    // What the dropped tasks hold is let go of here, on the main thread, outside the lock and while
    // the timers are still there: letting go may post again (the last reference to an object that
    // hands its clean-up to the loop), and such a post is dropped at once, or cancel a timer.
    dropped.clear();
    for (auto& [id, timer] : timers_) delete timer;
    timers_.clear();
    // A wake-up still on its way goes with the context, which Qt deletes it with.
    context_.reset();
    delete spareWake_;
}

void QtRunLoop::post(Task task) {
    std::lock_guard lock(postLock_);
    if (closed_) return;  // the task goes with this call, after the lock is let go
    posted_.push_back(std::move(task));
    if (wakeOnItsWay_ || !spareWake_) return;  // the wake-up on its way runs this task too
    wakeOnItsWay_ = std::exchange(spareWake_, nullptr);
    QCoreApplication::postEvent(context_.get(), wakeOnItsWay_);
}

bool QtRunLoop::wakeUp(QEvent* event) {
    {
        std::lock_guard lock(postLock_);
        // Only the address is compared: the wake-up on its way is alive until it has been delivered,
        // so no other event can have its address.
        if (event != wakeOnItsWay_) return false;
        wakeOnItsWay_ = nullptr;
        if (!spareWake_) spareWake_ = new QEvent(kWakeEvent);
    }
    runPosted();
    return true;
}

void QtRunLoop::runPosted() {
    // Only the tasks posted before this wake-up: one posted meanwhile gets a wake-up of its own, so
    // that a task posting itself again never keeps the event loop from input and painting.
    std::size_t left = 0;
    {
        std::lock_guard lock(postLock_);
        left = posted_.size();
    }
    for (; left > 0; --left) {
        Task task;
        {
            std::lock_guard lock(postLock_);
            if (posted_.empty()) return;  // a nested event loop inside a task ran the rest
            task = std::move(posted_.front());
            posted_.pop_front();
        }
        task();
    }
}

RunLoop::TimerId QtRunLoop::postAfter(Seconds delay, Task task) {
    return start(delay, true, std::move(task));
}

RunLoop::TimerId QtRunLoop::repeat(Seconds interval, Task task) {
    return start(interval, false, std::move(task));
}

RunLoop::TimerId QtRunLoop::start(Seconds interval, bool once, Task task) {
    const TimerId id = nextId_++;
    auto* timer = new QTimer(context_.get());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(once);
    timer->setInterval(std::chrono::round<std::chrono::milliseconds>(interval));
    QObject::connect(timer, &QTimer::timeout, context_.get(), [this, id, once, task = std::move(task)] {
        if (once) {
            // Forget the timer before the task runs, so that the task may schedule or cancel freely.
            auto it = timers_.find(id);
            if (it == timers_.end()) return;
            it->second->deleteLater();
            timers_.erase(it);
            task();
            return;
        }
        task();
    });
    timers_[id] = timer;
    timer->start();
    return id;
}

void QtRunLoop::cancel(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->stop();
    it->second->deleteLater();
    timers_.erase(it);
}

}  // namespace lv
