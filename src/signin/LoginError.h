/*
 * Carries a failed sign-in as a single kind, from which the message is looked up on demand and by
 * which two errors compare equal.
 */
#pragma once

#include "platform/LocalizedError.h"

#include <QObject>

// The error of the whole sign-in; each case has its fixed Russian message.
class LoginError : public LocalizedError {
    Q_GADGET

public:
    // Unscoped, and the constructor is implicit, so `LoginError::timeout` can stand where a
    // LoginError is expected.
    enum Kind {
        configuration,
        provider,
        listener,
        browser,
        denied,
        noCallback,
        timeout,
        response,
    };
    Q_ENUM(Kind)

    LoginError(Kind kind)
        : m_kind(kind) {}

    Kind kind() const { return m_kind; }
    QString localizedDescription() const override { return errorDescription(m_kind); }
    static QString errorDescription(Kind kind);

    friend bool operator==(const LoginError &a, const LoginError &b) {
        return a.m_kind == b.m_kind;
    }

private:
    Kind m_kind;
};
