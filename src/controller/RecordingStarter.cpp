#include "RecordingStarter.h"

#include "WriteKeys.h"
#include "WriteQueue.h"
#include "audio/MicrophoneCapture.h"
#include "audio/SystemAudioCapture.h"
#include "platform/BackgroundTasks.h"
#include "platform/HostTime.h"

#include <QPointer>

namespace {

const QString startFailurePrefix = QStringLiteral("Не удалось начать запись с микрофона");

// The system track needs a sound server with a default output.
const QString systemAudioUnavailable =
    QStringLiteral("Для записи системного звука нужна звуковая система (PulseAudio или "
                   "PipeWire) с устройством вывода по умолчанию.");

// The capture's interruption report runs inside the capture itself, and it may end the
// recording that owns the capture: the object is deleted on a later turn of the event loop.
std::shared_ptr<MicrophoneCapture> makeMicrophone(const BeneathPath &destination,
                                                  MicrophoneCapture::Interrupted interrupted) {
    return std::shared_ptr<MicrophoneCapture>(
        new MicrophoneCapture(destination, std::move(interrupted)),
        [](MicrophoneCapture *capture) { capture->deleteLater(); });
}

} // namespace

struct RecordingStarter::Start {
    Request request;
    std::optional<Meeting> meeting;             // once the folder is prepared
    std::shared_ptr<SystemAudioCapture> system; // once the system capture runs
};

RecordingStarter::RecordingStarter(WriteQueue *writes, Callbacks callbacks, QObject *parent)
    : QObject(parent)
    , m_writes(writes)
    , m_callbacks(std::move(callbacks)) {}

void RecordingStarter::setStarting(bool starting) {
    if (m_isStarting == starting)
        return;
    m_isStarting = starting;
    emit isStartingChanged();
}

void RecordingStarter::start(Request request) {
    setStarting(true);
    auto start = std::make_shared<Start>(Start{std::move(request), std::nullopt, nullptr});
    if (!start->request.includeSystemAudio) {
        authorize(start);
        return;
    }
    // Asking the sound server for its default output may take a moment: not on this thread.
    BackgroundTasks::run(
        this, [] { return SystemAudioCapture::isAvailable(); },
        [this, start](std::exception_ptr error, bool available) {
            // A broken installation (no libpulse) is told as such, not as a missing output.
            if (error)
                fail(startFailurePrefix, error);
            else if (available)
                authorize(start);
            else
                fail(systemAudioUnavailable, nullptr);
        });
}

void RecordingStarter::authorize(std::shared_ptr<Start> start) {
    MicrophoneCapture::authorize(this, [this, start](std::exception_ptr error) {
        if (error) {
            fail(startFailurePrefix, error);
            return;
        }
        // Looked at behind the catalog's writes asked for before, so that a group deleted
        // meanwhile is gone by then.
        m_writes->enqueue(LibraryStore::catalogFile,
                          [this, start]() -> std::optional<WriteQueue::Plan> {
                              if (!m_callbacks.wanted(start->request.groupID)) {
                                  setStarting(false);
                                  return std::nullopt;
                              }
                              return prepareFolder(start);
                          });
    });
}

WriteQueue::Plan RecordingStarter::prepareFolder(std::shared_ptr<Start> start) {
    // The preparation's failure is the start's, told by the start: the write itself never
    // fails, so that the program's end does not hold it as a write still to be made.
    auto prepared = std::make_shared<std::optional<Meeting>>();
    auto failure = std::make_shared<std::exception_ptr>();
    QPointer<RecordingStarter> self(this);
    return WriteQueue::Plan{[request = start->request, prepared, failure] {
                                try {
                                    *prepared = request.store.prepareRecording(
                                        request.title, request.groupID, Date::now(),
                                        request.includeSystemAudio);
                                } catch (...) {
                                    *failure = std::current_exception();
                                }
                            },
                            [self, start, prepared, failure](std::exception_ptr) {
                                if (!self)
                                    return;
                                if (*failure) {
                                    self->fail(startFailurePrefix, *failure);
                                    return;
                                }
                                start->meeting = *prepared;
                                // The user may have gone on while the disk answered.
                                if (!self->m_callbacks.wanted(start->request.groupID)) {
                                    self->abandon(*start);
                                    self->setStarting(false);
                                    return;
                                }
                                self->startCaptures(start);
                            }};
}

void RecordingStarter::startCaptures(std::shared_ptr<Start> start) {
    const Request &request = start->request;
    if (!request.includeSystemAudio) {
        startMicrophone(start);
        return;
    }
    const BeneathPath destination = request.store.place(Meeting::systemAudioFile, *start->meeting);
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
                abandon(*start);
                fail(startFailurePrefix, error);
                return;
            }
            start->system = std::move(capture);
            if (!m_callbacks.wanted(start->request.groupID)) {
                abandon(*start);
                setStarting(false);
                return;
            }
            startMicrophone(start);
        });
}

void RecordingStarter::startMicrophone(std::shared_ptr<Start> start) {
    Meeting meeting = *start->meeting;
    const QUuid id = meeting.id;
    QPointer<RecordingStarter> self(this);
    MicrophoneCapture::Interrupted interrupted = [self, id](const QString &text) {
        if (self)
            self->m_callbacks.interrupted(id, text);
    };
    std::shared_ptr<MicrophoneCapture> capture;
    try {
        capture = makeMicrophone(start->request.store.place(Meeting::microphoneFile, meeting),
                                 std::move(interrupted));
        capture->start();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        capture.reset();
        abandon(*start);
        fail(startFailurePrefix, error);
        return;
    }
    const quint64 startedAt = HostTime::now();
    meeting.date = Date::now();
    // The system track holds only what plays from the microphone's start on.
    if (start->system)
        start->system->beginWriting();
    m_callbacks.started(ActiveRecording{meeting, std::move(capture), startedAt, start->system});
    setStarting(false);
}

void RecordingStarter::abandon(Start &start) {
    // The system capture runs only in a prepared folder.
    if (!start.meeting)
        return;
    // Both touch the disk: in the background, and before the meeting folder's later writes.
    const std::shared_ptr<SystemAudioCapture> system = std::exchange(start.system, nullptr);
    const Meeting meeting = *std::exchange(start.meeting, std::nullopt);
    m_writes->enqueue(WriteKeys::meeting(meeting.id),
                      [system, store = start.request.store, meeting] {
                          return std::optional<WriteQueue::Plan>(
                              WriteQueue::Plan{[system, store, meeting] {
                                                   if (system)
                                                       system->stop();
                                                   store.discardUnstartedRecording(meeting);
                                               },
                                               [](std::exception_ptr) {}});
                      });
}

void RecordingStarter::fail(const QString &prefix, std::exception_ptr error) {
    m_callbacks.failed(prefix, error);
    setStarting(false);
}
