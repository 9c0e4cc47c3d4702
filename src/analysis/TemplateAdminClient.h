#pragma once

#include "AnalysisAPI.h"
#include "TemplateDraft.h"
#include "TemplateSummary.h"

#include <QList>
#include <QString>

// The template administration's requests to the analysis server and their replies: listing,
// loading and saving templates. Each request blocks: run it in the background.
namespace TemplateAdminClient {

// Reply of the list request.
struct ListReply {
    QList<TemplateSummary> templates;
    static ListReply decode(const JsonReader &reader);
};

// Reply of the load and save requests.
struct EntryReply {
    TemplateDraft entry;
    static EntryReply decode(const JsonReader &reader);
};

ListReply requestList(const AuthentikLogin::Session &session, HttpsClient &http);
EntryReply requestTemplate(const QString &id, const AuthentikLogin::Session &session,
                           HttpsClient &http);
EntryReply requestSave(const TemplateDraft &draft, const AuthentikLogin::Session &session,
                       HttpsClient &http);

} // namespace TemplateAdminClient
