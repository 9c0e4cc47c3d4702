#pragma once

// Keeps every thread of the program's background pool busy until the test lets it go, as a
// machine loaded with other work would: what the program starts in the background meanwhile
// (an opening's read, a drop's look at the disk) waits its turn, and its busy state lasts. It
// goes on its own after 20 s at most, so that a forgotten hold fails the test rather than
// hanging it. Header-only: it serves the tests that link crm_platform.

#include "PatientWaits.h"
#include "platform/BackgroundTasks.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QTest>
#include <QWaitCondition>

#include <memory>

class HeldBackground {
public:
    HeldBackground()
        : m_state(std::make_shared<State>()) {
        QThreadPool *pool = BackgroundTasks::pool();
        m_threads = pool->maxThreadCount();
        for (int i = 0; i < m_threads; ++i)
            pool->start([state = m_state] {
                QMutexLocker locked(&state->lock);
                ++state->holding;
                const QDeadlineTimer deadline(20000);
                while (!state->released && !deadline.hasExpired())
                    state->changed.wait(&state->lock, deadline);
                --state->holding;
            });
    }
    ~HeldBackground() { release(); }
    HeldBackground(const HeldBackground &) = delete;
    HeldBackground &operator=(const HeldBackground &) = delete;

    // Waits until every thread is held (work that ran before may still be finishing).
    bool waitForHeld() const {
        return QTest::qWaitFor(
            [this] {
                QMutexLocker locked(&m_state->lock);
                return m_state->holding >= m_threads;
            },
            patientWait);
    }
    void release() {
        QMutexLocker locked(&m_state->lock);
        m_state->released = true;
        m_state->changed.wakeAll();
    }

private:
    struct State {
        QMutex lock;
        QWaitCondition changed;
        int holding = 0;
        bool released = false;
    };
    std::shared_ptr<State> m_state;
    int m_threads = 0;
};
