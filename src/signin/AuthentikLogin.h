#pragma once

#include "AuthentikConfiguration.h"
#include "LoginError.h"
#include "net/HttpsClient.h"

#include "platform/JsonDecodingError.h"
#include "platform/JsonReader.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

// The OpenID Connect client of the sign-in: free-standing operations, no instances.
namespace AuthentikLogin {

// An HTTPS address without user, password, query or fragment (present but empty counts as
// present); any port and path. None otherwise.
std::optional<QUrl> secureURL(const QString &text);

// An acceptable HTTPS address on the issuer's host (ignoring letter case) and port (443 when not
// written, on either side).
std::optional<QUrl> endpoint(const QString &text, const QUrl &issuer);

// name=value pairs joined by "&", values percent-encoded as UTF-8 with everything but the
// unreserved characters of RFC 3986 encoded (so a space is %20, never "+"). Names go unencoded.
QString form(const QList<std::pair<QString, QString>> &pairs);

// How provider requests travel: 15 s without data and 30 s for a whole request, trusting the
// system's certificate store unless `authorities` are given (tests).
HttpsClient::Options providerOptions(std::optional<QByteArray> authorities = std::nullopt);

// The HTTP session of one browser sign-in or one refresh. Its owner cancels it when that ends.
std::shared_ptr<HttpsClient>
providerSession(const HttpsClient::Options &options = providerOptions());

// The largest provider answer accepted.
inline constexpr qint64 maximumAnswerSize = 1024 * 1024;

// Sends a provider request and returns the body of a 200 answer of at most maximumAnswerSize
// bytes. Sets "Accept: application/json" whatever the caller had. Throws CancellationError when
// the session was cancelled, LoginError::provider on any transport failure or time limit, and
// LoginError::response on any other status or a longer body.
QByteArray requestBody(HttpsClient::Request request, HttpsClient &session);

// requestBody, decoded with `T::decode(const JsonReader &)`. Keys that T does not read are
// ignored; anything T refuses (malformed JSON, a missing or mistyped field) is
// LoginError::response.
template <typename T>
T request(const HttpsClient::Request &request, HttpsClient &session) {
    const QByteArray body = requestBody(request, session);
    try {
        return T::decode(JsonReader(JsonReader::parseObject(body)));
    } catch (const JsonDecodingError &) {
        throw LoginError(LoginError::response);
    }
}

} // namespace AuthentikLogin
