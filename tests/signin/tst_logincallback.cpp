#include "PatientWaits.h"
#include "TestEnvironment.h"
#include "signin/LoginCallback.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using Verdict = LoginCallback::Judgement::Verdict;

Q_DECLARE_METATYPE(LoginCallback::Judgement::Verdict)

namespace {

const QString state = QStringLiteral("q1-Wx_7zK");

LoginCallback::Limits quickLimits(std::chrono::milliseconds attempt = 180s) {
    return {400ms, attempt};
}

QByteArray callback(const QByteArray &query) {
    return "GET /oauth/callback?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// What came back on one connection: the bytes, and whether the listener closed it.
struct Answer {
    QByteArray bytes;
    bool closedByListener = false;
};

// Sends `pieces` of a request with short pauses between them; `halfClose` then ends the
// sending side as a client that gives up would. Waits up to five seconds for the listener to
// close the connection.
Answer exchange(quint16 port, const QList<QByteArray> &pieces, bool halfClose = false,
                int patience = 5000) {
    Answer answer;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!socket.waitForConnected(patience))
        return answer;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            QTest::qWait(50);
        socket.write(pieces[i]);
        socket.waitForBytesWritten(5000);
    }
    if (halfClose)
        ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
    QElapsedTimer clock;
    clock.start();
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < patience) {
        socket.waitForReadyRead(100);
        answer.bytes += socket.readAll();
    }
    answer.bytes += socket.readAll();
    answer.closedByListener = socket.state() != QAbstractSocket::ConnectedState;
    return answer;
}

Answer exchange(quint16 port, const QByteArray &request, int patience = 5000) {
    return exchange(port, QList<QByteArray>{request}, false, patience);
}

// Waits for the first event, which must be `ready`, and returns its port (0 when it did not come).
std::optional<LoginCallback::Event> nextEvent(LoginCallback &listener) {
    std::optional<LoginCallback::Event> event;
    if (!QTest::qWaitFor([&] { return (event = listener.takeEvent()).has_value(); }, 5000))
        return std::nullopt;
    return event;
}

quint16 readyPort(LoginCallback &listener) {
    const std::optional<LoginCallback::Event> event = nextEvent(listener);
    if (!event || event->kind != LoginCallback::Event::Kind::ready)
        return 0;
    return event->port;
}

// A listener in a child process (this program, see main) whose limit of open files leaves room
// for less than a hundred more. It prints "ready <port>", then "code <code>" for each code; it
// ends with status 0 on "quit", or prints "ended" and ends with status 1 when the attempt ends.
// Commands on its input: "probe" prints "probe <descriptors open> <files opened> <bound>" after
// opening probeFiles more files at once and closing them again; "hold" takes every descriptor
// left and prints "held <count>"; "free" lets them go and prints "freed".
constexpr int probeFiles = 32;

class LimitedListener {
public:
    struct Probe {
        int open = -1;
        int opened = -1;
        int bound = -1;
    };

    LimitedListener() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CRM_TEST_LISTENER_ROOM"), QStringLiteral("96"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~LimitedListener() {
        m_process.kill();
        m_process.waitForFinished();
    }
    quint16 start() {
        m_process.start(QCoreApplication::applicationFilePath(), {});
        const QByteArray line = readLine();
        return line.startsWith("ready ") ? quint16(line.mid(6).toUInt()) : 0;
    }
    QByteArray readLine() {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(60000))
                return {};
        }
        return m_process.readLine().trimmed();
    }
    QByteArray command(const QByteArray &line) {
        m_process.write(line + '\n');
        m_process.waitForBytesWritten(5000);
        return readLine();
    }
    Probe probe() {
        const QList<QByteArray> words = command("probe").split(' ');
        if (words.size() != 4 || words[0] != "probe")
            return {};
        return {words[1].toInt(), words[2].toInt(), words[3].toInt()};
    }
    // Asks the child to end; its exit status (-1 when it did not end normally).
    int quit() {
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(60000))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

private:
    QProcess m_process;
};

