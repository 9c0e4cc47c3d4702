/*
 * Records mono sound from a PulseAudio source by turning the library's asynchronous calls into
 * blocking steps. A step takes the loop's lock, issues its request and, where it needs the
 * server's answer, sleeps in waitFor, which gives up the lock so that the loop thread can run the
 * callbacks; these store answers in members and signal the waiter. The order is connect,
 * createStream, connectStream and, for a corked stream, uncork; device lookups need only connect.
 * Captured chunks and an unexpected end reach the caller's handlers on the loop thread.
 */
#include "PulseRecorder.h"

#include "platform/HostTime.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

namespace {

// How long a step waits for the server before giving up.
constexpr pa_usec_t stepTimeout = 5 * PA_USEC_PER_SEC;
// The stream's latency target: small, so that the first buffer after a start is recent.
constexpr pa_usec_t fragmentTime = 50 * PA_USEC_PER_MSEC;

struct Waiting {
    pa_threaded_mainloop *loop;
    bool timedOut = false;
};

} // namespace

// The choice is made once here, so the destructor unlocks exactly when this constructor locked.
// Until connect has started the thread, nothing is locked.
PulseRecorder::Locker::Locker(PulseRecorder *recorder)
    : m_recorder(recorder->m_running ? recorder : nullptr) {
    if (m_recorder)
        pa_threaded_mainloop_lock(m_recorder->m_loop);
}

PulseRecorder::Locker::~Locker() {
    if (m_recorder)
        pa_threaded_mainloop_unlock(m_recorder->m_loop);
}

PulseRecorder::PulseRecorder(const char *threadName) {
    m_loop = pa_threaded_mainloop_new();
    if (m_loop && threadName)
        pa_threaded_mainloop_set_name(m_loop, threadName);
}

PulseRecorder::~PulseRecorder() {
    if (!m_loop)
        return;
    if (m_running) {
        pa_threaded_mainloop_lock(m_loop);
        releaseStream();
        if (m_context) {
            // The callback goes first: disconnecting changes the context's state, which would
            // otherwise call back into an object being destroyed.
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
        // Stopping joins the loop thread, which needs the lock to finish its round, so stopping
        // with the lock held would deadlock.
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
    }
    pa_threaded_mainloop_free(m_loop);
}

int PulseRecorder::connect() {
    if (!m_loop)
        return PA_ERR_INTERNAL;
    if (m_context)
        return PA_ERR_BADSTATE;
    if (pa_threaded_mainloop_start(m_loop) < 0)
        return PA_ERR_INTERNAL;
    // Must be set before the Locker below is built, which locks only while this is true.
    m_running = true;

    Locker locker(this);
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Corvane CRM");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "com.corvane.quillet");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Corvane CRM",
                                             properties);
    pa_proplist_free(properties);
    if (!m_context)
        return PA_ERR_INTERNAL;
    // Installed before connecting, so that state changes wake the wait below. No end handler is
    // stored yet, so a failure comes back only as the result.
    pa_context_set_state_callback(m_context, &PulseRecorder::contextStateChanged, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return contextError();
    return waitFor([this] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; });
}

// Takes two round trips: the server information gives the default's name, and the lookup by that
// name tells whether it is a monitor. The output parameters are written only after both succeed.
int PulseRecorder::defaultSource(QByteArray &name, bool &isMonitor) {
    if (!m_context)
        return PA_ERR_BADSTATE;
    Locker locker(this);
    QByteArray wanted;
    if (const int error = defaultName(false, wanted))
        return error;
    const auto sourceInfo = [](pa_context *context, const pa_source_info *info, int eol,
                               void *self) {
        auto *recorder = static_cast<PulseRecorder *>(self);
        if (info) {
            recorder->m_foundName = info->name;
            recorder->m_foundMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
        }
        recorder->lookupAnswered(context, eol);
    };
    startLookup();
    if (const int error = finish(
            pa_context_get_source_info_by_name(m_context, wanted.constData(), sourceInfo, this)))
        return error;
    if (const int error = lookupResult())
        return error;
    name = m_foundName;
    isMonitor = m_foundMonitor;
    return 0;
}

int PulseRecorder::defaultOutputMonitor(QByteArray &name) {
    if (!m_context)
        return PA_ERR_BADSTATE;
    Locker locker(this);
    // The default sink is looked up for the name of its monitor source. If it gives none,
    // m_foundName stays empty and lookupResult returns PA_ERR_NOENTITY.
    QByteArray sink;
    if (const int error = defaultName(true, sink))
        return error;
    const auto sinkInfo = [](pa_context *context, const pa_sink_info *info, int eol, void *self) {
        auto *recorder = static_cast<PulseRecorder *>(self);
        if (info && info->monitor_source_name)
            recorder->m_foundName = info->monitor_source_name;
        recorder->lookupAnswered(context, eol);
    };
    startLookup();
    if (const int error =
            finish(pa_context_get_sink_info_by_name(m_context, sink.constData(), sinkInfo, this)))
        return error;
    if (const int error = lookupResult())
        return error;
    name = m_foundName;
    return 0;
}

