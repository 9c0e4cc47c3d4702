#pragma once

// What the tests' holds share (HeldCalls, HeldWrites, HeldBackground): calls that stop in pass()
// until the test lets their key go, or all of them. One contract for every hold: it lasts as long
// as its owner, who lets everything go when it goes, and never lapses by itself, so a held state
// stays for as long as any patient wait counts. A call held on the main thread could never be
// let go (the test that would let it go is the one waiting): it fails the test at once, naming
// the key, and goes on. Header-only and generic: it serves any library's tests.

#include "PatientWaits.h"

#include <QCoreApplication>
#include <QDebug>
#include <QList>
#include <QMutex>
#include <QTest>
#include <QThread>
#include <QWaitCondition>

template <typename Key>
class Hold {
public:
    // Stops the calling thread until `key` is let go.
    void pass(const Key &key) {
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            QString text;
            QDebug(&text) << key;
            QTest::qFail(qPrintable(QStringLiteral("A held call ran on the main thread: ") + text),
                         __FILE__, __LINE__);
            return;
        }
        QMutexLocker locked(&m_lock);
        m_waiting << key;
        while (!m_releasedAll && !m_released.contains(key))
            m_changed.wait(&m_lock);
        m_waiting.removeOne(key);
    }

    bool isHeld(const Key &key) const {
        QMutexLocker locked(&m_lock);
        return m_waiting.contains(key);
    }
    int heldCount() const {
        QMutexLocker locked(&m_lock);
        return int(m_waiting.size());
    }
    // Wait until a call for `key`, or `count` calls, are held.
    [[nodiscard]] bool waitForHeld(const Key &key) const {
        return patientlyWaitFor([this, key] { return isHeld(key); });
    }
    [[nodiscard]] bool waitForHeldCount(int count) const {
        return patientlyWaitFor([this, count] { return heldCount() >= count; });
    }

    void release(const Key &key) {
        QMutexLocker locked(&m_lock);
        m_released << key;
        m_changed.wakeAll();
    }
    void releaseAll() {
        QMutexLocker locked(&m_lock);
        m_releasedAll = true;
        m_changed.wakeAll();
    }

private:
    mutable QMutex m_lock;
    QWaitCondition m_changed;
    QList<Key> m_waiting;
    QList<Key> m_released;
    bool m_releasedAll = false;
};
