// The functions of libpulse that the recorders use, defined here: each calls the library's own.
// The library (with the codecs it brings) is opened by the first recording or device check
// instead of at every start of the program, whose first window does not need it.
#include "platform/LibraryOnFirstUse.h"

// Hidden: they serve this library's recorders, never another library of the process that has
// linked libpulse itself.
#pragma GCC visibility push(hidden)
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>
#include <pulse/thread-mainloop.h>
#pragma GCC visibility pop

// Each function defined below, once more: a new one gets a line here too.
#define PULSE_FUNCTIONS(F)                                                                         \
    F(pa_context_connect)                                                                          \
    F(pa_context_disconnect)                                                                       \
    F(pa_context_errno)                                                                            \
    F(pa_context_get_server_info)                                                                  \
    F(pa_context_get_sink_info_by_name)                                                            \
    F(pa_context_get_source_info_by_name)                                                          \
    F(pa_context_get_state)                                                                        \
    F(pa_context_new_with_proplist)                                                                \
    F(pa_context_rttime_new)                                                                       \
    F(pa_context_set_state_callback)                                                               \
    F(pa_context_unref)                                                                            \
    F(pa_frame_size)                                                                               \
    F(pa_operation_cancel)                                                                         \
    F(pa_operation_get_state)                                                                      \
    F(pa_operation_unref)                                                                          \
    F(pa_proplist_free)                                                                            \
    F(pa_proplist_new)                                                                             \
    F(pa_proplist_sets)                                                                            \
    F(pa_rtclock_now)                                                                              \
    F(pa_stream_connect_record)                                                                    \
    F(pa_stream_cork)                                                                              \
    F(pa_stream_disconnect)                                                                        \
    F(pa_stream_drop)                                                                              \
    F(pa_stream_get_context)                                                                       \
    F(pa_stream_get_latency)                                                                       \
    F(pa_stream_get_sample_spec)                                                                   \
    F(pa_stream_get_state)                                                                         \
    F(pa_stream_new)                                                                               \
    F(pa_stream_peek)                                                                              \
    F(pa_stream_readable_size)                                                                     \
    F(pa_stream_set_read_callback)                                                                 \
    F(pa_stream_set_state_callback)                                                                \
    F(pa_stream_unref)                                                                             \
    F(pa_threaded_mainloop_free)                                                                   \
    F(pa_threaded_mainloop_get_api)                                                                \
    F(pa_threaded_mainloop_lock)                                                                   \
    F(pa_threaded_mainloop_new)                                                                    \
    F(pa_threaded_mainloop_set_name)                                                               \
    F(pa_threaded_mainloop_signal)                                                                 \
    F(pa_threaded_mainloop_start)                                                                  \
    F(pa_threaded_mainloop_stop)                                                                   \
    F(pa_threaded_mainloop_unlock)                                                                 \
    F(pa_threaded_mainloop_wait)                                                                   \
    F(pa_usec_to_bytes)

namespace {

// The name with ".so.0" is the run-time library's, so recording does not depend on development
// files.
const LibraryOnFirstUse::Library pulseLibrary{"libpulse.so.0", "libpulse0",
                                              "запись звука недоступна"};

// Every function is looked up at the first call, which starts a recorder: the recorders call
// some of them from the library's callbacks, where a missing one could not be reported. A
// failure is thrown to that first call, and the next call tries again.
CRM_LIBRARY_FUNCTIONS(pulse, PULSE_FUNCTIONS, pulseLibrary)

} // namespace

// The call does not recurse: the name after pulse() is a member of the looked-up table. The
// parameters have to match the header exactly, or this becomes a separate C++ overload and the C
// symbol stays undefined. A result of zero means connecting has begun; the state callback tells
// how it ended.
int pa_context_connect(pa_context *c, const char *server, pa_context_flags_t flags,
                       const pa_spawn_api *api) {
    return pulse().pa_context_connect(c, server, flags, api);
}

// Can run the state callback before it returns, so the callback's userdata has to be alive still
// or the callback cleared first.
void pa_context_disconnect(pa_context *c) {
    pulse().pa_context_disconnect(c);
}

// Holds the latest error of the context, so it is read before another call can replace it.
int pa_context_errno(const pa_context *c) {
    return pulse().pa_context_errno(c);
}

// The answer comes later through cb, and the strings in it last only for that callback; what is
// needed afterwards has to be copied.
pa_operation *pa_context_get_server_info(pa_context *c, pa_server_info_cb_t cb, void *userdata) {
    return pulse().pa_context_get_server_info(c, cb, userdata);
}

