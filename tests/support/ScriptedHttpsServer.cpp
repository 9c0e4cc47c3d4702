/*
 * Serves HTTPS from a thread of its own and answers each request from a script. The Worker lives
 * on that thread and wraps every accepted socket in a Connection, which parses one request, has
 * the owner record it and pick the reply, and then writes that reply through pump() until it hangs
 * up. The test's threads and the server's thread share the replies, the handler and the recorded
 * requests, all under m_mutex; the port and the error text are written only while the constructor
 * runs. The destructor deletes the Worker on its own thread before it ends that thread.
 */
#include "ScriptedHttpsServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QThread>
#include <QTimer>

#include <dlfcn.h>
#include <sys/socket.h>

namespace {

// Bytes a client may send without completing its head before the connection is aborted. The body
// is not held to this limit.
constexpr qsizetype maximumHead = 64 * 1024;

// A code not listed gets a placeholder phrase, so a test may script any number; clients go by the
// number.
QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Returns the content of the file that `variable` names. On failure it sets `*error` and returns
// nothing; on success it leaves `*error` alone, so the constructor can read two files and check
// for an error once.
QByteArray environmentFile(const char *variable, QString *error) {
    const QString path = QString::fromLocal8Bit(qgetenv(variable));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        *error = QString::fromLatin1(variable) +
                 QStringLiteral(" is not set or unreadable: start the test services "
                                "(scripts/dev-services.sh)");
        return {};
    }
    return file.readAll();
}

// One client connection: reads one request, answers as scripted, closes.
class Connection : public QObject {
public:
    using Script = std::function<ScriptedHttpsServer::Reply(const ScriptedHttpsServer::Request &)>;

