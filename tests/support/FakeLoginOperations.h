#pragma once

#include "signin/AuthentikSession.h"
#include "signin/LoginOperations.h"

#include <QCoreApplication>
#include <QDateTime>

#include <memory>
#include <vector>

// Sign-in and refresh operations that the test finishes by hand. Each started operation is
// recorded with what it was given and whether it was cancelled.
class FakeLoginOperations {
public:
    struct Call {
        std::optional<AuthentikLogin::Session> current; // the session to refresh
        LoginOperations::Outcome outcome;
        bool cancelled = false;

        void succeed(AuthentikLogin::Session session) { outcome(std::move(session), nullptr); }
        template <typename Error>
        void fail(Error error) {
            outcome(std::nullopt, std::make_exception_ptr(std::move(error)));
        }
    };

    std::vector<std::shared_ptr<Call>> signIns;
    std::vector<std::shared_ptr<Call>> refreshes;

    LoginOperations operations() {
        return {
            .signIn =
                [this](LoginOperations::Outcome outcome) {
                    return start(signIns, std::nullopt, std::move(outcome));
                },
            .refresh =
                [this](const AuthentikLogin::Session &current, LoginOperations::Outcome outcome) {
                    return start(refreshes, current, std::move(outcome));
                },
        };
    }

private:
    LoginOperations::Cancel start(std::vector<std::shared_ptr<Call>> &calls,
                                  std::optional<AuthentikLogin::Session> current,
                                  LoginOperations::Outcome outcome) {
        auto call = std::make_shared<Call>(Call{std::move(current), std::move(outcome)});
        calls.push_back(call);
        return [call] { call->cancelled = true; };
    }
};

// A session of `lifetime` seconds from `now` that wants its refresh `refreshLead` seconds
// before its end.
inline AuthentikLogin::Session
makeSession(const QDateTime &now, double lifetime, double refreshLead, const QString &tag,
            QStringList groups = {QStringLiteral("corvane_crm_employee")}) {
    AuthentikLogin::Session session;
    session.account = {QStringLiteral("Анна Петрова"), groups,
                       CRMAccount::roleFromGroups(groups).value_or(CRMAccount::Role::employee)};
    session.expiresAt = now.addMSecs(qint64(lifetime * 1000));
    session.refreshAt = session.expiresAt.addMSecs(-qint64(refreshLead * 1000));
    session.accessToken = QStringLiteral("access-") + tag;
    session.refreshToken = QStringLiteral("refresh-") + tag;
    session.subject = QStringLiteral("subject-1");
    session.nonce = QStringLiteral("nonce-1");
    session.provider.config.issuer = QStringLiteral("https://127.0.0.1/application/o/crm/");
    session.provider.config.client_id = QStringLiteral("corvane-crm");
    return session;
}

// Delivers the outcomes that operations have reported (they arrive as events).
inline void deliver() {
    QCoreApplication::sendPostedEvents();
}
