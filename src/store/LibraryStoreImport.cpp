/*
 * Turns a media import into a stored meeting without showing an unfinished folder among the
 * meetings. prepareImport creates a private folder inside the scratch folder, the media named by
 * keptMedia belongs in it, and finishImport comes last, because it writes only the meeting file
 * and then moves the whole folder to its final place.
 */
#include "LibraryStore.h"

#include "platform/AtomicFile.h"
#include "platform/FolderMove.h"
#include "platform/PrivateFolder.h"
#include "platform/UuidText.h"

// For a source "Talk.MOV" flagged as video with both settings on, this yields "video.mov" to copy
// and "audio.mp3" to extract. With both off, no name is set and nothing is copied.
LibraryStore::KeptMedia LibraryStore::keptMedia(const MeetingImport &request) {
    const QString extension = MeetingImport::pathExtension(request.source).toLower();
    KeptMedia kept;
    if (request.isVideo) {
        if (request.retention.video) {
            kept.videoFile = QStringLiteral("video.") + extension;
            kept.copy = kept.videoFile;
        }
        if (request.retention.audio) {
            kept.audioFile = QStringLiteral("audio.mp3");
            kept.extractMP3 = true;
        }
    } else if (request.retention.audio) {
        kept.audioFile = QStringLiteral("audio.") + extension;
        kept.copy = kept.audioFile;
    }
    return kept;
}

ScratchFolder LibraryStore::importScratch() const {
    // Beside "Meetings": the same volume, and hidden from its listings.
    return ScratchFolder::beside(BeneathPath(m_root, meetingsFolder));
}

BeneathPath LibraryStore::prepareImport(const ScratchFolder &scratch,
                                        const MeetingImport &request) const {
    const BeneathPath place = scratch.place(UuidText::text(request.id));
    PrivateFolder::create(place);
    return place;
}

Meeting LibraryStore::finishImport(const MeetingImport &request, const Date &addedAt,
                                   const BeneathPath &folder) const {
    const KeptMedia kept = keptMedia(request);
    Meeting meeting;
    meeting.id = request.id;
    meeting.title = request.title.trimmed();
    meeting.date = request.date;
    meeting.addedAt = addedAt;
    meeting.groupID = request.groupID;
    meeting.videoFile = kept.videoFile;
    meeting.audioFile = kept.audioFile;
    // Written before the move, so the folder already holds its meeting file when it appears under
    // its final name.
    AtomicFile::write(folder.child(meetingFile), meeting.encoded());

    FolderMove::exclusive(folder, meetingPlace(request.id));
    return meeting;
}
