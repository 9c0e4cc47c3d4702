#include "MeetingMedia.h"

#include "Meeting.h"

#include <mutex>

namespace {

std::mutex gateMutex;
std::function<void(const QUuid &)> &gate() {
    static std::function<void(const QUuid &)> value;
    return value;
}

} // namespace

MeetingMedia MeetingMedia::lookUp(const LibraryStore &store, const Meeting &meeting) {
    std::function<void(const QUuid &)> held;
    {
        std::lock_guard lock(gateMutex);
        held = gate();
    }
    if (held)
        held(meeting.id);
    return {store.recordingAudio(meeting), store.systemAudio(meeting), store.videoFile(meeting)};
}

void MeetingMedia::setGate(std::function<void(const QUuid &)> value) {
    std::lock_guard lock(gateMutex);
    gate() = std::move(value);
}
