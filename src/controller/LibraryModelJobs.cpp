// The one import or transcription at a time of LibraryModel.
#include "LibraryModel.h"

#include "audio/Transcription.h"
#include "platform/BackgroundTasks.h"
#include "store/MeetingMedia.h"

void LibraryModel::transcribeRecording(const QUuid &id, bool replaceTranscript) {
    if (!canTranscribeRecording() || !m_store)
        return;
    const Meeting *listed = m_listing->meeting(id);
    if (!listed)
        return;
    const Meeting meeting = *listed;
    if (replaceTranscript) {
        const bool untouched = !meeting.transcriptionPending.value_or(false) &&
                               !meeting.speakerDiarized.value_or(false) &&
                               meeting.speakerNames.value_or(QMap<int, QString>()).isEmpty() &&
                               meeting.speakerAssignments.value_or(QMap<int, int>()).isEmpty();
        if (!untouched)
            return;
    } else if (!meeting.transcriptionPending.value_or(false)) {
        return;
    }
    // Which tracks are there is asked of the disk in the background; the guard stays closed
    // meanwhile, so that a second click starts nothing.
    setCheckingMedia(true);
    const quint64 lockGeneration = m_lockGeneration;
    const quint64 libraryGeneration = m_libraryGeneration;
    BackgroundTasks::run(
        this, [store = *m_store, meeting] { return MeetingMedia::lookUp(store, meeting); },
        [this, meeting, replaceTranscript, lockGeneration, libraryGeneration](std::exception_ptr,
                                                                              MeetingMedia media) {
            setCheckingMedia(false);
            // After a sign-out, with another library, or once the meeting has gone, nobody
            // wants this job any more.
            if (lockGeneration != m_lockGeneration || libraryGeneration != m_libraryGeneration)
                return;
            const Meeting *current = m_listing->meeting(meeting.id);
            if (!current)
                return;
            // The meeting changed meanwhile: asked again as it now stands (it may need no job).
            if (!(*current == meeting)) {
                transcribeRecording(meeting.id, replaceTranscript);
                return;
            }
            if (canTranscribeRecording() && m_store)
                startTranscription(meeting, media, replaceTranscript);
        });
}

void LibraryModel::startTranscription(const Meeting &meeting, const MeetingMedia &media,
                                      bool replaceTranscript) {
    const QUuid id = meeting.id;
    const std::optional<QString> microphone = media.recording;
    const std::optional<QString> system = media.system;
    if (replaceTranscript && !system)
        return;
    if (!microphone && !system) {
        setError(QStringLiteral("Аудиофайл недоступен в папке этой записи."));
        return;
    }
    const BeneathPath destination = m_store->place(Meeting::transcriptFile, meeting);
    setFailedImport(std::nullopt);

    const quint64 lockGeneration = m_lockGeneration;
    const quint64 libraryGeneration = m_libraryGeneration;
    JobRunner::Work work = [meeting, microphone, system, destination,
                            replaceTranscript](const AudioExtraction::ProgressHandler &progress) {
        if (!meeting.onlineAudio) {
            AudioExtraction::transcribe(*microphone, destination, false, false, progress);
            return std::optional<Meeting>();
        }
        using Track = AudioExtraction::SpeakerTrack;
        QList<Track> tracks;
        if (microphone)
            tracks.append(
                {*microphone, Track::Speaker::microphone, meeting.onlineAudio->microphoneOffset});
        if (system)
            tracks.append({*system, Track::Speaker::system, meeting.onlineAudio->systemOffset});
        AudioExtraction::transcribeConversation(tracks, destination, replaceTranscript, progress);
        return std::optional<Meeting>();
    };
    JobRunner::Finish finish = [this, id, system, replaceTranscript, lockGeneration,
                                libraryGeneration](std::exception_ptr error,
                                                   std::optional<Meeting>) {
        // After a sign-out or with another library open, nobody asked for these messages.
        const bool quiet =
            lockGeneration != m_lockGeneration || libraryGeneration != m_libraryGeneration;
        if (error) {
            if (!quiet)
                report(
                    replaceTranscript
                        ? QStringLiteral("Не удалось разметить спикеров")
                        : QStringLiteral("Аудиозапись сохранена. Не удалось создать расшифровку"),
                    error);
            return;
        }
        if (libraryGeneration != m_libraryGeneration)
            return;
        const Meeting *found = m_listing->meeting(id);
        if (!found)
            return;
        const auto transcribed = [system](Meeting &meeting) {
            meeting.transcriptionPending.reset();
            if (system)
                meeting.speakerDiarized = true;
        };
        Meeting done = *found;
        transcribed(done);
        // The meeting in memory takes its new flags whether or not they can be saved, also
        // under the edits of it still being written.
        m_pendingEdits.change(id, transcribed);
        m_listing->putMeeting(done);
        // Not saved without a system track: loading treats a meeting with a transcript as not
        // pending.
        if (!system)
            return;
        editMeeting(
            id,
            [](const Meeting &current) {
                Meeting changed = current;
                changed.transcriptionPending.reset();
                changed.speakerDiarized = true;
                return MeetingChange{std::nullopt, changed};
            },
            {},
            [this, quiet](std::optional<QString> message) {
                if (message && !quiet)
                    setError(*message);
            });
    };
    m_jobs->run(meeting.id, meeting.title, std::move(work), std::move(finish));
}

void LibraryModel::setCheckingMedia(bool checking) {
    if (m_isCheckingMedia == checking)
        return;
    m_isCheckingMedia = checking;
    emit guardsChanged();
}
