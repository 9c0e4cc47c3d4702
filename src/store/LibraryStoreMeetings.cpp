/*
 * Handles the folders of meetings at the start and end of their life: creating one for a
 * recording, removing it if the recording never started, trashing it, and clearing leftover
 * scratch folders.
 */
#include "LibraryStore.h"

#include "platform/PrivateFolder.h"
#include "platform/ScratchFolder.h"
#include "platform/Trash.h"

Meeting LibraryStore::prepareRecording(const QString &title, const QUuid &groupID,
                                       const Date &startedAt, bool includeSystemAudio) const {
    Meeting meeting;
    meeting.id = QUuid::createUuid();
    meeting.title = title;
    meeting.date = startedAt;
    meeting.addedAt = startedAt;
    meeting.groupID = groupID;
    meeting.audioFile = Meeting::microphoneFile;
    meeting.transcriptionPending = true;
    if (includeSystemAudio)
        meeting.onlineAudio = OnlineAudio();

    const BeneathPath folder = meetingPlace(meeting.id);
    PrivateFolder::create(folder);
    // If saving fails, the new folder is removed again, so none stays behind without its meeting
    // file, and the error still reaches the caller.
    try {
        save(meeting);
    } catch (...) {
        ScratchFolder::removeTree(folder);
        throw;
    }
    return meeting;
}

void LibraryStore::discardUnstartedRecording(const Meeting &meeting) const {
    ScratchFolder::removeTree(meetingPlace(meeting.id));
}

void LibraryStore::trashMeeting(const QUuid &id) const {
    Trash::moveToTrash(meetingPlace(id));
}

void LibraryStore::removeAbandonedWork() const {
    // Cleanup is best effort: a SystemError, for example from opening the root, is dropped.
    try {
        ScratchFolder::removeAbandoned(DirectoryHandle::open(m_root));
    } catch (const SystemError &) {
    }
}
