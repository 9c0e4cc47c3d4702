/*
 * Each poll arms the next through sleep(), so the chain runs until the grace period has passed or
 * the watch is destroyed. The deadline's own callback merely sets a flag; the stream is finished
 * by a later poll that still sees the application active.
 */
#include "BrowserReturnWatch.h"

#include "LoginCallback.h"
#include "LoginError.h"

#include <QGuiApplication>

bool BrowserReturnWatch::applicationIsActive() {
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) &&
           QGuiApplication::applicationState() == Qt::ApplicationActive;
}

BrowserReturnWatch::BrowserReturnWatch(LoginCallback *callback, ContinuousClock &clock,
                                       ActiveState isActive, QObject *parent)
    : QObject(parent)
    , m_callback(callback)
    , m_clock(clock)
    , m_isActive(std::move(isActive)) {
    // An application already inactive here counts as left. Otherwise a poll must first see it
    // inactive, so no grace period starts while the focus stays in the application.
    if (!m_isActive())
        m_away = true;
    sleep();
}

BrowserReturnWatch::~BrowserReturnWatch() = default;

void BrowserReturnWatch::sleep() {
    m_sleep = m_clock.wait(pollInterval, this, [this] { poll(); });
}

void BrowserReturnWatch::poll() {
    if (!m_isActive()) {
        // Gone again: the grace period starts anew at the next return.
        m_away = true;
        m_deadline.reset();
        m_deadlineReached = false;
    } else if (m_away) {
        if (!m_deadline) {
            m_deadline = m_clock.wait(gracePeriod, this, [this] { m_deadlineReached = true; });
        } else if (m_deadlineReached) {
            m_sleep.reset();
            m_callback->finish(LoginError(LoginError::noCallback));
            return;
        }
    }
    sleep();
}