    Connection(QSslSocket *socket, Script script, QObject *parent)
        : QObject(parent)
        , m_socket(socket)
        , m_script(std::move(script)) {
        // The socket now goes away with this object.
        m_socket->setParent(this);
        connect(m_socket, &QSslSocket::readyRead, this, &Connection::read);
        // Deferred, because the signal can come from inside a call made by this object's own
        // methods, such as abort() in read().
        connect(m_socket, &QSslSocket::disconnected, this, &QObject::deleteLater);
        // QSslSocket reports bytes written from inside write(); writing more there would never
        // give the event loop a chance to put anything on the wire. Follow the encrypted bytes
        // that actually left, one event later.
        connect(
            m_socket, &QSslSocket::encryptedBytesWritten, this, [this] { pump(false); },
            Qt::QueuedConnection);
        m_pacer.setTimerType(Qt::PreciseTimer);
        connect(&m_pacer, &QTimer::timeout, this, [this] { pump(true); });
        // Bytes that came in before readyRead was connected raise no new signal, so look for them
        // now.
        read();
    }

private:
    // Gathers input over as many calls as it takes and parses from the start each time, until head
    // and body are complete. Once the answer has begun, further input is ignored: a second request
    // on the same connection gets no reply.
    void read() {
        if (m_answering)
            return;
        m_input += m_socket->readAll();
        const qsizetype end = m_input.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_input.size() > maximumHead)
                m_socket->abort();
            return;
        }
        ScriptedHttpsServer::Request request;
        // Splitting at '\n' leaves a '\r' on each line, which trimmed() removes. "GET /a?b=1
        // HTTP/1.1" gives the method "GET" and the target "/a?b=1"; value() yields empty text
        // where a part is lacking.
        const QList<QByteArray> lines = m_input.left(end).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". With `end` at 50 and a length of 10 the request is
        // complete at 64 bytes; at 60 only 6 bytes of the body are there. Without a Content-Length
        // the request ends with its head.
        if (m_input.size() - (end + 4) < length)
            return; // the body is still coming
        request.body = m_input.mid(end + 4, length);
        // Set before answer(), since pump() does nothing without it. The script runs right here on
        // the server's thread, so a handler that blocks holds up every other connection too.
        m_answering = true;
        answer(m_script(request));
    }

    void answer(const ScriptedHttpsServer::Reply &reply) {
        m_reply = reply;
        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
        // Only the status line is queued, with no blank line to end the head; pump() goes on with
        // filler headers. The reply's own headers and cutAfter play no part in this case.
        if (reply.endlessHead) {
            m_output = head;
            m_limit = m_output.size();
            pump(true);
            return;
        }
        for (const auto &[name, value] : reply.headers)
            head += name + ": " + value + "\r\n";
        // The full size is announced even when the answer is cut, so the client can tell that
        // bytes are lacking.
        if (reply.contentLength && !reply.endless)
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        // An endless body stays out of m_output; pump() writes it again and again after the head.
        m_output = reply.endless ? head : head + reply.body;
        // The cut counts from the first byte of the status line. For an answer of 150 bytes,
        // cutAfter 10 gives a limit of 10, 500 gives 150 (no cut), and 0 sends nothing at all.
        m_limit =
            reply.cutAfter >= 0 ? qMin<qint64>(reply.cutAfter, m_output.size()) : m_output.size();
        // The timer brings the later pieces; the first goes out with the call below.
        if (reply.pieceSize > 0)
            m_pacer.start(reply.pace);
        pump(true);
    }

    // Sends what is due next; called again whenever data has gone out and at each pace tick.
    void pump(bool tick) {
        // A queued signal or a timer tick can still arrive after hangUp(); the state check keeps
        // it from writing or hanging up again.
        if (!m_answering || m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        if (m_sent < m_limit) {
            // When paced, only a tick may send. The calls that follow written bytes would
            // otherwise push out the next piece at once and undo the pace.
            const bool paced = m_reply.pieceSize > 0;
            if (paced && !tick)
                return;
            // A pieceSize of 100 with a limit of 250 sends 100, 100 and 50. Unpaced, everything up
            // to the limit goes in one write.
            const qint64 piece = paced ? m_reply.pieceSize : m_limit - m_sent;
            const qint64 count = qMin(piece, m_limit - m_sent);
            m_socket->write(m_output.mid(m_sent, count));
            m_sent += count;
            if (m_sent < m_limit)
                return;
        }
        // The limit is reached here, so output left over means that the reply is cut. Without
        // closeAtCut the connection stays open and silent. With it, hanging up waits until nothing
        // is pending, since a plain close would drop unsent bytes.
        if (m_sent < m_output.size()) { // cut short
            m_pacer.stop();
            if (m_reply.closeAtCut && pending() == 0)
                hangUp();
            return;
        }
        if (m_reply.endless) {
            // Refilling only below 64 KiB keeps memory bounded when the client reads slowly; each
            // batch that leaves calls pump() again. An empty body adds nothing, and the connection
            // just stays open after the head.
            if (pending() < 64 * 1024 && !m_reply.body.isEmpty())
                m_socket->write(m_reply.body);
            return;
        }
        if (m_reply.endlessHead) {
            if (pending() < 64 * 1024)
                m_socket->write(fillerLines());
            return;
        }
        m_pacer.stop();
        // While bytes are still pending, the signal for their departure leads back here.
        if (pending() == 0)
            hangUp();
    }

    // The answer is out, or cut as scripted: TLS ends with close_notify, or only TCP ends.
    void hangUp() {
        if (m_reply.plainClose) {
            ::shutdown(int(m_socket->socketDescriptor()), SHUT_RDWR);
            m_socket->abort();
            return;
        }
        // The disconnected signal that follows deletes this object.
        m_socket->disconnectFromHost();
    }

    // 64 header lines of about 1 KiB each.
    static QByteArray fillerLines() {
        // Built once and reused. Each line has 10 + 1000 + 2 = 1012 bytes, 64768 in all.
        static const QByteArray lines =
            QByteArray("X-Filler: " + QByteArray(1000, 'a') + "\r\n").repeated(64);
        return lines;
    }

    // Counts both the plain bytes not yet encrypted and the encrypted bytes not yet handed to the
    // system. Either count alone can be zero while data is still waiting.
    qint64 pending() const { return m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite(); }

    QSslSocket *m_socket;
    Script m_script;
    QByteArray m_input;
    bool m_answering = false;
    ScriptedHttpsServer::Reply m_reply;
    QByteArray m_output;
    // The number of bytes of m_output that may go out: m_sent <= m_limit <= m_output.size().
    // Repeated bodies and filler lines are not counted in either.
    qint64 m_limit = 0;
    qint64 m_sent = 0;
    QTimer m_pacer;
};

} // namespace

