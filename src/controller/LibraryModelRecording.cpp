// Recording a meeting into the library of LibraryModel.
#include "LibraryModel.h"

#include "RecordingTracks.h"
#include "audio/MicrophoneCapture.h"
#include "audio/SystemAudioCapture.h"
#include "platform/LocalizedError.h"

void LibraryModel::startRecording(const QString &typedTitle, const QUuid &groupID,
                                  bool includeSystemAudio) {
    const QString title = typedTitle.trimmed();
    if (title.isEmpty() || !m_store || !canTranscribeRecording() ||
        !m_catalog.groupIDs().contains(groupID))
        return;
    m_recordingStarter->start({*m_store, title, groupID, includeSystemAudio});
}

RecordingStarter::Callbacks LibraryModel::recordingStartCallbacks() {
    RecordingStarter::Callbacks callbacks;
    callbacks.wanted = [this](const QUuid &groupID) {
        return hasAccess() && isRecordSheetShown() && m_catalog.groupIDs().contains(groupID);
    };
    callbacks.started = [this](ActiveRecording recording) {
        setRecording(std::move(recording));
        setSheet(std::nullopt);
    };
    callbacks.failed = [this](const QString &prefix, std::exception_ptr error) {
        // A sheet closed meanwhile wants no message.
        if (!isRecordSheetShown())
            return;
        setSheet(std::nullopt);
        report(prefix, error);
    };
    // A report for a recording that is no longer the one under way changes nothing.
    callbacks.interrupted = [this](const QUuid &id, const QString &text) {
        if (m_recording && m_recording->meeting.id == id)
            stopRecording(false, text);
    };
    return callbacks;
}

bool LibraryModel::isRecordSheetShown() const {
    return m_sheet && m_sheet->kind() == LibrarySheet::Kind::recordMicrophone;
}

void LibraryModel::stopRecording(bool transcribe, const std::optional<QString> &interruption) {
    if (!m_recording || !m_store)
        return;
    const ActiveRecording active = *m_recording;
    // First, so that the window and a late interruption report see the recording as over.
    setRecording(std::nullopt);
    if (active.capture)
        active.capture->stop();

    Meeting meeting = active.meeting;
    if (active.system) {
        const SystemAudioCapture::Result result = active.system->stop();
        if (meeting.onlineAudio)
            meeting.onlineAudio =
                RecordingTracks::describe(*meeting.onlineAudio, active.microphoneStartedAt, result);
    }
    if (!m_store->recordingAudio(meeting) && !m_store->systemAudio(meeting)) {
        // The folder stays as prepared; nothing is listed.
        setError(QStringLiteral("Аудиофайл недоступен. Проверьте микрофон и свободное место на "
                                "диске."));
        return;
    }
    try {
        m_store->save(meeting);
    } catch (...) {
        report(QStringLiteral("Аудио сохранено. Не удалось обновить параметры записи"),
               std::current_exception());
    }
    showNewMeeting(meeting);
    if (interruption)
        setError(LocalizedError::compose(
            QStringLiteral("Запись прервалась. Аудиозапись сохранена в библиотеке. "),
            *interruption));
    else if (transcribe)
        transcribeRecording(meeting.id, false);
}

void LibraryModel::stopRecordingForQuit() {
    stopRecording(false, std::nullopt);
}

void LibraryModel::showNewMeeting(const Meeting &meeting) {
    const Meeting listed = meeting.resolvingGroup(m_catalog.groupIDs());
    m_listing->putMeeting(listed);
    emit meetingsChanged();
    selectEntry(listed.id, listed.groupID);
}