// cb runs for the sink and then once more with eol set and no info, so it has to test eol before
// touching the info.
pa_operation *pa_context_get_sink_info_by_name(pa_context *c, const char *name,
                                               pa_sink_info_cb_t cb, void *userdata) {
    return pulse().pa_context_get_sink_info_by_name(c, name, cb, userdata);
}

// Answers in the same two steps as the sink lookup. In the info, monitor_of_sink tells an output's
// monitor from a real input.
pa_operation *pa_context_get_source_info_by_name(pa_context *c, const char *name,
                                                 pa_source_info_cb_t cb, void *userdata) {
    return pulse().pa_context_get_source_info_by_name(c, name, cb, userdata);
}

// A thread waiting for readiness also has to stop on the failed and terminated states, or it would
// wait forever.
pa_context_state_t pa_context_get_state(const pa_context *c) {
    return pulse().pa_context_get_state(c);
}

// The property list is copied, so the caller still owns its own. Null means no context was made.
pa_context *pa_context_new_with_proplist(pa_mainloop_api *mainloop, const char *name,
                                         const pa_proplist *proplist) {
    return pulse().pa_context_new_with_proplist(mainloop, name, proplist);
}

// usec is a point on the pa_rtclock_now() clock, not a delay: half a second ahead is
// pa_rtclock_now() + 500000.
pa_time_event *pa_context_rttime_new(const pa_context *c, pa_usec_t usec, pa_time_event_cb_t cb,
                                     void *userdata) {
    return pulse().pa_context_rttime_new(c, usec, cb, userdata);
}

// A null cb removes the callback, which keeps late state changes from reaching an owner that is
// going away.
void pa_context_set_state_callback(pa_context *c, pa_context_notify_cb_t cb, void *userdata) {
    pulse().pa_context_set_state_callback(c, cb, userdata);
}

void pa_context_unref(pa_context *c) {
    pulse().pa_context_unref(c);
}

// Sample size times channels: 16-bit mono gives 2 bytes, 32-bit stereo gives 8.
size_t pa_frame_size(const pa_sample_spec *spec) {
    return pulse().pa_frame_size(spec);
}

// Stops the answer from reaching the callback; the server may still carry out the request, and the
// reference still has to be given back.
void pa_operation_cancel(pa_operation *o) {
    pulse().pa_operation_cancel(o);
}

// An operation also ends as cancelled when the connection is lost, so a wait lasts while it is
// running, not until it is done.
pa_operation_state_t pa_operation_get_state(const pa_operation *o) {
    return pulse().pa_operation_get_state(o);
}

// Gives back the reference without cancelling: the callback can still run, so its userdata has to
// outlive the answer.
void pa_operation_unref(pa_operation *o) {
    pulse().pa_operation_unref(o);
}

void pa_proplist_free(pa_proplist *p) {
    pulse().pa_proplist_free(p);
}

pa_proplist *pa_proplist_new() {
    return pulse().pa_proplist_new();
}

// The value has to be valid UTF-8, otherwise the result is negative; an existing key is
// overwritten.
int pa_proplist_sets(pa_proplist *p, const char *key, const char *value) {
    return pulse().pa_proplist_sets(p, key, value);
}

// Microseconds for measuring intervals, not the time of day.
pa_usec_t pa_rtclock_now() {
    return pulse().pa_rtclock_now();
}

// A null dev leaves the choice of source to the server. As with the context, zero means the
// request went out, and the stream's state tells the outcome.
int pa_stream_connect_record(pa_stream *s, const char *dev, const pa_buffer_attr *attr,
                             pa_stream_flags_t flags) {
    return pulse().pa_stream_connect_record(s, dev, attr, flags);
}

// A nonzero b pauses the stream and zero resumes it. The returned operation is a reference to give
// back.
pa_operation *pa_stream_cork(pa_stream *s, int b, pa_stream_success_cb_t cb, void *userdata) {
    return pulse().pa_stream_cork(s, b, cb, userdata);
}

// Ends the stream but keeps the object, which still needs pa_stream_unref.
int pa_stream_disconnect(pa_stream *s) {
    return pulse().pa_stream_disconnect(s);
}

// Pairs with a peek that reported bytes, holes included. Without it the next peek returns the same
// fragment again.
int pa_stream_drop(pa_stream *p) {
    return pulse().pa_stream_drop(p);
}

// The context is borrowed: no reference is added, so the caller must not release it.
pa_context *pa_stream_get_context(const pa_stream *p) {
    return pulse().pa_stream_get_context(p);
}

