#include "LoginCallback.h"

#include "UrlComponents.h"

#include <QHostAddress>
#include <QMutex>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <deque>
#include <functional>
#include <sys/resource.h>
#include <time.h>

namespace {

qint64 monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Calls `fire` once `limit` has passed on CLOCK_MONOTONIC, which does not advance while the
// computer sleeps: time asleep does not count against a sign-in attempt or a connection. Whoever
// is called must own the deadline (as a member), so that it cannot fire after its owner is gone.
class MonotonicDeadline {
public:
    MonotonicDeadline(std::chrono::nanoseconds limit, std::function<void()> fire)
        : m_deadline(monotonicNanoseconds() + limit.count())
        , m_fire(std::move(fire)) {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { check(); });
        arm();
    }
    MonotonicDeadline(const MonotonicDeadline &) = delete;
    MonotonicDeadline &operator=(const MonotonicDeadline &) = delete;

    void stop() {
        m_timer.stop();
        m_fire = nullptr;
    }

private:
    void arm() {
        const qint64 left = m_deadline - monotonicNanoseconds();
        m_timer.start(std::chrono::milliseconds(qMax<qint64>(0, (left + 999'999) / 1'000'000)));
    }

    void check() {
        if (monotonicNanoseconds() < m_deadline) {
            arm();
            return;
        }
        if (auto fire = std::exchange(m_fire, nullptr))
            fire();
    }

    qint64 m_deadline;
    std::function<void()> m_fire;
    QTimer m_timer; // last: destroyed first, so it never calls into a half-destroyed deadline
};

// How long accepting waits after the process ran out of descriptors before it tries again.
constexpr std::chrono::milliseconds acceptPause(100);
// Descriptors left to the rest of the program while connections come faster than they end.
constexpr rlim_t spareDescriptors = 64;

// Whether taking `descriptor` left the process too few: the system hands out the lowest free
// number, so every descriptor below it is in use.
bool leavesTooFewDescriptors(qintptr descriptor) {
    rlimit limit{};
    if (descriptor < 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
        limit.rlim_cur == RLIM_INFINITY)
        return false;
    return rlim_t(descriptor) + spareDescriptors >= limit.rlim_cur;
}

QByteArray page(const QString &message) {
    return QStringLiteral("<!doctype html><meta charset=utf-8><title>Corvane CRM</title><p>%1</p>")
        .arg(message)
        .toUtf8();
}

} // namespace

struct LoginCallback::Stream {
    LoginCallback *owner = nullptr; // valid until the owner has stopped the listener's thread
    mutable QMutex mutex;
    std::deque<Event> events;
    bool ended = false;
    std::optional<LoginError> error;

    void notify() {
        QMetaObject::invokeMethod(owner, &LoginCallback::updated, Qt::QueuedConnection);
    }

    void yield(Event event) {
        {
            QMutexLocker lock(&mutex);
            if (ended)
                return;
            events.push_back(std::move(event));
        }
        notify();
    }

    bool hasEnded() const {
        QMutexLocker lock(&mutex);
        return ended;
    }

    void end(std::optional<LoginError> reason) {
        {
            QMutexLocker lock(&mutex);
            if (ended)
                return;
            ended = true;
            error = std::move(reason);
        }
        notify();
    }
};

namespace {

// One browser connection: one request header read, one answer, closed within the limit.
class CallbackConnection : public QObject {
public:
    CallbackConnection(QTcpSocket *socket, std::shared_ptr<LoginCallback::Stream> stream,
                       const QString &expectedState, std::chrono::milliseconds limit,
                       QObject *parent)
        : QObject(parent)
        , m_socket(socket)
        , m_stream(std::move(stream))
        , m_expectedState(expectedState)
        , m_deadline(limit, [this] { expire(); }) {
        m_socket->setParent(this);
        // Qt would otherwise buffer whatever the peer sends; a header never needs more.
        m_socket->setReadBufferSize(LoginCallback::maximumHeaderSize);
        connect(m_socket, &QTcpSocket::readyRead, this, &CallbackConnection::progress);
        connect(m_socket, &QTcpSocket::disconnected, this, &CallbackConnection::progress);
        connect(m_socket, &QAbstractSocket::errorOccurred, this, [this] {
            m_failed = true;
            progress();
        });
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
            if (m_replying && m_socket->bytesToWrite() == 0)
                complete();
        });
        progress();
    }
    CallbackConnection(const CallbackConnection &) = delete;
    CallbackConnection &operator=(const CallbackConnection &) = delete;

    // The listener stops: close without any outcome.
    void shutdown() {
        m_done = true;
        m_socket->abort();
    }

private:
    bool peerFinished() const {
        return m_failed || m_socket->state() != QAbstractSocket::ConnectedState;
    }

    void progress() {
        if (m_done)
            return;
        if (m_replying) {
            if (peerFinished())
                complete(); // a failed send is ignored
            return;
        }
        while (m_request.size() < LoginCallback::maximumHeaderSize &&
               m_socket->bytesAvailable() > 0)
            m_request += m_socket->read(LoginCallback::maximumHeaderSize - m_request.size());
        if (m_request.contains("\r\n\r\n")) {
            const QByteArray line = m_request.left(m_request.indexOf("\r\n"));
            respond(QString::fromUtf8(line)); // invalid sequences become U+FFFD
        } else if (peerFinished() || m_request.size() >= LoginCallback::maximumHeaderSize) {
            drop();
        }
    }

    void respond(const QString &line) {
        m_judgement = LoginCallback::judge(line, m_expectedState);
        // Once the attempt is over nobody takes a code or a refusal any more: the browser must
        // not be told that the sign-in went through.
        if (m_stream->hasEnded())
            m_judgement = {};
        m_replying = true;
        const QByteArray answer = LoginCallback::reply(m_judgement.verdict !=
                                                       LoginCallback::Judgement::Verdict::rejected);
        if (peerFinished() || m_socket->write(answer) != answer.size())
            complete();
    }

    // The answer has gone out (or could not): close first, then tell the owner.
    void complete() {
        if (std::exchange(m_done, true))
            return;
        m_deadline.stop();
        m_socket->readAll(); // unread input would turn the close into a reset that loses the page
        if (m_socket->bytesToWrite() > 0)
            m_socket->abort();
        else
            m_socket->disconnectFromHost();
        switch (m_judgement.verdict) {
        case LoginCallback::Judgement::Verdict::code:
            m_stream->yield({LoginCallback::Event::Kind::code, 0, m_judgement.code});
            break;
        case LoginCallback::Judgement::Verdict::refusal:
            m_stream->end(LoginError(LoginError::denied));
            break;
        case LoginCallback::Judgement::Verdict::rejected:
            break;
        }
        deleteLater();
    }

    void drop() {
        if (std::exchange(m_done, true))
            return;
        m_deadline.stop();
        m_socket->abort();
        deleteLater();
    }

    void expire() {
        if (m_replying)
            complete(); // the answer did not get out in time; its outcome still counts
        else
            drop();
    }

    QTcpSocket *m_socket;
    std::shared_ptr<LoginCallback::Stream> m_stream;
    QString m_expectedState;
    QByteArray m_request;
    LoginCallback::Judgement m_judgement;
    bool m_replying = false;
    bool m_failed = false;
    bool m_done = false;
    MonotonicDeadline m_deadline;
};

} // namespace

// Lives on the listener's thread; everything it does happens there.
class LoginCallback::Server : public QObject {
public:
    Server(std::shared_ptr<Stream> stream, QString expectedState, Limits limits)
        : m_stream(std::move(stream))
        , m_expectedState(std::move(expectedState))
        , m_limits(limits) {}

