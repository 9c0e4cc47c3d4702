#pragma once

#include "BackgroundTasks.h"

#include <QFuture>
#include <QPromise>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// Background work on the program's pool that is stopped and waited for rather than left to run:
// work that uses Qt Gui (fonts, text layout, images), which must not run once the application
// object is gone. Its owner stops it when it goes; every owner belongs to the program's windows,
// which go before the application object. Built on Qt's futures: a task that has not started is
// taken back by its cancellation without running, one under way ends at its next check of it.
class StoppableTasks {
public:
    StoppableTasks() = default;
    // Stops the tasks: none outlives its owner.
    ~StoppableTasks();
    StoppableTasks(const StoppableTasks &) = delete;
    StoppableTasks &operator=(const StoppableTasks &) = delete;

    // Runs `work(task)` in the background and hands its result to `done(result)` on the main
    // thread, unless the tasks were stopped by then. `task` (a const QPromise<void> &) is
    // cancelled when they are: work of many steps looks at task.isCanceled() between them and
    // ends early. Values of Qt Gui go into `work`, which is gone before its task counts as
    // ended; `done` holds none, since it may wait in the event queue until the application
    // object goes. `work` throws nothing. Nothing runs once stopped.
    template <typename Work, typename Done>
    void run(Work work, Done done) {
        using Result = std::invoke_result_t<Work, const QPromise<void> &>;
        start([stopped = m_stopped, work = std::move(work),
               done = std::move(done)](const QPromise<void> &task) mutable {
            Result result = work(task);
            BackgroundTasks::deliver(
                [stopped, done = std::move(done), result = std::move(result)]() mutable {
                    if (!*stopped)
                        done(std::move(result));
                });
        });
    }

    // Takes the tasks not started yet back and waits for those under way, which end at their
    // next step; no result is handed over from then on, and nothing more runs. Main thread.
    void stop();
    bool isStopped() const { return *m_stopped; }
    // The tasks of every owner not ended yet (queued or under way).
    static int pendingCount();

private:
    using Body = std::function<void(const QPromise<void> &task)>;
    struct Task {
        QFuture<void> future;
        // The work until it runs; still there once its task has ended, it never ran.
        std::shared_ptr<Body> body;
    };

    void start(Body body);

    std::shared_ptr<bool> m_stopped = std::make_shared<bool>(false); // read on the main thread
    std::vector<Task> m_tasks;
};