// Connects to the port on a thread of its own, a few hundred times a second, and holds every
// connection until it is destroyed (at most `most`). Every other connection sends the start of
// a request and then nothing, the others send nothing at all.
class Flood {
public:
    Flood(quint16 port, int most)
        : m_thread([this, port, most] { run(port, most); }) {}
    ~Flood() {
        m_stop = true;
        m_thread.join();
    }
    int made() const { return m_made; }

private:
    void run(quint16 port, int most) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<int> held;
        while (!m_stop) {
            std::this_thread::sleep_for(4ms);
            if (int(held.size()) >= most)
                continue;
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                continue;
            ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
            if (m_made % 2 == 0) {
                pollfd connected{fd, POLLOUT, 0};
                if (::poll(&connected, 1, 100) == 1)
                    ::send(fd, "GET /oauth/callback?state=", 26, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            held.push_back(fd);
            ++m_made;
        }
        for (const int fd : held)
            ::close(fd);
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_made{0};
    std::thread m_thread;
};

// The error that the next accept4() of this process fails with, once, before it reaches the
// system (0: none). The listener is the only one in this program that accepts connections.
std::atomic<int> nextAcceptError{0};

} // namespace

// Every accept4() of the program comes here first, the listener's among them.
extern "C" int accept4(int fd, sockaddr *address, socklen_t *length, int flags) {
    using Accept = int (*)(int, sockaddr *, socklen_t *, int);
    static const auto system = reinterpret_cast<Accept>(::dlsym(RTLD_NEXT, "accept4"));
    if (const int error = nextAcceptError.exchange(0)) {
        errno = error;
        return -1;
    }
    return system(fd, address, length, flags);
}

namespace {

bool refusesConnections(const QHostAddress &address, quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(address, port);
    socket.waitForConnected(2000);
    return socket.state() != QAbstractSocket::ConnectedState;
}

} // namespace

class LoginCallbackTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void judge_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<QString>("code");
        const QString S = state;
        auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
        auto get = [](const QString &target) {
            return QStringLiteral("GET ") + target + QStringLiteral(" HTTP/1.1");
        };

