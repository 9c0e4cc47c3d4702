#pragma once

#include "BackgroundTasks.h"

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// Background work on the program's pool that is stopped and waited for rather than left to run:
// work that uses Qt Gui (fonts, text layout, images), which must not run once the application
// object is gone. Its owner stops it when it goes; every owner belongs to the program's windows,
// which go before the application object.
class StoppableTasks {
public:
    StoppableTasks();
    // Stops the tasks: none outlives its owner.
    ~StoppableTasks();
    StoppableTasks(const StoppableTasks &) = delete;
    StoppableTasks &operator=(const StoppableTasks &) = delete;

    // Runs `work(stopping)` in the background and hands its result to `done(result)` on the main
    // thread, unless the tasks were stopped by then. `stopping` (a const std::atomic_bool &) is
    // set when they are: work of many steps looks at it between them and ends early. Values of Qt
    // Gui go into `work`, which is gone once its task ends; `done` holds none, since it may wait
    // in the event queue until the application object goes. `work` throws nothing. Nothing runs
    // once stopped.
    template <typename Work, typename Done>
    void run(Work work, Done done) {
        using Result = std::invoke_result_t<Work, const std::atomic_bool &>;
        start([state = m_state, work = std::move(work),
               done = std::move(done)](const std::atomic_bool &stopping) mutable {
            Result result = work(stopping);
            BackgroundTasks::deliver(
                [state, done = std::move(done), result = std::move(result)]() mutable {
                    if (!isStopped(*state))
                        done(std::move(result));
                });
        });
    }

    // Takes the tasks not started yet off the pool and waits for those under way, which end at
    // their next step; no result is handed over from then on, and nothing more runs. Main thread.
    void stop();
    bool isStopped() const { return isStopped(*m_state); }
    // The tasks of every owner not ended yet (queued or under way).
    static int pendingCount();

    struct State;

private:
    class Task;

    void start(std::function<void(const std::atomic_bool &stopping)> body);
    static bool isStopped(const State &state);
    static void stop(State &state);

    std::shared_ptr<State> m_state;
};
