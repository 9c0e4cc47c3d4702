#include "LibraryCatalog.h"

#include "platform/JsonReader.h"

#include <QJsonArray>
#include <QJsonDocument>

QSet<QUuid> LibraryCatalog::groupIDs() const {
    QSet<QUuid> ids;
    for (const MeetingGroup &group : groups)
        ids.insert(group.id);
    return ids;
}

QJsonObject LibraryCatalog::toJson() const {
    QJsonArray groupArray;
    for (const MeetingGroup &group : groups)
        groupArray.append(group.toJson());
    QJsonObject object{{QStringLiteral("groups"), groupArray},
                       {QStringLiteral("retention"), retention.toJson()}};
    if (formatVersion)
        object.insert(QStringLiteral("formatVersion"), *formatVersion);
    return object;
}

LibraryCatalog LibraryCatalog::fromJson(const QJsonObject &object) {
    const JsonReader reader(object);
    LibraryCatalog catalog;
    catalog.formatVersion = reader.optionalInteger(QStringLiteral("formatVersion"));
    const QJsonArray groupArray = reader.array(QStringLiteral("groups"));
    for (const QJsonValue &value : groupArray)
        catalog.groups.append(
            MeetingGroup::fromJson(JsonReader::objectValue(value, QStringLiteral("groups"))));
    catalog.retention =
        RetentionSettings::fromJson(reader.nestedObject(QStringLiteral("retention")));
    return catalog;
}

QByteArray LibraryCatalog::encoded() const {
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

LibraryCatalog LibraryCatalog::decode(const QByteArray &data) {
    return fromJson(JsonReader::parseObject(data));
}
