#pragma once

#include "platform/LocalizedError.h"

#include "net/HttpsClient.h"

// A request to the analysis server that got no HTTP answer. It stands for the network layer's
// own error, so its texts are those of a connection problem, never of the analysis server.
class NetworkError : public LocalizedError {
public:
    enum Kind {
        connection, // no connection, name not found, TLS refused, connection lost
        timedOut,   // no data for too long, or the whole request took too long
    };

    explicit NetworkError(Kind kind)
        : m_kind(kind) {}
    // The error of a transfer that failed; a body over the limit is no network error and has
    // no counterpart here (callers handle it first).
    static NetworkError from(const HttpsClient::Failure &failure);

    Kind kind() const { return m_kind; }
    QString localizedDescription() const override;

private:
    Kind m_kind;
};
