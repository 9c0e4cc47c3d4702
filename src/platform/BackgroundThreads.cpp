#include "BackgroundThreads.h"

#include <QThread>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace BackgroundThreads {

namespace {

// The nice value of background threads above the main thread's.
constexpr int backgroundNiceness = 10;
constexpr int lowestNiceness = 19;

thread_local bool lowered = false;

// The nice value of one thread (Linux keeps it per thread); none when it cannot be read.
std::optional<int> niceness(pid_t thread) {
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, id_t(thread));
    if (value == -1 && errno != 0)
        return std::nullopt;
    return value;
}

} // namespace

void lowerCurrentThread() {
    if (lowered)
        return;
    lowered = true;
    // The main thread's id is the process's. A thread that stays at its priority only competes
    // as before, so a failure here is not reported.
    const auto main = niceness(::getpid());
    const pid_t self = ::gettid();
    const auto own = niceness(self);
    if (!main || !own)
        return;
    const int wanted = std::min(lowestNiceness, *main + backgroundNiceness);
    if (*own < wanted)
        ::setpriority(PRIO_PROCESS, id_t(self), wanted);
}

bool isCurrentThreadLowered() {
    return lowered;
}

int workerLimit() {
    return std::max(1, QThread::idealThreadCount() - 1);
}

void runOnThreads(int count, const std::function<void()> &worker) {
    const bool callerWorks = isCurrentThreadLowered();
    const int total = std::clamp(count, 1, workerLimit());
    std::vector<std::thread> threads;
    threads.reserve(size_t(total));
    bool startFailed = false;
    for (int i = callerWorks ? 1 : 0; i < total; ++i) {
        try {
            threads.emplace_back([&worker] {
                lowerCurrentThread();
                worker();
            });
        } catch (const std::system_error &) {
            startFailed = true;
            break;
        }
    }
    // Without any thread of its own the work would never be done.
    if (callerWorks || (startFailed && threads.empty()))
        worker();
    for (std::thread &thread : threads)
        thread.join();
}

} // namespace BackgroundThreads
