#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

// A group of meetings in the library's catalog. Identified by `id`.
struct MeetingGroup {
    QUuid id;
    QString name;

    QJsonObject toJson() const;
    // Throws JsonDecodingError.
    static MeetingGroup fromJson(const QJsonObject &object);

    friend bool operator==(const MeetingGroup &, const MeetingGroup &) = default;
};