int PulseRecorder::defaultName(bool output, QByteArray &name) {
    const auto serverInfo = [](pa_context *, const pa_server_info *info, void *self) {
        auto *recorder = static_cast<PulseRecorder *>(self);
        recorder->m_defaultOutput = info && info->default_sink_name ? info->default_sink_name : "";
        recorder->m_defaultInput =
            info && info->default_source_name ? info->default_source_name : "";
        pa_threaded_mainloop_signal(recorder->m_loop, 0);
    };
    m_defaultOutput.clear();
    m_defaultInput.clear();
    if (const int error = finish(pa_context_get_server_info(m_context, serverInfo, this)))
        return error;
    name = output ? m_defaultOutput : m_defaultInput;
    return name.isEmpty() ? PA_ERR_NOENTITY : 0;
}

void PulseRecorder::startLookup() {
    m_foundName.clear();
    m_foundMonitor = false;
    m_foundError = 0;
}

// A lookup callback comes with `eol` 0 for an entry, then once more with a positive value at the
// end or a negative one on failure. Only that last call signals the waiter.
void PulseRecorder::lookupAnswered(pa_context *context, int eol) {
    if (eol < 0)
        m_foundError = pa_context_errno(context);
    if (eol)
        pa_threaded_mainloop_signal(m_loop, 0);
}

int PulseRecorder::lookupResult() const {
    if (m_foundError)
        return m_foundError;
    return m_foundName.isEmpty() ? PA_ERR_NOENTITY : 0;
}

// Builds only the client's object; the server learns of it in connectStream. A stream that failed
// to connect still occupies m_stream, so disconnectStream has to come before another createStream.
int PulseRecorder::createStream(SampleFormat format, int sampleRate, const char *name) {
    if (!m_context)
        return PA_ERR_BADSTATE;
    if (m_stream)
        return PA_ERR_EXIST;
    Locker locker(this);
    pa_sample_spec spec{};
    spec.format = format == SampleFormat::s16 ? PA_SAMPLE_S16LE : PA_SAMPLE_FLOAT32LE;
    spec.rate = uint32_t(sampleRate);
    spec.channels = 1;
    m_stream = pa_stream_new(m_context, name, &spec, nullptr);
    if (!m_stream)
        return contextError();
    pa_stream_set_state_callback(m_stream, &PulseRecorder::streamStateChanged, this);
    pa_stream_set_read_callback(m_stream, &PulseRecorder::streamReadable, this);
    return 0;
}

