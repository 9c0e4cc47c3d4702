/*
 * Checks that an HTTP/1 response parser reaches the right state, status and body, whatever pieces
 * the bytes come in. Bytes go in through feed, which hands back the body bytes it has recognised,
 * and finish reports the end of the connection along with whether that end was confirmed. The
 * large table of answers runs through one helper that drives a fresh parser and collects the
 * result, while the tests for header fields, size bounds, announced length and an unconfirmed end
 * drive a parser directly. No parser is used for a second input, so the cases share no state.
 */
#include "TestEnvironment.h"
#include "net/HttpResponseParser.h"

#include <QtTest>

using State = HttpResponseParser::State;

// Lets State be a test data column for addColumn and QFETCH. It has to stand outside the unnamed
// namespace below, because the macro specialises a template of Qt's global namespace.
Q_DECLARE_METATYPE(HttpResponseParser::State)

namespace {

struct Outcome {
    State state = State::head;
    int status = 0;
    QByteArray body;
    QList<QByteArray> headerNames;
};

// Feeds `input` in pieces of `piece` bytes (all at once when 0), then ends the connection when
// `close` is set.
Outcome parse(const QByteArray &input, qsizetype piece, bool close, bool bodyless = false) {
    HttpResponseParser parser(bodyless);
    Outcome outcome;
    const qsizetype step = piece > 0 ? piece : qMax<qsizetype>(1, input.size());
    // The last piece is cut to what is left: 10 bytes in pieces of 7 go in as 7 and 3. Body bytes
    // are collected even if the parser fails later, which is why failed rows can still expect a
    // body.
    for (qsizetype at = 0; at < input.size(); at += step)
        outcome.body +=
            parser.feed(QByteArrayView(input).sliced(at, qMin(step, input.size() - at)));
    // The end is reported as confirmed here; unconfirmedEnd covers the other case.
    if (close)
        parser.finish(true);
    outcome.state = parser.state();
    // Until the head is complete the status stays at its default of 0.
    if (parser.headComplete()) {
        outcome.status = parser.status();
        for (const auto &header : parser.headers())
            outcome.headerNames.append(header.first);
    }
    return outcome;
}

} // namespace

class HttpResponseParserTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void answers_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("close");
        QTest::addColumn<bool>("bodyless");
        QTest::addColumn<State>("state");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");

        auto row = [](const char *name, const QByteArray &input, bool close, State state,
                      int status, const QByteArray &body, bool bodyless = false) {
            // The values must follow the order of the addColumn calls above, which is not the
            // order of the lambda's parameters: bodyless comes last there only to have a default.
            QTest::newRow(name) << input << close << bodyless << state << status << body;
        };
        row("length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, State::done, 200,
            "hello");
        row("bytes after the answer are ignored",
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhello", false, State::done, 200, "he");
        // Body bytes are handed out as they arrive, so 5 of the 9 announced are already there
        // while the state is still body.
        row("length not yet complete", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhello", false,
            State::body, 200, "hello");
        // The head was complete with status 200, but answers() compares no status for failed rows,
        // so the 0 here is only a filler.
        row("length cut by the connection", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhello",
            true, State::failed, 0, "hello");
        row("zero length", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", false,
            State::done, 404, "");
        row("until the connection ends", "HTTP/1.0 200 OK\r\n\r\nall of it", true, State::done, 200,
            "all of it");
        row("bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", false, State::done, 200,
            "ok");
        row("no reason", "HTTP/1.1 204\r\n\r\n", false, State::done, 204, "");
        row("204 has no body", "HTTP/1.1 204 No Content\r\n\r\nstray", true, State::done, 204, "");
        row("304 has no body", "HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n", false,
            State::done, 304, "");
        // The last argument sets bodyless: the announced 10 bytes are not waited for, and the
        // answer is done when its head ends.
        row("answer to HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", false, State::done,
            200, "", true);
        // The heads of 100 and 103 are passed over, and the status reported is that of the final
        // answer, 201.
        row("interim answers first",
            "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
            "HTTP/1.1 201 Created\r\nContent-Length: 1\r\n\r\nx",
            false, State::done, 201, "x");
        row("blank line before the status", "\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx",
            false, State::done, 200, "x");
        // The chunks give 5 + 6 = 11 bytes; the extension after the semicolon and the trailer
        // leave no trace in the body.
        row("chunked",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
            "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\nTrailer: t\r\n\r\n",
            false, State::done, 200, "hello world");
        // The size A is hexadecimal for 10. Chunked framing wins over the Content-Length of 1, and
        // the coding's name is matched without regard to case.
        row("chunked in capitals, length ignored",
            "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n"
            "A\r\n0123456789\r\n0\r\n\r\n",
            false, State::done, 200, "0123456789");
        row("other coding runs to the end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nzz",
            true, State::done, 200, "zz");
        row("chunked cut by the connection",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", true, State::failed, 0,
            "hel");
        row("chunk size not hexadecimal",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, State::failed, 0,
            "");
        // A 1 with 16 zeros is 2^64 in hexadecimal, one more than an unsigned 64-bit number can
        // hold.
        row("chunk size that would overflow",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n", false,
            State::failed, 0, "");
        // The chunk's single byte is handed out before the b, found where the line break belongs,
        // fails the answer.
        row("chunk without its line break",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n", false,
            State::failed, 0, "a");
        row("two different lengths",
            "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", false,
            State::failed, 0, "");
        // A list of equal lengths counts as one length, unlike the differing ones in the row
        // before.
        row("the same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\nab", false,
            State::done, 200, "ab");
        row("negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false,
            State::failed, 0, "");
        row("length that would overflow",
            "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", false, State::failed,
            0, "");
        row("not HTTP", "<html>hello</html>\r\n\r\n", false, State::failed, 0, "");
        row("HTTP/2 status line", "HTTP/2 200\r\n\r\n", false, State::failed, 0, "");
        row("status of two digits", "HTTP/1.1 20 OK\r\n\r\n", false, State::failed, 0, "");
        // Although 101 is in the 1xx range, it is not passed over like the interim answers 100 and
        // 103.
        row("protocol switch", "HTTP/1.1 101 Switching Protocols\r\n\r\n", false, State::failed, 0,
            "");
        row("closed before any byte", "", true, State::failed, 0, "");
        row("closed inside the head", "HTTP/1.1 200 OK\r\nContent-", true, State::failed, 0, "");
    }
    void answers() {
        QFETCH(QByteArray, input);
        QFETCH(bool, close);
        QFETCH(bool, bodyless);
        QFETCH(State, state);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        // The same answer whole, byte by byte and in pieces of 7 bytes.
        for (const qsizetype piece : {0, 1, 7}) {
            const Outcome outcome = parse(input, piece, close, bodyless);
            QCOMPARE(outcome.state, state);
            if (state != State::failed)
                QCOMPARE(outcome.status, status);
            QCOMPARE(outcome.body, body);
        }
    }

    void headerFields() {
        HttpResponseParser parser;
        parser.feed("HTTP/1.1 302 Found\r\nLocation:  https://a/b \r\nX-Long: one\r\n two\r\n"
                    "no colon here\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n\r\n");
        QVERIFY(parser.headComplete());
        QCOMPARE(parser.status(), 302);
        // Values lose the blanks around them, a folded line is joined with one space, a line
        // without a colon is dropped without failing the head, and repeated names stay separate in
        // their order of arrival.
        const HttpResponseParser::Headers expected = {{"Location", "https://a/b"},
                                                      {"X-Long", "one two"},
                                                      {"Set-Cookie", "a=1"},
                                                      {"Set-Cookie", "b=2"}};
        QCOMPARE(parser.headers(), expected);
        QCOMPARE(parser.contentLength(), std::nullopt);
    }

    // Everything but the body is bounded, however the bytes arrive.
    void bounds_data() {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QByteArray>("repeated");
        const QByteArray line = "X-Filler: " + QByteArray(1000, 'a') + "\r\n";
        QTest::newRow("header lines") << QByteArray("HTTP/1.1 200 OK\r\n") << line;
        QTest::newRow("one endless line")
            << QByteArray("HTTP/1.1 200 OK\r\nX: ") << QByteArray(1000, 'a');
        QTest::newRow("endless status line")
            << QByteArray("HTTP/1.1 200 ") << QByteArray(1000, 'a');
        // Each interim head is tiny, so this fails only if the count of bytes carries on from one
        // head to the next.
        QTest::newRow("interim answers")
            << QByteArray() << QByteArray("HTTP/1.1 100 Continue\r\n\r\n");
        QTest::newRow("blank lines") << QByteArray() << QByteArray("\r\n");
        QTest::newRow("chunk extension")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;")
            << QByteArray(1000, 'e');
        QTest::newRow("trailers")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n") << line;
    }
    void bounds() {
        QFETCH(QByteArray, prefix);
        QFETCH(QByteArray, repeated);
        HttpResponseParser parser;
        parser.feed(prefix);
        qsizetype fed = prefix.size();
        // The cap at ten times the bound ends the loop even for a parser that never fails, so the
        // test fails instead of hanging.
        while (parser.state() != State::failed && fed < 10 * HttpResponseParser::maximumHead) {
            parser.feed(repeated);
            fed += repeated.size();
        }
        QCOMPARE(parser.state(), State::failed);
        // The failure shows only after a whole piece is fed, so the total may pass the bound by up
        // to one piece, and the prefix is allowed on top.
        QVERIFY(fed <= HttpResponseParser::maximumHead + prefix.size() + repeated.size());
        QVERIFY(!parser.error().isEmpty());
    }

    void headOfExactlyTheBound() {
        const QByteArray start = "HTTP/1.1 200 OK\r\nX: ";
        const QByteArray end = "\r\nContent-Length: 0\r\n\r\n";
        // The filler makes start, value and end add up to exactly maximumHead bytes, closing blank
        // line included. That size still passes; one more byte in the value must fail.
        const QByteArray head =
            start + QByteArray(HttpResponseParser::maximumHead - start.size() - end.size(), 'a') +
            end;
        QCOMPARE(parse(head, 0, false).state, State::done);
        QCOMPARE(parse(head.left(start.size()) + 'a' + head.mid(start.size()), 0, false).state,
                 State::failed);
    }

    void announcedLength() {
        HttpResponseParser parser;
        parser.feed("HTTP/1.1 200 OK\r\nContent-Length: 123456789\r\n\r\n");
        QCOMPARE(parser.state(), State::body);
        // The length can be read as soon as the head is complete, before any body byte has come.
        QCOMPARE(parser.contentLength(), 123456789);
    }

    // A body that runs to the end of the connection needs the server's own end of TLS: an end
    // that nobody confirmed (a cut on the way) completes nothing and fails the answer. Answers
    // framed by their length or chunks are whole without it.
    void unconfirmedEnd_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<State>("state");
        QTest::newRow("until the end")
            << QByteArray("HTTP/1.0 200 OK\r\n\r\npart of it") << State::failed;
        QTest::newRow("length, whole")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") << State::done;
        QTest::newRow("chunks, whole")
            << QByteArray(
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n")
            << State::done;
        QTest::newRow("no body") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << State::done;
        QTest::newRow("head not finished") << QByteArray("HTTP/1.1 200 OK\r\n") << State::failed;
    }
    void unconfirmedEnd() {
        QFETCH(QByteArray, input);
        QFETCH(State, state);
        HttpResponseParser parser;
        parser.feed(input);
        // Answers already done when the connection ends must keep that state; only unfinished ones
        // turn to failed.
        parser.finish(false);
        QCOMPARE(parser.state(), state);
    }
};

QTEST_GUILESS_MAIN(HttpResponseParserTest)
#include "tst_httpresponseparser.moc"
