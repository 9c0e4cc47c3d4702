#pragma once

#include "store/Meeting.h"

#include <QtGlobal>

#include <memory>

class MicrophoneCapture;
class SystemAudioCapture;

// The recording in progress.
struct ActiveRecording {
    Meeting meeting;
    std::shared_ptr<MicrophoneCapture> capture;
    quint64 microphoneStartedAt = 0;            // host time right after the microphone started
    std::shared_ptr<SystemAudioCapture> system; // null without system sound
};
