/*
 * Turns the provider's JSON answers into plain structs, one decode per endpoint, called through
 * request<T>() once the body has been parsed. Only presence and type are checked here; whether the
 * values are acceptable is decided later, in discover() and exchange().
 */
#include "AuthentikAnswers.h"

#include "platform/JsonDecodingError.h"

#include <cmath>

namespace AuthentikLogin {

Discovery Discovery::decode(const JsonReader &json) {
    return {
        json.string(QStringLiteral("issuer")),
        json.string(QStringLiteral("authorization_endpoint")),
        json.string(QStringLiteral("token_endpoint")),
        json.string(QStringLiteral("userinfo_endpoint")),
    };
}

Tokens Tokens::decode(const JsonReader &json) {
    Tokens tokens;
    tokens.access_token = json.string(QStringLiteral("access_token"));
    tokens.token_type = json.string(QStringLiteral("token_type"));
    tokens.id_token = json.optionalString(QStringLiteral("id_token"));
    // A whole number of seconds; a fraction or a value past 2^53 is no integer of JSON.
    const double expiresIn = json.number(QStringLiteral("expires_in"));
    // 3600.5 fails the first test and 1e300 the second, while 2^53 itself still passes. This keeps
    // the cast below exact and within qint64. Zero and negative numbers pass here and are refused
    // by exchange().
    if (std::trunc(expiresIn) != expiresIn || std::fabs(expiresIn) > 9007199254740992.0)
        throw JsonDecodingError(JsonDecodingError::corrupted, QStringLiteral("expires_in"));
    tokens.expires_in = qint64(expiresIn);
    tokens.refresh_token = json.optionalString(QStringLiteral("refresh_token"));
    return tokens;
}

Profile Profile::decode(const JsonReader &json) {
    Profile profile;
    profile.sub = json.string(QStringLiteral("sub"));
    profile.name = json.optionalString(QStringLiteral("name"));
    profile.preferred_username = json.optionalString(QStringLiteral("preferred_username"));
    profile.email = json.optionalString(QStringLiteral("email"));
    // One element that is not a text fails the whole profile.
    for (const QJsonValue &group : json.array(QStringLiteral("groups")))
        profile.groups.append(JsonReader::stringValue(group, QStringLiteral("groups")));
    return profile;
}

} // namespace AuthentikLogin
