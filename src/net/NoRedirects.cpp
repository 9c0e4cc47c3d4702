/*
 * Sends each HTTPS request over a connection of its own and blocks the calling thread in a local
 * event loop until the answer is whole, fails, meets a limit or is cancelled. send() checks the
 * request and registers a stack-held Transfer under the mutex; socket signals then feed the
 * parser, whose output goes to the sink or the response body. The first stop reason kept in the
 * Transfer decides what is thrown after the loop. cancel() sets a lasting flag and posts a halt to
 * each registered transfer, so later requests are refused too. A 3xx answer is returned, not
 * followed.
 */
#include "NoRedirects.h"

#include "CancellationError.h"
#include "HttpResponseParser.h"

#include "net/ExtraTrustedAuthorities.h"

#include <QEventLoop>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace {

bool sameName(const QByteArray &a, const QByteArray &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The first match wins when a name repeats. An absent name gives a null array, which isEmpty()
// cannot tell from a header whose value is empty.
QByteArray findHeader(const NoRedirects::Headers &headers, const QByteArray &name) {
    for (const auto &[key, value] : headers)
        if (sameName(key, name))
            return value;
    return {};
}

// Read once: the certificate folders of the system, never a path from the environment, and the
// roots compiled into this build (none in a release).
const QList<QSslCertificate> &systemAuthorities() {
    // Initialising a local static is thread-safe, so concurrent first requests share one load;
    // certificates installed later are not seen until the program restarts.
    static const QList<QSslCertificate> certificates =
        QSslConfiguration::systemCaCertificates() + NoRedirects::builtInAuthorities();
    return certificates;
}

// A header that cannot end a line early or smuggle another one in.
bool isSafeHeader(const QByteArray &name, const QByteArray &value) {
    if (name.isEmpty())
        return false;
    for (const char c : name)
        if (c <= ' ' || c == ':' || c == 0x7F)
            return false;
    // Spaces and colons are fine in a value, but "a\r\nX: 1" would add a second header.
    for (const char c : value)
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    return true;
}

// The request as it goes on the wire. The connection serves this one request.
QByteArray requestBytes(const NoRedirects::Request &request) {
    const QUrl &url = request.url;
    // The fully encoded form is plain ASCII, so toLatin1() loses nothing: "/a b" goes out as
    // "/a%20b".
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // QUrl::host() gives an IPv6 address without brackets; with port 8443, "::1" becomes
    // "[::1]:8443", which keeps the port apart from the address.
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
    // A POST with an empty body still announces "Content-Length: 0"; a GET without a body sends no
    // length at all.
    if (!request.body.isEmpty() || request.method != "GET")
        bytes += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    bytes += "Connection: close\r\n\r\n";
    bytes += request.body;
    return bytes;
}

} // namespace

// One request under way, on the thread that sends it. `cancel()` reaches it through `anchor`.
struct NoRedirects::Transfer {
    enum class Stop { none, cancelled, idle, whole, tooLarge, headRefused, sinkFailed };

    // Queued halts run on the thread that created the anchor, and those still pending are dropped
    // when it is destroyed.
    QObject anchor;
    QPointer<QSslSocket> socket;
    QEventLoop *loop = nullptr;
    bool ended = false;
    Stop stop = Stop::none;

    // The flag is needed besides quit(): a quit before exec() has no effect, so send() tests
    // `ended` before it waits.
    void end() {
        ended = true;
        if (loop)
            loop->quit();
    }
    // Ends the wait and drops the connection; what the connection reports while it goes is
    // ignored.
    void close() {
        end();
        if (socket)
            socket->abort();
    }
    void halt(Stop reason) {
        // The first reason stays: a cancel that arrives after an idle timeout does not change the
        // error that send() throws.
        if (stop == Stop::none)
            stop = reason;
        close();
    }
};

NoRedirects::Failure::Failure(Kind kind, QString detail)
    : m_kind(kind)
    , m_detail(std::move(detail))
    , m_what(m_detail.toUtf8()) {}

void NoRedirects::Request::setHeader(const QByteArray &name, const QByteArray &value) {
    // Removes every spelling of the name, so setting "accept" replaces an earlier "Accept" and
    // moves it to the end.
    headers.removeIf([&](const auto &pair) { return sameName(pair.first, name); });
    headers.append({name, value});
}

QByteArray NoRedirects::Request::header(const QByteArray &name) const {
    return findHeader(headers, name);
}

QByteArray NoRedirects::Response::header(const QByteArray &name) const {
    return findHeader(headers, name);
}

NoRedirects::NoRedirects(Limits limits, std::optional<QList<QSslCertificate>> authorities)
    : m_limits(limits)
    , m_authorities(std::move(authorities)) {}

