#pragma once

#include "LoginError.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

class QThread;

// The redirect target of one browser sign-in: "http://127.0.0.1:<port>/oauth/callback" on a
// port the system picks, bound to the IPv4 loopback address only. It reads one request header
// per connection, judges the request line against the attempt's state, answers with a small page
// and hands the authorization code to its owner through an event stream. Nothing it receives is
// stored or logged. A connection is taken once it has sent something (or after a second); an
// answer ends with the end of the listener's sending side, and the connection then waits up to
// a second for the browser's close, so that the browser shows the page rather than a reset.
//
// The listener and its connections run on their own thread, "com.corvane.crm.login-callback".
// Its time limits run on CLOCK_MONOTONIC, which stands still while the computer sleeps. A flood
// of connections does not end the attempt and takes few of the process's descriptors: the
// listener holds at most connectionBound() connections; when it is full, the oldest one that
// has its answer, else the oldest one still without a whole request, gives way to the next,
// whose request, if it has come, is answered at once. When the process has no descriptor left,
// accepting pauses and goes on shortly.
//
// The stream: events are buffered without bound and taken in order with takeEvent(); `updated`
// is queued to the owner's thread after each change. It ends once, at the first of: cancel()
// (no error), a listener failure (LoginError::listener), a refusal (LoginError::denied), the
// attempt's time limit (LoginError::timeout) or finish() (the browser return watch). Events
// yielded before the end can still be taken; later ones are dropped. A callback that arrives
// after the end is answered with the failure page, whatever it carries.
class LoginCallback : public QObject {
    Q_OBJECT

public:
    struct Event {
        enum class Kind { ready, code };
        Kind kind = Kind::ready;
        quint16 port = 0; // ready: the port that accepts connections
        QString code;     // code: the authorization code of an accepted callback
    };

    struct Limits {
        std::chrono::milliseconds connection; // no connection lives longer
        std::chrono::milliseconds attempt;    // without an accepted callback the attempt ends
    };
    static Limits defaultLimits() { return {std::chrono::seconds(4), std::chrono::seconds(180)}; }

    // The judgement of one request line.
    struct Judgement {
        enum class Verdict { code, refusal, rejected };
        Verdict verdict = Verdict::rejected;
        QString code;
    };

    static constexpr qsizetype maximumHeaderSize = 8192;
    static constexpr int maximumConnections = 64;
    // The most connections held at once: maximumConnections, or a sixteenth of the process's
    // limit of open files when that is less (at least one).
    static int connectionBound();
    static constexpr const char *queueLabel = "com.corvane.crm.login-callback";

    // Starts listening; `ready` follows as the first event. Throws LoginError::listener when no
    // listener can be opened.
    explicit LoginCallback(const QString &expectedState, QObject *parent = nullptr);
    LoginCallback(const QString &expectedState, Limits limits, QObject *parent = nullptr);
    // Cancels the listener and waits for its thread.
    ~LoginCallback() override;

    // The owner's side of the stream.
    std::optional<Event> takeEvent();
    bool hasEnded() const;
    std::optional<LoginError> endError() const; // none after a cancel or while running

    // Stops listening at once (from any thread) and ends the stream without error. A later
    // request to the port finds nothing listening.
    void cancel();
    // Ends the stream with `error` unless it has ended already (any thread).
    void finish(const LoginError &error);

    // The decision on a request line: exactly three pieces separated by spaces, "GET", the path
    // "/oauth/callback" with a query holding exactly one matching "state", and then either
    // exactly one non-empty "code" and no "error", or exactly one "error" and no "code".
    static Judgement judge(const QString &requestLine, const QString &expectedState);
    // The whole HTTP answer: 200 with "Вернитесь в Corvane CRM." or 400 with
    // "Запрос входа не принят.".
    static QByteArray reply(bool accepted);

    struct Stream;
    class Server;

signals:
    void updated();

private:
    std::shared_ptr<Stream> m_stream;
    QThread *m_thread = nullptr;
    Server *m_server = nullptr;
    std::atomic<bool> m_stopped{false};
};
