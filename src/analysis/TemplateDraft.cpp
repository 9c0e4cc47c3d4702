/*
 * Maps a template draft to and from the server's JSON. decode() takes members from a JsonReader,
 * and encode() writes the same keys through OrderedJsonObject, whose add() calls set the output
 * order. The three optionals keep an absent member distinct from a present one in both directions.
 */
#include "TemplateDraft.h"

#include "OrderedJsonObject.h"
#include "TemplateSummary.h"

#include <QJsonArray>

TemplateDraft TemplateDraft::blank() {
    TemplateDraft draft;
    // Title and prompt stay empty, enabled keeps its default of true, and id stays unset, which
    // marks the draft as new.
    draft.sections = {QStringLiteral("Итог встречи"), QStringLiteral("Решения"),
                      QStringLiteral("Следующие шаги")};
    return draft;
}

TemplateDraft TemplateDraft::decode(const JsonReader &reader) {
    TemplateDraft draft;
    draft.id = reader.optionalString(QStringLiteral("id"));
    draft.version = TemplateSummary::optionalVersion(reader, QStringLiteral("version"));
    draft.title = reader.string(QStringLiteral("title"));
    draft.prompt = reader.string(QStringLiteral("prompt"));
    const QString sectionsKey = QStringLiteral("sections");
    for (const QJsonValue &value : reader.array(sectionsKey))
        draft.sections.append(JsonReader::stringValue(value, sectionsKey));
    draft.enabled = reader.boolean(QStringLiteral("enabled"));
    draft.fixed_layout = reader.optionalBoolean(QStringLiteral("fixed_layout"));
    return draft;
}

QByteArray TemplateDraft::encode() const {
    OrderedJsonObject object;
    if (id)
        object.add(QStringLiteral("id"), *id);
    if (version)
        object.add(QStringLiteral("version"), *version);
    object.add(QStringLiteral("title"), title)
        .add(QStringLiteral("prompt"), prompt)
        .add(QStringLiteral("sections"), QJsonArray::fromStringList(sections))
        .add(QStringLiteral("enabled"), enabled);
    // This tests presence, not value: an optional holding false is still written as false.
    if (fixed_layout)
        object.add(QStringLiteral("fixed_layout"), *fixed_layout);
    return object.toJson();
}
