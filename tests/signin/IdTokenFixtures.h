#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// Hand-made ID tokens and the JSON objects around them, for the tests of the token checks.
namespace IdTokenFixtures {

// A value that `changed` takes as "remove this member".
inline const QString removed = QStringLiteral("<removed>");

// `object` with each member of `changes` put in place, or removed where its value is `removed`.
inline QJsonObject changed(QJsonObject object, const QJsonObject &changes) {
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value() == removed)
            object.remove(it.key());
        else
            object.insert(it.key(), it.value());
    }
    return object;
}

// One base64url piece of a token, without "=" unless `padded`.
inline QString piece(const QByteArray &bytes, bool padded = false) {
    QByteArray::Base64Options options = QByteArray::Base64UrlEncoding;
    if (!padded)
        options |= QByteArray::OmitTrailingEquals;
    return QString::fromLatin1(bytes.toBase64(options));
}

inline QString piece(const QJsonObject &object, bool padded = false) {
    return piece(QJsonDocument(object).toJson(QJsonDocument::Compact), padded);
}

// The header a provider signs with.
inline QJsonObject header(const QString &alg = QStringLiteral("RS256")) {
    return {{"alg", alg}, {"kid", "k1"}, {"typ", "JWT"}};
}

// A token of three pieces; the signature is present but never examined.
inline QString token(const QJsonObject &payload, const QJsonObject &head = header()) {
    return piece(head) + u'.' + piece(payload) + QStringLiteral(".c2lnbmF0dXJl");
}

} // namespace IdTokenFixtures
