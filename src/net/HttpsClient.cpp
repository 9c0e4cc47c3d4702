#include "HttpsClient.h"

#include "CancellationError.h"
#include "HttpsTransfer.h"

#include "net/ExtraTrustedAuthorities.h"

#include <QScopeGuard>
#include <QSslConfiguration>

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

// Read once: the certificate folders of the system, never a path from the environment, and the
// roots compiled into this build (none in a release).
const QList<QSslCertificate> &systemAuthorities() {
    static const QList<QSslCertificate> certificates =
        QSslConfiguration::systemCaCertificates() + HttpsClient::builtInAuthorities();
    return certificates;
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

// Built from nothing rather than from Qt's process-wide default, which other code could widen.
QSslConfiguration tlsConfiguration(const std::optional<QList<QSslCertificate>> &authorities) {
    QSslConfiguration tls;
    tls.setProtocol(QSsl::SecureProtocols);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setCaCertificates(authorities ? *authorities : systemAuthorities());
    tls.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
    return tls;
}

} // namespace

HttpsClient::Failure::Failure(Kind kind, QString detail)
    : m_kind(kind)
    , m_detail(std::move(detail))
    , m_what(m_detail.toUtf8()) {}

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

QList<QSslCertificate> HttpsClient::builtInAuthorities() {
    return QSslCertificate::fromData(QByteArray(extraTrustedAuthoritiesPem), QSsl::Pem);
}

HttpsClient::~HttpsClient() {
    cancel();
}

void HttpsClient::cancel() {
    QMutexLocker lock(&m_mutex);
    m_cancelled = true;
    // A transfer unregisters under the mutex before it goes, so each one is alive here; the
    // cancel reaches it on its own thread, or not at all once it is gone.
    for (HttpsTransfer *transfer : std::as_const(m_transfers))
        QMetaObject::invokeMethod(transfer, &HttpsTransfer::cancel, Qt::QueuedConnection);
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

    HttpsTransfer transfer(request, tlsConfiguration(m_options.authorities), m_options,
                           {bodyLimit, sink, headCheck});
    {
        QMutexLocker lock(&m_mutex);
        if (m_cancelled)
            throw CancellationError();
        m_transfers.append(&transfer);
    }
    const auto unregister = qScopeGuard([&] {
        QMutexLocker lock(&m_mutex);
        m_transfers.removeOne(&transfer);
    });
    return transfer.run();
}
