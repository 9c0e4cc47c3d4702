// The one import or transcription at a time of LibraryModel.
#include "LibraryModel.h"

#include "audio/Transcription.h"

void LibraryModel::transcribeRecording(const QUuid &id, bool replaceTranscript) {
    if (!canTranscribeRecording() || !m_store)
        return;
    const Meeting *listed = m_listing->meeting(id);
    if (!listed)
        return;
    const Meeting meeting = *listed;
    const std::optional<QString> microphone = m_store->recordingAudio(meeting);
    const std::optional<QString> system = m_store->systemAudio(meeting);
    if (replaceTranscript) {
        const bool untouched = !meeting.transcriptionPending.value_or(false) &&
                               !meeting.speakerDiarized.value_or(false) &&
                               meeting.speakerNames.value_or(QMap<int, QString>()).isEmpty() &&
                               meeting.speakerAssignments.value_or(QMap<int, int>()).isEmpty();
        if (!system || !untouched)
            return;
    } else if (!meeting.transcriptionPending.value_or(false)) {
        return;
    }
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
        emit meetingsChanged();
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
