#pragma once

#include <sys/types.h>

// The child processes that are running now. Each child runs in a process group of its own
// (its pid); ending it ends the whole group. When the program quits (QCoreApplication's
// aboutToQuit, or exit()), every registered child is killed, the threads waiting for them
// are given a moment to unwind, and the scratch folders that are still alive are removed, so
// quitting is immediate and leaves neither orphans nor half-written work behind.
class ChildProcessRegistry {
public:
    // Registers a started child. False once the program is quitting: the caller must end the
    // child itself (endGroup) and fail.
    static bool add(pid_t pid);
    // Unregisters a child. Call after the child has exited but before it is reaped, so that
    // its pid cannot be reused while it is still registered.
    static void remove(pid_t pid);
    // Kills the process group of a child.
    static void endGroup(pid_t pid);
    // Number of children registered now.
    static int count();

    // Kills every registered child, waits briefly for their runners to let go, removes live
    // scratch folders. Refuses new children from then on. Safe to call more than once.
    static void shutdown();
    // For tests: accept children again after shutdown().
    static void resetForTesting();

private:
    static void installQuitHooks();
};