QList<QSslCertificate> NoRedirects::builtInAuthorities() {
    return QSslCertificate::fromData(QByteArray(extraTrustedAuthoritiesPem), QSsl::Pem);
}

NoRedirects::~NoRedirects() {
    cancel();
}

void NoRedirects::cancel() {
    QMutexLocker lock(&m_mutex);
    // The flag and the list share one mutex: a send() either finds the flag set or is already
    // registered and gets the halt. Queuing is required because a socket and its loop may be
    // touched only on their own thread.
    m_cancelled = true;
    // A transfer unregisters under the mutex before its anchor goes, so each anchor is alive here.
    for (Transfer *transfer : std::as_const(m_transfers))
        QMetaObject::invokeMethod(
            &transfer->anchor, [transfer] { transfer->halt(Transfer::Stop::cancelled); },
            Qt::QueuedConnection);
}

bool NoRedirects::isCancelled() const {
    QMutexLocker lock(&m_mutex);
    return m_cancelled;
}

// Throws CancellationError, Failure, or whatever `headCheck` or `sink` threw. Both callbacks run
// on the calling thread, inside the event loop. With a sink, the returned body stays empty.
NoRedirects::Response NoRedirects::send(const Request &request, qint64 bodyLimit, const Sink &sink,
                                        const HeadCheck &headCheck) {
    // Only HTTPS: every server the program talks to is configured with it.
    if (request.url.scheme() != u"https" || request.url.host().isEmpty())
        throw Failure(Failure::transport, QStringLiteral("not an HTTPS address"));
    for (const auto &[name, value] : request.headers)
        if (!isSafeHeader(name, value))
            throw Failure(Failure::transport, QStringLiteral("header that is not one line"));
    // The name rule also refuses spaces, which would split the request line differently.
    if (!isSafeHeader(request.method, {}))
        throw Failure(Failure::transport, QStringLiteral("invalid method"));

    // Built from nothing rather than from Qt's process-wide default, which other code could widen.
    QSslConfiguration tls;
    tls.setProtocol(QSsl::SecureProtocols);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Only an absent list falls back to the system's roots; an empty one is used as given.
    tls.setCaCertificates(m_authorities ? *m_authorities : systemAuthorities());
    // The request is written and the answer parsed as HTTP/1.1 text, so no other protocol may be
    // negotiated.
    tls.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});

    Transfer transfer;
    {
        QMutexLocker lock(&m_mutex);
        if (m_cancelled)
            throw CancellationError();
        m_transfers.append(&transfer);
    }
    // Declared after `transfer`, so it is destroyed first on every way out, exceptions included,
    // and cancel() never meets a dead pointer.
    struct Unregister {
        NoRedirects *self;
        Transfer *transfer;
        ~Unregister() {
            QMutexLocker lock(&self->m_mutex);
            self->m_transfers.removeOne(transfer);
        }
    } unregister{this, &transfer};

    QEventLoop loop;
    transfer.loop = &loop;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setTimerType(Qt::PreciseTimer);
    idle.setInterval(m_limits.idle);
    QTimer whole;
    whole.setSingleShot(true);
    whole.setTimerType(Qt::PreciseTimer);
    whole.setInterval(m_limits.whole);

    QSslSocket socket;
    socket.setSslConfiguration(tls);
    transfer.socket = &socket;

    // An answer to HEAD may announce a length but carries no body, which the parser cannot tell
    // from the bytes alone.
    HttpResponseParser parser(request.method == "HEAD");
    Response response;
    bool headSeen = false;
    QByteArray body;
    qint64 received = 0;
    QString transportError;
    std::exception_ptr callerError;

    auto deliver = [&](const QByteArray &chunk) {
        if (chunk.isEmpty())
            return true;
        received += chunk.size();
        // With a limit of 10, chunks of 6 and 4 bytes pass; a further byte makes 11 and stops the
        // transfer before that chunk is delivered. A negative limit means none.
        if (bodyLimit >= 0 && received > bodyLimit) {
            transfer.halt(Transfer::Stop::tooLarge);
            return false;
        }
        if (!sink) {
            body += chunk;
            return true;
        }
        try {
            sink(chunk);
        } catch (...) {
            // The exception must not unwind through Qt's event loop, so it is kept here and
            // rethrown once the loop has ended.
            callerError = std::current_exception();
            transfer.halt(Transfer::Stop::sinkFailed);
            return false;
        }
        return true;
    };
    // After the head and before any of the body: the caller's check, then the announced length.
    auto inspectHead = [&] {
        headSeen = true;
        response.status = parser.status();
        response.headers = parser.headers();
        if (headCheck) {
            try {
                headCheck(response);
            } catch (...) {
                callerError = std::current_exception();
                transfer.halt(Transfer::Stop::headRefused);
                return false;
            }
        }
        // An announced 5000 bytes against a limit of 4096 stops here, before any body is
        // delivered; without an announced length, deliver() does the counting.
        if (bodyLimit >= 0 && parser.contentLength() && *parser.contentLength() > bodyLimit) {
            transfer.halt(Transfer::Stop::tooLarge);
            return false;
        }
        return true;
    };
    auto take = [&] {
        // Reads until the buffer is empty, because readyRead is not repeated for bytes already
        // waiting. `ended` stops the loop after a halt.
        while (!transfer.ended && socket.bytesAvailable() > 0) {
            const QByteArray bytes = socket.read(64 * 1024);
            // One read can hold the end of the head and the first body bytes, so the chunk waits
            // until inspectHead() has passed.
            const QByteArray chunk = parser.feed(bytes);
            if (parser.state() == HttpResponseParser::State::failed) {
                transportError = parser.error();
                transfer.close();
                return;
            }
            if (!headSeen && parser.headComplete() && !inspectHead())
                return;
            if (!deliver(chunk))
                return;
            if (parser.state() == HttpResponseParser::State::done) {
                transfer.close();
                return;
            }
        }
    };
    auto closed = [&] {
        if (transfer.ended)
            return;
        // Bytes still buffered may complete the answer, so they are taken before the parser is
        // told that the input is over.
        take();
        if (transfer.ended)
            return;
        parser.finish();
        // A head that completed was inspected as it came (take()).
        if (parser.state() == HttpResponseParser::State::failed)
            transportError = parser.error();
        transfer.end();
    };
    // Restarts the interval: with an idle limit of 30 s, data every 20 s keeps the transfer going
    // until the whole limit.
    auto activity = [&] { idle.start(); };

    QObject::connect(&socket, &QSslSocket::encrypted, &loop, [&] {
        activity();
        socket.write(requestBytes(request));
    });
    QObject::connect(&socket, &QSslSocket::connected, &loop, activity);
    // Bytes sent count as activity too, so a long upload does not run into the idle limit while it
    // progresses.
    QObject::connect(&socket, &QSslSocket::encryptedBytesWritten, &loop, activity);
    QObject::connect(&socket, &QSslSocket::readyRead, &loop, [&] {
        activity();
        take();
    });
    QObject::connect(&socket, &QSslSocket::disconnected, &loop, closed);
    // No handler ignores TLS errors, so a certificate that fails verification ends up here like a
    // refused connection. A close by the server goes to closed() instead, as it may be the normal
    // end of an answer.
    QObject::connect(&socket, &QSslSocket::errorOccurred, &loop,
                     [&](QAbstractSocket::SocketError error) {
                         if (transfer.ended)
                             return;
                         if (error == QAbstractSocket::RemoteHostClosedError) {
                             closed();
                             return;
                         }
                         transportError = socket.errorString();
                         transfer.close();
                     });
    QObject::connect(&idle, &QTimer::timeout, &loop, [&] { transfer.halt(Transfer::Stop::idle); });
    QObject::connect(&whole, &QTimer::timeout, &loop,
                     [&] { transfer.halt(Transfer::Stop::whole); });

    // Both limits start before the connection, so name lookup and the TLS handshake count towards
    // them.
    idle.start();
    whole.start();
    socket.connectToHostEncrypted(request.url.host(QUrl::FullyEncoded),
                                  quint16(request.url.port(443)));
    // Clicks and keys are held back while waiting, so a request made on the interface thread
    // cannot be re-entered by the user; timers, sockets and queued cancels still run.
    if (!transfer.ended)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    idle.stop();
    whole.stop();
    transfer.loop = nullptr;
    socket.abort();

    switch (transfer.stop) {
    case Transfer::Stop::cancelled:
        throw CancellationError();
    case Transfer::Stop::idle:
        throw Failure(Failure::idleTimeout, request.url.toDisplayString());
    case Transfer::Stop::whole:
        throw Failure(Failure::requestTimeout, request.url.toDisplayString());
    case Transfer::Stop::tooLarge:
        throw Failure(Failure::bodyTooLarge, request.url.toDisplayString());
    case Transfer::Stop::headRefused:
    case Transfer::Stop::sinkFailed:
        // The caller gets its own exception back with its original type.
        std::rethrow_exception(callerError);
    case Transfer::Stop::none:
        break;
    }
    // No stop reason is not yet success: the parser must also have reached the end of the answer.
    if (!transportError.isEmpty() || parser.state() != HttpResponseParser::State::done)
        throw Failure(Failure::transport,
                      transportError.isEmpty() ? QStringLiteral("no answer") : transportError);
    response.body = std::move(body);
    return response;
}