namespace {

// The calling thread's state in libcrypto (its error queue among it), released now. libcrypto
// releases it itself when the thread ends, but only while the library is still set up: the thread
// of a QThread ends a moment after wait() returns, so the thread of a server destroyed just
// before the process ends could end after libcrypto's cleanup at exit, and its state would leak.
void releaseLibcryptoThreadState() {
    // Qt's TLS backend has it loaded; when it is not, nothing of the thread's is there.
    if (void *library = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
        if (void *stop = dlsym(library, "OPENSSL_thread_stop"))
            reinterpret_cast<void (*)()>(stop)();
        // RTLD_NOLOAD still takes a reference to a library that is already loaded; this gives it
        // back.
        dlclose(library);
    }
}

} // namespace

// Holds the objects that must be created, used and destroyed on the server's thread: the listening
// server and, as children, its connections. Deleting it ends them all.
class ScriptedHttpsServer::Worker : public QObject {
public:
    explicit Worker(ScriptedHttpsServer *owner)
        : m_owner(owner) {}

    // Has to run on the server's thread, so that the QSslServer belongs there. Returns the port
    // the system picked, or 0 with `*error` set.
    quint16 start(const QSslConfiguration &tls, QString *error) {
        m_server = new QSslServer(this);
        m_server->setSslConfiguration(tls);
        connect(m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
            // One signal may stand for several waiting connections, so take all there are.
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                new Connection(
                    qobject_cast<QSslSocket *>(socket),
                    [owner = m_owner](const Request &request) {
                        // Recorded before the reply is chosen: a handler finds its own request in
                        // requests(), and so does a test once it has its answer.
                        owner->record(request);
                        return owner->replyFor(request);
                    },
                    this);
        });
        if (!m_server->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
            *error = m_server->errorString();
            return 0;
        }
        return m_server->serverPort();
    }

private:
    ScriptedHttpsServer *m_owner;
    QSslServer *m_server = nullptr;
};

// "/a?x=1" gives "/a". Percent escapes stay as sent, so a path given to setReply() must be spelled
// the way the client sends it.
QString ScriptedHttpsServer::Request::path() const {
    const qsizetype question = target.indexOf('?');
    return QString::fromUtf8(question >= 0 ? target.left(question) : target);
}

// Empty both for a missing header and for one without a value; headerValues() tells the two apart.
QByteArray ScriptedHttpsServer::Request::header(const QByteArray &name) const {
    return headerValues(name).value(0);
}

QList<QByteArray> ScriptedHttpsServer::Request::headerValues(const QByteArray &name) const {
    QList<QByteArray> values;
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            values.append(value);
    return values;
}

ScriptedHttpsServer::Reply ScriptedHttpsServer::Reply::json(const QByteArray &body, int status) {
    return withBody(status, body, "application/json");
}

ScriptedHttpsServer::Reply ScriptedHttpsServer::Reply::withBody(int status, const QByteArray &body,
                                                                const QByteArray &contentType) {
    Reply reply;
    reply.status = status;
    reply.body = body;
    reply.headers.append({"Content-Type", contentType});
    return reply;
}

ScriptedHttpsServer::Reply ScriptedHttpsServer::Reply::redirect(int status,
                                                                const QByteArray &location) {
    Reply reply;
    reply.status = status;
    reply.headers.append({"Location", location});
    return reply;
}

// A limit of 0 makes pump() write nothing and leave the connection open.
ScriptedHttpsServer::Reply ScriptedHttpsServer::Reply::stall() {
    Reply reply;
    return reply.stallAfter(0);
}

ScriptedHttpsServer::Reply &ScriptedHttpsServer::Reply::closeAfter(qint64 bytes) {
    cutAfter = bytes;
    closeAtCut = true;
    return *this;
}

ScriptedHttpsServer::Reply &ScriptedHttpsServer::Reply::stallAfter(qint64 bytes) {
    cutAfter = bytes;
    closeAtCut = false;
    return *this;
}

ScriptedHttpsServer::Reply &ScriptedHttpsServer::Reply::paced(qint64 bytes,
                                                              std::chrono::milliseconds interval) {
    pieceSize = bytes;
    pace = interval;
    return *this;
}

