#pragma once

#include <functional>

// Threads of background work run below the window's thread: the system gives the window's
// thread a processor as soon as it wakes, however many of them are busy, and work spread over
// several threads leaves one processor over. (Qt's thread priorities other than the idle one
// change nothing under Linux's normal scheduling, and the idle class starves the work behind
// any other busy program; a higher nice value of the thread does neither.)
namespace BackgroundThreads {

// Lowers the calling thread to background priority: a nice value 10 above the main thread's
// (19 at most). For good: a process without privileges cannot raise it again, so only threads
// that do nothing but background work call it. Threads it starts afterwards inherit the value.
void lowerCurrentThread();
// Whether lowerCurrentThread() was called on this thread.
bool isCurrentThreadLowered();

// How many threads may work on one task at once: one fewer than the processors, at least one.
int workerLimit();

// Runs `worker` once on each of `count` threads (between 1 and workerLimit()), all at background
// priority, and returns when every one has returned. A lowered calling thread is one of them;
// any other (the window's thread) only waits, since lowering it would last. `worker` takes its
// parts of the work until none is left, so that any number of threads finishes the work: when
// the system cannot start a thread, fewer do it.
void runOnThreads(int count, const std::function<void()> &worker);

} // namespace BackgroundThreads
