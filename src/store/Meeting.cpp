#include "Meeting.h"

#include "platform/JsonReader.h"
#include "platform/UuidText.h"

#include <QJsonDocument>

namespace {
QJsonValue dateValue(Date date) {
    return date.secondsSinceReferenceDate();
}
} // namespace

Meeting Meeting::resolvingGroup(const QSet<QUuid> &groupIDs) const {
    Meeting copy = *this;
    if (copy.groupID && !groupIDs.contains(*copy.groupID))
        copy.groupID.reset();
    return copy;
}

QJsonObject Meeting::toJson() const {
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
    if (transcriptionPending)
        object.insert(QStringLiteral("transcriptionPending"), *transcriptionPending);
    if (onlineAudio)
        object.insert(QStringLiteral("onlineAudio"), onlineAudio->toJson());
    if (speakerDiarized)
        object.insert(QStringLiteral("speakerDiarized"), *speakerDiarized);
    if (speakerNames) {
        QJsonObject names;
        for (auto it = speakerNames->cbegin(); it != speakerNames->cend(); ++it)
            names.insert(QString::number(it.key()), it.value());
        object.insert(QStringLiteral("speakerNames"), names);
    }
    if (speakerAssignments) {
        QJsonObject assignments;
        for (auto it = speakerAssignments->cbegin(); it != speakerAssignments->cend(); ++it)
            assignments.insert(QString::number(it.key()), it.value());
        object.insert(QStringLiteral("speakerAssignments"), assignments);
    }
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
    if (const auto online = reader.optionalObject(QStringLiteral("onlineAudio")))
        meeting.onlineAudio = OnlineAudio::fromJson(*online);
    meeting.speakerDiarized = reader.optionalBoolean(QStringLiteral("speakerDiarized"));

    const QString namesKey = QStringLiteral("speakerNames");
    if (const auto names = reader.optionalObject(namesKey)) {
        QMap<int, QString> map;
        for (auto it = names->constBegin(); it != names->constEnd(); ++it)
            map.insert(JsonReader::integerKey(it.key(), namesKey),
                       JsonReader::stringValue(it.value(), namesKey));
        meeting.speakerNames = map;
    }
    const QString assignmentsKey = QStringLiteral("speakerAssignments");
    if (const auto assignments = reader.optionalObject(assignmentsKey)) {
        QMap<int, int> map;
        for (auto it = assignments->constBegin(); it != assignments->constEnd(); ++it)
            map.insert(JsonReader::integerKey(it.key(), assignmentsKey),
                       JsonReader::integerValue(it.value(), assignmentsKey));
        meeting.speakerAssignments = map;
    }
    return meeting;
}

QByteArray Meeting::encoded() const {
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

Meeting Meeting::decode(const QByteArray &data) {
    return fromJson(JsonReader::parseObject(data));
}
