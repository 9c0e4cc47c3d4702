// The loopback listener over real 127.0.0.1 connections: the input is split into requests at
// "\n--\n", each sent on its own connection, one after the other, to a fresh listener.
#include "FuzzSupport.h"

#include "signin/LoginCallback.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

#include <sys/socket.h>

using Verdict = LoginCallback::Judgement::Verdict;

namespace {

const QString state = QStringLiteral("q1-Wx_7zK");

// Every wait here, and the listener's own time limits, are far beyond any run on any machine:
// what is checked never depends on how fast the machine is (the time limits have tests of
// their own). A listener that never answers still fails, after this long.
constexpr std::chrono::minutes patience(10);
constexpr int patienceMs = int(std::chrono::milliseconds(patience).count());

// Sends `request` and collects what comes back until the listener closes the connection.
// A request without the end of its header is followed by the end of sending, as a client that
// gives up would do, so that the listener drops it at once instead of after its time limit.
QByteArray exchange(quint16 port, const QByteArray &request, bool complete) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    FUZZ_CHECK(socket.waitForConnected(patienceMs));
    socket.write(request);
    socket.waitForBytesWritten(patienceMs);
    if (!complete)
        ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
    QByteArray answer;
    const QDeadlineTimer deadline(patience);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(50);
        answer += socket.readAll();
    }
    answer += socket.readAll();
    FUZZ_CHECK(socket.state() != QAbstractSocket::ConnectedState); // closed by the listener
    return answer;
}

template <typename Predicate>
bool waitFor(Predicate predicate) {
    const QDeadlineTimer deadline(patience);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz::ensureApplication();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<QByteArray> requests;
    for (qsizetype start = 0;;) {
        const qsizetype end = bytes.indexOf("\n--\n", start);
        requests.append(bytes.mid(start, end < 0 ? -1 : end - start));
        if (end < 0 || requests.size() == 4)
            break;
        start = end + 4;
    }

    LoginCallback listener(state, {patience, patience});
    std::optional<LoginCallback::Event> ready;
    FUZZ_CHECK(waitFor([&] { return (ready = listener.takeEvent()).has_value(); }));
    FUZZ_CHECK(ready->kind == LoginCallback::Event::Kind::ready && ready->port != 0);

    bool ended = false;
    QStringList codes;
    for (const QByteArray &request : requests) {
        // The listener looks at no more than a header's worth of bytes.
        const QByteArray header = request.left(LoginCallback::maximumHeaderSize);
        const bool complete = header.contains("\r\n\r\n");
        const QByteArray answer = exchange(ready->port, request, complete);
        if (!complete) {
            FUZZ_CHECK(answer.isEmpty());
            continue;
        }
        const QString line = QString::fromUtf8(header.left(header.indexOf("\r\n")));
        const LoginCallback::Judgement judgement = LoginCallback::judge(line, state);
        // Exactly one answer; the success page only while the attempt still takes a code.
        const bool accepted = !ended && judgement.verdict != Verdict::rejected;
        FUZZ_CHECK(answer == LoginCallback::reply(accepted));
        if (accepted && judgement.verdict == Verdict::code)
            codes.append(judgement.code);
        if (accepted && judgement.verdict == Verdict::refusal) {
            FUZZ_CHECK(waitFor([&] { return listener.hasEnded(); }));
            FUZZ_CHECK(listener.endError() == LoginError(LoginError::denied));
            ended = true;
        }
    }

    // One more request that is refused: once it is answered, every earlier outcome is in.
    const QByteArray last = "GET /oauth/callback?state=other HTTP/1.1\r\n\r\n";
    FUZZ_CHECK(exchange(ready->port, last, true) == LoginCallback::reply(false));
    for (const QString &code : std::as_const(codes)) {
        const std::optional<LoginCallback::Event> event = listener.takeEvent();
        FUZZ_CHECK(event && event->kind == LoginCallback::Event::Kind::code && event->code == code);
    }
    FUZZ_CHECK(!listener.takeEvent());
    FUZZ_CHECK(listener.hasEnded() == ended);
    return 0;
}
