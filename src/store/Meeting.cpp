/*
 * Converts a meeting to JSON and back. toJson() and fromJson() do the mapping, while encoded() and
 * decode() add the step to and from bytes. Both directions spell out the same member names, so a
 * name changed on one side alone would lose the field or make stored meetings unreadable.
 */
#include "Meeting.h"

#include "platform/JsonReader.h"
#include "platform/UuidText.h"

#include <QJsonDocument>

namespace {
// Dates are stored as a plain number of seconds, the form that reader.date() has to take back in
// fromJson.
QJsonValue dateValue(Date date) {
    return date.secondsSinceReferenceDate();
}

// Maps with integer keys are objects whose member names are the integers in decimal.
template <typename Value>
QJsonObject integerKeyedObject(const QMap<int, Value> &map) {
    // A map {1: "Host", 2: "Guest"} becomes {"1": "Host", "2": "Guest"}, since JSON member names
    // must be strings.
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(QString::number(it.key()), it.value());
    return object;
}

// The reverse of integerKeyedObject, with readValue converting each member's value. An absent
// object gives nullopt, while an empty one gives an empty map, so the two states survive a round
// trip. The key is passed along to the converters together with each member.
template <typename Value>
std::optional<QMap<int, Value>> integerKeyedMap(const JsonReader &reader, const QString &key,
                                                Value (*readValue)(const QJsonValue &,
                                                                   const QString &)) {
    const auto object = reader.optionalObject(key);
    if (!object)
        return std::nullopt;
    QMap<int, Value> map;
    for (auto it = object->constBegin(); it != object->constEnd(); ++it)
        map.insert(JsonReader::integerKey(it.key(), key), readValue(it.value(), key));
    return map;
}
} // namespace

// Only the returned copy loses its group; this meeting and its file stay as they are. A meeting
// without a group comes back unchanged.
Meeting Meeting::resolvingGroup(const QSet<QUuid> &groupIDs) const {
    Meeting copy = *this;
    if (copy.groupID && !groupIDs.contains(*copy.groupID))
        copy.groupID.reset();
    return copy;
}

QJsonObject Meeting::toJson() const {
    // These four members are always written, and fromJson reads them with the non-optional
    // readers.
    QJsonObject object{{QStringLiteral("id"), UuidText::text(id)},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("date"), dateValue(date)},
                       {QStringLiteral("addedAt"), dateValue(addedAt)}};
    if (groupID)
        object.insert(QStringLiteral("groupID"), UuidText::text(*groupID));
    if (videoFile)
        object.insert(QStringLiteral("videoFile"), *videoFile);
    if (audioFile)
        object.insert(QStringLiteral("audioFile"), *audioFile);
    // Tests whether the value is present, not whether it is true, so a stored false is written as
    // false.
    if (transcriptionPending)
        object.insert(QStringLiteral("transcriptionPending"), *transcriptionPending);
    if (onlineAudio)
        object.insert(QStringLiteral("onlineAudio"), onlineAudio->toJson());
    if (speakerDiarized)
        object.insert(QStringLiteral("speakerDiarized"), *speakerDiarized);
    if (speakerNames)
        object.insert(QStringLiteral("speakerNames"), integerKeyedObject(*speakerNames));
    if (speakerAssignments)
        object.insert(QStringLiteral("speakerAssignments"),
                      integerKeyedObject(*speakerAssignments));
    return object;
}

Meeting Meeting::fromJson(const QJsonObject &object) {
    const JsonReader reader(object);
    Meeting meeting;
    meeting.id = reader.uuid(QStringLiteral("id"));
    meeting.title = reader.string(QStringLiteral("title"));
    meeting.date = reader.date(QStringLiteral("date"));
    meeting.addedAt = reader.date(QStringLiteral("addedAt"));
    meeting.groupID = reader.optionalUuid(QStringLiteral("groupID"));
    meeting.videoFile = reader.optionalString(QStringLiteral("videoFile"));
    meeting.audioFile = reader.optionalString(QStringLiteral("audioFile"));
    meeting.transcriptionPending = reader.optionalBoolean(QStringLiteral("transcriptionPending"));
    // The nested object is decoded only when present; otherwise onlineAudio stays empty, which
    // marks a recording without system sound.
    if (const auto online = reader.optionalObject(QStringLiteral("onlineAudio")))
        meeting.onlineAudio = OnlineAudio::fromJson(*online);
    meeting.speakerDiarized = reader.optionalBoolean(QStringLiteral("speakerDiarized"));
    meeting.speakerNames =
        integerKeyedMap(reader, QStringLiteral("speakerNames"), JsonReader::stringValue);
    meeting.speakerAssignments =
        integerKeyedMap(reader, QStringLiteral("speakerAssignments"), JsonReader::integerValue);
    return meeting;
}

QByteArray Meeting::encoded() const {
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

Meeting Meeting::decode(const QByteArray &data) {
    return fromJson(JsonReader::parseObject(data));
}
