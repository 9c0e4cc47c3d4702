#pragma once

#include "audio/SystemAudioCapture.h"
#include "store/OnlineAudio.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// What the stop of a two-track recording stores about its tracks: when each track started,
// measured from the earlier start, and a notice when the system track is incomplete or silent.
namespace RecordingTracks {

// `stored` with the offsets and the notice from the system capture's result. Without a first
// host time the offsets stay as they are; a system track that ended early is noted before its
// silence.
OnlineAudio describe(OnlineAudio stored, quint64 microphoneStartedAt,
                     const SystemAudioCapture::Result &system);

// The notice of a system track that ended before the stop, naming the cause: the disk that fell
// behind, or the failure. None while it records.
std::optional<QString> endedEarly(const SystemAudioCapture::Result &system);

} // namespace RecordingTracks
