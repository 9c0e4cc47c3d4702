#pragma once

// Holds the writes of a queue (a model's writes()) back in the background until the test
// releases them, so that it can act as a person would while a save is under way. The queue
// must outlive it. Header-only: it serves the tests that link crm_controller.

#include "PatientWaits.h"
#include "controller/WriteQueue.h"

#include <QMutex>
#include <QTest>
#include <QWaitCondition>

#include <memory>

class HeldWrites {
public:
    explicit HeldWrites(WriteQueue *queue)
        : m_queue(queue)
        , m_state(std::make_shared<State>()) {
        queue->setGate([state = m_state](const QString &) {
            QMutexLocker locked(&state->lock);
            ++state->waiting;
            while (state->held)
                state->released.wait(&state->lock);
            --state->waiting;
        });
    }
    ~HeldWrites() {
        release();
        m_queue->setGate({});
    }
    HeldWrites(const HeldWrites &) = delete;
    HeldWrites &operator=(const HeldWrites &) = delete;

    // Waits until `count` writes are held.
    bool waitForHeld(int count = 1) const {
        return QTest::qWaitFor([this, count] { return waiting() >= count; }, patientWait);
    }
    int waiting() const {
        QMutexLocker locked(&m_state->lock);
        return m_state->waiting;
    }
    void release() {
        QMutexLocker locked(&m_state->lock);
        m_state->held = false;
        m_state->released.wakeAll();
    }

private:
    struct State {
        QMutex lock;
        QWaitCondition released;
        bool held = true;
        int waiting = 0;
    };
    WriteQueue *m_queue;
    std::shared_ptr<State> m_state;
};
