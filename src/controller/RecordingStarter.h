#pragma once

#include "ActiveRecording.h"
#include "WriteQueue.h"
#include "store/LibraryStore.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>

// Starts a recording into a library: obtains the microphone, prepares the meeting folder,
// starts the capture of the system sound when asked for and then the microphone, each step after
// the previous one; the disk and the sound server are asked in the background, the steps go on
// on the main thread, each asking first whether the start is still wanted. From the folder's
// preparation on, every step is a write of the library's queue (the captures create the track
// files), and so is the undoing of a start no longer wanted: the program's end, which waits for
// the writes, waits for the start too. Whether the start may go on, where the recording goes and
// how a failure is told are the library controller's (its callbacks). One start at a time: the
// controller's guards keep a second one off while `isStarting` is true.
class RecordingStarter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isStarting READ isStarting NOTIFY isStartingChanged)

public:
    struct Request {
        LibraryStore store;
        QString title; // trimmed, not empty
        QUuid groupID;
        bool includeSystemAudio = false;
    };
    struct Callbacks {
        // Asked before the folder is prepared, once it is, once the system capture runs and
        // once the microphone does: whether the start is still wanted. When it is not, the start
        // undoes what it prepared and ends without a message.
        std::function<bool(const QUuid &groupID)> wanted;
        // The microphone records: the recording under way, its meeting dated now.
        std::function<void(ActiveRecording recording)> started;
        // A step failed and what the start prepared is undone: the message is `prefix`, ". "
        // and the error's description, or `prefix` alone without an error.
        std::function<void(const QString &prefix, std::exception_ptr error)> failed;
        // The microphone's interruption report, for the recording of the meeting `id`; an
        // ordinary stop sends one too.
        std::function<void(const QUuid &id, const QString &text)> interrupted;
    };

    // `writes`: the library's write queue; the start looks at the catalog behind the writes
    // asked for before it. It must outlive this object.
    RecordingStarter(WriteQueue *writes, Callbacks callbacks, QObject *parent = nullptr);

    // Set by start() and cleared when the start ends, however it ends.
    bool isStarting() const { return m_isStarting; }

    // Returns at once; `isStarting` stays true until the recording runs or the start ends.
    void start(Request request);

signals:
    void isStartingChanged();

private:
    struct Start;
    struct Reports;

    // Notifies on changes.
    void setStarting(bool starting);
    void authorize(std::shared_ptr<Start> start);
    // The write that prepares the meeting folder; its answer goes on with the captures.
    WriteQueue::Plan prepareFolder(std::shared_ptr<Start> start);
    // The captures start as writes into the meeting's folder (they create its track files), in
    // order with the folder's later writes, which the program's end waits for.
    void startCaptures(std::shared_ptr<Start> start);
    void startMicrophone(std::shared_ptr<Start> start);
    void enqueueStep(const Start &start, WriteQueue::Plan plan);
    // Undoes what a start prepared (its captures, the given microphone among them, and the
    // meeting folder), in the background.
    void abandon(Start &start, std::shared_ptr<MicrophoneCapture> microphone = nullptr);
    void fail(const QString &prefix, std::exception_ptr error);

    WriteQueue *m_writes;
    Callbacks m_callbacks;
    std::shared_ptr<MicrophoneCapture> m_microphone; // while its start runs
    bool m_isStarting = false;
};
