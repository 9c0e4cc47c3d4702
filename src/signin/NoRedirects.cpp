/*
 * Sends one HTTP request per call and blocks the calling thread in a local event loop until the
 * answer is whole, a limit is passed or cancel() arrives. Redirects come back as plain answers,
 * and cookies, cache and remembered credentials stay out of the exchange. send() registers a
 * Transfer on its stack in a mutex-guarded list; cancel() walks that list from whichever thread
 * calls it and posts a halt to each entry. The halt records the first cause, and send() turns that
 * cause into an exception once the loop has ended.
 */
#include "NoRedirects.h"

#include "CancellationError.h"

#include "signin/ExtraTrustedAuthorities.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

namespace {

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QByteArray findHeader(const NoRedirects::Headers &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers)
        if (sameName(key, name))
            return value;
    return {};
}

// Read once: the certificate folders of the system, never a path from the environment, and the
// roots compiled into this build (none in a release).
const QList<QSslCertificate> &systemAuthorities()
{
    static const QList<QSslCertificate> certificates =
        QSslConfiguration::systemCaCertificates() + NoRedirects::builtInAuthorities();
    return certificates;
}

// Errors that Qt reports together with a complete HTTP answer (4xx and 5xx statuses).
bool isAnswerError(QNetworkReply::NetworkError error)
{
    // A 404 arrives as ContentNotFoundError, inside the first range, and a 400 as
    // ProtocolInvalidOperationError, so both count as answers; a refused connection or a failed
    // TLS handshake lies outside and does not.
    return error == QNetworkReply::NoError
        || (error >= QNetworkReply::ContentAccessDenied
            && error <= QNetworkReply::UnknownContentError)
        || error == QNetworkReply::ProtocolInvalidOperationError
        || (error >= QNetworkReply::InternalServerError
            && error <= QNetworkReply::UnknownServerError);
}

} // namespace

// One request under way, on the thread that sends it. `cancel()` reaches it through `anchor`.
struct NoRedirects::Transfer {
    enum class Stop { none, cancelled, idle, whole, tooLarge, sinkFailed };

    // Lives on the thread that runs send(), so a halt queued to it runs there, where the reply may
    // be touched; once it is destroyed, Qt drops halts still queued, and their raw pointer is
    // never used.
    QObject anchor;
    QPointer<QNetworkReply> reply;
    Stop stop = Stop::none;

    void halt(Stop reason)
    {
        // The first cause stays: a cancel that comes after an idle timeout is still reported as
        // the timeout.
        if (stop == Stop::none)
            stop = reason;
        if (reply && !reply->isFinished())
            reply->abort();
    }
};

NoRedirects::Failure::Failure(Kind kind, QString detail)
    : m_kind(kind)
    , m_detail(std::move(detail))
    , m_what(m_detail.toUtf8())
{
}

void NoRedirects::Request::setHeader(const QByteArray &name, const QByteArray &value)
{
    headers.removeIf([&](const auto &pair) { return sameName(pair.first, name); });
    headers.append({name, value});
}

QByteArray NoRedirects::Request::header(const QByteArray &name) const
{
    return findHeader(headers, name);
}

QByteArray NoRedirects::Response::header(const QByteArray &name) const
{
    return findHeader(headers, name);
}

NoRedirects::NoRedirects(Limits limits, std::optional<QList<QSslCertificate>> authorities)
    : m_limits(limits)
    , m_authorities(std::move(authorities))
{
}

QList<QSslCertificate> NoRedirects::builtInAuthorities()
{
    return QSslCertificate::fromData(QByteArray(extraTrustedAuthoritiesPem), QSsl::Pem);
}

NoRedirects::~NoRedirects()
{
    cancel();
}

void NoRedirects::cancel()
{
    QMutexLocker lock(&m_mutex);
    // Set under the lock that send() takes to check it and register, so a racing send() either
    // sees the flag or is already in the list.
    m_cancelled = true;
    // A transfer unregisters under the mutex before its anchor goes, so each anchor is alive here.
    for (Transfer *transfer : std::as_const(m_transfers))
        QMetaObject::invokeMethod(
            &transfer->anchor, [transfer] { transfer->halt(Transfer::Stop::cancelled); },
            Qt::QueuedConnection);
}

bool NoRedirects::isCancelled() const
{
    QMutexLocker lock(&m_mutex);
    return m_cancelled;
}

