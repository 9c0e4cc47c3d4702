#pragma once

// Holds calls made in the background back, as a slow disk would, until the test lets the calls
// for a key go (or all of them), or for 20 s at most: a call made on the main thread then
// fails the test rather than hanging it. It sets the gate through `install` (a component's
// setGate, which runs the gate before each call, on the call's thread, with the call's key)
// and clears it when it goes. Header-only and generic: it serves any library's tests.

#include "PatientWaits.h"

#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QTest>
#include <QWaitCondition>

#include <functional>
#include <memory>

template <typename Key>
class HeldCalls {
public:
    using Gate = std::function<void(const Key &)>;

    explicit HeldCalls(std::function<void(Gate)> install)
        : m_install(std::move(install))
        , m_state(std::make_shared<State>()) {
        m_install([state = m_state](const Key &key) {
            QMutexLocker locked(&state->lock);
            state->waiting << key;
            const QDeadlineTimer deadline(20000);
            while (!state->releasedAll && !state->released.contains(key) && !deadline.hasExpired())
                state->changed.wait(&state->lock, deadline);
            state->waiting.removeOne(key);
        });
    }
    ~HeldCalls() {
        releaseAll();
        m_install({});
    }
    HeldCalls(const HeldCalls &) = delete;
    HeldCalls &operator=(const HeldCalls &) = delete;

    bool isHeld(const Key &key) const {
        QMutexLocker locked(&m_state->lock);
        return m_state->waiting.contains(key);
    }
    // Waits until a call for `key` is held.
    bool waitForHeld(const Key &key) const {
        return QTest::qWaitFor([this, key] { return isHeld(key); }, patientWait);
    }
    void release(const Key &key) {
        QMutexLocker locked(&m_state->lock);
        m_state->released << key;
        m_state->changed.wakeAll();
    }
    void releaseAll() {
        QMutexLocker locked(&m_state->lock);
        m_state->releasedAll = true;
        m_state->changed.wakeAll();
    }

private:
    struct State {
        QMutex lock;
        QWaitCondition changed;
        QList<Key> waiting;
        QList<Key> released;
        bool releasedAll = false;
    };
    std::function<void(Gate)> m_install;
    std::shared_ptr<State> m_state;
};
