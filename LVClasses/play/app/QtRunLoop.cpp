#include "LVClasses/play/app/QtRunLoop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <chrono>

namespace lv {

namespace {

const QEvent::Type kTaskEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// A posted task travels as an event that Qt hands over whole to the main thread, which runs it and
// deletes it. The posting thread keeps nothing of it: a task's captures (completions, the last
// reference to an object) are destroyed on the main thread after the task ran, never on a worker
// that lets go of a queued call only after the main thread has already run it.
class TaskEvent final : public QEvent {
public:
    explicit TaskEvent(RunLoop::Task task) : QEvent(kTaskEvent), task_(std::move(task)) {}
    void run() { task_(); }

private:
    RunLoop::Task task_;
};

class Context final : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() != kTaskEvent) return QObject::event(event);
        static_cast<TaskEvent*>(event)->run();
        return true;
    }
};

}  // namespace

QtRunLoop::QtRunLoop() : context_(std::make_unique<Context>()) {}

QtRunLoop::~QtRunLoop() {
    {
        std::lock_guard lock(postLock_);
        closed_ = true;
    }
    for (auto& [id, timer] : timers_) delete timer;
    // Drops the tasks still waiting. What they hold may post again as it goes (the last reference to
    // an object that hands its clean-up to the loop): such a post is dropped, never queued on a
    // context that is going, whose event Qt would later deliver to freed memory.
    context_.reset();
}

void QtRunLoop::post(Task task) {
    auto event = std::make_unique<TaskEvent>(std::move(task));
    std::lock_guard lock(postLock_);
    if (closed_) return;  // the task goes with this call, after the lock is let go
    QCoreApplication::postEvent(context_.get(), event.release());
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
