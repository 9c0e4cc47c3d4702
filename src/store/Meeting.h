#pragma once

#include "OnlineAudio.h"
#include "platform/Date.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

// One stored meeting: the content of its "meeting.json". Identified by `id`, which is also the
// name of its folder. Optional fields that are absent are left out of the file.
struct Meeting {
    static inline const QString transcriptFile = QStringLiteral("transcript.txt");
    static inline const QString microphoneFile = QStringLiteral("audio.wav");
    static inline const QString systemAudioFile = QStringLiteral("system.wav");

    QUuid id;
    QString title;
    // When the meeting took place; the list sorts and filters by it.
    Date date;
    // When it entered the library; the second sort key.
    Date addedAt;
    std::optional<QUuid> groupID = std::nullopt;
    // Plain file names inside the meeting folder, never paths.
    std::optional<QString> videoFile = std::nullopt;
    std::optional<QString> audioFile = std::nullopt;
    std::optional<bool> transcriptionPending = std::nullopt;
    // Present exactly for recordings made with system sound.
    std::optional<OnlineAudio> onlineAudio = std::nullopt;
    std::optional<bool> speakerDiarized = std::nullopt;
    // Speaker number (1 and up) -> display name.
    std::optional<QMap<int, QString>> speakerNames = std::nullopt;
    // Transcript line index (from 0) -> the speaker number that replaces the recognised one.
    std::optional<QMap<int, int>> speakerAssignments = std::nullopt;

    // A copy whose group is cleared when it is not among `groupIDs`.
    Meeting resolvingGroup(const QSet<QUuid> &groupIDs) const;

    QJsonObject toJson() const;
    // Throws JsonDecodingError.
    static Meeting fromJson(const QJsonObject &object);
    // Compact UTF-8 JSON, as written to "meeting.json".
    QByteArray encoded() const;
    // Throws JsonDecodingError.
    static Meeting decode(const QByteArray &data);

    friend bool operator==(const Meeting &, const Meeting &) = default;
};

// Made of Qt's shared values alone, so a list of meetings grows and closes gaps by moving bytes:
// at a hundred thousand meetings, moving each one in turn would stall the window.
Q_DECLARE_TYPEINFO(Meeting, Q_RELOCATABLE_TYPE);
