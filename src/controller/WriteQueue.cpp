#include "WriteQueue.h"

#include "platform/BackgroundTasks.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// Once abandoned, how long the end waits for running writes before leaving them be.
constexpr int abandonedWait = 1000;

// Pools whose writes hang: kept until the process ends, since their threads may still use them.
void keepUntilTheEnd(QThreadPool *pool) {
    static std::mutex mutex;
    // Never destroyed: the pools stay reachable to the process's very end.
    static auto *kept = new std::vector<QThreadPool *>;
    std::lock_guard lock(mutex);
    kept->push_back(pool);
}

} // namespace

WriteQueue::WriteQueue(QObject *parent)
    : QObject(parent)
    , m_pool(new QThreadPool) {
    m_pool->setMaxThreadCount(2);
}

WriteQueue::~WriteQueue() {
    if (m_abandoned && !m_pool->waitForDone(abandonedWait)) {
        keepUntilTheEnd(m_pool);
        return;
    }
    m_pool->waitForDone();
    delete m_pool;
}

int WriteQueue::pendingCount() const {
    qsizetype count = m_running.size();
    for (const std::deque<Planner> &waiting : m_queues)
        count += qsizetype(waiting.size());
    return int(count);
}

QList<WriteQueue::Stuck> WriteQueue::stuck() const {
    QList<Stuck> keys;
    for (auto held = m_held.cbegin(); held != m_held.cend(); ++held)
        keys.append({held.key(), BackgroundTasks::describe(held->error)});
    for (const QString &key : m_hung)
        keys.append({key, std::nullopt});
    return keys;
}

void WriteQueue::enqueue(const QString &key, Planner planner) {
    if (m_abandoned)
        return;
    m_queues[key].push_back(std::move(planner));
    if (!m_running.contains(key))
        next(key);
    emit changed();
}

void WriteQueue::holdFailures() {
    m_holdsFailures = true;
}

void WriteQueue::retryHeld() {
    const QHash<QString, Held> held = std::exchange(m_held, {});
    for (auto write = held.cbegin(); write != held.cend(); ++write)
        run(write.key(), write->plan);
    emit changed();
}

void WriteQueue::abandon() {
    m_abandoned = true;
    m_queues.clear();
    m_running.clear();
    m_started.clear();
    m_hung.clear();
    m_held.clear();
    emit changed();
    emit idle();
}

void WriteQueue::next(const QString &key) {
    for (;;) {
        const auto queue = m_queues.find(key);
        if (queue == m_queues.end())
            return;
        if (queue->empty()) {
            m_queues.erase(queue);
            if (m_queues.isEmpty())
                emit idle();
            return;
        }
        const Planner planner = std::move(queue->front());
        queue->pop_front();
        // Planning may enqueue more under this key; they wait behind this one.
        m_running.insert(key);
        std::optional<Plan> plan = planner();
        if (m_abandoned)
            return;
        if (!plan) {
            m_running.remove(key);
            continue;
        }
        run(key, std::move(*plan));
        return;
    }
}

void WriteQueue::run(const QString &key, Plan plan) {
    const quint64 serial = ++m_serial;
    m_started.insert(key, serial);
    QPointer<WriteQueue> self(this);
    (void)QtConcurrent::run(m_pool, [self, key, serial, plan = std::move(plan), gate = m_gate]() {
        // The hang time counts from here: a write still waiting for a thread is not hanging,
        // it only waits behind others.
        QElapsedTimer running;
        running.start();
        BackgroundTasks::deliver([self, key, serial, running] {
            if (self)
                self->watch(key, serial, running);
        });
        std::exception_ptr error;
        try {
            if (gate)
                gate(key);
            plan.write();
        } catch (...) {
            error = std::current_exception();
        }
        BackgroundTasks::deliver([self, key, plan, error] {
            if (self)
                self->finish(key, plan, error);
        });
    });
}

void WriteQueue::watch(const QString &key, quint64 serial, QElapsedTimer running) {
    if (m_started.value(key) != serial)
        return;
    const qint64 left = std::max<qint64>(0, m_hangTime - running.elapsed());
    QTimer::singleShot(int(left), this, [this, key, serial] {
        if (m_started.value(key) == serial) {
            m_hung.insert(key);
            emit changed();
        }
    });
}

void WriteQueue::finish(const QString &key, const Plan &plan, std::exception_ptr error) {
    if (m_abandoned)
        return;
    m_started.remove(key);
    m_hung.remove(key);
    if (error && m_holdsFailures) {
        m_held.insert(key, Held{plan, error});
        emit changed();
        return;
    }
    m_running.remove(key);
    plan.written(error);
    // The outcome may have asked for the next write of its key, which then runs already.
    if (!m_running.contains(key))
        next(key);
    emit changed();
}
