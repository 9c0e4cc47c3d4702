#include "LoginCallback.h"

#include "UrlComponents.h"

#include <QMutex>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <functional>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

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
// Connections taken in one turn of the listener's thread before the others get theirs.
constexpr int acceptsPerTurn = 64;
// How long, and for how many bytes, a connection whose answer is out waits for the browser's
// close.
constexpr std::chrono::milliseconds lingerTime(1000);
constexpr qsizetype lingerBytes = 65536;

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

// Closes a socket at once with a reset: nothing it still holds is sent.
void abortSocket(int fd) {
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd);
}

// One browser connection: one request header read, one answer, closed within the limit. It
// owns its socket (non-blocking) from construction and calls `closed` once when it lets it go.
class CallbackConnection : public QObject {
public:
    CallbackConnection(int fd, std::shared_ptr<LoginCallback::Stream> stream,
                       const QString &expectedState, std::chrono::milliseconds limit,
                       std::function<void()> closed, QObject *parent)
        : QObject(parent)
        , m_fd(fd)
        , m_stream(std::move(stream))
        , m_expectedState(expectedState)
        , m_closed(std::move(closed))
        , m_readable(fd, QSocketNotifier::Read)
        , m_writable(fd, QSocketNotifier::Write)
        , m_deadline(limit, [this] { expire(); }) {
        m_writable.setEnabled(false);
        m_linger.setSingleShot(true);
        connect(&m_readable, &QSocketNotifier::activated, this, &CallbackConnection::progress);
        connect(&m_writable, &QSocketNotifier::activated, this, &CallbackConnection::send);
        connect(&m_linger, &QTimer::timeout, this, [this] { finish(false); });
        progress();
    }
    CallbackConnection(const CallbackConnection &) = delete;
    CallbackConnection &operator=(const CallbackConnection &) = delete;
    ~CallbackConnection() override {
        m_closed = nullptr;
        closeSocket(true);
    }

    bool holdsSocket() const { return m_fd >= 0; }
    // Still waiting for its request: the first to give way when the listener is full.
    bool waitsForRequest() const { return m_phase == Phase::reading; }
    // Its answer is out and only the peer's end is awaited.
    bool lingers() const { return m_phase == Phase::lingering; }

    // Makes room for a newer connection: one whose answer is out is closed as at the end of its
    // wait, one without a whole request is dropped.
    void giveWay() {
        if (m_phase == Phase::reading)
            finish(true);
        else if (m_phase == Phase::lingering)
            finish(false);
    }

    // The listener stops: close without any outcome; an answer already out stays readable.
    void shutdown() {
        m_closed = nullptr;
        finish(m_phase != Phase::lingering);
    }

private:
    enum class Phase { reading, replying, lingering, closed };

