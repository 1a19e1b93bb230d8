#pragma once
// The main thread's run loop over Qt's event loop: posted tasks and timers run in the thread of the
// QCoreApplication. Make it once the application object exists and set it as RunLoop::main().
//
// Threads: post() from any thread; everything else main thread only.

#include <QObject>

#include <map>
#include <memory>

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

    std::unique_ptr<QObject> context_;  // lives in the main thread; posted tasks are queued on it
    std::map<TimerId, QTimer*> timers_;
    TimerId nextId_ = 1;
};

}  // namespace lv
