#include "StoppableTasks.h"

#include <QtConcurrent>

#include <atomic>

namespace {

std::atomic_int pending = 0;

} // namespace

StoppableTasks::~StoppableTasks() {
    stop();
}

void StoppableTasks::start(Body body) {
    if (*m_stopped)
        return;
    std::erase_if(m_tasks, [](const Task &task) { return task.future.isFinished(); });
    auto held = std::make_shared<Body>(std::move(body));
    ++pending;
    QFuture<void> future = QtConcurrent::run(BackgroundTasks::pool(), [held](QPromise<void> &task) {
        {
            // The work and what it holds are gone before the task counts as ended.
            const Body work = std::exchange(*held, nullptr);
            work(task);
        }
        --pending;
    });
    m_tasks.push_back({std::move(future), std::move(held)});
}

void StoppableTasks::stop() {
    *m_stopped = true;
    for (Task &task : m_tasks)
        task.future.cancel();
    for (Task &task : m_tasks) {
        // A task not started yet, which might wait behind blocked work for ever, is taken back
        // here and ends at once.
        task.future.waitForFinished();
        if (std::exchange(*task.body, nullptr))
            --pending;
    }
    m_tasks.clear();
}

int StoppableTasks::pendingCount() {
    return pending;
}
