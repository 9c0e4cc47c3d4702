#include "WriteQueue.h"

#include <QPointer>
#include <QtConcurrent>

WriteQueue::WriteQueue(QObject *parent)
    : QObject(parent) {
    m_pool.setMaxThreadCount(2);
}

WriteQueue::~WriteQueue() {
    m_pool.waitForDone();
}

void WriteQueue::enqueue(const QString &key, Planner planner) {
    m_queues[key].push_back(std::move(planner));
    if (!m_running.contains(key))
        next(key);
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
        if (!plan) {
            m_running.remove(key);
            continue;
        }
        QPointer<WriteQueue> self(this);
        (void)QtConcurrent::run(&m_pool, [self, key, plan = std::move(*plan), gate = m_gate]() {
            std::exception_ptr error;
            if (gate)
                gate(key);
            try {
                plan.write();
            } catch (...) {
                error = std::current_exception();
            }
            if (QCoreApplication *app = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    app,
                    [self, key, written = plan.written, error] {
                        if (!self)
                            return;
                        self->m_running.remove(key);
                        written(error);
                        self->next(key);
                    },
                    Qt::QueuedConnection);
        });
        return;
    }
}
