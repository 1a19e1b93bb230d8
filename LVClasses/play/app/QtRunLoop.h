#pragma once
// The main thread's run loop over Qt's event loop: posted tasks and timers run in the thread of the
// QCoreApplication. Make it once the application object exists and set it as RunLoop::main().
//
// Threads: post() from any thread; everything else main thread only. Tasks still waiting when the loop
// goes never run; what they hold is let go of then, and a task posted from then on is dropped.

#include <QObject>

#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/runloop/RunLoop.h"

class QEvent;
class QTimer;

namespace lv {

class QtRunLoop final : public RunLoop {
public:
    QtRunLoop();
    ~QtRunLoop() override;
    QtRunLoop(const QtRunLoop&) = delete;
    QtRunLoop& operator=(const QtRunLoop&) = delete;

    void post(Task task) override;
    TimerId postAfter(Seconds delay, Task task) override;
    TimerId repeat(Seconds interval, Task task) override;
    void cancel(TimerId id) override;

private:
    TimerId start(Seconds interval, bool once, Task task);
    // The context's event handler: runs the posted tasks when event is the wake-up; false for any
    // other event.
    bool wakeUp(QEvent* event);
    void runPosted();

    // Posted tasks wait in posted_, handed over under postLock_; the event loop is only woken, by
    // one event at a time. The wake-up events are made on the main thread, which alone reads and
    // deletes them: a posting thread hands over nothing but the tasks, through the lock, and every
    // task (its captures too) is run and destroyed on the main thread.
    std::mutex postLock_;
    bool closed_ = false;               // the loop is going: posted tasks are dropped, never queued
    std::deque<Task> posted_;           // in the order they were posted
    QEvent* spareWake_ = nullptr;       // the next wake-up, made ahead on the main thread
    QEvent* wakeOnItsWay_ = nullptr;    // posted to the context, not yet delivered; only compared
    std::unique_ptr<QObject> context_;  // lives in the main thread; timers and wake-ups go to it
    std::map<TimerId, QTimer*> timers_;
    TimerId nextId_ = 1;
};

}  // namespace lv
