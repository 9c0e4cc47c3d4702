#include "TrackWriter.h"

#include <cerrno>
#include <chrono>
#include <system_error>

#include <pthread.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int bufferSeconds = 60;
// How often the writer looks for samples: the sound server's thread never wakes it, which
// would cost that thread a system call.
constexpr auto pollInterval = std::chrono::milliseconds(50);
// A commit waits for the disk: no more often than this, counted from the end of the last one.
constexpr auto commitInterval = std::chrono::seconds(1);

std::atomic<int> testBufferSeconds{0};

} // namespace

TrackWriter::~TrackWriter() {
    close();
}

int TrackWriter::open(const BeneathPath &place, int sampleRate, bool exclusive, Failed failed) {
    close();
    if (const int error = m_file.open(place, sampleRate, 1, exclusive))
        return error;
    const int seconds = testBufferSeconds.load();
    m_buffer = std::make_unique<TrackBuffer>(size_t(sampleRate) * 2 *
                                             (seconds > 0 ? seconds : bufferSeconds));
    m_failed = std::move(failed);
    m_error = 0;
    m_closing = false;
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error &error) {
        m_file.discard();
        return error.code().value() ? error.code().value() : EAGAIN;
    }
    pthread_setname_np(m_thread.native_handle(), "track-writer");
    return 0;
}

bool TrackWriter::append(const void *data, size_t bytes) {
    return m_buffer && m_buffer->store(data, bytes);
}

int TrackWriter::close() {
    if (!m_file.isOpen())
        return 0;
    endThread();
    const int closed = m_file.close();
    const int error = m_error.load();
    return error ? error : closed;
}

void TrackWriter::discard() {
    if (!m_file.isOpen())
        return;
    endThread();
    m_file.discard();
}

void TrackWriter::setBufferSecondsForTesting(int seconds) {
    testBufferSeconds = seconds;
}

void TrackWriter::endThread() {
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void TrackWriter::fail(int error) {
    int none = 0;
    if (m_error.compare_exchange_strong(none, error) && m_failed)
        m_failed(error);
}

void TrackWriter::run() {
    Clock::time_point committed = Clock::now();
    bool uncommitted = false;
    for (;;) {
        bool closing = false;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, pollInterval, [this] { return m_closing; });
            closing = m_closing;
        }
        // What is there by now; what comes meanwhile waits for the next round, so that the
        // commits keep their pace. After a failure the samples are let go unwritten, so that the
        // buffer never fills on its account.
        for (size_t left = m_buffer->size(); left > 0;) {
            const std::span<const char> piece = m_buffer->front();
            const size_t bytes = std::min(left, piece.size());
            if (error() == 0) {
                if (const int failure = m_file.write(piece.data(), bytes))
                    fail(failure);
                else
                    uncommitted = true;
            }
            m_buffer->take(bytes);
            left -= bytes;
        }
        // The final commit is the close's.
        if (closing)
            return;
        if (uncommitted && error() == 0 && Clock::now() - committed >= commitInterval) {
            if (const int failure = m_file.commit())
                fail(failure);
            uncommitted = false;
            committed = Clock::now();
        }
    }
}
