// Recording a meeting into the library of LibraryModel.
#include "LibraryModel.h"

#include "RecordingTracks.h"
#include "WriteKeys.h"
#include "WriteQueue.h"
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
        return !m_quitting && hasAccess() && isRecordSheetShown() &&
               m_catalog.groupIDs().contains(groupID);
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

namespace {

// What the end of a recording found on the disk.
struct StoppedRecording {
    // Its captures until they end (a write tried again does not end them again). They are let
    // go in the write: the last reference must not travel back with the write's outcome, which
    // may be dropped as the program ends (a capture deleted then would post its deletion into
    // the event list being emptied).
    std::optional<ActiveRecording> active;
    Meeting meeting; // with the description of its tracks
    bool hasAudio = false;
};

// Ends the captures, which closes their files.
Meeting endCaptures(const ActiveRecording &active) {
    if (active.capture)
        active.capture->stop();
    Meeting meeting = active.meeting;
    if (active.system) {
        const SystemAudioCapture::Result result = active.system->stop();
        if (meeting.onlineAudio)
            meeting.onlineAudio =
                RecordingTracks::describe(*meeting.onlineAudio, active.microphoneStartedAt, result);
    }
    return meeting;
}

// Stores the meeting's description when a track is there to list; throws when it could not be
// written.
void storeRecording(const LibraryStore &store, StoppedRecording &stopped) {
    stopped.hasAudio = store.hasRecordedSound(stopped.meeting);
    // Without a track the folder stays as prepared.
    if (stopped.hasAudio)
        store.save(stopped.meeting);
}

} // namespace

void LibraryModel::stopRecording(bool transcribe, const std::optional<QString> &interruption) {
    if (!m_recording || !m_store)
        return;
    const ActiveRecording active = *m_recording;
    // First, so that the window and a late interruption report see the recording as over.
    setRecording(std::nullopt);
    // The sound stops the moment the user asks; closing the files touches the disk and is
    // the write's.
    if (active.capture)
        active.capture->endStream();
    if (active.system)
        active.system->endStream();

    const LibraryStore store = *m_store;
    const quint64 lockGeneration = m_lockGeneration;
    const quint64 libraryGeneration = m_libraryGeneration;
    const Shown asked = shown();
    const auto stopped = std::make_shared<StoppedRecording>();
    stopped->active = active;
    // The captures end in the write as well: closing their files touches the disk, and the
    // program's end, which waits for the writes, thereby waits for the whole recording.
    const auto written = [=, this](std::exception_ptr error) {
        // Another library's list has nothing of this one.
        if (libraryGeneration != m_libraryGeneration)
            return;
        // After a sign-out nobody asked for messages or a transcription.
        const bool quiet = lockGeneration != m_lockGeneration;
        if (!stopped->hasAudio) {
            if (!quiet)
                setError(QStringLiteral("Аудиофайл недоступен. Проверьте микрофон и свободное "
                                        "место на диске."));
            return;
        }
        if (!error)
            noteLibraryEdited();
        else if (!quiet)
            report(QStringLiteral("Аудио сохранено. Не удалось обновить параметры записи"), error);
        showNewMeeting(stopped->meeting, asked);
        if (quiet)
            return;
        if (interruption)
            setError(LocalizedError::compose(
                QStringLiteral("Запись прервалась. Аудиозапись сохранена в библиотеке. "),
                *interruption));
        else if (transcribe)
            transcribeRecording(stopped->meeting.id, false);
    };
    const auto write = [store, stopped] {
        if (stopped->active) {
            stopped->meeting = endCaptures(*stopped->active);
            stopped->active.reset();
        }
        storeRecording(store, *stopped);
    };
    const WriteQueue::Plan plan{write, written};
    m_writes->enqueue(WriteKeys::meeting(active.meeting.id),
                      [plan] { return std::optional<WriteQueue::Plan>(plan); });
}

void LibraryModel::stopRecordingForQuit() {
    // A start under way goes no further: nothing was recorded yet that the user saw.
    m_quitting = true;
    stopRecording(false, std::nullopt);
}

void LibraryModel::showNewMeeting(const Meeting &meeting, const Shown &asked) {
    // The user who chose something else to see since the stop keeps it.
    const bool moved = shown() != asked;
    // Edits of it asked for meanwhile (it may have been listed by a reload) show on top.
    const Meeting listed = m_pendingEdits.showing(meeting.resolvingGroup(m_catalog.groupIDs()));
    m_listing->putMeeting(listed);
    if (!moved)
        selectEntry(listed.id, listed.groupID);
}
