#pragma once

#include "AuthentikConfiguration.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace AuthentikLogin {

// The payload of an ID token, as far as the sign-in reads it.
struct Claims {
    // "aud" is either one text or a list of texts.
    struct Audience {
        enum Kind { single, multiple };
        Kind kind = single;
        QStringList values; // one value for `single`
    };

    QString iss;
    QString sub;
    Audience aud;
    std::optional<QString> azp;
    std::optional<QString> nonce;
    double exp = 0; // seconds since 1 January 1970 UTC
    double iat = 0;
};

// Whether the ID token from the token endpoint may stand for the user. The token comes straight
// from that endpoint over verified TLS with redirects refused, which stands in for a signature
// check (OpenID Connect Core 1.0, 3.1.3.7): the signature must only be present and well formed.
// `previousSubject` is the subject of the session being refreshed, none at a browser sign-in.
// Throws LoginError::response.
Claims validate(const QString &idToken, const Configuration &config, const QString &nonce,
                const std::optional<QString> &previousSubject);
// The same at a given time (seconds since 1970), for tests.
Claims validate(const QString &idToken, const Configuration &config, const QString &nonce,
                const std::optional<QString> &previousSubject, double now);

// Base64url without padding, the only spelling a JWS uses (RFC 7515): "=", the standard
// alphabet's "+" and "/", any other character (a space, a line break), a lone character over
// whole groups and leftover bits that are not zero all fail. None on failure.
std::optional<QByteArray> decodeBase64URL(QStringView text);

} // namespace AuthentikLogin
