#pragma once
// The main thread's run loop over Qt's event loop: posted tasks and timers run in the thread of the
// QCoreApplication. Make it once the application object exists and set it as RunLoop::main().
//
// Threads: post() from any thread; everything else main thread only. Tasks still waiting when the loop
// goes never run; what they hold is let go of then, and a task posted from then on is dropped.

#include <QObject>

#include <map>
#include <memory>
#include <mutex>

#include "platform/runloop/RunLoop.h"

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

    std::mutex postLock_;               // guards closed_ against posts from other threads while the loop goes
    bool closed_ = false;               // the loop is going: posted tasks are dropped, never queued
    std::unique_ptr<QObject> context_;  // lives in the main thread; posted tasks are queued on it
    std::map<TimerId, QTimer*> timers_;
    TimerId nextId_ = 1;
};

}  // namespace lv
