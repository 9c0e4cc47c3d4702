#pragma once

#include <QJsonObject>

// Which imported media a library keeps: `video` a copy of an imported video; `audio` a copy of
// an imported audio file, or an MP3 of an imported video's sound. The transcript is always kept.
struct RetentionSettings {
    bool video = true;
    bool audio = true;

    QJsonObject toJson() const;
    // Throws JsonDecodingError.
    static RetentionSettings fromJson(const QJsonObject &object);

    friend bool operator==(const RetentionSettings &, const RetentionSettings &) = default;
};
