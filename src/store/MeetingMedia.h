#pragma once

#include "LibraryStore.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

struct Meeting;

// The media files of a meeting that its page can open and play, as the disk showed them when
// they were looked up (LibraryStore's media look-ups). Looking them up asks the disk, which may
// be slow or a network folder: it is done off the main thread.
struct MeetingMedia {
    std::optional<QString> recording; // LibraryStore::recordingAudio()
    std::optional<QString> system;    // LibraryStore::systemAudio()
    std::optional<QString> video;     // LibraryStore::videoFile()

    // The recording, else the video: what the transcript's primary track plays.
    std::optional<QString> primary() const { return recording ? recording : video; }

    // Asks the disk; never throws.
    static MeetingMedia lookUp(const LibraryStore &store, const Meeting &meeting);

    // Tests: `gate` runs before each look-up, on its thread, with the meeting's id, so that a
    // test can hold it back.
    static void setGate(std::function<void(const QUuid &meeting)> gate);

    friend bool operator==(const MeetingMedia &, const MeetingMedia &) = default;
};
