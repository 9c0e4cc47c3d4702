#pragma once

#include "audio/SystemAudioCapture.h"
#include "store/OnlineAudio.h"

#include <QtGlobal>

// What the stop of a two-track recording stores about its tracks: when each track started,
// measured from the earlier start, and a notice when the system track is incomplete or silent.
namespace RecordingTracks {

// `stored` with the offsets and the notice from the system capture's result. Without a first
// host time the offsets stay as they are; an error of the system track wins over its silence.
OnlineAudio describe(OnlineAudio stored, quint64 microphoneStartedAt,
                     const SystemAudioCapture::Result &system);

} // namespace RecordingTracks
