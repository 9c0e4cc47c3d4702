/*
 * Turns the bytes of a connection, cut wherever they happen to arrive, into a status, header
 * fields and body bytes. feed() gathers them in m_pending and loops: it finds the end of a head,
 * lets parseHead() read it and startBody() choose the framing, then calls stepBody() until more
 * bytes are needed. Body bytes that came together with the head are therefore handed out by the
 * same call. Once the connection ends, finish() settles whether what arrived was a whole answer.
 */
#include "HttpResponseParser.h"

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The value of one hexadecimal digit in either case, or -1, which the chunk size loop takes as the
// end of the answer.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A decimal length of at most 18 digits (so it fits without overflow), or -1.
qint64 decimal(QByteArrayView text) {
    if (text.isEmpty() || text.size() > 18)
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        // A sign is refused as well, so "+5" and "-5" are no lengths.
        if (!isDigit(c))
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

QByteArrayView withoutCarriageReturn(QByteArrayView line) {
    return line.endsWith('\r') ? line.chopped(1) : line;
}

} // namespace

HttpResponseParser::HttpResponseParser(bool bodyless)
    : m_bodyless(bodyless) {}

// Ends the parsing for good: feed() returns at once in this state and finish() leaves it alone, so
// the first reason stays in error().
void HttpResponseParser::fail(const QString &why) {
    m_state = State::failed;
    m_error = why;
    m_pending.clear();
}

// Body bytes read before a failure in the same call are still returned, so the caller has to look
// at state() as well as at the result.
QByteArray HttpResponseParser::feed(QByteArrayView data) {
    QByteArray out;
    if (m_state == State::done || m_state == State::failed)
        return out;
    m_pending.append(data);
    while (m_state == State::head || m_state == State::body) {
        if (m_state == State::body) {
            if (!stepBody(out))
                break;
            continue;
        }
        // Blank lines before a status line are tolerated; they count towards the bound.
        qsizetype blank = 0;
        while (blank < m_pending.size() && (m_pending[blank] == '\r' || m_pending[blank] == '\n'))
            ++blank;
        if (blank > 0) {
            m_pending.remove(0, blank);
            m_headBytes += blank;
            // The offsets in m_pending have moved, so the search starts afresh.
            m_scanned = 0;
        }
        // Anything else than an HTTP/1.x answer shows in its first bytes.
        static constexpr QByteArrayView version("HTTP/1.");
        // Compares only what has arrived: "HT" may still become a status line and waits, while
        // "HX" fails at once.
        const qsizetype known = qMin(m_pending.size(), version.size());
        if (QByteArrayView(m_pending).first(known) != version.first(known)) {
            fail(QStringLiteral("not an HTTP answer"));
            break;
        }
        // The longest ending is three bytes, so stepping back two finds one split between calls,
        // such as "\n\r" now and "\n" with the next bytes.
        const qsizetype from = qMax<qsizetype>(0, m_scanned - 2);
        const qsizetype lf = m_pending.indexOf("\n\n", from);
        const qsizetype crlf = m_pending.indexOf("\n\r\n", from);
        qsizetype end = -1;
        // The earlier ending wins, since a later one may belong to the body. In "HTTP/1.1 200
        // OK\r\n\r\nabc" the match is at 16, so end is 19 and "abc" remains.
        if (lf >= 0 && (crlf < 0 || lf < crlf))
            end = lf + 2;
        else if (crlf >= 0)
            end = crlf + 3;
        if (end < 0) {
            m_scanned = m_pending.size();
            // Checked without an ending too; otherwise a head that never ends would grow m_pending
            // without limit.
            if (m_headBytes + m_pending.size() > maximumHead)
                fail(QStringLiteral("response head too large"));
            break;
        }
        if (m_headBytes + end > maximumHead) {
            fail(QStringLiteral("response head too large"));
            break;
        }
        // False means either an interim head or a failure; only the state tells them apart. After
        // an interim head the loop looks for the next one in the remaining bytes.
        const bool final = parseHead(QByteArrayView(m_pending).first(end));
        if (m_state == State::failed)
            break;
        m_headBytes += end;
        m_pending.remove(0, end);
        m_scanned = 0;
        if (final)
            startBody();
    }
    return out;
}

