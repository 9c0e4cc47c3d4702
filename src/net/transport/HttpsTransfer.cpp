#include "HttpsTransfer.h"

#include "net/ExtraTrustedAuthorities.h"

#include <QSslConfiguration>

namespace {

bool sameName(const QByteArray &a, const QByteArray &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The request as it goes on the wire. The connection serves this one request.
QByteArray requestBytes(const HttpsClient::Request &request) {
    const QUrl &url = request.url;
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() >= 0 && url.port() != 443)
        host += ':' + QByteArray::number(url.port());

    QByteArray bytes = request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    // The fields that frame the request are the transport's own.
    for (const auto &[name, value] : request.headers) {
        if (sameName(name, "Host") || sameName(name, "Content-Length") ||
            sameName(name, "Transfer-Encoding") || sameName(name, "Connection"))
            continue;
        bytes += name + ": " + value + "\r\n";
    }
    if (!request.body.isEmpty() || request.method != "GET")
        bytes += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    bytes += "Connection: close\r\n\r\n";
    bytes += request.body;
    return bytes;
}

// Read once: the certificate folders of the system, never a path from the environment, and the
// roots compiled into this build (none in a release).
const QList<QSslCertificate> &systemAuthorities() {
    static const QList<QSslCertificate> certificates =
        QSslConfiguration::systemCaCertificates() +
        QSslCertificate::fromData(QByteArray(extraTrustedAuthoritiesPem), QSsl::Pem);
    return certificates;
}

// Built from nothing rather than from Qt's process-wide default, which other code could widen.
QSslConfiguration tlsConfiguration(const std::optional<QByteArray> &authorities) {
    QSslConfiguration tls;
    tls.setProtocol(QSsl::SecureProtocols);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setCaCertificates(authorities ? QSslCertificate::fromData(*authorities, QSsl::Pem)
                                      : systemAuthorities());
    tls.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
    return tls;
}

} // namespace

HttpsTransfer::HttpsTransfer(const HttpsClient::Request &request,
                             const HttpsClient::Options &options, Expectation expectation)
    : m_request(request)
    , m_expectation(std::move(expectation))
    , m_parser(request.method == "HEAD") {
    m_socket.setSslConfiguration(tlsConfiguration(options.authorities));
    m_idle.setSingleShot(true);
    m_idle.setTimerType(Qt::PreciseTimer);
    m_idle.setInterval(options.idleLimit);
    m_whole.setSingleShot(true);
    m_whole.setTimerType(Qt::PreciseTimer);
    m_whole.setInterval(options.requestLimit);

    connect(&m_socket, &QSslSocket::connected, this, &HttpsTransfer::activity);
    connect(&m_socket, &QSslSocket::encrypted, this, &HttpsTransfer::encrypted);
    connect(&m_socket, &QSslSocket::encryptedBytesWritten, this, &HttpsTransfer::activity);
    connect(&m_socket, &QSslSocket::readyRead, this, &HttpsTransfer::readyRead);
    connect(&m_socket, &QSslSocket::alertReceived, this, &HttpsTransfer::alertReceived);
    connect(&m_socket, &QSslSocket::disconnected, this, &HttpsTransfer::closed);
    connect(&m_socket, &QSslSocket::errorOccurred, this, &HttpsTransfer::socketFailed);
    connect(&m_idle, &QTimer::timeout, this, [this] { halt(Outcome::Stop::idle); });
    connect(&m_whole, &QTimer::timeout, this, [this] { halt(Outcome::Stop::whole); });
}

HttpsTransport::Outcome HttpsTransfer::run() {
    // Qt opens libssl and libcrypto itself, at the first use of TLS: without them every
    // connection would fail as if the network did.
    if (!QSslSocket::supportsSsl()) {
        Outcome outcome;
        outcome.stop = Outcome::Stop::tlsUnavailable;
        return outcome;
    }
    m_idle.start();
    m_whole.start();
    m_deadline.setRemainingTime(m_whole.intervalAsDuration(), Qt::PreciseTimer);
    m_socket.connectToHostEncrypted(m_request.url.host(QUrl::FullyEncoded),
                                    quint16(m_request.url.port(443)));
    // A failure may have come from inside the call; a quit before exec() would be lost.
    if (!m_ended) {
        m_running = true;
        m_loop.exec(QEventLoop::ExcludeUserInputEvents);
        m_running = false;
    }
    m_idle.stop();
    m_whole.stop();
    m_socket.abort();
    return outcome();
}

void HttpsTransfer::cancel() {
    QMetaObject::invokeMethod(
        this, [this] { halt(Outcome::Stop::cancelled); }, Qt::QueuedConnection);
}