NoRedirects::Response NoRedirects::send(const Request &request, qint64 bodyLimit,
                                        const Sink &sink)
{
    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute,
                                QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute,
                                QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::AuthenticationReuseAttribute,
                                QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setTransferTimeout(0); // the limits below are ours, told apart by cause

    // Built from nothing rather than from Qt's process-wide default, which other code could widen.
    QSslConfiguration tls;
    tls.setProtocol(QSsl::SecureProtocols);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // A list given to the constructor replaces the default roots, even an empty one, which leaves
    // no root to verify against.
    tls.setCaCertificates(m_authorities ? *m_authorities : systemAuthorities());
    networkRequest.setSslConfiguration(tls);

    Transfer transfer;
    {
        QMutexLocker lock(&m_mutex);
        if (m_cancelled)
            throw CancellationError();
        m_transfers.append(&transfer);
    }
    // Runs on every way out, exceptions included; declared after `transfer`, it is destroyed
    // before it, so cancel() never meets a dead anchor.
    struct Unregister {
        NoRedirects *self;
        Transfer *transfer;
        ~Unregister()
        {
            QMutexLocker lock(&self->m_mutex);
            self->m_transfers.removeOne(transfer);
        }
    } unregister{this, &transfer};

    QNetworkAccessManager manager;
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager.setAutoDeleteReplies(false);

    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setTimerType(Qt::PreciseTimer);
    idle.setInterval(m_limits.idle);
    QTimer whole;
    whole.setSingleShot(true);
    whole.setTimerType(Qt::PreciseTimer);
    whole.setInterval(m_limits.whole);

    std::unique_ptr<QNetworkReply> reply(
        manager.sendCustomRequest(networkRequest, request.method, request.body));
    transfer.reply = reply.get();
    reply->setReadBufferSize(256 * 1024);

    QByteArray body;
    qint64 received = 0;
    std::exception_ptr sinkError;
    auto take = [&] {
        while (transfer.stop == Transfer::Stop::none && reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(reply->bytesAvailable());
            received += chunk.size();
            // Checked before delivery: with a limit of 10 and chunks of 6 and 5, the sum is 11, so
            // the second chunk is dropped though a sink already has the first. Exactly 10 passes;
            // a negative limit means none.
            if (bodyLimit >= 0 && received > bodyLimit) {
                transfer.halt(Transfer::Stop::tooLarge);
                return;
            }
            if (sink) {
                try {
                    sink(chunk);
                } catch (...) {
                    // Exceptions must not travel through Qt's event loop, so this one is kept here
                    // and rethrown after the loop.
                    sinkError = std::current_exception();
                    transfer.halt(Transfer::Stop::sinkFailed);
                    return;
                }
            } else {
                body += chunk;
            }
        }
    };
    auto activity = [&] { idle.start(); };

    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        activity();
        take();
    });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, activity);
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &loop, activity);
    QObject::connect(reply.get(), &QNetworkReply::encrypted, &loop, activity);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&idle, &QTimer::timeout, &loop,
                     [&] { transfer.halt(Transfer::Stop::idle); });
    QObject::connect(&whole, &QTimer::timeout, &loop,
                     [&] { transfer.halt(Transfer::Stop::whole); });

    idle.start();
    whole.start();
    // A reply that has already finished would not signal again, and the timers could not end the
    // loop either, as halt() aborts only unfinished replies.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Collects bytes still unread when the reply finished; the size limit and the sink apply to
    // them too.
    take();
    idle.stop();
    whole.stop();

    // Judged before the reply's own error, because abort() makes the reply report a cancelled
    // operation whatever the cause.
    switch (transfer.stop) {
    case Transfer::Stop::cancelled:
        throw CancellationError();
    case Transfer::Stop::idle:
        throw Failure(Failure::idleTimeout, request.url.toDisplayString());
    case Transfer::Stop::whole:
        throw Failure(Failure::requestTimeout, request.url.toDisplayString());
    case Transfer::Stop::tooLarge:
        throw Failure(Failure::bodyTooLarge, request.url.toDisplayString());
    case Transfer::Stop::sinkFailed:
        std::rethrow_exception(sinkError);
    case Transfer::Stop::none:
        break;
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status alone is not enough: a 200 whose connection drops midway has one, but its error is
    // not an answer error, so it ends as a transport failure.
    if (!status.isValid() || !isAnswerError(reply->error()))
        throw Failure(Failure::transport, reply->errorString());

    Response response;
    response.status = status.toInt();
    for (const auto &[name, value] : reply->rawHeaderPairs())
        response.headers.append({name, value});
    // Empty when a sink took the chunks.
    response.body = std::move(body);
    return response;
}
