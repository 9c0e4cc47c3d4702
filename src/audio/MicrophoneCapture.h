#pragma once

#include "platform/BeneathPath.h"
#include "platform/LocalizedError.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class PulseRecorder;
class TrackWriter;

// Records the local side of a meeting from the sound server's default input into a WAVE file:
// 16 kHz, mono, 16-bit signed little-endian. Lives on the main thread, but start(), which
// blocks, may run on another thread before anything else uses the capture; one capture records
// once.
//
// The sound server's thread only hands the samples to a writer of the track's own
// (TrackWriter): neither it nor a caller of endStream() ever waits for the disk.
//
// Every end of the recording is reported once through `interrupted` on the main thread (never
// after the capture is gone): "Микрофон завершил запись." after stop(), "Микрофон перестал
// записывать звук." when the input or the server went away, "Диск не успевал сохранять звук
// микрофона." when the disk fell behind by the whole buffer, or the text of a write failure.
// The track then takes no more sound and keeps what it has, which stop() writes in full. The
// owner ignores the report of a stop it asked for.
class MicrophoneCapture : public QObject {
    Q_OBJECT

public:
    class Failure : public LocalizedError {
    public:
        // There is no permission to ask for here: a missing sound server or input is the
        // same failure as an input that does not start.
        enum Kind { couldNotStart };

        explicit Failure(Kind kind)
            : m_kind(kind) {}
        Kind kind() const { return m_kind; }
        QString localizedDescription() const override;

    private:
        Kind m_kind;
    };

    using Interrupted = std::function<void(const QString &text)>;

    // There is no permission prompt here: access is granted when a sound server answers and its
    // default input is not the monitor of an output; otherwise `done` gets couldNotStart, whose
    // text sends the user to the microphone and the sound settings (InstallationError when
    // libpulse cannot be used, with a text of its own). The check runs in the
    // background; `done` runs on the context's thread unless it is gone.
    static void authorize(QObject *context, std::function<void(std::exception_ptr)> done);

    MicrophoneCapture(const BeneathPath &destination, Interrupted interrupted,
                      QObject *parent = nullptr);
    // Ends a running recording without a report.
    ~MicrophoneCapture() override;

    // Connects to the default input and starts writing the file (created or replaced).
    // Fails with couldNotStart (or InstallationError); then no file is left behind.
    void start();
    // Takes no more sound, at once and without touching the disk; stop() closes the file.
    void endStream();
    // Ends the recording and closes the file once every sample taken is written: waits for the
    // disk.
    void stop();

private:
    // Any thread: the first end of the recording is reported, later ones are not.
    void finish(const QString &text);
    void report(const QString &text);

    BeneathPath m_destination;
    Interrupted m_interrupted;
    std::unique_ptr<PulseRecorder> m_recorder;
    std::unique_ptr<TrackWriter> m_writer;
    bool m_started = false;
    std::atomic<bool> m_finished{false}; // once the recording's end is reported
};