    // On the listener's thread, like everything after it.
    bool start() {
        m_listener = new QTcpServer(this);
        if (!m_listener->listen(QHostAddress(QHostAddress::LocalHost), 0))
            return false;
        m_pendingLimit = m_listener->maxPendingConnections();
        connect(m_listener, &QTcpServer::newConnection, this, &Server::accept);
        connect(m_listener, &QTcpServer::acceptError, this, &Server::acceptFailed);
        m_resume = new QTimer(this);
        m_resume->setSingleShot(true);
        m_resume->setInterval(acceptPause);
        connect(m_resume, &QTimer::timeout, this, &Server::resume);
        const quint16 port = m_listener->serverPort();
        if (port == 0)
            m_stream->end(LoginError(LoginError::listener));
        else
            m_stream->yield({Event::Kind::ready, port, {}});
        // Ends the stream but keeps listening: the owner cancels when it sees the error.
        m_attempt.emplace(m_limits.attempt,
                          [stream = m_stream] { stream->end(LoginError(LoginError::timeout)); });
        return true;
    }

    void stop() {
        m_stopped = true;
        if (m_attempt)
            m_attempt->stop();
        if (m_resume)
            m_resume->stop();
        if (m_listener)
            m_listener->close();
        for (const QPointer<CallbackConnection> &connection : std::as_const(m_connections)) {
            if (connection) {
                connection->shutdown();
                delete connection.data();
            }
        }
        m_connections.clear();
    }

private:
    void accept() {
        m_connections.removeAll(nullptr);
        while (QTcpSocket *socket = m_listener->nextPendingConnection()) {
            const bool lastRoom = leavesTooFewDescriptors(socket->socketDescriptor());
            auto *connection = new CallbackConnection(socket, m_stream, m_expectedState,
                                                      m_limits.connection, this);
            connect(connection, &QObject::destroyed, this, &Server::resume);
            m_connections.append(connection);
            // Every connection ends within its limit, and its end lets accepting go on.
            if (lastRoom)
                pause();
        }
    }

