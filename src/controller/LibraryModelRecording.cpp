// Recording a meeting into the library of LibraryModel.
#include "LibraryModel.h"

#include "RecordingTracks.h"
#include "WriteQueue.h"
#include "audio/MicrophoneCapture.h"
#include "audio/SystemAudioCapture.h"
#include "platform/BackgroundTasks.h"
#include "platform/HostTime.h"
#include "platform/LocalizedError.h"

#include <QPointer>

namespace {

const QString startFailurePrefix = QStringLiteral("Не удалось начать запись с микрофона");

// The system track needs a sound server with a default output.
class SystemAudioUnavailable : public LocalizedError {
public:
    QString localizedDescription() const override {
        return QStringLiteral("Для записи системного звука нужна звуковая система (PulseAudio или "
                              "PipeWire) с устройством вывода по умолчанию.");
    }
};

// The capture's interruption report runs inside the capture itself, and it may end the
// recording that owns the capture: the object is deleted on a later turn of the event loop.
std::shared_ptr<MicrophoneCapture> makeMicrophone(const BeneathPath &destination,
                                                  MicrophoneCapture::Interrupted interrupted) {
    return std::shared_ptr<MicrophoneCapture>(
        new MicrophoneCapture(destination, std::move(interrupted)),
        [](MicrophoneCapture *capture) { capture->deleteLater(); });
}

} // namespace

struct LibraryModel::RecordingStart {
    LibraryStore store;
    QString title;
    QUuid groupID;
    bool includeSystemAudio = false;
    std::optional<Meeting> meeting;             // once the folder is prepared
    std::shared_ptr<SystemAudioCapture> system; // once the system capture runs
};

void LibraryModel::startRecording(const QString &typedTitle, const QUuid &groupID,
                                  bool includeSystemAudio) {
    const QString title = typedTitle.trimmed();
    if (title.isEmpty() || !m_store || !canTranscribeRecording() ||
        !m_catalog.groupIDs().contains(groupID))
        return;
    setStartingRecording(true);
    auto start = std::make_shared<RecordingStart>(
        RecordingStart{*m_store, title, groupID, includeSystemAudio, std::nullopt, nullptr});
    if (!includeSystemAudio) {
        authorizeRecording(start);
        return;
    }
    // Asking the sound server for its default output may take a moment: not on this thread.
    BackgroundTasks::run(
        this, [] { return SystemAudioCapture::isAvailable(); },
        [this, start](std::exception_ptr error, bool available) {
            // A broken installation (no libpulse) is told as such, not as a missing output.
            if (error) {
                failRecordingStart(error);
                return;
            }
            if (available) {
                authorizeRecording(start);
                return;
            }
            if (m_sheet && m_sheet->kind() == Sheet::Kind::recordMicrophone) {
                setSheet(std::nullopt);
                setError(SystemAudioUnavailable().localizedDescription());
            }
            setStartingRecording(false);
        });
}

void LibraryModel::authorizeRecording(std::shared_ptr<RecordingStart> start) {
    MicrophoneCapture::authorize(this, [this, start](std::exception_ptr error) {
        if (error) {
            failRecordingStart(error);
            return;
        }
        // Looked at behind the catalog's writes asked for before, so that a group deleted
        // meanwhile is gone by then.
        m_writes->enqueue(LibraryStore::catalogFile,
                          [this, start]() -> std::optional<WriteQueue::Plan> {
                              if (!recordingStartWanted(*start))
                                  setStartingRecording(false);
                              else
                                  prepareRecordingFolder(start);
                              return std::nullopt;
                          });
    });
}

void LibraryModel::prepareRecordingFolder(std::shared_ptr<RecordingStart> start) {
    try {
        start->meeting = start->store.prepareRecording(start->title, start->groupID, Date::now(),
                                                       start->includeSystemAudio);
    } catch (...) {
        failRecordingStart(std::current_exception());
        return;
    }
    if (!start->includeSystemAudio) {
        startMicrophone(start);
        return;
    }
    const BeneathPath destination = start->store.place(Meeting::systemAudioFile, *start->meeting);
    // Setting up the stream blocks; a capture whose start fails is released, which ends it.
    BackgroundTasks::run(
        this,
        [destination] {
            auto capture = std::make_shared<SystemAudioCapture>(destination);
            capture->start();
            return capture;
        },
        [this, start](std::exception_ptr error, std::shared_ptr<SystemAudioCapture> capture) {
            if (error) {
                abandonRecordingStart(*start);
                failRecordingStart(error);
                return;
            }
            start->system = std::move(capture);
            if (!recordingStartWanted(*start)) {
                abandonRecordingStart(*start);
                setStartingRecording(false);
                return;
            }
            startMicrophone(start);
        });
}

void LibraryModel::startMicrophone(std::shared_ptr<RecordingStart> start) {
    Meeting meeting = *start->meeting;
    const QUuid id = meeting.id;
    QPointer<LibraryModel> self(this);
    // A report for a recording that is no longer the one under way (an ordinary stop sends
    // one too) changes nothing.
    MicrophoneCapture::Interrupted interrupted = [self, id](const QString &text) {
        if (self && self->m_recording && self->m_recording->meeting.id == id)
            self->stopRecording(false, text);
    };
    std::shared_ptr<MicrophoneCapture> capture;
    try {
        capture = makeMicrophone(start->store.place(Meeting::microphoneFile, meeting),
                                 std::move(interrupted));
        capture->start();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        capture.reset();
        abandonRecordingStart(*start);
        failRecordingStart(error);
        return;
    }
    const quint64 startedAt = HostTime::now();
    meeting.date = Date::now();
    // The system track holds only what plays from the microphone's start on.
    if (start->system)
        start->system->beginWriting();
    setRecording(ActiveRecording{meeting, std::move(capture), startedAt, start->system});
    setSheet(std::nullopt);
    setStartingRecording(false);
}

bool LibraryModel::recordingStartWanted(const RecordingStart &start) const {
    return hasAccess() && m_sheet && m_sheet->kind() == Sheet::Kind::recordMicrophone &&
           m_catalog.groupIDs().contains(start.groupID);
}

void LibraryModel::abandonRecordingStart(RecordingStart &start) {
    if (start.system) {
        start.system->stop();
        start.system.reset();
    }
    if (start.meeting)
        start.store.discardUnstartedRecording(*start.meeting);
}

void LibraryModel::failRecordingStart(std::exception_ptr error) {
    // Only the setup sheet that asked hears of it; a sheet closed meanwhile wants no message.
    if (m_sheet && m_sheet->kind() == Sheet::Kind::recordMicrophone) {
        setSheet(std::nullopt);
        report(startFailurePrefix, error);
    }
    setStartingRecording(false);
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
