/*
 * Splits a URI reference into its parts without decoding them, and decodes the query's name and
 * value pairs on request. parse() narrows one view of the text: the scheme comes off the front,
 * then the fragment and the query off the back, then the authority off the front, and what is left
 * is the path. Each piece must pass its character check before it is copied into the result, and
 * one failure rejects the whole text. queryItems() works later on the stored, still encoded query.
 */
#include "UrlComponents.h"

#include <QStringDecoder>

namespace {

// Plain ASCII ranges, unlike QChar::isLetter(), so "é" is refused wherever these tests are used.
bool isAlpha(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}
bool isHex(QChar c) {
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
bool isUnreserved(QChar c) {
    return isAlpha(c) || isDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~';
}
bool isSubDelim(QChar c) {
    return QStringView(u"!$&'()*+,;=").contains(c);
}

// Every character is unreserved, a sub-delimiter, one of `extra`, or a whole "%XX".
bool conforms(QStringView text, QStringView extra) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'%') {
            // Both hex digits must lie inside the text: for "a%4" i is 1 and i + 2 equals the size
            // 3, so it fails before text[3] is read.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))
                return false;
            i += 2;
        } else if (!isUnreserved(c) && !isSubDelim(c) && !extra.contains(c)) {
            return false;
        }
    }
    return true;
}

bool validHost(QStringView host) {
    if (host.startsWith(u'[')) {
        // At least one character must stand between the brackets, so "[]" fails.
        if (!host.endsWith(u']') || host.size() < 3)
            return false;
        for (QChar c : host.mid(1, host.size() - 2))
            if (!isHex(c) && c != u':' && c != u'.')
                return false;
        return true;
    }
    return conforms(host, u"");
}

std::optional<QString> percentDecoded(QStringView text) {
    const QByteArray bytes = QByteArray::fromPercentEncoding(text.toLatin1());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts lazily: storing the result as a QString runs the conversion, which must
    // happen before hasError() is asked.
    const QString decoded = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

} // namespace

std::optional<UrlComponents> UrlComponents::parse(const QString &text) {
    UrlComponents result;
    QStringView rest(text);

    // The scheme is the text before the first ":" when that text is a valid scheme name and no
    // "/", "?" or "#" comes earlier.
    const qsizetype colon = rest.indexOf(u':');
    // In "a/b:c" the "/" at 1 precedes the ":" at 3, so there is no scheme and the colon stays in
    // the path.
    const qsizetype delimiter = [&] {
        qsizetype first = rest.size();
        for (QChar d : {u'/', u'?', u'#'}) {
            const qsizetype at = rest.indexOf(d);
            if (at >= 0 && at < first)
                first = at;
        }
        return first;
    }();
    if (colon >= 0 && colon < delimiter) {
        const QStringView scheme = rest.left(colon);
        if (scheme.isEmpty() || !isAlpha(scheme[0]))
            return std::nullopt;
        for (QChar c : scheme)
            if (!isAlpha(c) && !isDigit(c) && c != u'+' && c != u'-' && c != u'.')
                return std::nullopt;
        result.scheme = scheme.toString();
        rest = rest.mid(colon + 1);
    }

    // The fragment goes before the query because it may hold a "?": "p#a?b" has the fragment "a?b"
    // and no query.
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) {
        const QStringView fragment = rest.mid(hash + 1);
        if (!conforms(fragment, u":@/?"))
            return std::nullopt;
        result.fragment = fragment.toString();
        rest = rest.left(hash);
    }
    if (const qsizetype question = rest.indexOf(u'?'); question >= 0) {
        const QStringView query = rest.mid(question + 1);
        if (!conforms(query, u":@/?"))
            return std::nullopt;
        result.query = query.toString();
        rest = rest.left(question);
    }

    if (rest.startsWith(u"//")) {
        rest = rest.mid(2);
        // "?" and "#" are already cut off, so only a "/" can end the authority.
        const qsizetype slash = rest.indexOf(u'/');
        QStringView authority = slash >= 0 ? rest.left(slash) : rest;
        rest = slash >= 0 ? rest.mid(slash) : QStringView();

        // With the last "@" as the border, an earlier one falls into the user information and is
        // refused there.
        if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
            const QStringView userInfo = authority.left(at);
            if (!conforms(userInfo, u":"))
                return std::nullopt;
            // The first ":" divides, so "u:p:q" gives the password "p:q".
            const qsizetype separator = userInfo.indexOf(u':');
            result.user = (separator >= 0 ? userInfo.left(separator) : userInfo).toString();
            if (separator >= 0)
                result.password = userInfo.mid(separator + 1).toString();
            authority = authority.mid(at + 1);
        }
        // The port follows the last ":" that is not inside an IP literal.
        const qsizetype bracket = authority.lastIndexOf(u']');
        const qsizetype portColon = authority.lastIndexOf(u':');
        QStringView host = authority;
        // In "[::1]" the last ":" at 2 lies before the "]" at 4, so there is no port; in
        // "[::1]:80" it is at 5 and the port is 80. Without a bracket the index is -1 and any ":"
        // qualifies.
        if (portColon >= 0 && portColon > bracket) {
            const QStringView port = authority.mid(portColon + 1);
            host = authority.left(portColon);
            if (!port.isEmpty()) {
                // toInt() alone would accept a sign, as in "+80". With digits only, the number
                // cannot be negative, and ok turns false on overflow.
                for (QChar c : port)
                    if (!isDigit(c))
                        return std::nullopt;
                bool ok = false;
                const int number = port.toInt(&ok);
                if (!ok || number > 65535)
                    return std::nullopt;
                result.port = number;
            }
        }
        if (!validHost(host))
            return std::nullopt;
        result.host = host.toString();
    }

    if (!conforms(rest, u":@/"))
        return std::nullopt;
    result.path = rest.toString();
    return result;
}

QList<std::pair<QString, std::optional<QString>>> UrlComponents::queryItems() const {
    QList<std::pair<QString, std::optional<QString>>> items;
    if (!query)
        return items;
    // Splitting comes before decoding, so an encoded "%26" or "%3D" stays data: "a=x%26y" is one
    // item with the value "x&y". Empty pieces are kept, so an empty query gives one item with an
    // empty name.
    for (QStringView piece : QStringView(*query).split(u'&')) {
        const qsizetype equals = piece.indexOf(u'=');
        const QStringView name = equals >= 0 ? piece.left(equals) : piece;
        const std::optional<QString> decodedName = percentDecoded(name);
        std::optional<QString> value;
        if (equals >= 0)
            value = percentDecoded(piece.mid(equals + 1));
        // A name that does not decode becomes empty instead of dropping the item, which keeps the
        // count and order of the pieces.
        items.append({decodedName.value_or(QString()), value});
    }
    return items;
}
