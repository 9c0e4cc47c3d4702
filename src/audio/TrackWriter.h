#pragma once

#include "TrackBuffer.h"
#include "WavWriter.h"

#include "platform/BeneathPath.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Writes a recorded mono track (16-bit samples) to its WAVE file on a thread of its own, so that
// the sound server's thread, which hands the samples over, never waits for the disk. They wait
// in a buffer that holds a minute of sound, enough for a slow or stalled disk to catch up. The
// file is committed (WavWriter::commit) at most once a second and never while a commit is under
// way, so a crash leaves a playable file that lacks at most the sound of the last seconds.
//
// open() and close() are called from one thread (not the sound server's), append() from the
// sound server's thread while the file is open.
class TrackWriter {
public:
    // On the writer's thread, once: a write or a commit failed (errno). The track takes nothing
    // more from then on and keeps what it had.
    using Failed = std::function<void(int error)>;

    TrackWriter() = default;
    // Closes the file.
    ~TrackWriter();
    TrackWriter(const TrackWriter &) = delete;
    TrackWriter &operator=(const TrackWriter &) = delete;

    // Creates the file as WavWriter::open does and starts the writer's thread; errno or 0.
    int open(const BeneathPath &place, int sampleRate, bool exclusive, Failed failed = {});
    // Hands over whole frames; never waits for the disk. False when they do not fit because the
    // disk has fallen behind by the whole buffer: then nothing of them is taken.
    bool append(const void *data, size_t bytes);
    // The first failure of the writer's thread so far (errno), else 0. Any thread.
    int error() const { return m_error.load(std::memory_order_relaxed); }
    // Waits until every sample handed over is written, then closes the file; returns the first
    // failure (errno) or 0. Safe when not open.
    int close();
    // Ends the writer's thread and removes the file. Safe when not open.
    void discard();
    bool isOpen() const { return m_file.isOpen(); }

    // Tests: the seconds of sound that the buffer of a writer opened from now on holds (0: the
    // usual minute), so that a test fills it in moments.
    static void setBufferSecondsForTesting(int seconds);

private:
    void run();
    // Lets the writer's thread write what is left and waits for its end.
    void endThread();
    void fail(int error);

    WavWriter m_file;
    std::unique_ptr<TrackBuffer> m_buffer;
    Failed m_failed;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_closing = false; // guarded by m_mutex
    std::atomic<int> m_error{0};
};