        row("code") << get("/oauth/callback?state=" + S + "&code=C") << Verdict::code << "C";
        row("code first, other parameters")
            << get("/oauth/callback?code=C&iss=https%3A%2F%2Fa&state=" + S + "&session_state=x")
            << Verdict::code << "C";
        row("refusal") << get("/oauth/callback?state=" + S + "&error=access_denied")
                       << Verdict::refusal << "";
        row("refusal with description")
            << get("/oauth/callback?state=" + S + "&error=x&error_description=No%20access")
            << Verdict::refusal << "";
        row("refusal without state")
            << get("/oauth/callback?error=access_denied") << Verdict::rejected << "";
        row("code and error") << get("/oauth/callback?state=" + S + "&code=C&error=x")
                              << Verdict::rejected << "";
        row("empty code") << get("/oauth/callback?state=" + S + "&code=") << Verdict::rejected
                          << "";
        row("code without value") << get("/oauth/callback?state=" + S + "&code")
                                  << Verdict::rejected << "";
        row("two codes") << get("/oauth/callback?state=" + S + "&code=C&code=D")
                         << Verdict::rejected << "";
        row("two errors") << get("/oauth/callback?state=" + S + "&error=a&error=b")
                          << Verdict::rejected << "";
        row("neither code nor error")
            << get("/oauth/callback?state=" + S) << Verdict::rejected << "";
        row("state twice") << get("/oauth/callback?state=" + S + "&state=" + S + "&code=C")
                           << Verdict::rejected << "";
        row("state without value")
            << get("/oauth/callback?state&code=C") << Verdict::rejected << "";
        row("empty state") << get("/oauth/callback?state=&code=C") << Verdict::rejected << "";
        row("other state") << get("/oauth/callback?state=x" + S + "&code=C") << Verdict::rejected
                           << "";
        row("no state") << get("/oauth/callback?code=C") << Verdict::rejected << "";
        row("state percent-encoded")
            << get("/oauth/callback?state=q1%2DWx%5F7zK&code=C") << Verdict::code << "C";
        row("code decoded, plus kept")
            << get("/oauth/callback?state=" + S + "&code=a%2Fb+c") << Verdict::code << "a/b+c";
        row("bad percent sign") << get("/oauth/callback?state=" + S + "&code=%zz")
                                << Verdict::rejected << "";
        row("bare path") << get("/oauth/callback") << Verdict::rejected << "";
        row("longer path") << get("/oauth/callbackx?state=" + S + "&code=C") << Verdict::rejected
                           << "";
        row("encoded path") << get("/oauth/%63allback?state=" + S + "&code=C") << Verdict::rejected
                            << "";
        row("POST") << "POST /oauth/callback?state=" + S + "&code=C HTTP/1.1" << Verdict::rejected
                    << "";
        row("method in lower case")
            << "get /oauth/callback?state=" + S + "&code=C HTTP/1.1" << Verdict::rejected << "";
        row("no protocol version")
            << "GET /oauth/callback?state=" + S + "&code=C" << Verdict::rejected << "";
        row("four pieces") << "GET /oauth/callback?state=" + S + "&code=C HTTP/1.1 x"
                           << Verdict::rejected << "";
        row("doubled spaces") << "GET  /oauth/callback?state=" + S + "&code=C   HTTP/1.1"
                              << Verdict::code << "C";
        row("tab instead of space")
            << "GET\t/oauth/callback?state=" + S + "&code=C HTTP/1.1" << Verdict::rejected << "";
        row("replacement character")
            << get("/oauth/callback?state=" + S + "&code=C\uFFFD") << Verdict::rejected << "";
    }
    void judge() {
        QFETCH(QString, line);
        QFETCH(Verdict, verdict);
        QFETCH(QString, code);
        const LoginCallback::Judgement judgement = LoginCallback::judge(line, state);
        QCOMPARE(judgement.verdict, verdict);
        QCOMPARE(judgement.code, code);
    }

    void replies() {
        const QByteArray okBody = "<!doctype html><meta charset=utf-8><title>Corvane CRM</title>"
                                  "<p>Вернитесь в Corvane CRM.</p>";
        QCOMPARE(LoginCallback::reply(true),
                 "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                 "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n"
                 "Content-Length: " +
                     QByteArray::number(okBody.size()) + "\r\n\r\n" + okBody);
        const QByteArray badBody = "<!doctype html><meta charset=utf-8><title>Corvane CRM</title>"
                                   "<p>Запрос входа не принят.</p>";
        QCOMPARE(LoginCallback::reply(false),
                 "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\n"
                 "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n"
                 "Content-Length: " +
                     QByteArray::number(badBody.size()) + "\r\n\r\n" + badBody);
    }

    // Real connections to a running listener. After every exchange that must leave the stream
    // alone, a good callback follows and must be the next event.
    void connections_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<bool>("halfClose");
        QTest::addColumn<int>("status");      // 0: closed without an answer
        QTest::addColumn<QString>("outcome"); // "code", "denied" or "unchanged"
        const QByteArray S = state.toLatin1();
        using Pieces = QList<QByteArray>;

        QTest::newRow("code") << Pieces{callback("state=" + S + "&code=C")} << false << 200
                              << "code";
        QTest::newRow("refusal") << Pieces{callback("state=" + S + "&error=access_denied")} << false
                                 << 200 << "denied";
        QTest::newRow("refusal without state")
            << Pieces{callback("error=access_denied")} << false << 400 << "unchanged";
        QTest::newRow("wrong state")
            << Pieces{callback("state=x&code=C")} << false << 400 << "unchanged";
        QTest::newRow("wrong method")
            << Pieces{"POST /oauth/callback?state=" + S + "&code=C HTTP/1.1\r\n\r\n"} << false
            << 400 << "unchanged";
        QTest::newRow("header in pieces")
            << Pieces{"GET /oauth/call", "back?state=" + S + "&code=C HTTP/1.1\r\nHo",
                      "st: 127.0.0.1\r\n\r\n"}
            << false << 200 << "code";
        QTest::newRow("bare line feeds")
            << Pieces{"GET /oauth/callback?state=" + S + "&code=C HTTP/1.1\nHost: x\n\n"} << false
            << 0 << "unchanged";
        QTest::newRow("peer gives up early")
            << Pieces{"GET /oauth/callback?state=" + S + "&code=C HTTP/1.1\r\n"} << true << 0
            << "unchanged";

        // A header of exactly 8192 bytes, its empty line included, is the largest answered.
        const QByteArray start = "GET /oauth/callback?state=" + S + "&code=C HTTP/1.1\r\nX-Pad: ";
        const QByteArray largest = start + QByteArray(8192 - start.size() - 4, 'p') + "\r\n\r\n";
        Q_ASSERT(largest.size() == 8192);
        QTest::newRow("header of 8192 bytes") << Pieces{largest} << false << 200 << "code";
        const QByteArray unfinished = start + QByteArray(8192 - start.size(), 'p');
        QTest::newRow("8192 bytes without the end")
            << Pieces{unfinished} << false << 0 << "unchanged";
        QTest::newRow("end of header past 8192 bytes")
            << Pieces{unfinished + "\r\n\r\n"} << false << 0 << "unchanged";
    }
    void connections() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(bool, halfClose);
        QFETCH(int, status);
        QFETCH(QString, outcome);
        LoginCallback listener(state, quickLimits());
        const quint16 port = readyPort(listener);
        QVERIFY(port != 0);

        const Answer answer = exchange(port, pieces, halfClose);
        QVERIFY(answer.closedByListener);
        if (status == 0)
            QCOMPARE(answer.bytes, QByteArray());
        else
            QCOMPARE(answer.bytes, LoginCallback::reply(status == 200));

        if (outcome == u"denied") {
            CRM_TRY_VERIFY(listener.hasEnded());
            QCOMPARE(listener.endError(), LoginError(LoginError::denied));
            QVERIFY(!listener.takeEvent());
            return;
        }
        if (outcome == u"code") {
            const std::optional<LoginCallback::Event> event = nextEvent(listener);
            QVERIFY(event);
            QCOMPARE(event->kind, LoginCallback::Event::Kind::code);
            QCOMPARE(event->code, QStringLiteral("C"));
        }
        // The attempt goes on: a later good callback is the next event.
        QCOMPARE(exchange(port, callback("state=" + state.toLatin1() + "&code=later")).bytes,
                 LoginCallback::reply(true));
        const std::optional<LoginCallback::Event> later = nextEvent(listener);
        QVERIFY(later);
        QCOMPARE(later->code, QStringLiteral("later"));
        QVERIFY(!listener.hasEnded());
    }

    // After the end nobody takes a code: a late callback must not tell the browser that the
    // sign-in went through, whatever ended the attempt.
    void lateCallbacksAreRefused_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("refusal") << "refusal";
        QTest::newRow("browser return watch") << "finish";
        QTest::newRow("attempt time limit") << "timeout";
    }
    void lateCallbacksAreRefused() {
        QFETCH(QString, ending);
        const QByteArray S = state.toLatin1();
        LoginCallback listener(state, quickLimits(ending == u"timeout" ? 300ms : 180s));
        const quint16 port = readyPort(listener);
        QVERIFY(port != 0);
        if (ending == u"refusal")
            QCOMPARE(exchange(port, callback("state=" + S + "&error=access_denied")).bytes,
                     LoginCallback::reply(true));
        else if (ending == u"finish")
            listener.finish(LoginError(LoginError::noCallback));
        QTRY_VERIFY_WITH_TIMEOUT(listener.hasEnded(), 10000);
        const std::optional<LoginError> error = listener.endError();

        for (const QByteArray &query :
             {"state=" + S + "&code=late", "state=" + S + "&error=access_denied"}) {
            const Answer answer = exchange(port, callback(query));
            QVERIFY(answer.closedByListener);
            QCOMPARE(answer.bytes, LoginCallback::reply(false));
        }
        QVERIFY(!listener.takeEvent());
        QCOMPARE(listener.endError(), error);
    }

    // An error that belongs to one connection (it went away before it was taken, or the
    // network failed under it) leaves the attempt running: the browser's callback that comes
    // next is taken. An error of the listener itself ends the attempt.
    void acceptFailure_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("ends");
        const std::pair<const char *, int> passing[] = {{"EINTR", EINTR},
                                                        {"ECONNABORTED", ECONNABORTED},
                                                        {"EPROTO", EPROTO},
                                                        {"ENETDOWN", ENETDOWN},
                                                        {"ENOPROTOOPT", ENOPROTOOPT},
                                                        {"EHOSTDOWN", EHOSTDOWN},
                                                        {"ENONET", ENONET},
                                                        {"EHOSTUNREACH", EHOSTUNREACH},
                                                        {"EOPNOTSUPP", EOPNOTSUPP},
                                                        {"ENETUNREACH", ENETUNREACH}};
        for (const auto &[name, error] : passing)
            QTest::newRow(name) << error << false;
        QTest::newRow("EBADF: the listener is gone") << EBADF << true;
        QTest::newRow("EINVAL: the listener does not listen") << EINVAL << true;
    }
    void acceptFailure() {
        QFETCH(int, error);
        QFETCH(bool, ends);
        LoginCallback listener(state, quickLimits());
        const quint16 port = readyPort(listener);
        QVERIFY(port != 0);
        nextAcceptError = error;
        // A listener that has ended takes no more connections: this one is not answered.
        const Answer answer =
            exchange(port, callback("state=" + state.toLatin1() + "&code=C"), ends ? 1000 : 5000);
        QCOMPARE(nextAcceptError.load(), 0); // the listener met the error
        if (ends) {
            CRM_TRY_VERIFY(listener.hasEnded());
            QCOMPARE(listener.endError(), LoginError(LoginError::listener));
            QVERIFY(!listener.takeEvent());
            return;
        }
        QCOMPARE(answer.bytes, LoginCallback::reply(true));
        const std::optional<LoginCallback::Event> event = nextEvent(listener);
        QVERIFY(event);
        QCOMPARE(event->kind, LoginCallback::Event::Kind::code);
        QCOMPARE(event->code, QStringLiteral("C"));
        QVERIFY(!listener.hasEnded());
    }

    void silentClientIsDisconnected() {
        LoginCallback listener(state, quickLimits());
        const quint16 port = readyPort(listener);
        QVERIFY(port != 0);
        const Answer answer = exchange(port, QList<QByteArray>{});
        QVERIFY(answer.closedByListener);
        QVERIFY(answer.bytes.isEmpty());
        QVERIFY(!listener.hasEnded());
        QVERIFY(!listener.takeEvent());
    }

    void boundToLoopbackOnly() {
        LoginCallback listener(state, quickLimits());
        const quint16 port = readyPort(listener);
        QVERIFY(port != 0);
        QVERIFY(!refusesConnections(QHostAddress(QHostAddress::LocalHost), port));
        QVERIFY(refusesConnections(QHostAddress(QStringLiteral("127.0.0.2")), port));
        QVERIFY(refusesConnections(QHostAddress(QHostAddress::LocalHostIPv6), port));
    }

    void attemptTimeLimit() {
        LoginCallback listener(state, quickLimits(800ms));
        const quint16 port = readyPort(listener);
        QVERIFY(port != 0);
        // Refused requests do not extend the attempt.
        QCOMPARE(exchange(port, callback("state=wrong&code=C")).bytes, LoginCallback::reply(false));
        QTRY_VERIFY_WITH_TIMEOUT(listener.hasEnded(), 10000);
        QCOMPARE(listener.endError(), LoginError(LoginError::timeout));
        QVERIFY(!listener.takeEvent());
    }

    void cancelStopsListening() {
        LoginCallback listener(state, quickLimits());
        const quint16 port = readyPort(listener);
        QVERIFY(port != 0);
        listener.cancel();
        QVERIFY(listener.hasEnded());
        QVERIFY(!listener.endError());
        QVERIFY(refusesConnections(QHostAddress(QHostAddress::LocalHost), port));
        listener.finish(LoginError(LoginError::noCallback)); // the first ending stays
        QVERIFY(!listener.endError());
    }

    // A flood of connections at a low limit of open files: the listener holds no more than its
    // bound whatever the order of the descriptors it gets, so the process still opens files, and
    // the browser's callback during the flood is answered at once (the child runs under the same
    // sanitizers: nothing is used after it is gone).
    void floodWithFewDescriptors() {
        LimitedListener listener;
        const quint16 port = listener.start();
        QVERIFY(port != 0);
        const LimitedListener::Probe quiet = listener.probe();
        QCOMPARE(quiet.opened, probeFiles);
        QVERIFY(quiet.bound >= 1 && quiet.bound < 16);
        int most = quiet.open;
        qint64 slowest = 0;
        int made = 0;
        {
            const Flood flood(port, 900);
            QElapsedTimer clock;
            clock.start();
            // Longer than a connection's limit, so that idle connections come too.
            for (int round = 0; clock.elapsed() < 3500 || round < 10; ++round) {
                const LimitedListener::Probe probe = listener.probe();
                QCOMPARE(probe.opened, probeFiles);
                most = qMax(most, probe.open);
                if (round % 4 != 3)
                    continue;
                const QByteArray code = "flood-" + QByteArray::number(round);
                QElapsedTimer answered;
                answered.start();
                const Answer answer =
                    exchange(port, callback("state=" + state.toLatin1() + "&code=" + code), 30000);
                slowest = qMax(slowest, answered.elapsed());
                QCOMPARE(answer.bytes, LoginCallback::reply(true));
                QCOMPARE(listener.readLine(), "code " + code);
            }
            made = flood.made();
        }
        QVERIFY2(made > 10 * quiet.bound, QByteArray::number(made)); // many times its places
        qInfo("%d connections; held at most %d of %d; slowest callback %lld ms", made,
              most - quiet.open, quiet.bound, slowest);
        QVERIFY(most - quiet.open <= quiet.bound);
        // Generous for a loaded machine: without giving way, the callback would wait for the
        // connections before it to reach their limit, a handful a second.
        QVERIFY2(slowest < 5000, QByteArray::number(slowest));

        const Answer answer =
            exchange(port, callback("state=" + state.toLatin1() + "&code=after-flood"), 30000);
        QCOMPARE(answer.bytes, LoginCallback::reply(true));
        QCOMPARE(listener.readLine(), QByteArray("code after-flood"));
        QCOMPARE(listener.quit(), 0);
    }

    // The rest of the process takes every descriptor while the browser's callback waits: the
    // listener waits too instead of failing the attempt, and answers once descriptors are free.
    void waitsWhileTheProcessHasNoDescriptors() {
        LimitedListener listener;
        const quint16 port = listener.start();
        QVERIFY(port != 0);
        QVERIFY(listener.command("hold").startsWith("held "));

        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        QVERIFY(socket.waitForConnected(5000));
        socket.write(callback("state=" + state.toLatin1() + "&code=after-shortage"));
        QVERIFY(socket.waitForBytesWritten(5000));
        // Long enough for the listener to try several times.
        QVERIFY(!socket.waitForReadyRead(1000));
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);

        QCOMPARE(listener.command("free"), QByteArray("freed"));
        QElapsedTimer clock;
        clock.start();
        QByteArray bytes;
        while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 30000) {
            socket.waitForReadyRead(100);
            bytes += socket.readAll();
        }
        bytes += socket.readAll();
        QCOMPARE(bytes, LoginCallback::reply(true));
        QCOMPARE(listener.readLine(), QByteArray("code after-shortage"));
        QCOMPARE(listener.quit(), 0);
    }

    // The answer ends with the end of the listener's sending side, and the listener reads on
    // until the browser closes: bytes that the browser sends after its request do not turn the
    // close into a reset that would lose the page.
    void answerEndsWithoutReset() {
        LoginCallback listener(state, {10s, 180s});
        const quint16 port = readyPort(listener);
        QVERIFY(port != 0);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        const auto closing = qScopeGuard([fd] { ::close(fd); });
        const timeval patience{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        const QByteArray request = callback("state=" + state.toLatin1() + "&code=C");
        QCOMPARE(::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL),
                 ssize_t(request.size()));

        QByteArray bytes;
        char buffer[4096];
        ssize_t got;
        while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            bytes.append(buffer, got);
        QCOMPARE(got, ssize_t(0)); // the end of the answer, not a reset
        QCOMPARE(bytes, LoginCallback::reply(true));

        QCOMPARE(::send(fd, "late", 4, MSG_NOSIGNAL), ssize_t(4));
        QTest::qWait(200);
        int error = -1;
        socklen_t length = sizeof error;
        QCOMPARE(::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length), 0);
        QCOMPARE(error, 0); // no reset came back
        const std::optional<LoginCallback::Event> event = nextEvent(listener);
        QVERIFY(event && event->code == u"C");
    }

    // Codes do not end the stream; events yielded before the end are still delivered in order,
    // and only the first ending counts.
    void endingKeepsEarlierEvents() {
        LoginCallback listener(state, quickLimits());
        QThread *ownerThread = nullptr;
        int updates = 0;
        connect(&listener, &LoginCallback::updated, this, [&] {
            ownerThread = QThread::currentThread();
            ++updates;
        });
        CRM_TRY_VERIFY(updates > 0); // ready
        const std::optional<LoginCallback::Event> ready = listener.takeEvent();
        QVERIFY(ready && ready->kind == LoginCallback::Event::Kind::ready);
        QCOMPARE(ownerThread, QThread::currentThread());

        const QByteArray S = state.toLatin1();
        QCOMPARE(exchange(ready->port, callback("state=" + S + "&code=one")).bytes,
                 LoginCallback::reply(true));
        QCOMPARE(exchange(ready->port, callback("state=" + S + "&code=two")).bytes,
                 LoginCallback::reply(true));
        CRM_TRY_VERIFY(updates >= 3);
        listener.finish(LoginError(LoginError::noCallback));
        listener.finish(LoginError(LoginError::timeout));
        listener.cancel();

        QVERIFY(listener.hasEnded());
        QCOMPARE(listener.endError(), LoginError(LoginError::noCallback));
        QCOMPARE(listener.takeEvent()->code, QStringLiteral("one"));
        QCOMPARE(listener.takeEvent()->code, QStringLiteral("two"));
        QVERIFY(!listener.takeEvent());
    }
};

