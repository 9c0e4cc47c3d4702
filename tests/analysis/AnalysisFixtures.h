/*
 * Builds a finished report from fixed values and turns the end of a call into one comparable
 * string, so that tests can state what they expect as plain data. A test typically encodes the
 * sample into a server reply, runs the client call inside outcome() and compares the returned
 * text.
 */
#pragma once

#include "analysis/AnalysisFailure.h"
#include "analysis/AnalysisReport.h"
#include "analysis/NetworkError.h"

#include "net/CancellationError.h"

#include "platform/JsonDecodingError.h"

#include <QString>
#include <QUuid>

// A complete report for `owner` at `issuer`, made with template "t-summary".
inline AnalysisReport
sampleReport(const QString &owner = QStringLiteral("subject-1"),
             const QString &issuer = QStringLiteral("https://127.0.0.1/application/o/crm/"),
             const QString &createdAt = QStringLiteral("2026-06-01T10:00:00.000+0000")) {
    AnalysisReport report;
    // A new id on each call keeps two samples with the same arguments distinct.
    report.id = QUuid::createUuid();
    report.owner = owner;
    report.owner_issuer = issuer;
    report.title = QStringLiteral("Планёрка Q3/Q4");
    report.template_id = QStringLiteral("t-summary");
    report.template_title = QStringLiteral("Краткое резюме");
    report.template_version = 7;
    report.model = QStringLiteral("model-x");
    report.created_at = createdAt;
    // The second section has no items, so encoding and decoding meet an empty list as well.
    report.sections = {
        {QStringLiteral("Итоги"), {QStringLiteral("Первое"), QStringLiteral("Второе")}},
        {QStringLiteral("Пусто"), {}}};
    report.markdown = QStringLiteral("# Итоги\n\n- Первое\n- Второе\n");
    report.html = QStringLiteral("<h1>Итоги</h1>");
    return report;
}

// How a call ended, in words a table can name: "ok", "cancelled", "decoding", or the failure's
// kind with the text the user would see.
template <typename Call>
QString outcome(Call &&call) {
    // Exceptions of types not caught below pass through to the caller.
    try {
        call();
        return QStringLiteral("ok");
    } catch (const CancellationError &) {
        return QStringLiteral("cancelled");
    } catch (const JsonDecodingError &) {
        return QStringLiteral("decoding");
    } catch (const AnalysisFailure &failure) {
        // Each of the four kinds returns from inside the switch; a value outside them would leave
        // it and end at the "?" below.
        switch (failure.kind()) {
        case AnalysisFailure::api:
            return QStringLiteral("api: ") + failure.localizedDescription();
        case AnalysisFailure::notConfigured:
            return QStringLiteral("notConfigured: ") + failure.localizedDescription();
        case AnalysisFailure::invalidReply:
            return QStringLiteral("invalidReply: ") + failure.localizedDescription();
        case AnalysisFailure::storage:
            return QStringLiteral("storage: ") + failure.localizedDescription();
        }
    } catch (const NetworkError &error) {
        return QStringLiteral("network: ") + error.localizedDescription();
    }
    return QStringLiteral("?");
}
