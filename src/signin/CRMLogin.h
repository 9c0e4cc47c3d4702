#pragma once

#include "AuthentikSession.h"
#include "LoginOperations.h"

#include "platform/ContinuousClock.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The application's one sign-in state. The session lives in memory only; it is refreshed a
// little before it expires and dropped when it expires, when a refresh fails or on sign-out.
// Main thread only.
class CRMLogin : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool inProgress READ inProgress NOTIFY inProgressChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)

public:
    static inline const QString expiredMessage =
        QStringLiteral("Срок действия сеанса истёк. Войдите снова.");
    static inline const QString endedMessage = QStringLiteral("Сеанс завершён. Войдите снова.");

    explicit CRMLogin(QObject *parent = nullptr);
    CRMLogin(LoginOperations operations, ContinuousClock &clock, QObject *parent = nullptr);
    ~CRMLogin() override;

    // The installed session while its expiresAt lies after the current time; read it at every
    // use rather than keeping it.
    std::optional<AuthentikLogin::Session> session() const;
    // A browser sign-in is under way.
    bool inProgress() const { return m_inProgress; }
    // The message for the sign-in screen.
    std::optional<QString> error() const { return m_error; }

    // Drops any attempt or session first, then starts a browser sign-in; returns at once.
    void signIn();
    // Signs out or abandons a sign-in; sends nothing to the identity provider.
    void clear();

    // The access test of the library: true while `login` exists and has a session.
    static std::function<bool()> accessTest(CRMLogin *login);

signals:
    // The installed session was replaced or dropped.
    void sessionChanged();
    void inProgressChanged();
    void errorChanged();

private:
    void finishSignIn(quint64 attempt, std::optional<AuthentikLogin::Session> session,
                      std::exception_ptr error);
    void finishRefresh(quint64 attempt, std::optional<AuthentikLogin::Session> session,
                       std::exception_ptr error);
    void keep(AuthentikLogin::Session session);
    void refreshDue(quint64 attempt);
    void open(const AuthentikLogin::Session &session);
    void fail(const QString &message);
    LoginOperations::Outcome
    outcomeFor(quint64 attempt,
               void (CRMLogin::*finish)(quint64, std::optional<AuthentikLogin::Session>,
                                        std::exception_ptr));
    double secondsUntil(const QDateTime &moment) const;

    void setCurrentSession(std::optional<AuthentikLogin::Session> session);
    void setInProgress(bool inProgress);
    void setError(std::optional<QString> error);

    LoginOperations m_operations;
    ContinuousClock &m_clock;

    std::optional<AuthentikLogin::Session> m_currentSession;
    bool m_inProgress = false;
    std::optional<QString> m_error;

    // The attempt: signs in, then keeps the session refreshed. Outcomes of an attempt that is
    // no longer the current one are dropped.
    quint64 m_attempt = 0;
    bool m_attemptRunning = false;
    // A sign-in or refresh of the attempt has been started and has not reported yet.
    bool m_operationPending = false;
    LoginOperations::Cancel m_attemptCancel;
    std::unique_ptr<ContinuousClock::Wait> m_attemptWait;
    // The session the attempt refreshes next (it may outlive the installed one after expiry).
    std::optional<AuthentikLogin::Session> m_attemptSession;

    // The watchdog of the installed session.
    std::unique_ptr<ContinuousClock::Wait> m_expiry;
};
