#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <utility>

class QThread;

// An HTTPS peer for tests, on 127.0.0.1 at a port the system picks, serving the per-run test
// certificate (CRM_TEST_SERVER_CERT and CRM_TEST_SERVER_KEY, made by the test services). Each
// request is answered with a scripted reply: any status, headers and body, a redirect, a stall,
// a connection closed early, a slow or an endless body, an endless head. Every request is recorded.
//
// It runs on a thread of its own, so a test may send to it from any thread, the main one
// included. Every answer closes its connection.
class ScriptedHttpsServer {
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    struct Request {
        QByteArray method;
        QByteArray target; // as sent: path and query
        Headers headers;
        QByteArray body;

        QString path() const;                            // the target without its query
        QByteArray header(const QByteArray &name) const; // first of that name, any case
        QList<QByteArray> headerValues(const QByteArray &name) const;
    };

    struct Reply {
        int status = 200;
        Headers headers;
        QByteArray body;
        // Adds "Content-Length" for the body; without it the body ends when the connection does.
        bool contentLength = true;
        // Sends only the first `cutAfter` bytes of the whole answer (head and body), then closes
        // the connection (`closeAtCut`) or keeps it open without sending more. Negative: no cut.
        qint64 cutAfter = -1;
        bool closeAtCut = true;
        // Sends `pieceSize` bytes every `pace` instead of all at once (0: all at once).
        qint64 pieceSize = 0;
        std::chrono::milliseconds pace{0};
        // After the head, repeats the body until the client goes away (no Content-Length).
        bool endless = false;
        // After the status line, sends header lines until the client goes away: the head never
        // ends.
        bool endlessHead = false;
        // Ends the connection with a bare TCP close, without TLS's close_notify, as a cut on the
        // way would.
        bool plainClose = false;

        static Reply json(const QByteArray &body, int status = 200);
        static Reply withBody(int status, const QByteArray &body, const QByteArray &contentType);
        static Reply redirect(int status, const QByteArray &location);
        // Accepts the request and never sends a byte.
        static Reply stall();

        Reply &closeAfter(qint64 bytes);
        Reply &stallAfter(qint64 bytes);
        Reply &paced(qint64 bytes, std::chrono::milliseconds interval);
        Reply &streamEndlessly();
        Reply &streamHeadEndlessly();
        Reply &endWithPlainClose();
        Reply &withHeader(const QByteArray &name, const QByteArray &value);
    };

    using Handler = std::function<Reply(const Request &)>;

    ScriptedHttpsServer();
    ~ScriptedHttpsServer();
    ScriptedHttpsServer(const ScriptedHttpsServer &) = delete;
    ScriptedHttpsServer &operator=(const ScriptedHttpsServer &) = delete;

    // False when the certificate is missing or no port could be opened; errorString() says why.
    bool isListening() const { return m_port != 0; }
    QString errorString() const { return m_error; }
    quint16 port() const { return m_port; }
    // https://127.0.0.1:<port> followed by `path`.
    QUrl url(const QString &path = QStringLiteral("/")) const;

    // The reply to every request whose path (without query) is `path`.
    void setReply(const QString &path, const Reply &reply);
    // Answers requests to paths without a reply of their own; 404 when none is set. Runs on the
    // server's thread.
    void setHandler(Handler handler);

    QList<Request> requests() const;
    QList<Request> requests(const QString &path) const;

    // The per-run test CA (CRM_TEST_CA_CERT), the one authority that vouches for this server;
    // as PEM text for HttpsClient::Options.
    static QList<QSslCertificate> caCertificates();
    static QByteArray authorities();

    class Worker;

private:
    friend class Worker;
    Reply replyFor(const Request &request);
    void record(const Request &request);

    mutable QMutex m_mutex;
    std::map<QString, Reply> m_replies;
    Handler m_handler;
    QList<Request> m_requests;

    QThread *m_thread = nullptr;
    Worker *m_worker = nullptr;
    quint16 m_port = 0;
    QString m_error;
};
