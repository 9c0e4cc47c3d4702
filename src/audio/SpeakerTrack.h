#pragma once

#include <QString>

namespace AudioExtraction {

// One track of a recording for a conversation transcript.
struct SpeakerTrack {
    enum class Speaker {
        microphone, // "Вы", transcribed without speaker separation
        system,     // "Собеседники", transcribed with speaker separation
    };

    // The label a speaker's lines get in the transcript.
    static QString rawValue(Speaker speaker) {
        return speaker == Speaker::microphone ? QStringLiteral("Вы")
                                              : QStringLiteral("Собеседники");
    }

    QString source; // absolute path of the track's audio file
    Speaker speaker = Speaker::microphone;
    double offset = 0; // seconds added to every time the recognizer gives
};

} // namespace AudioExtraction
