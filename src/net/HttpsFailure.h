#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <exception>

// A request of HttpsClient (its Failure) that ended without a usable HTTP answer. Callers turn
// it into their own error with its Russian text; `detail` is for whoever debugs and never reaches
// the user.
class HttpsFailure : public std::exception {
    Q_GADGET

public:
    enum Kind {
        transport,      // no connection, name not found, TLS refused, connection lost or
                        // cut off before the answer was whole
        idleTimeout,    // no data for longer than the idle limit
        requestTimeout, // the whole request took longer than its limit
        bodyTooLarge,   // the body grew past the caller's limit (the transfer was stopped)
    };
    Q_ENUM(Kind)

    HttpsFailure(Kind kind, QString detail = {});
    Kind kind() const { return m_kind; }
    QString detail() const { return m_detail; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_detail;
    QByteArray m_what;
};
