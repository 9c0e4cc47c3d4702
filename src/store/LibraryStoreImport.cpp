#include "LibraryStore.h"

#include "audio/AudioExtraction.h"
#include "audio/Transcription.h"
#include "platform/AtomicFile.h"
#include "platform/FolderCopy.h"
#include "platform/FolderMove.h"
#include "platform/PrivateFolder.h"
#include "platform/ScratchFolder.h"
#include "platform/UuidText.h"

#include <QFileInfo>

namespace {
struct KeptMedia {
    std::optional<QString> videoFile;
    std::optional<QString> audioFile;
    // The name the source is copied to, when it is kept.
    std::optional<QString> copy;
    bool extractMP3 = false;
};

KeptMedia keptMedia(const MeetingImport &request, const QString &extension) {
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
} // namespace

Meeting LibraryStore::importMeeting(const MeetingImport &request, const Date &addedAt,
                                    const std::function<void(int)> &progress) const {
    // Assembled beside "Meetings" (same volume, hidden from listings) and moved in at the end,
    // so the library never shows half an import. The scratch folder goes on every path out.
    const ScratchFolder scratch = ScratchFolder::beside(BeneathPath(m_root, meetingsFolder));
    const BeneathPath place = scratch.place(UuidText::text(request.id));
    PrivateFolder::create(place);

    const KeptMedia kept =
        keptMedia(request, MeetingImport::pathExtension(request.source).toLower());
    QString media = request.source;
    if (kept.copy) {
        const QString resolved = QFileInfo(request.source).canonicalFilePath();
        media = place.child(*kept.copy).path();
        FolderCopy::copy(resolved.isEmpty() ? request.source : resolved, media);
    }

    AudioExtraction::transcribe(media, place.child(Meeting::transcriptFile), false, false,
                                progress);
    if (kept.extractMP3)
        AudioExtraction::extract(media, place.child(*kept.audioFile), AudioFormat::mp3, false);

    Meeting meeting;
    meeting.id = request.id;
    meeting.title = request.title.trimmed();
    meeting.date = request.date;
    meeting.addedAt = addedAt;
    meeting.groupID = request.groupID;
    meeting.videoFile = kept.videoFile;
    meeting.audioFile = kept.audioFile;
    AtomicFile::write(place.child(meetingFile), meeting.encoded());

    FolderMove::exclusive(place, meetingPlace(request.id));
    return meeting;
}
