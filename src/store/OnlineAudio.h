#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The two-track data of a recording with system sound. Each offset is the time in seconds from
// the start of the earlier-starting track to the start of this track.
struct OnlineAudio {
    double microphoneOffset = 0;
    double systemOffset = 0;
    // A message about the system-sound track; absent when the track is in order.
    std::optional<QString> notice;

    QJsonObject toJson() const;
    // Throws JsonDecodingError.
    static OnlineAudio fromJson(const QJsonObject &object);

    friend bool operator==(const OnlineAudio &, const OnlineAudio &) = default;
};
