#pragma once

#include "AnalysisTemplate.h"

#include "net/HttpsClient.h"
#include "signin/AuthentikSession.h"

#include "platform/JsonReader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

// The client of the analysis server: free-standing operations and the wire types, no state.
namespace AnalysisAPI {

// Reply of "v1/templates".
struct TemplateList {
    QList<AnalysisTemplate> templates;
    static TemplateList decode(const JsonReader &reader);
};

// Body of "v1/analyze".
struct Request {
    QString template_id;
    QString title;
    QString transcript;
    QString meeting_date; // yyyy-MM-dd
    QString source_file;

    // Compact JSON with the members in the order above.
    QByteArray encode() const;
};

// The largest reply accepted, error replies included.
inline constexpr qint64 maximumReplySize = 1024 * 1024;

// How requests to the analysis server travel: 110 s without data and 115 s for a whole request,
// trusting the system's certificate store unless `authorities` are given (tests).
HttpsClient::Options serverOptions(std::optional<QByteArray> authorities = std::nullopt);

// The HTTP session of one operation (one analysis, one template list); cancelling it stops the
// request in flight.
std::shared_ptr<HttpsClient> session(const HttpsClient::Options &options = serverOptions());

// A path below the server's address, as its segments. Text is split at each "/"; a segment given
// on its own stays one segment whatever else it holds, and send() refuses an empty one, "." and
// "..", which would name another path.
struct Path {
    QStringList segments;
    Path(const QString &text)
        : segments(text.split(u'/')) {}
    Path(QStringList segments)
        : segments(std::move(segments)) {}
};

// `base` with the segments of `path` appended, each percent-encoded as a whole ("/" included);
// one slash between them whether or not `base` ends in one.
QUrl endpoint(const QUrl &base, const Path &path);

// Sends one request to the session's analysis server and returns the body of its 200 answer:
// with `body` a POST of JSON, without one a GET. Throws AnalysisFailure (invalidReply for a path
// with an empty, "." or ".." segment and notConfigured, both before anything is sent;
// invalidReply for a body over maximumReplySize; api for any other status), NetworkError, or
// CancellationError after `http` was cancelled. Blocks: call it from a background task.
QByteArray send(const Path &path, const AuthentikLogin::Session &session,
                const std::optional<QByteArray> &body, HttpsClient &http);

// send(), the answer decoded with `T::decode(const JsonReader &)`; a reply T refuses throws
// JsonDecodingError as it stands.
template <typename T>
T call(const Path &path, const AuthentikLogin::Session &session,
       const std::optional<QByteArray> &body, HttpsClient &http) {
    return T::decode(JsonReader(JsonReader::parseObject(send(path, session, body, http))));
}

} // namespace AnalysisAPI
