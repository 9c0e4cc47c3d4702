#pragma once

#include "MeetingGroup.h"
#include "RetentionSettings.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QUuid>

#include <optional>

// The content of "library.json".
struct LibraryCatalog {
    // Absent when a read file had none; saving always writes 1.
    std::optional<int> formatVersion = 1;
    QList<MeetingGroup> groups;
    RetentionSettings retention;

    QSet<QUuid> groupIDs() const;

    QJsonObject toJson() const;
    // Keeps the first group of an id and leaves out later ones. Throws JsonDecodingError.
    static LibraryCatalog fromJson(const QJsonObject &object);
    // Compact UTF-8 JSON, as written to the file.
    QByteArray encoded() const;
    // Throws JsonDecodingError.
    static LibraryCatalog decode(const QByteArray &data);

    friend bool operator==(const LibraryCatalog &, const LibraryCatalog &) = default;
};
