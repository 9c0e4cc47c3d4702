/*
 * Runs one import in a fixed order: scratch folder, media copy if wanted, transcript, MP3 if
 * wanted, then the store's finishing step. The steps write below one place, which finishImport()
 * receives last.
 */
#include "ImportJob.h"

#include "audio/Transcription.h"
#include "platform/FolderCopy.h"

#include <QFileInfo>

ImportJob::ImportJob(LibraryStore store, MeetingImport request, Date addedAt)
    : m_store(std::move(store))
    , m_request(std::move(request))
    , m_addedAt(addedAt) {}

Meeting ImportJob::run(const AudioExtraction::ProgressHandler &progress) const {
    // Declared first, so it outlives every step below, also when one throws.
    const ScratchFolder scratch = m_store.importScratch();
    const BeneathPath place = m_store.prepareImport(scratch, m_request);

    const LibraryStore::KeptMedia kept = LibraryStore::keptMedia(m_request);
    // Without a copy, the transcription and the MP3 extraction read the source directly.
    QString media = m_request.source;
    if (kept.copy) {
        // The file itself is kept, never a link to it; the source is never changed.
        const QString resolved = QFileInfo(m_request.source).canonicalFilePath();
        media = place.child(*kept.copy).path();
        // canonicalFilePath() is empty for a file that does not exist; the path then goes on as
        // given.
        FolderCopy::copy(resolved.isEmpty() ? m_request.source : resolved, media);
    }

    // The transcription always runs first.
    AudioExtraction::transcribe(media, place.child(Meeting::transcriptFile), false, false,
                                progress);
    if (kept.extractMP3)
        AudioExtraction::extract(media, place.child(*kept.audioFile), AudioFormat::mp3, false);
    return m_store.finishImport(m_request, m_addedAt, place);
}
