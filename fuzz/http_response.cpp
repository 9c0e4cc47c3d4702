// The reader of a server's HTTP answer, fed as the bytes come off a TLS connection.
#include "FuzzSupport.h"

#include "net/HttpResponseParser.h"

namespace {

struct Outcome {
    HttpResponseParser::State state;
    int status = 0;
    HttpResponseParser::Headers headers;
    QByteArray body;
    bool operator==(const Outcome &) const = default;
};

// Feeds `bytes` in pieces whose sizes come from `sizes` (all at once when there are none), then
// ends the connection when `close` says so, confirmed by the server or not.
Outcome read(const QByteArray &bytes, bool bodyless, const QByteArray &sizes, bool close,
             bool confirmed) {
    HttpResponseParser parser(bodyless);
    Outcome outcome;
    qsizetype at = 0;
    for (qsizetype i = 0; at < bytes.size(); ++i) {
        const qsizetype piece =
            sizes.isEmpty() ? bytes.size() : 1 + quint8(sizes[i % sizes.size()]);
        const HttpResponseParser::State before = parser.state();
        const QByteArray body =
            parser.feed(QByteArrayView(bytes).sliced(at, qMin(piece, bytes.size() - at)));
        // Body bytes come only after a final head (a later fault in the same bytes may still fail
        // the answer), and nothing comes after the end or a failure.
        FUZZ_CHECK(body.isEmpty() || parser.status() >= 200);
        FUZZ_CHECK(body.isEmpty() || (before != HttpResponseParser::State::done &&
                                      before != HttpResponseParser::State::failed));
        outcome.body += body;
        at += piece;
    }
    const HttpResponseParser::State beforeEnd = parser.state();
    if (close)
        parser.finish(confirmed);
    outcome.state = parser.state();
    // An end the server did not confirm never completes an answer.
    FUZZ_CHECK(confirmed || outcome.state != HttpResponseParser::State::done ||
               beforeEnd == HttpResponseParser::State::done);
    FUZZ_CHECK((outcome.state == HttpResponseParser::State::failed) == !parser.error().isEmpty());
    if (parser.headComplete()) {
        outcome.status = parser.status();
        outcome.headers = parser.headers();
        FUZZ_CHECK(outcome.status >= 100 && outcome.status <= 999);
        if (const std::optional<qint64> length = parser.contentLength())
            FUZZ_CHECK(*length >= 0);
    }
    if (bodyless)
        FUZZ_CHECK(outcome.body.isEmpty());
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz::Input input(data, size);
    const quint8 choices = input.byte();
    const bool bodyless = choices & 1;
    const bool close = choices & 2;
    const bool confirmed = !(choices & 32);
    QByteArray sizes;
    for (int i = 0, count = (choices >> 2) & 7; i < count; ++i)
        sizes += char(input.byte());
    const QByteArray bytes = input.rest();

    // How the bytes are cut into reads must not change what is read.
    const Outcome whole = read(bytes, bodyless, QByteArray(), close, confirmed);
    if (!sizes.isEmpty())
        FUZZ_CHECK(read(bytes, bodyless, sizes, close, confirmed) == whole);
    return 0;
}
