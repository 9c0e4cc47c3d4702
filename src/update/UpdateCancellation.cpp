/*
 * Carries a cancel request to the HTTPS session tied in at that moment. One mutex guards flag and
 * pointer, so a cancel near a scope's start reaches the session from either side.
 */
#include "UpdateCancellation.h"

#include "net/CancellationError.h"
#include "net/HttpsClient.h"

void UpdateCancellation::cancel() {
    QMutexLocker lock(&m_mutex);
    m_cancelled = true;
    if (m_session)
        m_session->cancel();
}

bool UpdateCancellation::isCancelled() const {
    QMutexLocker lock(&m_mutex);
    return m_cancelled;
}

void UpdateCancellation::check() const {
    if (isCancelled())
        throw CancellationError();
}

UpdateCancellation::Scope::Scope(UpdateCancellation *cancellation, HttpsClient &session)
    : m_cancellation(cancellation) {
    if (!m_cancellation)
        return;
    QMutexLocker lock(&m_cancellation->m_mutex);
    if (m_cancellation->m_cancelled)
        session.cancel();
    m_cancellation->m_session = &session;
}

UpdateCancellation::Scope::~Scope() {
    if (!m_cancellation)
        return;
    // Waits out a cancel() that is still using the session pointer.
    QMutexLocker lock(&m_cancellation->m_mutex);
    m_cancellation->m_session = nullptr;
}
