#pragma once

#include "AudioExtraction.h"
#include "SpeakerTrack.h"

#include <QList>
#include <QString>

// Speech to transcript text through FFmpeg and the bundle's recognizer ("transcribe" among the
// auxiliary executables, its models in the resource folder "GigaAM"). Both calls block until
// every tool has ended and write their result through a scratch folder on the destination's
// volume (ScratchFolder::beside).
// Failures are AudioExtraction::Failure or SystemError.
namespace AudioExtraction {

// One audio or video file to "transcript.txt" text exactly as the recognizer writes it:
// "[H:MM:SS] text" lines, with "--diarize" "[H:MM:SS] n<TAB>text". `progress` gets each
// percentage the recognizer prints; no final 100 is added.
void transcribe(const QString &source, const BeneathPath &destination, bool replaceExisting,
                bool diarizeSpeakers, const ProgressHandler &progress = {});

// Several tracks of one recording, each transcribed on its own (the system track with speaker
// separation), shifted by its offset onto one time line and written as one labelled transcript.
// Tracks that cannot be read, have no audio frames or hold no speech are skipped; noSpeech when
// nothing is left. `progress` gets percentages of the whole job, ending with 100 once the
// transcript is in place.
void transcribeConversation(const QList<SpeakerTrack> &tracks, const BeneathPath &destination,
                            bool replaceExisting, const ProgressHandler &progress = {});

} // namespace AudioExtraction
