#include "StoppableTasks.h"

#include <QRunnable>
#include <QSet>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>
#include <vector>

struct StoppableTasks::State {
    std::atomic_bool stopping = false;
    std::mutex mutex;
    std::condition_variable ended;
    QSet<QRunnable *> queued; // handed to the pool, not started yet
    int running = 0;
};

class StoppableTasks::Task : public QRunnable {
public:
    Task(std::shared_ptr<State> state, std::function<void(const std::atomic_bool &)> body)
        : m_state(std::move(state))
        , m_body(std::move(body)) {}

    void run() override {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->queued.remove(this);
            ++m_state->running;
        }
        {
            // The work and what it holds are gone before the task counts as ended.
            const auto body = std::exchange(m_body, nullptr);
            if (!m_state->stopping)
                body(m_state->stopping);
        }
        std::lock_guard lock(m_state->mutex);
        --m_state->running;
        m_state->ended.notify_all();
    }

private:
    std::shared_ptr<State> m_state;
    std::function<void(const std::atomic_bool &)> m_body;
};

namespace {

// The owners' tasks, for counting them.
struct Owners {
    std::mutex mutex;
    std::vector<std::weak_ptr<StoppableTasks::State>> states;
};

Owners &owners() {
    static Owners *instance = new Owners; // outlives every static destructor that may still run
    return *instance;
}

} // namespace

StoppableTasks::StoppableTasks()
    : m_state(std::make_shared<State>()) {
    Owners &all = owners();
    std::lock_guard lock(all.mutex);
    std::erase_if(all.states, [](const std::weak_ptr<State> &state) { return state.expired(); });
    all.states.push_back(m_state);
}

StoppableTasks::~StoppableTasks() {
    stop();
}

bool StoppableTasks::isStopped(const State &state) {
    return state.stopping;
}

void StoppableTasks::start(std::function<void(const std::atomic_bool &stopping)> body) {
    if (m_state->stopping)
        return;
    auto *task = new Task(m_state, std::move(body));
    {
        std::lock_guard lock(m_state->mutex);
        m_state->queued.insert(task);
    }
    BackgroundTasks::pool()->start(task);
}

void StoppableTasks::stop() {
    stop(*m_state);
}

void StoppableTasks::stop(State &state) {
    state.stopping = true;
    std::unique_lock lock(state.mutex);
    // A task not started yet might wait behind blocked work for ever: it is taken back.
    for (auto task = state.queued.begin(); task != state.queued.end();) {
        if (BackgroundTasks::pool()->tryTake(*task)) {
            delete *task;
            task = state.queued.erase(task);
        } else {
            ++task; // starting now: it ends at once
        }
    }
    state.ended.wait(lock, [&state] { return state.queued.isEmpty() && !state.running; });
}

namespace {

std::vector<std::shared_ptr<StoppableTasks::State>> everyState() {
    std::vector<std::shared_ptr<StoppableTasks::State>> states;
    Owners &all = owners();
    std::lock_guard lock(all.mutex);
    for (const std::weak_ptr<StoppableTasks::State> &state : all.states)
        if (std::shared_ptr<StoppableTasks::State> alive = state.lock())
            states.push_back(std::move(alive));
    return states;
}

} // namespace

int StoppableTasks::pendingCount() {
    int count = 0;
    for (const std::shared_ptr<State> &state : everyState()) {
        std::lock_guard lock(state->mutex);
        count += int(state->queued.size()) + state->running;
    }
    return count;
}
