#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>

struct pa_context;
struct pa_operation;
struct pa_stream;
struct pa_threaded_mainloop;

// One record stream from a PulseAudio source, served by a thread of its own (a threaded main
// loop). The stream never follows its source elsewhere: when the source goes away the stream
// ends, so a microphone track never silently turns into another device's sound.
//
// Every step is called from one thread, never the loop thread (handlers must not call back
// into the recorder), and returns 0 or a PulseAudio error code (PA_ERR_*). Waits for the server
// end after a few seconds with PA_ERR_TIMEOUT.
class PulseRecorder {
public:
    // On the loop thread: a chunk of whole frames and the host time at which its first frame was
    // captured (0 when unknown). Handlers run holding the loop's lock, which every step takes:
    // one that waits (for the disk) holds up the sound and the caller of a step alike.
    using DataHandler = std::function<void(const void *data, size_t bytes, quint64 hostTime)>;
    // On the loop thread, at most once: the stream or the connection ended without being asked
    // to, with the PulseAudio error code.
    using EndHandler = std::function<void(int error)>;

    enum class SampleFormat { s16, float32 };

    // `threadName` names the loop thread (the system truncates it to 15 characters).
    // InstallationError when libpulse cannot be used.
    explicit PulseRecorder(const char *threadName = nullptr);
    ~PulseRecorder();
    PulseRecorder(const PulseRecorder &) = delete;
    PulseRecorder &operator=(const PulseRecorder &) = delete;

    // Starts the loop thread and connects to the sound server (never spawns one).
    int connect();
    // The server's default input; `isMonitor` tells whether it is the monitor of an output.
    int defaultSource(QByteArray &name, bool &isMonitor);
    // The monitor source of the server's default output.
    int defaultOutputMonitor(QByteArray &name);
    // A mono stream of the given format and rate; the server converts to it.
    int createStream(SampleFormat format, int sampleRate, const char *name);
    // Connects the stream to `source` and waits until it runs (or, with `corked`, is ready).
    int connectStream(const QByteArray &source, bool corked, DataHandler data, EndHandler end);
    // Lets a corked stream deliver data.
    int uncork();
    // Ends the stream; once it returns no handler runs any more.
    void disconnectStream();

private:
    class Locker {
    public:
        explicit Locker(PulseRecorder *recorder);
        ~Locker();

    private:
        PulseRecorder *m_recorder;
    };

    static void contextStateChanged(pa_context *context, void *self);
    static void streamStateChanged(pa_stream *stream, void *self);
    static void streamReadable(pa_stream *stream, size_t bytes, void *self);

    int contextError() const;
    // With the lock held: waits until `done` holds, the connection fails or the time is up.
    int waitFor(const std::function<bool()> &done);
    // With the lock held: waits for an operation's end and releases it.
    int finish(pa_operation *operation);
    // With the lock held: the name of the server's default output or input.
    int defaultName(bool output, QByteArray &name);
    // A device lookup: cleared before, answered by its callback (on the loop thread), judged
    // after.
    void startLookup();
    void lookupAnswered(pa_context *context, int eol);
    int lookupResult() const;
    void notifyEnd(int error);
    void releaseStream();

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    bool m_running = false;
    DataHandler m_data;
    EndHandler m_end;
    bool m_ended = false;
    // Filled by the information callbacks.
    QByteArray m_defaultOutput;
    QByteArray m_defaultInput;
    QByteArray m_foundName;
    bool m_foundMonitor = false;
    int m_foundError = 0;
};
