// The request line that reaches the loopback listener, judged against the attempt's state, and
// the URL reference parser beneath it.
#include "FuzzSupport.h"

#include "signin/LoginCallback.h"
#include "signin/UrlComponents.h"

#include <QUrl>

namespace {

const QString state = QStringLiteral("q1-Wx_7zK");
const QString otherState = QStringLiteral("s%20t+a/te");

QString callbackLine(const QString &query) {
    return QStringLiteral("GET /oauth/callback?") + query + QStringLiteral(" HTTP/1.1");
}

QString encoded(const QString &value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz::Input input(data, size);
    const quint8 choice = input.byte();
    const QString line = QString::fromUtf8(input.rest());
    const QString &expected = choice & 1 ? otherState : state;

    using Verdict = LoginCallback::Judgement::Verdict;
    const LoginCallback::Judgement judgement = LoginCallback::judge(line, expected);
    if (judgement.verdict != Verdict::rejected) {
        const QStringList pieces = line.split(u' ', Qt::SkipEmptyParts);
        FUZZ_CHECK(pieces.size() == 3 && pieces[0] == u"GET");
        FUZZ_CHECK(pieces[1].startsWith(u"/oauth/callback?"));
        // Nothing passes for another attempt's state.
        FUZZ_CHECK(LoginCallback::judge(line, expected + u'x').verdict == Verdict::rejected);
    }
    if (judgement.verdict == Verdict::code) {
        FUZZ_CHECK(!judgement.code.isEmpty());
        // The code comes out as the provider put it in.
        const LoginCallback::Judgement again =
            LoginCallback::judge(callbackLine(QStringLiteral("state=") + encoded(expected) +
                                              QStringLiteral("&code=") + encoded(judgement.code)),
                                 expected);
        FUZZ_CHECK(again.verdict == Verdict::code && again.code == judgement.code);
    } else {
        FUZZ_CHECK(judgement.code.isEmpty());
    }

    // The URL parser on the raw text: every item it reports lies within the query.
    if (const std::optional<UrlComponents> url = UrlComponents::parse(line)) {
        const auto items = url->queryItems();
        if (!url->query)
            FUZZ_CHECK(items.isEmpty());
        else
            FUZZ_CHECK(items.size() <= url->query->count(u'&') + 1);
    }
    return 0;
}
