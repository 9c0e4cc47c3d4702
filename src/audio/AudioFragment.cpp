/*
 * Converts a cue's times into a start and duration within one file.
 */
#include "AudioFragment.h"

#include <algorithm>

AudioFragment::AudioFragment(QString source, const SpeakerTranscript::PlaybackCue &cue,
                             QString trackName, double offset)
    : source(std::move(source))
    , timestamp(cue.timestamp)
    , trackName(std::move(trackName)) {
    start = std::max(cue.start - offset, 0.0);
    // With offset 10, cue start 12 and next start 15, start is 2 and duration 3.
    if (!cue.nextStart)
        duration = maximumDuration;
    else
        duration =
            std::min(std::max(*cue.nextStart - offset - start, minimumDuration), maximumDuration);
}
