#pragma once

#include "HttpsFailure.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMutex>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

class HttpsTransport;

// The one way the program makes HTTP requests (identity provider, analysis server, update
// server). A redirect is never followed: a 3xx answer is the final answer. Nothing outlives a
// request: each one is HTTP/1.1 over a TLS connection of its own, without cookies, cache or
// stored credentials. Everything an answer carries besides its body is bounded (a head of at most
// HttpResponseParser::maximumHead bytes); the body by the caller's limit.
//
// One object serves one operation (a sign-in flow, an analysis request, an update step) and may
// carry several requests. `send` blocks its thread while the transfer runs, so call it from a
// background task. `cancel` may come from any thread.
//
// Trust comes only from the options: production passes no certificate list and gets the
// system's store, plus the roots compiled into the build (the CMake option CRM_EXTRA_TRUSTED_CA,
// empty for a release); tests pass their own authority. Nothing in the environment, no file and
// no flag can add a certificate or turn verification off.
class HttpsClient {
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    // How the requests of one client travel. Each caller has its own limits (the identity
    // provider, the analysis server and the update server differ), and tests their own authority.
    struct Options {
        // The only certificates trusted as roots, as PEM text; none means the system's store
        // and builtInAuthorities().
        std::optional<QByteArray> authorities;
        // The longest wait for more data (or for the first).
        std::chrono::milliseconds idleLimit{30000};
        // The longest one request may take from start to end, however its data comes.
        std::chrono::milliseconds requestLimit{30000};
    };

    struct Request {
        QUrl url;
        QByteArray method = "GET";
        Headers headers;
        QByteArray body;

        // Sets a header, replacing any of the same name (names compare ignoring case).
        void setHeader(const QByteArray &name, const QByteArray &value);
        QByteArray header(const QByteArray &name) const;
    };

    struct Response {
        int status = 0;
        Headers headers;
        QByteArray body; // empty when a sink took the body
        QByteArray header(const QByteArray &name) const;
    };

    // A request that ended without a usable HTTP answer.
    using Failure = HttpsFailure;

    // Receives the body piece by piece instead of keeping it; may throw to stop the transfer.
    using Sink = std::function<void(QByteArrayView)>;
    // Sees the answer's status and headers before any of its body is taken; may throw to stop
    // the transfer.
    using HeadCheck = std::function<void(const Response &head)>;

    // The roots compiled into this build besides the system's store (PEM); empty in a release.
    static QByteArray builtInAuthorities();

    explicit HttpsClient(Options options);
    ~HttpsClient();
    HttpsClient(const HttpsClient &) = delete;
    HttpsClient &operator=(const HttpsClient &) = delete;

    const Options &options() const { return m_options; }

    // Sends one request and waits for the whole answer. Any HTTP status counts as an answer.
    // A body longer than `bodyLimit` bytes (none when negative) stops the transfer as soon as the
    // head announces a longer one or the first byte over it arrives. Throws Failure (a head over
    // its bound or anything else that is no HTTP answer is `transport`), CancellationError after
    // `cancel()`, InstallationError when the transport's module or the system's OpenSSL libraries
    // cannot be used, or what the head check or the sink threw.
    Response send(const Request &request, qint64 bodyLimit = -1, const Sink &sink = {},
                  const HeadCheck &headCheck = {});

    // Stops the requests under way and refuses every later one with CancellationError.
    void cancel();
    bool isCancelled() const;

private:
    Options m_options;
    mutable QMutex m_mutex;
    bool m_cancelled = false;
    QList<HttpsTransport *> m_transfers; // under way; guarded by m_mutex
};
