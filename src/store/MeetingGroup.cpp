/*
 * Maps a catalog group to a JSON object with "id" and "name" and back; both members are written
 * and read unconditionally.
 */
#include "MeetingGroup.h"

#include "platform/JsonReader.h"
#include "platform/UuidText.h"

QJsonObject MeetingGroup::toJson() const {
    return QJsonObject{{QStringLiteral("id"), UuidText::text(id)}, {QStringLiteral("name"), name}};
}

MeetingGroup MeetingGroup::fromJson(const QJsonObject &object) {
    const JsonReader reader(object);
    return MeetingGroup{reader.uuid(QStringLiteral("id")), reader.string(QStringLiteral("name"))};
}
