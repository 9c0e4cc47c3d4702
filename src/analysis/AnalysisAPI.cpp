/*
 * Carries JSON requests to the analysis server and turns each outcome into a reply body or a typed
 * error. send() checks the path and the session first, builds the address with endpoint(), and
 * hands back the raw body of a 200 answer for a decode function such as TemplateList::decode.
 * Nothing is kept between calls: the caller makes the client with session(), passes it to send()
 * and holds on to it to be able to cancel.
 */
#include "AnalysisAPI.h"

#include "AnalysisFailure.h"
#include "NetworkError.h"
#include "OrderedJsonObject.h"

#include "platform/JsonDecodingError.h"

namespace AnalysisAPI {

namespace {

// An error reply need not be JSON from the server itself; a body that does not decode gets a
// general text, so the HTTP failure is not replaced by a decoding error.
QString errorMessage(const QByteArray &body) {
    try {
        return JsonReader(JsonReader::parseObject(body)).string(QStringLiteral("error"));
    } catch (const JsonDecodingError &) {
        return QStringLiteral("Не удалось выполнить запрос к серверу анализа.");
    }
}

} // namespace

TemplateList TemplateList::decode(const JsonReader &reader) {
    const QString key = QStringLiteral("templates");
    TemplateList list;
    // An entry that fails to decode throws out of the loop, so a caller gets the whole list or
    // none of it.
    for (const QJsonValue &value : reader.array(key))
        list.templates.append(
            AnalysisTemplate::decode(JsonReader(JsonReader::objectValue(value, key))));
    return list;
}

QByteArray Request::encode() const {
    return OrderedJsonObject()
        .add(QStringLiteral("template_id"), template_id)
        .add(QStringLiteral("title"), title)
        .add(QStringLiteral("transcript"), transcript)
        .add(QStringLiteral("meeting_date"), meeting_date)
        .add(QStringLiteral("source_file"), source_file)
        .toJson();
}

HttpsClient::Options serverOptions(std::optional<QByteArray> authorities) {
    return {std::move(authorities), std::chrono::seconds(110), std::chrono::seconds(115)};
}

std::shared_ptr<HttpsClient> session(const HttpsClient::Options &options) {
    return std::make_shared<HttpsClient>(options);
}

QUrl endpoint(const QUrl &base, const Path &path) {
    // Starting from the encoded path keeps escapes already in the base. A base path "/api" with
    // the segments "v1" and "a/b" gives "/api/v1/a%2Fb".
    QByteArray encoded = base.path(QUrl::FullyEncoded).toUtf8();
    if (!encoded.endsWith('/'))
        encoded += '/';
    for (qsizetype i = 0; i < path.segments.size(); ++i) {
        if (i > 0)
            encoded += '/';
        encoded += QUrl::toPercentEncoding(path.segments[i]);
    }
    QUrl url = base;
    // StrictMode takes the text as already encoded; the default mode would encode each "%" again
    // and turn "%2F" into "%252F".
    url.setPath(QString::fromLatin1(encoded), QUrl::StrictMode);
    return url;
}

QByteArray send(const Path &path, const AuthentikLogin::Session &session,
                const std::optional<QByteArray> &body, HttpsClient &http) {
    // Segments can come from the server's replies (a template's id): none may step elsewhere.
    for (const QString &segment : path.segments)
        if (segment.isEmpty() || segment == u"." || segment == u"..")
            throw AnalysisFailure(AnalysisFailure::invalidReply);
    // The address is optional, and endpoint() is given its dereferenced value below, so this check
    // must come first.
    if (!session.analysisAPI)
        throw AnalysisFailure(AnalysisFailure::notConfigured);

    HttpsClient::Request request;
    request.url = endpoint(*session.analysisAPI, path);
    request.setHeader("Authorization", "Bearer " + session.accessToken.toUtf8());
    if (body) {
        request.method = "POST";
        request.setHeader("Content-Type", "application/json");
        request.body = *body;
    }

    HttpsClient::Response response;
    try {
        response = http.send(request, maximumReplySize);
    } catch (const HttpsClient::Failure &failure) {
        // NetworkError::from() would report an oversized reply as a lost connection, although the
        // server did answer.
        if (failure.kind() == HttpsClient::Failure::bodyTooLarge)
            throw AnalysisFailure(AnalysisFailure::invalidReply);
        throw NetworkError::from(failure);
    }
    // Other success codes, such as 204, count as failures too.
    if (response.status != 200)
        throw AnalysisFailure::apiMessage(errorMessage(response.body));
    return response.body;
}

} // namespace AnalysisAPI
