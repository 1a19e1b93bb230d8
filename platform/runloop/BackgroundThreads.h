#pragma once
// Threads that do blocking work off the main thread (waiting for a child process, converting a file)
// and may outlive the object that started them. They are owned here rather than detached, so that
// none still runs while the process tears down its statics: stopAll(), at the end of main(), asks
// each to stop through its stop token and joins it. Work looks at its token often enough that
// stopping takes a moment at most; it may leave what it waited for (a child process) to itself.
//
// Threads: any thread may start work; stopAll() on the main thread, never from work it joins.

#include <functional>
#include <stop_token>

namespace lv::BackgroundThreads {

// Runs work on a new thread. Finished threads are joined as later work starts.
void start(std::function<void(std::stop_token)> work);

// Asks every thread that runs to stop and joins it, work started meanwhile included. Also runs when
// the process's statics go, for programs that do not call it.
void stopAll();

// How many threads have not been joined yet (finished or not).
int count();

}  // namespace lv::BackgroundThreads