// Counts the descriptors this process has open (the count's own excluded).
static int openDescriptors() {
    int open = 0;
    if (DIR *folder = ::opendir("/proc/self/fd")) {
        while (const dirent *entry = ::readdir(folder))
            open += entry->d_name[0] != '.';
        ::closedir(folder);
        --open;
    }
    return open;
}

// The answer of the child to one command (see LimitedListener).
static QByteArray obey(const QByteArray &command, std::vector<int> &held) {
    if (command == "probe") {
        const int open = openDescriptors();
        std::vector<int> files;
        for (int i = 0; i < probeFiles; ++i) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd >= 0)
                files.push_back(fd);
        }
        for (const int fd : files)
            ::close(fd);
        return "probe " + QByteArray::number(open) + ' ' + QByteArray::number(files.size()) + ' ' +
               QByteArray::number(LoginCallback::connectionBound());
    }
    if (command == "hold") {
        // UndefinedBehaviorSanitizer checks the type of an object it has not met yet through a
        // pipe, which a process without descriptors cannot make, and then takes the object for a
        // bad one: the child meets the kinds of objects that a paused listener uses first.
        QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
        QSocketNotifier *const someNotifier = &notifier;
        someNotifier->setEnabled(false);
        QTimer timer;
        QTimer *const someTimer = &timer;
        someTimer->start(1000);
        someTimer->stop();
        for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;)
            held.push_back(fd);
        return "held " + QByteArray::number(held.size());
    }
    if (command == "free") {
        for (const int fd : held)
            ::close(fd);
        held.clear();
        return "freed";
    }
    return "unknown";
}

