#include "HttpsClient.h"

#include "CancellationError.h"
#include "HttpsTransport.h"

#include "net/ExtraTrustedAuthorities.h"
#include "platform/OpenSslLibraries.h"

#include <QScopeGuard>

#include <memory>

namespace {

bool sameName(const QByteArray &a, const QByteArray &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QByteArray findHeader(const HttpsClient::Headers &headers, const QByteArray &name) {
    for (const auto &[key, value] : headers)
        if (sameName(key, name))
            return value;
    return {};
}

// A header that cannot end a line early or smuggle another one in.
bool isSafeHeader(const QByteArray &name, const QByteArray &value) {
    if (name.isEmpty())
        return false;
    for (const char c : name)
        if (c <= ' ' || c == ':' || c == 0x7F)
            return false;
    for (const char c : value)
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    return true;
}

// The answer of a transfer, or its end as the error HttpsClient::send promises.
HttpsClient::Response answerOf(HttpsTransport::Outcome outcome, const QUrl &url) {
    using Failure = HttpsClient::Failure;
    using Stop = HttpsTransport::Outcome::Stop;
    switch (outcome.stop) {
    case Stop::cancelled:
        throw CancellationError();
    case Stop::idle:
        throw Failure(Failure::idleTimeout, url.toDisplayString());
    case Stop::whole:
        throw Failure(Failure::requestTimeout, url.toDisplayString());
    case Stop::tooLarge:
        throw Failure(Failure::bodyTooLarge, url.toDisplayString());
    case Stop::callerFailed:
        std::rethrow_exception(outcome.callerError);
    case Stop::tlsUnavailable:
        // The installation lacks what TLS needs: no network problem.
        OpenSslLibraries::failUnusable();
    case Stop::answered:
        break;
    }
    if (!outcome.response)
        throw Failure(Failure::transport, outcome.transportError);
    return std::move(*outcome.response);
}

} // namespace

void HttpsClient::Request::setHeader(const QByteArray &name, const QByteArray &value) {
    headers.removeIf([&](const auto &pair) { return sameName(pair.first, name); });
    headers.append({name, value});
}

QByteArray HttpsClient::Request::header(const QByteArray &name) const {
    return findHeader(headers, name);
}

QByteArray HttpsClient::Response::header(const QByteArray &name) const {
    return findHeader(headers, name);
}

HttpsClient::HttpsClient(Options options)
    : m_options(std::move(options)) {}

QByteArray HttpsClient::builtInAuthorities() {
    return QByteArray(extraTrustedAuthoritiesPem);
}

HttpsClient::~HttpsClient() {
    cancel();
}

void HttpsClient::cancel() {
    QMutexLocker lock(&m_mutex);
    m_cancelled = true;
    // A transfer unregisters under the mutex before it goes, so each one is alive here; the
    // cancel reaches it on its own thread, or not at all once it is gone.
    for (HttpsTransport *transfer : std::as_const(m_transfers))
        transfer->cancel();
}

bool HttpsClient::isCancelled() const {
    QMutexLocker lock(&m_mutex);
    return m_cancelled;
}

HttpsClient::Response HttpsClient::send(const Request &request, qint64 bodyLimit, const Sink &sink,
                                        const HeadCheck &headCheck) {
    // Only HTTPS: every server the program talks to is configured with it.
    if (request.url.scheme() != u"https" || request.url.host().isEmpty())
        throw Failure(Failure::transport, QStringLiteral("not an HTTPS address"));
    for (const auto &[name, value] : request.headers)
        if (!isSafeHeader(name, value))
            throw Failure(Failure::transport, QStringLiteral("header that is not one line"));
    if (!isSafeHeader(request.method, {}))
        throw Failure(Failure::transport, QStringLiteral("invalid method"));

    if (isCancelled())
        throw CancellationError();
    // A broken installation is no network failure: its own error says what to do.
    const HttpsTransport::Create create = HttpsTransport::module();
    const std::unique_ptr<HttpsTransport> transfer(
        create(request, m_options, {bodyLimit, sink, headCheck}));
    {
        QMutexLocker lock(&m_mutex);
        if (m_cancelled)
            throw CancellationError();
        m_transfers.append(transfer.get());
    }
    const auto unregister = qScopeGuard([&] {
        QMutexLocker lock(&m_mutex);
        m_transfers.removeOne(transfer.get());
    });
    return answerOf(transfer->run(), request.url);
}
