/*
 * Decides whether an ID token may stand for the user. validate() splits the token at its dots,
 * decodes header and payload from base64url to JSON, and then compares the claims with the
 * configuration, the nonce, the earlier subject and the clock. Every refusal ends as the same
 * LoginError::response, so the caller does not learn which check failed.
 */
#include "AuthentikClaims.h"

#include "LoginError.h"

#include "platform/JsonDecodingError.h"
#include "platform/JsonReader.h"

#include <QDateTime>

namespace AuthentikLogin {

namespace {

// The value of one base64url character (RFC 4648, section 5), -1 for any other character.
int base64urlValue(char16_t c) {
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'-')
        return 62;
    if (c == u'_')
        return 63;
    return -1;
}

[[noreturn]] void refuse() {
    throw LoginError(LoginError::response);
}

QJsonObject segment(QStringView piece) {
    const std::optional<QByteArray> bytes = decodeBase64URL(piece);
    if (!bytes)
        refuse();
    return JsonReader::parseObject(*bytes);
}

// Keeps the two JSON shapes apart in `kind`, while both end up in `values`, so validate() can
// treat a text and a list of one alike.
Claims::Audience audience(const QJsonValue &value) {
    Claims::Audience result;
    if (value.isString()) {
        result.kind = Claims::Audience::single;
        result.values = {value.toString()};
        return result;
    }
    if (!value.isArray())
        throw JsonDecodingError(JsonDecodingError::corrupted, QStringLiteral("aud"));
    result.kind = Claims::Audience::multiple;
    for (const QJsonValue &element : value.toArray())
        result.values.append(JsonReader::stringValue(element, QStringLiteral("aud")));
    return result;
}

Claims decodeClaims(const QJsonObject &object) {
    const JsonReader reader(object);
    Claims claims;
    claims.iss = reader.string(QStringLiteral("iss"));
    claims.sub = reader.string(QStringLiteral("sub"));
    // Read from the raw object because the claim has two allowed types. Null counts as missing, as
    // distinct from a wrong type, which audience() reports as corrupted.
    const QJsonValue aud = object.value(QStringLiteral("aud"));
    if (aud.isUndefined() || aud.isNull())
        throw JsonDecodingError(JsonDecodingError::valueMissing, QStringLiteral("aud"));
    claims.aud = audience(aud);
    claims.azp = reader.optionalString(QStringLiteral("azp"));
    claims.nonce = reader.optionalString(QStringLiteral("nonce"));
    claims.exp = reader.number(QStringLiteral("exp"));
    claims.iat = reader.number(QStringLiteral("iat"));
    return claims;
}

} // namespace

std::optional<QByteArray> decodeBase64URL(QStringView text) {
    // A lone character over whole groups carries no byte.
    if (text.size() % 4 == 1)
        return std::nullopt;
    QByteArray out;
    out.reserve(text.size() / 4 * 3 + 2);
    quint32 bits = 0;
    int count = 0;
    for (const QChar c : text) {
        const int value = base64urlValue(c.unicode());
        if (value < 0)
            return std::nullopt;
        // Example "TQ": 19 and 16 give 1232 with 12 bits held; the top 8 are 77, "M", and the 4
        // left are zero. "TR" gives 1233 and leaves a 1, so it is refused below. At most 12 bits
        // are pending at a time; the mask drops those already written out.
        bits = (bits << 6 | quint32(value)) & 0xFFFFFF;
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += char((bits >> count) & 0xFF);
        }
    }
    // The bits left over are the encoder's zero filling; others are another spelling.
    if ((bits & ((1u << count) - 1)) != 0)
        return std::nullopt;
    return out;
}

Claims validate(const QString &idToken, const Configuration &config, const QString &nonce,
                const std::optional<QString> &previousSubject) {
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    return validate(idToken, config, nonce, previousSubject, now);
}

Claims validate(const QString &idToken, const Configuration &config, const QString &nonce,
                const std::optional<QString> &previousSubject, double now) {
    const QList<QStringView> pieces = QStringView(idToken).split(u'.');
    // An empty text decodes successfully to no bytes, so an empty signature needs its own test.
    if (pieces.size() != 3 || pieces[2].isEmpty() || !decodeBase64URL(pieces[2]))
        refuse();

    Claims claims;
    // Malformed JSON and missing or mistyped claims must leave as LoginError, the one type
    // promised to callers.
    try {
        const QString alg = JsonReader(segment(pieces[0])).string(QStringLiteral("alg"));
        if (alg != u"RS256")
            refuse();
        claims = decodeClaims(segment(pieces[1]));
    } catch (const JsonDecodingError &) {
        refuse();
    }

    if (claims.iss != config.issuer)
        refuse();
    // Two audiences are refused even when one of them is this client.
    if (claims.aud.values.size() != 1 || claims.aud.values.first() != config.client_id)
        refuse();
    if (claims.azp && *claims.azp != config.client_id)
        refuse();
    // A nonce that is present must match. One that is absent is accepted only on a refresh, where
    // previousSubject is set.
    if (claims.nonce ? *claims.nonce != nonce : !previousSubject)
        refuse();
    if (previousSubject && claims.sub != *previousSubject)
        refuse();
    if (claims.sub.isEmpty())
        refuse();
    // Written as a negation so that a NaN would be refused too; a token expiring exactly now is
    // already over.
    if (!(claims.exp > now))
        refuse();
    // Allows the provider's clock to run up to 60 seconds ahead of this one.
    if (claims.iat > now + 60)
        refuse();
    return claims;
}

} // namespace AuthentikLogin