// As the child of LimitedListener: a listener in a process that may open only `room` files
// more than it has open.
static int listenWithFewDescriptors(int room) {
    rlimit original{};
    ::getrlimit(RLIMIT_NOFILE, &original);
    rlimit lowered = original;
    int status = 1;
    {
        int argc = 1;
        char name[] = "listener";
        char *argv[] = {name, nullptr};
        QCoreApplication application(argc, argv);
        LoginCallback listener(state, {1s, 120s});
        QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
        lowered.rlim_cur = rlim_t(openDescriptors() + room);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        auto say = [](const QByteArray &line) {
            std::printf("%s\n", line.constData());
            std::fflush(stdout);
        };
        QObject::connect(&listener, &LoginCallback::updated, &application, [&] {
            while (const std::optional<LoginCallback::Event> event = listener.takeEvent()) {
                if (event->kind == LoginCallback::Event::Kind::ready)
                    say("ready " + QByteArray::number(event->port));
                else
                    say("code " + event->code.toUtf8());
            }
            if (listener.hasEnded()) {
                say("ended");
                application.quit();
            }
        });
        QByteArray input;
        std::vector<int> held;
        QObject::connect(&commands, &QSocketNotifier::activated, &application, [&] {
            char buffer[256];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) {
                application.quit();
                return;
            }
            input.append(buffer, got);
            for (qsizetype end; (end = input.indexOf('\n')) >= 0;) {
                const QByteArray command = input.left(end);
                input.remove(0, end + 1);
                if (command == "quit") {
                    status = 0;
                    application.quit();
                    return;
                }
                say(obey(command, held));
            }
        });
        application.exec();
        listener.cancel();
    }
    // The sanitizers need files of their own at the end.
    ::setrlimit(RLIMIT_NOFILE, &original);
    return status;
}

int main(int argc, char *argv[]) {
    const QByteArray room = qgetenv("CRM_TEST_LISTENER_ROOM");
    if (!room.isEmpty())
        return listenWithFewDescriptors(room.toInt());
    QCoreApplication application(argc, argv);
    LoginCallbackTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_logincallback.moc"
