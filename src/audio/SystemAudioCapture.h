#pragma once

#include "platform/BeneathPath.h"
#include "platform/LocalizedError.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class PulseRecorder;
class TrackWriter;

// Records what the computer plays (the monitor of the sound server's default output) as the
// second track of a meeting: a WAVE file, 16 kHz, mono, 16-bit. The stream belongs to one
// thread named "com.corvane.quillet.system-input", which only converts the samples and hands
// them to a writer of the track's own (TrackWriter); none of the operations may be called on it.
// What it found so far is kept apart from the disk, so that reading it never waits. The monitor
// also carries this program's own playback.
class SystemAudioCapture {
public:
    struct Result {
        // Host time (HostTime) of the first frame written after beginWriting(), when known.
        std::optional<quint64> firstHostTime;
        // Some written sample reached a magnitude of 0.0001.
        bool hasSignal = false;
        // The first failure while recording or closing (a PulseAudio error code), else 0.
        int error = 0;
        // The disk fell behind the sound by the whole buffer before any failure: the track
        // ends there, with nothing missing before.
        bool fellBehind = false;

        bool operator==(const Result &other) const = default;
    };

    // A failed setup step: its Russian operation text and the sound server's status.
    class Failure : public LocalizedError {
    public:
        Failure(QString operation, int status)
            : m_operation(std::move(operation))
            , m_status(status) {}
        QString operation() const { return m_operation; }
        int status() const { return m_status; }
        QString localizedDescription() const override;

    private:
        QString m_operation;
        int m_status;
    };

    // Whether system sound can be recorded: a sound server with a default output answers.
    // Blocks for at most a few seconds. InstallationError when libpulse cannot be used.
    static bool isAvailable();

    // Connects to the sound server, creates the file (never replacing one) and the stream,
    // which is not yet started. Blocking: call it in the background. On failure everything
    // created is released (the file may stay, closed) and Failure is thrown (InstallationError
    // when libpulse cannot be used).
    explicit SystemAudioCapture(const BeneathPath &destination);
    // Calls stop().
    ~SystemAudioCapture();
    SystemAudioCapture(const SystemAudioCapture &) = delete;
    SystemAudioCapture &operator=(const SystemAudioCapture &) = delete;

    // Starts the stream; until beginWriting() its buffers are dropped.
    void start();
    // From now on buffers are written.
    void beginWriting();
    // Never waits: cheap enough to be read several times a second.
    bool hasSignal() const { return m_hasSignal.load(std::memory_order_relaxed); }
    // What is known while recording; never waits.
    Result resultSoFar() const;
    // Ends the stream and closes the file once every sample taken is written (waits for the
    // disk); returns the final result. Later calls return the same result and do nothing else.
    Result stop();
    // Takes no more sound, at once and without touching the disk; stop() closes the file.
    void endStream();

private:
    void write(const void *data, size_t bytes, quint64 hostTime); // on the loop thread

    // Sets the first failure unless there is one.
    void noteError(int error);

    std::unique_ptr<PulseRecorder> m_recorder;
    std::unique_ptr<TrackWriter> m_file;
    std::vector<qint16> m_samples; // conversion buffer of the loop thread, allocated once
    std::atomic<bool> m_enabled{false};
    // The result as it grows; firstHostTime 0 is none (the loop thread never takes 0).
    std::atomic<quint64> m_firstHostTime{0};
    std::atomic<bool> m_hasSignal{false};
    std::atomic<int> m_error{0};
    std::atomic<bool> m_fellBehind{false};
    Result m_result; // once stopped
    bool m_stopped = false;
};