    // Qt has paused accepting; the connection it could not take waits in the system's queue.
    void acceptFailed(QAbstractSocket::SocketError error) {
        switch (error) {
        case QAbstractSocket::SocketResourceError: // out of descriptors (or memory)
        case QAbstractSocket::NetworkError:        // a peer gave up before it was taken
            // The descriptors may be held elsewhere in the program: try again shortly, and
            // whenever a connection of ours ends.
            m_paused = true;
            m_resume->start();
            return;
        default:
            m_stream->end(LoginError(LoginError::listener));
        }
    }

    void pause() {
        m_paused = true;
        // Qt goes on accepting within one notification unless no connection may wait.
        m_listener->setMaxPendingConnections(0);
        m_listener->pauseAccepting();
    }

    void resume() {
        if (!m_paused || m_stopped)
            return;
        m_paused = false;
        m_resume->stop();
        m_listener->setMaxPendingConnections(m_pendingLimit);
        m_listener->resumeAccepting();
    }

    std::shared_ptr<Stream> m_stream;
    QString m_expectedState;
    Limits m_limits;
    QTcpServer *m_listener = nullptr;
    std::optional<MonotonicDeadline> m_attempt;
    QTimer *m_resume = nullptr;
    int m_pendingLimit = 0;
    bool m_paused = false;
    bool m_stopped = false;
    QList<QPointer<CallbackConnection>> m_connections;
};

LoginCallback::LoginCallback(const QString &expectedState, QObject *parent)
    : LoginCallback(expectedState, defaultLimits(), parent) {}

LoginCallback::LoginCallback(const QString &expectedState, Limits limits, QObject *parent)
    : QObject(parent)
    , m_stream(std::make_shared<Stream>()) {
    m_stream->owner = this;
    m_thread = new QThread;
    m_thread->setObjectName(QString::fromLatin1(queueLabel));
    m_thread->start();
    m_server = new Server(m_stream, expectedState, limits);
    m_server->moveToThread(m_thread);
    bool started = false;
    QMetaObject::invokeMethod(
        m_server, [this, &started] { started = m_server->start(); }, Qt::BlockingQueuedConnection);
    if (!started) {
        m_stopped = true;
        QMetaObject::invokeMethod(
            m_server, [server = m_server] { delete server; }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
        throw LoginError(LoginError::listener);
    }
}

LoginCallback::~LoginCallback() {
    cancel();
    QMetaObject::invokeMethod(
        m_server, [server = m_server] { delete server; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

std::optional<LoginCallback::Event> LoginCallback::takeEvent() {
    QMutexLocker lock(&m_stream->mutex);
    if (m_stream->events.empty())
        return std::nullopt;
    Event event = std::move(m_stream->events.front());
    m_stream->events.pop_front();
    return event;
}

bool LoginCallback::hasEnded() const {
    return m_stream->hasEnded();
}

std::optional<LoginError> LoginCallback::endError() const {
    QMutexLocker lock(&m_stream->mutex);
    return m_stream->error;
}

void LoginCallback::cancel() {
    m_stream->end(std::nullopt);
    if (m_stopped.exchange(true))
        return;
    if (QThread::currentThread() == m_thread)
        m_server->stop();
    else
        QMetaObject::invokeMethod(m_server, &Server::stop, Qt::BlockingQueuedConnection);
}

void LoginCallback::finish(const LoginError &error) {
    m_stream->end(error);
}

LoginCallback::Judgement LoginCallback::judge(const QString &requestLine,
                                              const QString &expectedState) {
    const QStringList pieces = requestLine.split(u' ', Qt::SkipEmptyParts);
    if (pieces.size() != 3 || pieces[0] != u"GET" || !pieces[1].startsWith(u"/oauth/callback?"))
        return {};
    const std::optional<UrlComponents> target = UrlComponents::parse(pieces[1]);
    if (!target || target->path != u"/oauth/callback")
        return {};

    QList<std::optional<QString>> states, codes, errors;
    for (const auto &[name, value] : target->queryItems()) {
        if (name == u"state")
            states.append(value);
        else if (name == u"code")
            codes.append(value);
        else if (name == u"error")
            errors.append(value);
    }
    if (states.size() != 1 || !states.first() || *states.first() != expectedState)
        return {};
    if (errors.isEmpty() && codes.size() == 1 && codes.first() && !codes.first()->isEmpty())
        return {Judgement::Verdict::code, *codes.first()};
    if (codes.isEmpty() && errors.size() == 1)
        return {Judgement::Verdict::refusal, {}};
    return {};
}

QByteArray LoginCallback::reply(bool accepted) {
    const QByteArray body = page(accepted ? QStringLiteral("Вернитесь в Corvane CRM.")
                                          : QStringLiteral("Запрос входа не принят."));
    QByteArray answer = accepted ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 400 Bad Request\r\n";
    answer += "Content-Type: text/html; charset=utf-8\r\n"
              "Cache-Control: no-store\r\n"
              "Referrer-Policy: no-referrer\r\n"
              "Connection: close\r\n"
              "Content-Length: " +
              QByteArray::number(body.size()) + "\r\n\r\n";
    return answer + body;
}
