#pragma once

#include "SpeakerTrack.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace AudioExtraction {

// One utterance of a conversation on the recording's common time line.
struct ConversationSegment {
    double time = 0; // seconds: the recognizer's time plus the track's offset
    int order = 0;   // the track's position, the tie-break for equal times
    QString label;
    QString text;

    // A line of one track's recognizer output: "[h:m:s] text", with "--diarize" output
    // "[h:m:s] n<TAB>text". None for a line that does not have that shape.
    static std::optional<ConversationSegment> fromLine(QStringView line, const SpeakerTrack &track,
                                                       int order);

    // "[HH:MM:SS]" of the whole seconds of `time` (hours may take more digits); times below zero,
    // beyond the 64-bit range or not a number are stamped zero.
    static QString timestamp(double time);

    // The merged transcript: segments ordered by time, then track; one block per utterance,
    // "[HH:MM:SS] label: text", blocks separated by an empty line, ending with a newline.
    static QString merge(QList<ConversationSegment> segments);
};

} // namespace AudioExtraction