// Without a length or chunks, the close is the only sign of the body's end. An answer already done
// or failed keeps its state.
void HttpResponseParser::finish(bool endConfirmed) {
    if (m_state == State::body && m_framing == Framing::untilClose) {
        if (endConfirmed)
            m_state = State::done;
        else
            fail(QStringLiteral("connection cut off without the end of TLS"));
        return;
    }
    if (m_state == State::head || m_state == State::body)
        fail(QStringLiteral("connection closed before the answer was complete"));
}

bool HttpResponseParser::parseHead(QByteArrayView text) {
    // Always found, because feed() passes a head including the blank line that ends it.
    const qsizetype firstBreak = text.indexOf('\n');
    const QByteArrayView statusLine = withoutCarriageReturn(text.first(firstBreak));
    // "HTTP/1.x NNN" and, optionally, a space and a reason.
    if (statusLine.size() < 12 || !statusLine.startsWith("HTTP/1.") || !isDigit(statusLine[7]) ||
        statusLine[8] != ' ' || !isDigit(statusLine[9]) || !isDigit(statusLine[10]) ||
        !isDigit(statusLine[11]) || (statusLine.size() > 12 && statusLine[12] != ' ') ||
        statusLine[9] == '0') {
        fail(QStringLiteral("not an HTTP answer"));
        return false;
    }
    // The digits stand at 9 to 11: "HTTP/1.1 404" gives 4 * 100 + 0 * 10 + 4. A leading zero was
    // refused above, so the status is at least 100.
    const int status =
        (statusLine[9] - '0') * 100 + (statusLine[10] - '0') * 10 + (statusLine[11] - '0');
    if (status == 101) {
        fail(QStringLiteral("protocol switch that nobody asked for"));
        return false;
    }
    if (status < 200)
        return false; // an interim answer; the final one follows

    // Stored only from here on, so an interim head leaves neither a status nor fields behind.
    m_status = status;
    m_headers.clear();
    qsizetype start = firstBreak + 1;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        const QByteArrayView line = withoutCarriageReturn(text.sliced(start, end - start));
        start = end + 1;
        // The blank line at the end of the head comes through here too.
        if (line.isEmpty())
            continue;
        if (line.front() == ' ' || line.front() == '\t') {
            // A folded continuation of the previous field.
            if (!m_headers.isEmpty())
                m_headers.last().second += ' ' + line.trimmed().toByteArray();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // A line without a colon, or with nothing before it, is skipped and does not fail the
        // answer.
        if (colon <= 0)
            continue;
        m_headers.append({line.first(colon).trimmed().toByteArray(),
                          line.sliced(colon + 1).trimmed().toByteArray()});
    }
    return true;
}

void HttpResponseParser::startBody() {
    // These answers have no body whatever their fields say, so a length announced here is not read
    // and contentLength() stays empty.
    if (m_bodyless || m_status == 204 || m_status == 304) {
        m_state = State::done;
        return;
    }
    QList<QByteArray> codings;
    std::optional<qint64> length;
    for (const auto &[name, value] : std::as_const(m_headers)) {
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            for (const QByteArray &coding : value.split(',')) {
                if (!coding.trimmed().isEmpty())
                    codings.append(coding.trimmed().toLower());
            }
        } else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            for (const QByteArray &piece : value.split(',')) {
                const qint64 n = decimal(piece.trimmed());
                // Repeated lengths must agree: "5, 5" counts as 5, while "5, 6" and "5," fail.
                // Differing values would leave the end of the body undecided.
                if (n < 0 || (length && *length != n)) {
                    fail(QStringLiteral("invalid Content-Length"));
                    return;
                }
                length = n;
            }
        }
    }
    m_state = State::body;
    // A transfer coding decides over any length; without "chunked" last, the body runs to the
    // end of the connection.
    if (!codings.isEmpty()) {
        // Only the last coding counts, also across several fields: "gzip, chunked" is read by
        // chunks, and the gzip data is handed out as it is.
        m_framing = codings.last() == "chunked" ? Framing::chunked : Framing::untilClose;
        return;
    }
    if (!length) {
        m_framing = Framing::untilClose;
        return;
    }
    m_contentLength = length;
    m_framing = Framing::length;
    m_remaining = *length;
    if (m_remaining == 0)
        m_state = State::done;
}

