/*
 * Runs one sign-in attempt at a time and then keeps its session renewed. signIn() starts the
 * operation, whose outcome returns through outcomeFor() to finishSignIn(); keep() installs the
 * session and schedules refreshDue(), whose outcome leads back to keep() through finishRefresh().
 * These steps share m_attempt as their guard: clear() raises it, so an outcome carrying an older
 * number is dropped. A separate expiry wait drops the installed session without ending the
 * attempt.
 */
#include "CRMLogin.h"

#include "platform/BackgroundTasks.h"

#include <QPointer>

#include <algorithm>
#include <utility>

CRMLogin::CRMLogin(QObject *parent)
    : CRMLogin(LoginOperations::authentik(), ContinuousClock::system(), parent) {}

CRMLogin::CRMLogin(LoginOperations operations, ContinuousClock &clock, QObject *parent)
    : QObject(parent)
    , m_operations(std::move(operations))
    , m_clock(clock) {}

CRMLogin::~CRMLogin() {
    // Nothing may report to an object that is gone; a running sign-in also closes its listener.
    if (auto cancel = std::exchange(m_attemptCancel, nullptr))
        cancel();
}

// Compares the expiry on each call, so an expired session is withheld even if the watchdog has not
// dropped it yet.
std::optional<AuthentikLogin::Session> CRMLogin::session() const {
    if (m_currentSession && m_currentSession->expiresAt > m_clock.now())
        return m_currentSession;
    return std::nullopt;
}

void CRMLogin::signIn() {
    clear();
    setInProgress(true);
    m_attemptRunning = true;
    m_operationPending = true;
    // clear() has just raised m_attempt, so this outcome carries a number that no earlier
    // operation has.
    m_attemptCancel = m_operations.signIn(outcomeFor(m_attempt, &CRMLogin::finishSignIn));
}

void CRMLogin::clear() {
    // Raised before the cancel call and the signals below, so that an outcome already queued for
    // the old attempt no longer matches when it is delivered.
    ++m_attempt;
    m_attemptRunning = false;
    m_operationPending = false;
    m_attemptWait.reset();
    m_attemptSession.reset();
    if (auto cancel = std::exchange(m_attemptCancel, nullptr))
        cancel();
    m_expiry.reset();
    setCurrentSession(std::nullopt);
    setInProgress(false);
    setError(std::nullopt);
}

std::function<bool()> CRMLogin::accessTest(CRMLogin *login) {
    return [login = QPointer<CRMLogin>(login)] { return login && login->session().has_value(); };
}

LoginOperations::Outcome CRMLogin::outcomeFor(
    quint64 attempt,
    void (CRMLogin::*finish)(quint64, std::optional<AuthentikLogin::Session>, std::exception_ptr)) {
    // Delivered as an event of its own: an operation may report before it has returned its
    // cancel handle, and the holder may be gone by then.
    return [self = QPointer<CRMLogin>(this), attempt,
            finish](std::optional<AuthentikLogin::Session> session, std::exception_ptr error) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, attempt, finish, session = std::move(session), error]() mutable {
                (self.data()->*finish)(attempt, std::move(session), error);
            },
            Qt::QueuedConnection);
    };
}

void CRMLogin::finishSignIn(quint64 attempt, std::optional<AuthentikLogin::Session> session,
                            std::exception_ptr error) {
    if (attempt != m_attempt || !m_operationPending)
        return; // cancelled, or reported twice
    m_operationPending = false;
    // The operation has reported, so its handle is dropped uncalled; otherwise the clear() below
    // would cancel a finished operation.
    m_attemptCancel = nullptr;
    if (error || !session) {
        const QString message = BackgroundTasks::describe(error);
        clear();
        setError(message);
        return;
    }
    keep(std::move(*session));
}

void CRMLogin::finishRefresh(quint64 attempt, std::optional<AuthentikLogin::Session> session,
                             std::exception_ptr error) {
    if (attempt != m_attempt || !m_operationPending)
        return;
    m_operationPending = false;
    m_attemptCancel = nullptr;
    // A failed refresh gives up the session even if it has time left, because fail() clears
    // everything. The cause is not shown, unlike after a failed sign-in.
    if (error || !session) {
        fail(endedMessage);
        return;
    }
    keep(std::move(*session));
}

void CRMLogin::keep(AuthentikLogin::Session session) {
    // A session that expires exactly now counts as expired, as in session().
    if (!(session.expiresAt > m_clock.now())) {
        fail(expiredMessage);
        return;
    }
    // open() emits signals, and a directly connected slot may call clear() or signIn(). The number
    // taken beforehand reveals that; without the comparison a refresh would be scheduled for a
    // session already dropped.
    const quint64 attempt = m_attempt;
    open(session);
    if (attempt != m_attempt)
        return; // signed out by a view reacting to the new session
    const double seconds = secondsUntil(session.refreshAt);
    m_attemptSession = std::move(session);
    m_attemptWait = m_clock.wait(seconds, this, [this, attempt] { refreshDue(attempt); });
}

void CRMLogin::refreshDue(quint64 attempt) {
    if (attempt != m_attempt || !m_attemptRunning || !m_attemptSession)
        return;
    m_operationPending = true;
    m_attemptCancel =
        m_operations.refresh(*m_attemptSession, outcomeFor(attempt, &CRMLogin::finishRefresh));
}

void CRMLogin::open(const AuthentikLogin::Session &session) {
    m_expiry.reset();
    setCurrentSession(session);
    setInProgress(false);
    setError(std::nullopt);
    const QDateTime kept = session.expiresAt;
    m_expiry = m_clock.wait(secondsUntil(kept), this, [this, kept] {
        // Only the session this watchdog was started for; the attempt keeps running, and a
        // refresh that succeeds later installs its successor.
        if (m_currentSession && m_currentSession->expiresAt == kept) {
            setCurrentSession(std::nullopt);
            setError(expiredMessage);
        }
    });
}

// The message is set after clear(), which would otherwise wipe it.
void CRMLogin::fail(const QString &message) {
    clear();
    setError(message);
}

// A moment 1500 ms ahead gives 1.5; one 200 ms in the past gives 0.0 instead of -0.2, so a
// refreshAt already behind asks for a wait of zero.
double CRMLogin::secondsUntil(const QDateTime &moment) const {
    return std::max(0.0, double(m_clock.now().msecsTo(moment)) / 1000.0);
}

// Going from empty to empty is silent, but replacing one session with another signals without
// comparing the two.
void CRMLogin::setCurrentSession(std::optional<AuthentikLogin::Session> session) {
    if (!session && !m_currentSession)
        return;
    m_currentSession = std::move(session);
    emit sessionChanged();
}

void CRMLogin::setInProgress(bool inProgress) {
    if (m_inProgress == inProgress)
        return;
    m_inProgress = inProgress;
    emit inProgressChanged();
}

void CRMLogin::setError(std::optional<QString> error) {
    if (m_error == error)
        return;
    m_error = std::move(error);
    emit errorChanged();
}
