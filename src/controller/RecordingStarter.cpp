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

// A step of the start made as a write of the library's queue, so that the program's end waits
// for it. `work` runs in the background; its failure is the start's, told by the start through
// `then(failure)` on the main thread (dropped when `context` is gone by then): the write itself
// never fails, so that the end does not hold it as a write still to be made.
template <typename Work, typename Then>
WriteQueue::Plan step(QObject *context, Work work, Then then) {
    auto failure = std::make_shared<std::exception_ptr>();
    return {[work = std::move(work), failure] {
                try {
                    work();
                } catch (...) {
                    *failure = std::current_exception();
                }
            },
            [context = QPointer<QObject>(context), then = std::move(then),
             failure](std::exception_ptr) {
                if (context)
                    then(*failure);
            }};
}

} // namespace

struct RecordingStarter::Start {
    Request request;
    std::optional<Meeting> meeting;             // once the folder is prepared
    std::shared_ptr<SystemAudioCapture> system; // once the system capture runs
};

// The microphone's reports, on the main thread.
struct RecordingStarter::Reports {
    bool handedOver = false;
    std::optional<QString> early; // the first report sent before the handover
};

namespace {

// The captures of an abandoned start until its write has ended them.
struct Captures {
    std::shared_ptr<MicrophoneCapture> microphone;
    std::shared_ptr<SystemAudioCapture> system;
};

} // namespace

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
    auto prepared = std::make_shared<std::optional<Meeting>>();
    return step(
        this,
        [request = start->request, prepared] {
            *prepared = request.store.prepareRecording(request.title, request.groupID, Date::now(),
                                                       request.includeSystemAudio);
        },
        [this, start, prepared](std::exception_ptr failure) {
            if (failure) {
                fail(startFailurePrefix, failure);
                return;
            }
            start->meeting = *prepared;
            // The user may have gone on while the disk answered.
            if (!m_callbacks.wanted(start->request.groupID)) {
                abandon(*start);
                setStarting(false);
                return;
            }
            startCaptures(start);
        });
}

void RecordingStarter::startCaptures(std::shared_ptr<Start> start) {
    const Request &request = start->request;
    if (!request.includeSystemAudio) {
        startMicrophone(start);
        return;
    }
    const BeneathPath destination = request.store.place(Meeting::systemAudioFile, *start->meeting);
    // Setting up the stream blocks; a capture whose start fails is released, which ends it.
    auto started = std::make_shared<std::shared_ptr<SystemAudioCapture>>();
    const auto startSystem = [destination, started] {
        auto capture = std::make_shared<SystemAudioCapture>(destination);
        capture->start();
        *started = std::move(capture);
    };
    const auto goOn = [this, start, started](std::exception_ptr failure) {
        if (failure) {
            abandon(*start);
            fail(startFailurePrefix, failure);
            return;
        }
        start->system = std::exchange(*started, nullptr);
        if (!m_callbacks.wanted(start->request.groupID)) {
            abandon(*start);
            setStarting(false);
            return;
        }
        startMicrophone(start);
    };
    enqueueStep(*start, step(this, startSystem, goOn));
}

void RecordingStarter::startMicrophone(std::shared_ptr<Start> start) {
    const QUuid id = start->meeting->id;
    // Reports the capture sends before it is handed over wait for the handover: the recording
    // they end is not the controller's yet.
    auto reports = std::make_shared<Reports>();
    QPointer<RecordingStarter> self(this);
    MicrophoneCapture::Interrupted interrupted = [self, id, reports](const QString &text) {
        if (!self)
            return;
        if (!reports->handedOver) {
            if (!reports->early)
                reports->early = text;
            return;
        }
        self->m_callbacks.interrupted(id, text);
    };
    m_microphone =
        makeMicrophone(start->request.store.place(Meeting::microphoneFile, *start->meeting),
                       std::move(interrupted));
    // Connecting to the sound server and creating the file block. The capture stays with this
    // object meanwhile, so that no outcome dropped as the program ends carries it.
    auto startedAt = std::make_shared<quint64>(0);
    const auto record = [capture = std::weak_ptr(m_microphone), system = start->system, startedAt] {
        const std::shared_ptr<MicrophoneCapture> microphone = capture.lock();
        if (!microphone)
            return; // the start is gone
        microphone->start();
        // The system track holds only what plays from the microphone's start on.
        *startedAt = HostTime::now();
        if (system)
            system->beginWriting();
    };
    const auto handOver = [this, start, reports, startedAt](std::exception_ptr failure) {
        std::shared_ptr<MicrophoneCapture> microphone = std::exchange(m_microphone, nullptr);
        if (failure) {
            abandon(*start, std::move(microphone));
            fail(startFailurePrefix, failure);
            return;
        }
        // The user may have gone on while the sound server answered.
        if (!m_callbacks.wanted(start->request.groupID)) {
            abandon(*start, std::move(microphone));
            setStarting(false);
            return;
        }
        Meeting meeting = *start->meeting;
        meeting.date = Date::now();
        reports->handedOver = true;
        m_callbacks.started(
            ActiveRecording{meeting, std::move(microphone), *startedAt, start->system});
        setStarting(false);
        if (reports->early)
            m_callbacks.interrupted(meeting.id, *reports->early);
    };
    enqueueStep(*start, step(this, record, handOver));
}

void RecordingStarter::enqueueStep(const Start &start, WriteQueue::Plan plan) {
    m_writes->enqueue(WriteKeys::meeting(start.meeting->id),
                      [plan = std::move(plan)] { return std::optional<WriteQueue::Plan>(plan); });
}

void RecordingStarter::abandon(Start &start, std::shared_ptr<MicrophoneCapture> microphone) {
    // The sound stops at once; the captures run only in a prepared folder.
    if (microphone)
        microphone->endStream();
    if (!start.meeting)
        return;
    // Closing the files and removing the folder touch the disk: in the background, and before
    // the meeting folder's later writes. The microphone is let go there too (see the stop).
    auto captures = std::make_shared<Captures>(
        Captures{std::move(microphone), std::exchange(start.system, nullptr)});
    const Meeting meeting = *std::exchange(start.meeting, std::nullopt);
    m_writes->enqueue(WriteKeys::meeting(meeting.id),
                      [captures, store = start.request.store, meeting] {
                          return std::optional<WriteQueue::Plan>(
                              WriteQueue::Plan{[captures, store, meeting] {
                                                   if (captures->microphone)
                                                       captures->microphone->stop();
                                                   if (captures->system)
                                                       captures->system->stop();
                                                   *captures = {};
                                                   store.discardUnstartedRecording(meeting);
                                               },
                                               [](std::exception_ptr) {}});
                      });
}

void RecordingStarter::fail(const QString &prefix, std::exception_ptr error) {
    m_callbacks.failed(prefix, error);
    setStarting(false);
}
