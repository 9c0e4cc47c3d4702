/*
 * Sends the list, load and save requests through AnalysisAPI::call, naming the reply type that
 * decodes the answer; listing and saving share one path and differ in the draft passed along.
 */
#include "TemplateAdminClient.h"

namespace {

const QString listPath = QStringLiteral("v1/admin/templates");

} // namespace

namespace TemplateAdminClient {

ListReply ListReply::decode(const JsonReader &reader) {
    const QString key = QStringLiteral("templates");
    ListReply reply;
    for (const QJsonValue &value : reader.array(key))
        reply.templates.append(
            TemplateSummary::decode(JsonReader(JsonReader::objectValue(value, key))));
    return reply;
}

// Load and save replies both hold the template under this key, so one decoder serves them.
EntryReply EntryReply::decode(const JsonReader &reader) {
    return {TemplateDraft::decode(JsonReader(reader.nestedObject(QStringLiteral("template"))))};
}

ListReply requestList(const AuthentikLogin::Session &session, HttpsClient &http) {
    return AnalysisAPI::call<ListReply>(listPath, session, std::nullopt, http);
}

EntryReply requestTemplate(const QString &id, const AuthentikLogin::Session &session,
                           HttpsClient &http) {
    // The id comes from the server; as one segment it names one template below the list.
    QStringList path = listPath.split(u'/');
    // Gives the segments v1, admin, templates and the id; an id with a slash in it is not split
    // here.
    path.append(id);
    return AnalysisAPI::call<EntryReply>(path, session, std::nullopt, http);
}

EntryReply requestSave(const TemplateDraft &draft, const AuthentikLogin::Session &session,
                       HttpsClient &http) {
    return AnalysisAPI::call<EntryReply>(listPath, session, draft.encode(), http);
}

} // namespace TemplateAdminClient