    // Reads what has come, up to the header's bound; false once the peer has ended its side or
    // the connection failed.
    bool receive() {
        char buffer[LoginCallback::maximumHeaderSize];
        while (m_request.size() < LoginCallback::maximumHeaderSize) {
            const ssize_t got = ::recv(
                m_fd, buffer, size_t(LoginCallback::maximumHeaderSize - m_request.size()), 0);
            if (got > 0)
                m_request.append(buffer, got);
            else if (got < 0 && errno == EINTR)
                continue;
            else
                return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        return true;
    }

    void progress() {
        if (m_phase == Phase::lingering) {
            drain();
            return;
        }
        if (m_phase != Phase::reading)
            return;
        const bool open = receive();
        if (m_request.contains("\r\n\r\n")) {
            const QByteArray line = m_request.left(m_request.indexOf("\r\n"));
            respond(QString::fromUtf8(line)); // invalid sequences become U+FFFD
        } else if (!open || m_request.size() >= LoginCallback::maximumHeaderSize) {
            finish(true);
        }
    }

    void respond(const QString &line) {
        m_judgement = LoginCallback::judge(line, m_expectedState);
        // Once the attempt is over nobody takes a code or a refusal any more: the browser must
        // not be told that the sign-in went through.
        if (m_stream->hasEnded())
            m_judgement = {};
        m_phase = Phase::replying;
        m_readable.setEnabled(false);
        m_answer = LoginCallback::reply(m_judgement.verdict !=
                                        LoginCallback::Judgement::Verdict::rejected);
        send();
    }

    // Sends what is left of the answer; once it is out (or cannot go out) the answer is done.
    void send() {
        if (m_phase != Phase::replying)
            return;
        while (m_sent < m_answer.size()) {
            const ssize_t sent = ::send(m_fd, m_answer.constData() + m_sent,
                                        size_t(m_answer.size() - m_sent), MSG_NOSIGNAL);
            if (sent >= 0) {
                m_sent += sent;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                m_writable.setEnabled(true);
                return;
            } else if (errno != EINTR) {
                break; // a failed send is ignored
            }
        }
        answered();
    }

    // The answer has gone out (or could not): the sending side ends first, then the owner
    // learns the outcome. A whole answer ends with the end of the stream and the connection
    // waits briefly for the browser's close: closing at once with the browser's own bytes
    // unread would reset the connection, and the browser would show the reset, not the page.
    void answered() {
        m_writable.setEnabled(false);
        if (m_sent == m_answer.size() && ::shutdown(m_fd, SHUT_WR) == 0) {
            m_phase = Phase::lingering;
            m_readable.setEnabled(true);
            m_linger.start(lingerTime);
        } else {
            finish(true);
        }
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
    }

    // Discards what the browser still sends until it closes; a peer that keeps sending is
    // reset.
    void drain() {
        char sink[4096];
        for (;;) {
            const ssize_t got = ::recv(m_fd, sink, sizeof sink, 0);
            if (got > 0) {
                m_drained += got;
                if (m_drained > lingerBytes) {
                    finish(true);
                    return;
                }
            } else if (got < 0 && errno == EINTR) {
                continue;
            } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            } else {
                finish(false); // the browser has closed, or the connection failed
                return;
            }
        }
    }

    void expire() {
        if (m_phase == Phase::replying)
            answered(); // the answer did not get out in time; its outcome still counts
        else
            finish(m_phase != Phase::lingering);
    }

    // Lets the socket go and leaves; `reset` closes it without sending what it still holds.
    void finish(bool reset) {
        if (std::exchange(m_phase, Phase::closed) == Phase::closed)
            return;
        m_deadline.stop();
        m_linger.stop();
        closeSocket(reset);
        deleteLater();
    }

    void closeSocket(bool reset) {
        if (m_fd < 0)
            return;
        m_readable.setEnabled(false);
        m_writable.setEnabled(false);
        if (reset) {
            abortSocket(m_fd);
        } else {
            // Unread input would turn the close into a reset; a peer that keeps sending gets it.
            char sink[4096];
            for (int round = 0; round < 16 && ::recv(m_fd, sink, sizeof sink, 0) > 0; ++round) {
            }
            ::close(m_fd);
        }
        m_fd = -1;
        if (auto closed = std::exchange(m_closed, nullptr))
            closed();
    }

    int m_fd;
    std::shared_ptr<LoginCallback::Stream> m_stream;
    QString m_expectedState;
    std::function<void()> m_closed;
    QSocketNotifier m_readable;
    QSocketNotifier m_writable;
    QTimer m_linger;
    QByteArray m_request;
    QByteArray m_answer;
    qsizetype m_sent = 0;
    qsizetype m_drained = 0;
    LoginCallback::Judgement m_judgement;
    Phase m_phase = Phase::reading;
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
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;
    ~Server() override { stop(); }

