#pragma once

#include "SpeakerTranscript.h"

#include <QString>

// The audio of one transcript line: a stretch of one file.
struct AudioFragment {
    QString source;    // the audio file to cut from
    QString timestamp; // the line's time stamp text, brackets included
    QString trackName; // display name of the track
    double start = 0;  // seconds from the beginning of the file
    double duration = 0;

    // The longest and shortest stretch played for one line.
    static constexpr double maximumDuration = 23;
    static constexpr double minimumDuration = 0.5;

    AudioFragment() = default;
    // `offset`: the track's offset on the transcript's common time line (0 for one track); the
    // stretch runs up to the next line's start, within the bounds above.
    AudioFragment(QString source, const SpeakerTranscript::PlaybackCue &cue, QString trackName,
                  double offset);

    bool operator==(const AudioFragment &other) const = default;
};
