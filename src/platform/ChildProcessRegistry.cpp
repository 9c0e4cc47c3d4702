#include "ChildProcessRegistry.h"

#include "ScratchFolder.h"

#include <QCoreApplication>
#include <QObject>
#include <QSet>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>

namespace {
struct State {
    std::mutex mutex;
    std::condition_variable released;
    QSet<pid_t> children;
    bool quitting = false;
    bool hooked = false;
    bool exitHooked = false;
};

State &state() {
    static State *instance = new State; // outlives every static destructor that may still run
    return *instance;
}

// How long quitting waits for the runners of killed children to unwind and clean up.
constexpr auto unwindAllowance = std::chrono::seconds(2);
} // namespace

bool ChildProcessRegistry::add(pid_t pid) {
    installQuitHooks();
    State &s = state();
    std::lock_guard lock(s.mutex);
    if (s.quitting)
        return false;
    s.children.insert(pid);
    return true;
}

void ChildProcessRegistry::remove(pid_t pid) {
    State &s = state();
    {
        std::lock_guard lock(s.mutex);
        s.children.remove(pid);
    }
    s.released.notify_all();
}

void ChildProcessRegistry::endGroup(pid_t pid) {
    if (pid > 0)
        ::kill(-pid, SIGKILL);
}

int ChildProcessRegistry::count() {
    State &s = state();
    std::lock_guard lock(s.mutex);
    return int(s.children.size());
}

void ChildProcessRegistry::shutdown() {
    State &s = state();
    {
        std::unique_lock lock(s.mutex);
        s.quitting = true;
        // Registered children are not reaped yet, so their pids (and group ids) are still ours.
        for (pid_t pid : std::as_const(s.children))
            endGroup(pid);
        s.released.wait_for(lock, unwindAllowance, [&] { return s.children.isEmpty(); });
    }
    ScratchFolder::removeAllLive();
}

void ChildProcessRegistry::resetForTesting() {
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.quitting = false;
}

void ChildProcessRegistry::installQuitHooks() {
    State &s = state();
    std::lock_guard lock(s.mutex);
    if (!s.exitHooked) {
        s.exitHooked = true;
        std::atexit([] { ChildProcessRegistry::shutdown(); });
    }
    if (!s.hooked) {
        if (QCoreApplication *app = QCoreApplication::instance()) {
            s.hooked = true;
            // Direct connection: runs on the main thread as the event loop ends.
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { shutdown(); });
        }
    }
}