void HttpsTransfer::encrypted() {
    activity();
    m_socket.write(requestBytes(m_request));
}

void HttpsTransfer::activity() {
    m_idle.start();
}

void HttpsTransfer::readyRead() {
    activity();
    take();
}

void HttpsTransfer::alertReceived(QSsl::AlertLevel, QSsl::AlertType type) {
    if (type == QSsl::AlertType::CloseNotify)
        m_closeNotified = true;
}

void HttpsTransfer::socketFailed(QAbstractSocket::SocketError error) {
    if (m_ended)
        return;
    if (error == QAbstractSocket::RemoteHostClosedError) {
        closed();
        return;
    }
    m_transportError = m_socket.errorString();
    close();
}

// The connection has ended: what it still held is taken, and the answer must be whole by now.
void HttpsTransfer::closed() {
    if (m_ended)
        return;
    take();
    if (m_ended)
        return;
    // An answer that runs to the end of the connection is whole only when the server ended TLS
    // itself: a bare TCP close may be a cut on the way. (A head that completed was inspected as
    // it came.)
    m_parser.finish(m_closeNotified);
    if (m_parser.state() == HttpResponseParser::State::failed)
        m_transportError = m_parser.error();
    end();
}

// Takes what has arrived. The whole-request limit is checked here too: its timer may wait
// behind a server that keeps sending (one byte at a time, say).
void HttpsTransfer::take() {
    while (!m_ended && m_socket.bytesAvailable() > 0) {
        if (m_deadline.hasExpired()) {
            halt(Outcome::Stop::whole);
            return;
        }
        const QByteArray chunk = m_parser.feed(m_socket.read(64 * 1024));
        if (m_parser.state() == HttpResponseParser::State::failed) {
            m_transportError = m_parser.error();
            close();
            return;
        }
        if (!m_headSeen && m_parser.headComplete() && !inspectHead())
            return;
        if (!deliver(chunk))
            return;
        if (m_parser.state() == HttpResponseParser::State::done) {
            close();
            return;
        }
    }
}

// After the head and before any of the body: the caller's check, then the announced length.
bool HttpsTransfer::inspectHead() {
    m_headSeen = true;
    m_response.status = m_parser.status();
    m_response.headers = m_parser.headers();
    if (m_expectation.headCheck && !callCaller([this] { m_expectation.headCheck(m_response); }))
        return false;
    const qint64 limit = m_expectation.bodyLimit;
    if (limit >= 0 && m_parser.contentLength() && *m_parser.contentLength() > limit) {
        halt(Outcome::Stop::tooLarge);
        return false;
    }
    return true;
}

bool HttpsTransfer::deliver(const QByteArray &chunk) {
    if (chunk.isEmpty())
        return true;
    m_received += chunk.size();
    if (m_expectation.bodyLimit >= 0 && m_received > m_expectation.bodyLimit) {
        halt(Outcome::Stop::tooLarge);
        return false;
    }
    if (!m_expectation.sink) {
        m_response.body += chunk;
        return true;
    }
    return callCaller([&] { m_expectation.sink(chunk); });
}

bool HttpsTransfer::callCaller(const std::function<void()> &call) {
    try {
        call();
        return true;
    } catch (...) {
        m_callerError = std::current_exception();
        halt(Outcome::Stop::callerFailed);
        return false;
    }
}

void HttpsTransfer::end() {
    m_ended = true;
    if (m_running)
        m_loop.quit();
}

// Ends the wait and drops the connection; what the connection reports while it goes is ignored.
void HttpsTransfer::close() {
    end();
    m_socket.abort();
}

void HttpsTransfer::halt(Outcome::Stop reason) {
    if (!m_stop)
        m_stop = reason;
    close();
}

HttpsTransport::Outcome HttpsTransfer::outcome() {
    Outcome outcome;
    if (m_stop) {
        outcome.stop = *m_stop;
        outcome.callerError = m_callerError;
        return outcome;
    }
    if (!m_transportError.isEmpty() || m_parser.state() != HttpResponseParser::State::done)
        outcome.transportError =
            m_transportError.isEmpty() ? QStringLiteral("no answer") : m_transportError;
    else
        outcome.response = std::move(m_response);
    return outcome;
}

extern "C" Q_DECL_EXPORT HttpsTransport *
createHttpsTransport(const HttpsClient::Request &request, const HttpsClient::Options &options,
                     HttpsTransport::Expectation expectation) {
    return new HttpsTransfer(request, options, std::move(expectation));
}