int PulseRecorder::connectStream(const QByteArray &source, bool corked, DataHandler data,
                                 EndHandler end) {
    if (!m_stream)
        return PA_ERR_BADSTATE;
    Locker locker(this);
    // Stored before connecting, because data may arrive while waitFor has given up the lock.
    // Clearing m_ended gives the new stream its own single end report.
    m_data = std::move(data);
    m_ended = false;
    pa_buffer_attr attributes{};
    attributes.maxlength = uint32_t(-1);
    // For 16-bit samples at 48000 Hz, 50 ms are 2400 frames of 2 bytes, so 4800 bytes.
    attributes.fragsize =
        uint32_t(pa_usec_to_bytes(fragmentTime, pa_stream_get_sample_spec(m_stream)));
    attributes.tlength = attributes.prebuf = attributes.minreq = uint32_t(-1);
    // The two timing flags keep up the latency data that streamReadable asks for; without such
    // data the host time stays 0. PA_STREAM_ADJUST_LATENCY lets the server fit the device's
    // latency to the fragment size.
    auto flags = pa_stream_flags_t(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY |
                                   PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
    if (corked)
        flags = pa_stream_flags_t(flags | PA_STREAM_START_CORKED);
    if (pa_stream_connect_record(m_stream, source.constData(), &attributes, flags) < 0)
        return contextError();
    // A stream can fail while the context stays ready, for instance when the source does not
    // exist, so its end states stop the wait too instead of letting it run into the timeout.
    const int error = waitFor([this] {
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        return state == PA_STREAM_READY || state == PA_STREAM_FAILED ||
               state == PA_STREAM_TERMINATED;
    });
    if (error)
        return error;
    if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return contextError();
    // Only a stream that ran can end unasked; a failed connection is this call's result.
    m_end = std::move(end);
    return 0;
}

int PulseRecorder::uncork() {
    if (!m_stream)
        return PA_ERR_BADSTATE;
    Locker locker(this);
    m_foundError = 0;
    const auto done = [](pa_stream *stream, int success, void *self) {
        auto *recorder = static_cast<PulseRecorder *>(self);
        if (!success)
            recorder->m_foundError = pa_context_errno(pa_stream_get_context(stream));
        pa_threaded_mainloop_signal(recorder->m_loop, 0);
    };
    if (const int error = finish(pa_stream_cork(m_stream, 0, done, this)))
        return error;
    return m_foundError;
}

// Taking the lock waits out a handler that is running, and handlers and callbacks are gone before
// it is released.
void PulseRecorder::disconnectStream() {
    Locker locker(this);
    releaseStream();
}

void PulseRecorder::releaseStream() {
    m_data = nullptr;
    m_end = nullptr;
    if (!m_stream)
        return;
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    if (pa_stream_get_state(m_stream) == PA_STREAM_READY)
        pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

// Used once something has failed, so an error number of 0 is replaced: callers read 0 as success.
int PulseRecorder::contextError() const {
    const int error = m_context ? pa_context_errno(m_context) : PA_ERR_INTERNAL;
    return error ? error : PA_ERR_UNKNOWN;
}

// The wait wakes for any signal, not just the wanted one, so each round tests everything again.
// `done` comes first: an answer that arrives together with the timeout counts as success.
int PulseRecorder::waitFor(const std::function<bool()> &done) {
    Waiting waiting{m_loop};
    const auto expired = [](pa_mainloop_api *, pa_time_event *, const struct timeval *,
                            void *userdata) {
        auto *waiting = static_cast<Waiting *>(userdata);
        waiting->timedOut = true;
        pa_threaded_mainloop_signal(waiting->loop, 0);
    };
    pa_time_event *timer =
        pa_context_rttime_new(m_context, pa_rtclock_now() + stepTimeout, expired, &waiting);
    int error = 0;
    for (;;) {
        if (done())
            break;
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
            error = contextError();
            break;
        }
        if (waiting.timedOut) {
            error = PA_ERR_TIMEOUT;
            break;
        }
        pa_threaded_mainloop_wait(m_loop);
    }
    // The timer holds a pointer to the local `waiting`, so it must be gone before this function
    // returns, whether it has fired or not.
    if (timer)
        pa_threaded_mainloop_get_api(m_loop)->time_free(timer);
    return error;
}

int PulseRecorder::finish(pa_operation *operation) {
    if (!operation)
        return contextError();
    const int error =
        waitFor([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    // Cancelling detaches the callback; a late answer could otherwise write into the fields of a
    // later lookup.
    if (error)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return error;
}

// A lost connection can fail both the context and the stream, and both callbacks lead here;
// m_ended lets only the first report through.
void PulseRecorder::notifyEnd(int error) {
    if (m_ended || !m_end)
        return;
    m_ended = true;
    m_end(error ? error : PA_ERR_UNKNOWN);
}

void PulseRecorder::contextStateChanged(pa_context *context, void *self) {
    auto *recorder = static_cast<PulseRecorder *>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
        recorder->notifyEnd(pa_context_errno(context));
    pa_threaded_mainloop_signal(recorder->m_loop, 0);
}

void PulseRecorder::streamStateChanged(pa_stream *stream, void *self) {
    auto *recorder = static_cast<PulseRecorder *>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        recorder->notifyEnd(pa_context_errno(pa_stream_get_context(stream)));
    pa_threaded_mainloop_signal(recorder->m_loop, 0);
}

void PulseRecorder::streamReadable(pa_stream *stream, size_t, void *self) {
    auto *recorder = static_cast<PulseRecorder *>(self);
    while (pa_stream_readable_size(stream) > 0) {
        const void *data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            return;
        // A hole (no data) carries nothing to write; it is only dropped.
        if (data && recorder->m_data) {
            quint64 hostTime = 0;
            pa_usec_t latency = 0;
            int negative = 0;
            // The latency of a record stream is the age of the oldest frame not yet dropped:
            // the first frame of this chunk.
            if (pa_stream_get_latency(stream, &latency, &negative) == 0) {
                const quint64 now = HostTime::now();
                // Microseconds become nanoseconds: a latency of 20000 is an age of 20000000. A
                // negative latency counts as age 0, and an age not below the current time gives 0,
                // the value for unknown.
                const quint64 age = negative ? 0 : quint64(latency) * 1000u;
                hostTime = age < now ? now - age : 0;
            }
            const size_t frame = pa_frame_size(pa_stream_get_sample_spec(stream));
            recorder->m_data(data, bytes - bytes % frame, hostTime);
        }
        // Comes after the handler because dropping invalidates `data`, and after the latency
        // reading because it moves the read position. Holes are dropped as well, or the next peek
        // would return the same one.
        pa_stream_drop(stream);
    }
}
