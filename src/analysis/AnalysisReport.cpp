/*
 * Converts a report between its JSON text and the struct. The same format serves the server's
 * reply and the stored file, so decode() must accept what encode() writes: a member required by
 * one but not written by the other would make saved reports unreadable. decode() stops at the
 * first bad member by throwing, so no partly filled report gets out. encode() goes through
 * OrderedJsonObject to fix the member order.
 */
#include "AnalysisReport.h"

#include "OrderedJsonObject.h"

#include "platform/JsonDecodingError.h"
#include "platform/UuidText.h"

#include <QJsonArray>

#include <cmath>

namespace {

// Reads the number twice: as a double to test it and as an integer to return it. 1.5 fails the
// trunc test; 1e30 is whole but does not fit, so toInteger() gives the default 0, which differs
// from the double. 9007199254740993 passes and comes back exact, although its double is one less.
qint64 integer64(const JsonReader &reader, const QString &key) {
    const double value = reader.number(key);
    // Qt keeps integers written without a fraction exactly; anything else must be a whole
    // number that fits.
    const QJsonValue raw = reader.object().value(key);
    const qint64 exact = raw.toInteger(0);
    if (!std::isfinite(value) || value != std::trunc(value) || double(exact) != value)
        throw JsonDecodingError(JsonDecodingError::corrupted, key);
    return exact;
}

// The context is the key named in the error when an item is not a string; one such item rejects
// the whole report.
QStringList strings(const QJsonArray &array, const QString &context) {
    QStringList result;
    result.reserve(array.size());
    for (const QJsonValue &value : array)
        result.append(JsonReader::stringValue(value, context));
    return result;
}

} // namespace

AnalysisReport AnalysisReport::decode(const JsonReader &reader) {
    AnalysisReport report;
    report.id = reader.uuid(QStringLiteral("id"));
    report.owner = reader.string(QStringLiteral("owner"));
    report.owner_issuer = reader.string(QStringLiteral("owner_issuer"));
    report.title = reader.string(QStringLiteral("title"));
    report.template_id = reader.string(QStringLiteral("template_id"));
    report.template_title = reader.string(QStringLiteral("template_title"));
    report.template_version = integer64(reader, QStringLiteral("template_version"));
    report.model = reader.string(QStringLiteral("model"));
    report.created_at = reader.string(QStringLiteral("created_at"));
    const QString sectionsKey = QStringLiteral("sections");
    for (const QJsonValue &value : reader.array(sectionsKey)) {
        const JsonReader section(JsonReader::objectValue(value, sectionsKey));
        report.sections.append({section.string(QStringLiteral("heading")),
                                strings(section.array(QStringLiteral("items")), sectionsKey)});
    }
    report.markdown = reader.string(QStringLiteral("markdown"));
    report.html = reader.string(QStringLiteral("html"));
    return report;
}

QByteArray AnalysisReport::encode() const {
    // The array is joined by hand because sections held as QJsonObject would have their keys
    // sorted. A size above 1 means something follows the opening bracket, so a comma is due; no
    // sections give "[]".
    QByteArray sectionList = "[";
    for (const Section &section : sections) {
        if (sectionList.size() > 1)
            sectionList += ',';
        sectionList += OrderedJsonObject()
                           .add(QStringLiteral("heading"), section.heading)
                           .add(QStringLiteral("items"), QJsonArray::fromStringList(section.items))
                           .toJson();
    }
    sectionList += ']';
    // The section list is already JSON text and therefore goes in through addEncoded().
    // template_version is passed as a 64-bit integer, which QJsonValue keeps exactly, so
    // integer64() reads the same value back.
    return OrderedJsonObject()
        .add(QStringLiteral("id"), UuidText::text(id))
        .add(QStringLiteral("owner"), owner)
        .add(QStringLiteral("owner_issuer"), owner_issuer)
        .add(QStringLiteral("title"), title)
        .add(QStringLiteral("template_id"), template_id)
        .add(QStringLiteral("template_title"), template_title)
        .add(QStringLiteral("template_version"), template_version)
        .add(QStringLiteral("model"), model)
        .add(QStringLiteral("created_at"), created_at)
        .addEncoded(QStringLiteral("sections"), sectionList)
        .add(QStringLiteral("markdown"), markdown)
        .add(QStringLiteral("html"), html)
        .toJson();
}
