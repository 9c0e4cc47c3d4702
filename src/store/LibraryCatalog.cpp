/*
 * Converts the library catalog between its in-memory form and JSON bytes. encoded() serializes
 * what toJson() builds, and decode() parses the bytes and hands the object to fromJson(), which
 * also enforces one group per id. LibraryStore saves and loads "library.json" through this pair.
 */
#include "LibraryCatalog.h"

#include "platform/JsonReader.h"

#include <QJsonArray>
#include <QJsonDocument>

// LibraryStore::load() passes this set to each meeting's resolvingGroup().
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
    // An absent version is left out instead of written as a default, so reading the object back
    // gives an absent version again.
    if (formatVersion)
        object.insert(QStringLiteral("formatVersion"), *formatVersion);
    return object;
}

LibraryCatalog LibraryCatalog::fromJson(const QJsonObject &object) {
    const JsonReader reader(object);
    LibraryCatalog catalog;
    // Taken over unjudged: LibraryStore::load() is what refuses a version other than 1.
    catalog.formatVersion = reader.optionalInteger(QStringLiteral("formatVersion"));
    const QJsonArray groupArray = reader.array(QStringLiteral("groups"));
    QSet<QUuid> seen;
    for (const QJsonValue &value : groupArray) {
        MeetingGroup group =
            MeetingGroup::fromJson(JsonReader::objectValue(value, QStringLiteral("groups")));
        // One group per id: a second entry of an id (a hand-edited or merged file) would be a
        // row that renaming and deleting never reach. The first one stays.
        if (!seen.contains(group.id)) {
            // The id is noted before the group is moved from.
            seen.insert(group.id);
            catalog.groups.append(std::move(group));
        }
    }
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
