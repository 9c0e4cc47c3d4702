#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// Reads one HTTP/1.x answer as its bytes arrive: the head (status line and header fields, after
// any interim 1xx heads) and then the body, framed by "Content-Length", by chunks, or by the end
// of the connection. Everything that is not body is bounded: a head (interim heads included)
// over maximumHead bytes, a chunk line over maximumLine or trailers over maximumHead fail the
// answer. The body itself is handed out as it comes; limiting it is the caller's business.
class HttpResponseParser {
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    static constexpr qsizetype maximumHead = 64 * 1024;
    static constexpr qsizetype maximumLine = 4096;

    enum class State {
        head,   // waiting for the rest of the head
        body,   // the head is complete; body bytes may follow
        done,   // the whole answer has arrived
        failed, // not an HTTP answer, or one past a bound; error() says why
    };

    // `bodyless`: the answer to a HEAD request, which never has a body.
    explicit HttpResponseParser(bool bodyless = false);

    // Takes the next bytes of the connection and returns the body bytes among them. Bytes after
    // the end of the answer are ignored.
    QByteArray feed(QByteArrayView data);
    // The connection has ended. A body that runs to the end of the connection is complete only
    // when `endConfirmed` (the server ended TLS itself with close_notify): a bare close may be a
    // cut on the way, and fails it as one. Any other answer not yet complete fails.
    void finish(bool endConfirmed);

    State state() const { return m_state; }
    // An answer is done only after its final head.
    bool headComplete() const { return m_state == State::body || m_state == State::done; }
    QString error() const { return m_error; }

    // Of the final head, once it is complete.
    int status() const { return m_status; }
    const Headers &headers() const { return m_headers; }
    // The body's length when the head announces it in "Content-Length".
    std::optional<qint64> contentLength() const { return m_contentLength; }

private:
    enum class Framing { none, length, chunked, untilClose };
    enum class ChunkStep { size, data, dataEnd, trailers };

    void fail(const QString &why);
    // Parses a head of `text` (lines without the blank line that ends it); true when it is final.
    bool parseHead(QByteArrayView text);
    void startBody();
    // Consumes from m_pending what the current body step can take; appends body bytes to `out`.
    // Returns false when it needs more bytes.
    bool stepBody(QByteArray &out);
    // One line from m_pending (without its line break), or none while it is incomplete.
    std::optional<QByteArray> takeLine(qsizetype bound);

    bool m_bodyless;
    State m_state = State::head;
    QString m_error;
    QByteArray m_pending; // bytes taken but not yet consumed; bounded by the limits above
    qsizetype m_scanned = 0;
    qsizetype m_headBytes = 0;

    int m_status = 0;
    Headers m_headers;
    std::optional<qint64> m_contentLength;

    Framing m_framing = Framing::none;
    qint64 m_remaining = 0; // of the body (length) or of the current chunk
    ChunkStep m_chunkStep = ChunkStep::size;
    qsizetype m_trailerBytes = 0;
};
