#pragma once

#include "net/HttpResponseParser.h"
#include "net/HttpsTransport.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QObject>
#include <QSslSocket>
#include <QTimer>

#include <functional>

// One request of an HttpsClient under way, on the thread that sends it: it connects, sends the
// request, reads the answer as it comes and ends at the answer's end, a failure, a time limit or
// a cancel. It lives for one call of run().
class HttpsTransfer : public QObject, public HttpsTransport {
public:
    HttpsTransfer(const HttpsClient::Request &request, const HttpsClient::Options &options,
                  Expectation expectation);

    Outcome run() override;
    void cancel() override;

private:
    void encrypted();
    void activity();
    void readyRead();
    void alertReceived(QSsl::AlertLevel level, QSsl::AlertType type);
    void socketFailed(QAbstractSocket::SocketError error);
    void closed();

    void take();
    bool inspectHead();
    bool deliver(const QByteArray &chunk);
    // Runs the caller's head check or sink; what it throws stops the transfer and is kept for
    // the caller. Whether it went through.
    bool callCaller(const std::function<void()> &call);

    void end();
    void close();
    void halt(Outcome::Stop reason);
    Outcome outcome();

    const HttpsClient::Request &m_request;
    Expectation m_expectation;
    QEventLoop m_loop;
    QSslSocket m_socket;
    QTimer m_idle;
    QTimer m_whole;
    QDeadlineTimer m_deadline;
    HttpResponseParser m_parser;

    HttpsClient::Response m_response;
    bool m_headSeen = false;
    qint64 m_received = 0;
    // The server ended TLS itself (close_notify): the connection's end is the answer's.
    bool m_closeNotified = false;
    bool m_ended = false;
    bool m_running = false;
    std::optional<Outcome::Stop> m_stop;
    QString m_transportError;
    std::exception_ptr m_callerError;
};