ScriptedHttpsServer::Reply &ScriptedHttpsServer::Reply::streamEndlessly() {
    endless = true;
    return *this;
}

ScriptedHttpsServer::Reply &ScriptedHttpsServer::Reply::streamHeadEndlessly() {
    endlessHead = true;
    return *this;
}

ScriptedHttpsServer::Reply &ScriptedHttpsServer::Reply::endWithPlainClose() {
    plainClose = true;
    return *this;
}

ScriptedHttpsServer::Reply &ScriptedHttpsServer::Reply::withHeader(const QByteArray &name,
                                                                   const QByteArray &value) {
    headers.append({name, value});
    return *this;
}

ScriptedHttpsServer::ScriptedHttpsServer() {
    const QByteArray certificate = environmentFile("CRM_TEST_SERVER_CERT", &m_error);
    const QByteArray key = environmentFile("CRM_TEST_SERVER_KEY", &m_error);
    // m_thread stays null and the port 0, which the destructor and isListening() rely on.
    if (!m_error.isEmpty())
        return;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(certificate, QSsl::Pem));
    tls.setPrivateKey(QSslKey(key, QSsl::Rsa, QSsl::Pem));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);

    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("scripted-https-server"));
    m_thread->start();
    // Created without a parent, because an object with a parent cannot move to another thread.
    m_worker = new Worker(this);
    m_worker->moveToThread(m_thread);
    // Blocks until start() is done, so the references captured stay valid and the port is known
    // when the constructor returns. When listening fails the thread still runs, and the destructor
    // ends it.
    QMetaObject::invokeMethod(
        m_worker, [&] { m_port = m_worker->start(tls, &m_error); }, Qt::BlockingQueuedConnection);
}

ScriptedHttpsServer::~ScriptedHttpsServer() {
    if (!m_thread)
        return;
    // Sockets and timers must be destroyed on the thread they belong to. The call waits for that
    // thread, so destroying the server from within a handler would deadlock.
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker] {
            delete worker;
            // Runs the deletions still queued on this thread before its libcrypto state is
            // released, since they may free TLS objects.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            releaseLibcryptoThreadState();
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    // A QThread must not be deleted while its thread still runs.
    m_thread->wait();
    delete m_thread;
}

QUrl ScriptedHttpsServer::url(const QString &path) const {
    // `path` follows the port directly, so it has to begin with "/".
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path));
}

void ScriptedHttpsServer::setReply(const QString &path, const Reply &reply) {
    QMutexLocker lock(&m_mutex);
    m_replies[path] = reply;
}

void ScriptedHttpsServer::setHandler(Handler handler) {
    QMutexLocker lock(&m_mutex);
    m_handler = std::move(handler);
}

QList<ScriptedHttpsServer::Request> ScriptedHttpsServer::requests() const {
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

// Filters the copy that requests() returns and takes no lock itself: the mutex is not recursive.
QList<ScriptedHttpsServer::Request> ScriptedHttpsServer::requests(const QString &path) const {
    QList<Request> matching;
    for (const Request &request : requests())
        if (request.path() == path)
            matching.append(request);
    return matching;
}

QList<QSslCertificate> ScriptedHttpsServer::caCertificates() {
    return QSslCertificate::fromData(authorities(), QSsl::Pem);
}

// Empty when the file cannot be read, which makes caCertificates() an empty list.
QByteArray ScriptedHttpsServer::authorities() {
    QString error;
    return environmentFile("CRM_TEST_CA_CERT", &error);
}

// A reply set for the path comes first, then the handler, then 404.
ScriptedHttpsServer::Reply ScriptedHttpsServer::replyFor(const Request &request) {
    Handler handler;
    {
        QMutexLocker lock(&m_mutex);
        const auto found = m_replies.find(request.path());
        if (found != m_replies.end())
            return found->second;
        // Copied so that it runs without the lock: a handler may itself call setReply() or
        // requests(), which take the same mutex.
        handler = m_handler;
    }
    if (handler)
        return handler(request);
    return Reply::withBody(404, "not found", "text/plain");
}

void ScriptedHttpsServer::record(const Request &request) {
    QMutexLocker lock(&m_mutex);
    m_requests.append(request);
}
