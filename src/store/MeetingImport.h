#pragma once

#include "RetentionSettings.h"
#include "platform/Date.h"

#include <QString>
#include <QUuid>

#include <optional>

// A requested import of one audio or video file (not stored). Identified by `id`; the imported
// meeting takes this id. The import sheet may change `title`, `date` and `groupID`.
struct MeetingImport {
    QUuid id;
    // Absolute path of the chosen media file.
    QString source;
    bool isVideo = false;
    QString title;
    Date date;
    std::optional<QUuid> groupID;
    RetentionSettings retention;

    MeetingImport() = default;
    // A new request: a random id, `isVideo` from the source's lower-cased extension, the title
    // from its file name without the last extension, the date now.
    MeetingImport(const QString &source, std::optional<QUuid> groupID, RetentionSettings retention);

    // The path's last extension ("" when it has none); a leading dot does not start one.
    static QString pathExtension(const QString &path);

    friend bool operator==(const MeetingImport &, const MeetingImport &) = default;
};
