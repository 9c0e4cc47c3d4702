#pragma once

#include "platform/JsonReader.h"

#include <QString>
#include <QStringList>

#include <optional>

// The provider's answers that the sign-in reads. Keys are the field names; other keys are
// ignored; an optional field may be absent or null. Each decode throws JsonDecodingError.
namespace AuthentikLogin {

// The discovery document ".well-known/openid-configuration".
struct Discovery {
    QString issuer;
    QString authorization_endpoint;
    QString token_endpoint;
    QString userinfo_endpoint;

    static Discovery decode(const JsonReader &json);
};

// The answer of the token endpoint, for a code and for a refresh.
struct Tokens {
    QString access_token;
    QString token_type;
    std::optional<QString> id_token;
    qint64 expires_in = 0; // seconds; an integer in the answer
    // Present even when empty: an empty refresh token is refused, an absent one keeps the old.
    std::optional<QString> refresh_token;

    static Tokens decode(const JsonReader &json);
};

// The answer of the userinfo endpoint.
struct Profile {
    QString sub;
    std::optional<QString> name;
    std::optional<QString> preferred_username;
    std::optional<QString> email;
    QStringList groups;

    static Profile decode(const JsonReader &json);
};

} // namespace AuthentikLogin