// Fails until the first timing data has arrived. r_usec is the magnitude and negative carries the
// sign, which matters for monitor streams.
int pa_stream_get_latency(pa_stream *s, pa_usec_t *r_usec, int *negative) {
    return pulse().pa_stream_get_latency(s, r_usec, negative);
}

// Points into the stream, so it is valid only while the stream lives.
const pa_sample_spec *pa_stream_get_sample_spec(pa_stream *s) {
    return pulse().pa_stream_get_sample_spec(s);
}

pa_stream_state_t pa_stream_get_state(const pa_stream *p) {
    return pulse().pa_stream_get_state(p);
}

// A null map gives the default layout for the channel count. The stream is not connected yet.
pa_stream *pa_stream_new(pa_context *c, const char *name, const pa_sample_spec *ss,
                         const pa_channel_map *map) {
    return pulse().pa_stream_new(c, name, ss, map);
}

// Three outcomes: data with bytes is sound, null data with bytes is a hole of that length, and
// zero bytes is an empty buffer that must not be dropped. The data stays valid until the drop.
int pa_stream_peek(pa_stream *p, const void **data, size_t *nbytes) {
    return pulse().pa_stream_peek(p, data, nbytes);
}

// An error is (size_t)-1, which would pass for a huge amount if used unchecked.
size_t pa_stream_readable_size(const pa_stream *p) {
    return pulse().pa_stream_readable_size(p);
}

// cb runs on the loop's thread with the loop's lock already held, so a slow callback holds up
// everyone waiting for that lock.
void pa_stream_set_read_callback(pa_stream *p, pa_stream_request_cb_t cb, void *userdata) {
    pulse().pa_stream_set_read_callback(p, cb, userdata);
}

void pa_stream_set_state_callback(pa_stream *s, pa_stream_notify_cb_t cb, void *userdata) {
    pulse().pa_stream_set_state_callback(s, cb, userdata);
}

void pa_stream_unref(pa_stream *s) {
    pulse().pa_stream_unref(s);
}

// Comes after the contexts made on this loop are released, since they use its API table.
void pa_threaded_mainloop_free(pa_threaded_mainloop *m) {
    pulse().pa_threaded_mainloop_free(m);
}

// The table belongs to the loop and is not freed separately.
pa_mainloop_api *pa_threaded_mainloop_get_api(pa_threaded_mainloop *m) {
    return pulse().pa_threaded_mainloop_get_api(m);
}

// Guards calls on the loop's objects from other threads. Callbacks hold it already and must not
// take it themselves.
void pa_threaded_mainloop_lock(pa_threaded_mainloop *m) {
    pulse().pa_threaded_mainloop_lock(m);
}

// No thread runs until pa_threaded_mainloop_start, so objects can be prepared before then without
// the lock.
pa_threaded_mainloop *pa_threaded_mainloop_new() {
    return pulse().pa_threaded_mainloop_new();
}

void pa_threaded_mainloop_set_name(pa_threaded_mainloop *m, const char *name) {
    pulse().pa_threaded_mainloop_set_name(m, name);
}

// A nonzero wait_for_accept blocks until the waiter calls pa_threaded_mainloop_accept, which is
// not among the functions forwarded here.
void pa_threaded_mainloop_signal(pa_threaded_mainloop *m, int wait_for_accept) {
    pulse().pa_threaded_mainloop_signal(m, wait_for_accept);
}

int pa_threaded_mainloop_start(pa_threaded_mainloop *m) {
    return pulse().pa_threaded_mainloop_start(m);
}

// Waits for the loop's thread to end, so calling it with the lock held, or from a callback, would
// deadlock.
void pa_threaded_mainloop_stop(pa_threaded_mainloop *m) {
    pulse().pa_threaded_mainloop_stop(m);
}

void pa_threaded_mainloop_unlock(pa_threaded_mainloop *m) {
    pulse().pa_threaded_mainloop_unlock(m);
}

// Gives up the lock while asleep and holds it again on return. A wake-up may concern something
// else, so the condition is tested again in a loop.
void pa_threaded_mainloop_wait(pa_threaded_mainloop *m) {
    pulse().pa_threaded_mainloop_wait(m);
}

// Rounds down to whole frames: 100000 microseconds of 16 kHz mono 16-bit sound are 1600 frames, or
// 3200 bytes.
size_t pa_usec_to_bytes(pa_usec_t t, const pa_sample_spec *spec) {
    return pulse().pa_usec_to_bytes(t, spec);
}
