/*
 * Gathers a meeting's playable files by asking the store for each in turn, after passing a gate
 * that tests can set.
 */
#include "MeetingMedia.h"

#include "Meeting.h"
#include "platform/TestGate.h"

namespace {

TestGate<QUuid> gate;

} // namespace

MeetingMedia MeetingMedia::lookUp(const LibraryStore &store, const Meeting &meeting) {
    gate.pass(meeting.id);
    return {store.recordingAudio(meeting), store.systemAudio(meeting), store.videoFile(meeting)};
}

void MeetingMedia::setGate(std::function<void(const QUuid &)> value) {
    gate.set(std::move(value));
}