// The bound includes the line break. An incomplete line stays in m_pending and m_scanned marks
// where the next search resumes; a line that was taken sets it back to 0. After none, the state
// tells a failure from a wait.
std::optional<QByteArray> HttpResponseParser::takeLine(qsizetype bound) {
    const qsizetype end = m_pending.indexOf('\n', m_scanned);
    if (end < 0) {
        m_scanned = m_pending.size();
        if (m_pending.size() > bound)
            fail(QStringLiteral("line too long"));
        return std::nullopt;
    }
    if (end + 1 > bound) {
        fail(QStringLiteral("line too long"));
        return std::nullopt;
    }
    QByteArray line = withoutCarriageReturn(QByteArrayView(m_pending).first(end)).toByteArray();
    m_pending.remove(0, end + 1);
    m_scanned = 0;
    return line;
}

bool HttpResponseParser::stepBody(QByteArray &out) {
    if (m_framing == Framing::untilClose) {
        out += m_pending;
        m_pending.clear();
        return false;
    }
    if (m_framing == Framing::length ||
        (m_framing == Framing::chunked && m_chunkStep == ChunkStep::data)) {
        // Takes no more than the body or chunk still has, so the bytes after it stay for the next
        // step. With 10 remaining and 4 pending, it takes 4 and waits for 6.
        const qsizetype take = qsizetype(qMin<qint64>(m_remaining, m_pending.size()));
        out += QByteArrayView(m_pending).first(take);
        m_pending.remove(0, take);
        m_remaining -= take;
        if (m_remaining > 0)
            return false;
        if (m_framing == Framing::length) {
            m_state = State::done;
            m_pending.clear();
            return false;
        }
        m_chunkStep = ChunkStep::dataEnd;
        return true;
    }
    switch (m_chunkStep) {
    case ChunkStep::size: {
        const std::optional<QByteArray> line = takeLine(maximumLine);
        if (!line)
            return false;
        // The size in hexadecimal, then perhaps extensions after ";", which mean nothing here.
        qsizetype digits = line->indexOf(';');
        if (digits < 0)
            digits = line->size();
        const QByteArray size = line->first(digits).trimmed();
        // Fifteen hexadecimal digits are 60 bits, so the value cannot overflow a qint64. Leading
        // zeros count towards the fifteen.
        if (size.isEmpty() || size.size() > 15) {
            fail(QStringLiteral("invalid chunk size"));
            return false;
        }
        qint64 value = 0;
        for (const char c : size) {
            const int digit = hexValue(c);
            if (digit < 0) {
                fail(QStringLiteral("invalid chunk size"));
                return false;
            }
            // "1A;x=y" gives 1 * 16 + 10 = 26 bytes.
            value = value * 16 + digit;
        }
        m_remaining = value;
        // A chunk of size zero is the last one and has no data; only trailers follow it.
        m_chunkStep = value == 0 ? ChunkStep::trailers : ChunkStep::data;
        return true;
    }
    case ChunkStep::dataEnd: {
        const std::optional<QByteArray> line = takeLine(maximumLine);
        if (!line)
            return false;
        // The data must be followed directly by a line break; anything else means that the
        // announced size and the data disagree.
        if (!line->isEmpty()) {
            fail(QStringLiteral("chunk without its line break"));
            return false;
        }
        m_chunkStep = ChunkStep::size;
        return true;
    }
    case ChunkStep::trailers: {
        // The bound shrinks by what earlier trailers used, so it holds for all of them together
        // and not for each line.
        const std::optional<QByteArray> line = takeLine(maximumHead - m_trailerBytes);
        if (!line)
            return false;
        m_trailerBytes += line->size() + 1;
        // The blank line ends the answer. Trailer fields are read past and never join headers().
        if (line->isEmpty()) {
            m_state = State::done;
            m_pending.clear();
            return false;
        }
        return true;
    }
    // Handled before the switch, together with a body of known length.
    case ChunkStep::data:
        break;
    }
    return false;
}
