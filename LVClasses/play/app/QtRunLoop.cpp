#include "LVClasses/play/app/QtRunLoop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <chrono>

namespace lv {

QtRunLoop::QtRunLoop() : context_(std::make_unique<QObject>()) {}

QtRunLoop::~QtRunLoop() {
    for (auto& [id, timer] : timers_) delete timer;
}

void QtRunLoop::post(Task task) {
    QMetaObject::invokeMethod(context_.get(), std::move(task), Qt::QueuedConnection);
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