    // On the listener's thread, like everything after it.
    bool start() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0; // the system picks
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_fd, SOMAXCONN) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            ::close(std::exchange(m_fd, -1));
            return false;
        }
        // A connection is taken once it has sent something (or after a second): idle ones of
        // a flood wait in the system instead of taking the listener's places, and the
        // browser's request is there when its connection is taken.
        const int wait = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &wait, sizeof wait);
        m_acceptable = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_acceptable, &QSocketNotifier::activated, this, &Server::accept);
        m_resume = new QTimer(this);
        m_resume->setSingleShot(true);
        m_resume->setInterval(acceptPause);
        connect(m_resume, &QTimer::timeout, this, &Server::resume);
        m_stream->yield({Event::Kind::ready, ntohs(address.sin_port), {}});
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
        if (m_acceptable)
            m_acceptable->setEnabled(false);
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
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
        // A bounded number per turn, so that the connections held are served during a flood.
        for (int turn = 0; turn < acceptsPerTurn; ++turn) {
            if (m_paused || m_fd < 0)
                return;
            if (heldConnections() >= connectionBound() && !makeRoom()) {
                pause(); // every place is sending its answer; the first to end resumes
                m_resume->start();
                return;
            }
            const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                switch (errno) {
                case EAGAIN:
#if EWOULDBLOCK != EAGAIN
                case EWOULDBLOCK:
#endif
                    return;
                case EINTR:
                case ECONNABORTED: // a peer gave up before it was taken, or the network
                case EPROTO:       // failed under a connection: the system passes that
                case ENETDOWN:     // connection's error on, and the next one may be fine
                case ENOPROTOOPT:
                case EHOSTDOWN:
                case ENONET:
                case EHOSTUNREACH:
                case EOPNOTSUPP:
                case ENETUNREACH:
                    continue;
                case EMFILE:  // out of descriptors (or memory): they may be held elsewhere in
                case ENFILE:  // the program, so try again shortly, and whenever a connection of
                case ENOBUFS: // ours ends; the connection waits in the system's queue
                case ENOMEM:
                    pause();
                    m_resume->start();
                    return;
                default: // the listener is of no use any more: stop listening to it
                    pause();
                    m_stream->end(LoginError(LoginError::listener));
                    return;
                }
            }
            m_connections.append(new CallbackConnection(
                fd, m_stream, m_expectedState, m_limits.connection, [this] { resume(); }, this));
        }
    }

    // The connections that hold a socket, oldest first.
    int heldConnections() {
        m_connections.removeIf([](const QPointer<CallbackConnection> &connection) {
            return !connection || !connection->holdsSocket();
        });
        return int(m_connections.size());
    }

    // Frees a place for the next connection: the oldest one whose answer is out (it only waits
    // for the browser's close), else the oldest one still without a whole request. False when
    // every place is sending an answer.
    bool makeRoom() {
        for (auto waits : {&CallbackConnection::lingers, &CallbackConnection::waitsForRequest}) {
            for (const QPointer<CallbackConnection> &connection : std::as_const(m_connections)) {
                if ((connection.data()->*waits)()) {
                    connection->giveWay();
                    return true;
                }
            }
        }
        return false;
    }

    void pause() {
        m_paused = true;
        m_acceptable->setEnabled(false);
    }

    void resume() {
        if (!m_paused || m_stopped)
            return;
        m_paused = false;
        m_resume->stop();
        m_acceptable->setEnabled(true); // connections waiting meanwhile are announced at once
    }

    std::shared_ptr<Stream> m_stream;
    QString m_expectedState;
    Limits m_limits;
    int m_fd = -1;
    QSocketNotifier *m_acceptable = nullptr;
    std::optional<MonotonicDeadline> m_attempt;
    QTimer *m_resume = nullptr;
    bool m_paused = false;
    bool m_stopped = false;
    QList<QPointer<CallbackConnection>> m_connections; // in the order they came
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

int LoginCallback::connectionBound() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return maximumConnections;
    return int(std::clamp<rlim_t>(limit.rlim_cur / 16, 1, maximumConnections));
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
