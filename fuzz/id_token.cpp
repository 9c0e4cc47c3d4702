// The ID token from the token endpoint and the base64url decoding of its pieces. The first byte
// chooses the form: the token as text, or a header and a payload (JSON, split at the first line
// break) that the target puts into a token itself; and whether the check is a refresh.
#include "FuzzSupport.h"

#include "platform/JsonReader.h"
#include "signin/AuthentikClaims.h"
#include "signin/LoginError.h"

#include <QJsonDocument>

namespace {

constexpr double now = 1'800'000'000.0;
const QString issuer = QStringLiteral("https://auth.example.com/application/o/crm/");
const QString clientId = QStringLiteral("corvane-crm");
const QString nonce = QStringLiteral("n-0S6_WzA2Mj");
const QString subject = QStringLiteral("user-1");

QString base64url(const QByteArray &bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool isBase64url(QStringView text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
              u == '-' || u == '_'))
            return false;
    }
    return true;
}

// Decoding accepts exactly the canonical spelling: what decodes encodes back to the same text.
void checkBase64url(const QString &text) {
    if (const std::optional<QByteArray> bytes = AuthentikLogin::decodeBase64URL(text)) {
        FUZZ_CHECK(base64url(*bytes) == text);
        FUZZ_CHECK(isBase64url(text));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz::Input input(data, size);
    const quint8 choice = input.byte();
    const QByteArray rest = input.rest();
    QString token;
    if (choice & 1) {
        const qsizetype split = rest.indexOf('\n');
        const QByteArray header = split < 0 ? QByteArray("{\"alg\":\"RS256\"}") : rest.left(split);
        const QByteArray payload = split < 0 ? rest : rest.mid(split + 1);
        token = base64url(header) + u'.' + base64url(payload) + QStringLiteral(".c2ln");
    } else {
        token = QString::fromUtf8(rest);
    }
    FUZZ_CHECK(AuthentikLogin::decodeBase64URL(base64url(rest)) == std::optional<QByteArray>(rest));
    checkBase64url(QString::fromUtf8(rest));

    const bool refresh = choice & 2;
    const std::optional<QString> previous =
        refresh ? std::optional<QString>(subject) : std::nullopt;
    AuthentikLogin::Claims claims;
    try {
        claims =
            AuthentikLogin::validate(token, {issuer, clientId, std::nullopt}, nonce, previous, now);
    } catch (const LoginError &error) {
        FUZZ_CHECK(error.kind() == LoginError::response);
        return 0;
    }

    // An accepted token satisfies every rule.
    const QStringList pieces = token.split(u'.');
    FUZZ_CHECK(pieces.size() == 3 && !pieces[2].isEmpty());
    for (const QString &piece : pieces) {
        FUZZ_CHECK(isBase64url(piece));
        FUZZ_CHECK(AuthentikLogin::decodeBase64URL(piece).has_value());
    }
    const QJsonObject header = JsonReader::parseObject(*AuthentikLogin::decodeBase64URL(pieces[0]));
    FUZZ_CHECK(header.value(QStringLiteral("alg")) == QStringLiteral("RS256"));
    FUZZ_CHECK(claims.iss == issuer);
    FUZZ_CHECK(claims.aud.values == QStringList{clientId});
    FUZZ_CHECK(!claims.azp || *claims.azp == clientId);
    FUZZ_CHECK(claims.nonce ? *claims.nonce == nonce : refresh);
    FUZZ_CHECK(!claims.sub.isEmpty());
    FUZZ_CHECK(!refresh || claims.sub == subject);
    FUZZ_CHECK(claims.exp > now);
    FUZZ_CHECK(claims.iat <= now + 60);
    return 0;
}
