/*
 * Provides the address checks, form encoding and HTTP request handling shared by discovery, token
 * and userinfo requests. requestBody() reduces each outcome to a body or one of a few error types,
 * and the request<T>() template decodes that body.
 */
#include "AuthentikLogin.h"

#include "UrlComponents.h"
#include "net/CancellationError.h"

namespace AuthentikLogin {

std::optional<QUrl> secureURL(const QString &text) {
    const std::optional<UrlComponents> components = UrlComponents::parse(text);
    // The components are examined before QUrl because they tell an absent part from an empty one:
    // a bare "?" at the end already counts as a query.
    if (!components || !components->scheme ||
        components->scheme->compare(u"https", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    if (!components->host || components->host->isEmpty())
        return std::nullopt;
    if (components->user || components->password || components->query || components->fragment)
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QUrl> endpoint(const QString &text, const QUrl &issuer) {
    std::optional<QUrl> url = secureURL(text);
    if (!url)
        return std::nullopt;
    // Both hosts are compared in their encoded ASCII form, so an international name matches its
    // encoded spelling.
    if (url->host(QUrl::FullyEncoded).toLower() != issuer.host(QUrl::FullyEncoded).toLower())
        return std::nullopt;
    if (url->port(443) != issuer.port(443))
        return std::nullopt;
    return url;
}

QString form(const QList<std::pair<QString, QString>> &pairs) {
    static const QByteArray unreserved =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    static const char hex[] = "0123456789ABCDEF";
    QString result;
    for (const auto &[name, value] : pairs) {
        QByteArray encoded;
        for (const char byte : value.toUtf8()) {
            if (unreserved.contains(byte)) {
                encoded += byte;
            } else {
                // char may be signed: without the cast, byte 0xC3 would be negative and index
                // outside `hex`. As unsigned it splits into 12 and 3, giving "%C3".
                const auto b = static_cast<unsigned char>(byte);
                encoded += '%';
                encoded += hex[b >> 4];
                encoded += hex[b & 0x0F];
            }
        }
        result += name + u'=' + QString::fromLatin1(encoded) + u'&';
    }
    // Drops the "&" after the last pair; for an empty list there is nothing to drop.
    result.chop(1);
    return result;
}

HttpsClient::Options providerOptions(std::optional<QByteArray> authorities) {
    return {std::move(authorities), std::chrono::seconds(15), std::chrono::seconds(30)};
}

// Shared ownership lets a background task keep using the session while its owner holds another
// reference to cancel it.
std::shared_ptr<HttpsClient> providerSession(const HttpsClient::Options &options) {
    return std::make_shared<HttpsClient>(options);
}

QByteArray requestBody(HttpsClient::Request request, HttpsClient &session) {
    request.setHeader("Accept", "application/json");
    HttpsClient::Response response;
    try {
        response = session.send(request, maximumAnswerSize);
    } catch (const CancellationError &) {
        throw;
    } catch (const HttpsClient::Failure &failure) {
        // A cancelled sign-in is never reported as a connection problem.
        if (session.isCancelled())
            throw CancellationError();
        if (failure.kind() == HttpsClient::Failure::bodyTooLarge)
            throw LoginError(LoginError::response);
        throw LoginError(LoginError::provider);
    }
    // Other success codes such as 204 are refused too.
    if (response.status != 200)
        throw LoginError(LoginError::response);
    return response.body;
}

} // namespace AuthentikLogin
