#include "TrackBuffer.h"

#include <algorithm>
#include <cstring>

TrackBuffer::TrackBuffer(size_t capacity)
    : m_data(std::make_unique<char[]>(capacity))
    , m_capacity(capacity) {}

size_t TrackBuffer::size() const {
    const size_t taken = m_taken.load(std::memory_order_acquire);
    return m_stored.load(std::memory_order_acquire) - taken;
}

bool TrackBuffer::store(const void *data, size_t bytes) {
    const size_t stored = m_stored.load(std::memory_order_relaxed);
    // Acquire: the taking thread is done with the bytes it has let go, which are written next.
    const size_t taken = m_taken.load(std::memory_order_acquire);
    if (bytes > m_capacity - (stored - taken))
        return false;
    const size_t at = stored % m_capacity;
    const size_t first = std::min(bytes, m_capacity - at);
    const auto *from = static_cast<const char *>(data);
    std::memcpy(m_data.get() + at, from, first);
    std::memcpy(m_data.get(), from + first, bytes - first);
    // Release: the bytes are in place before the taking thread sees them counted.
    m_stored.store(stored + bytes, std::memory_order_release);
    return true;
}

std::span<const char> TrackBuffer::front() const {
    const size_t taken = m_taken.load(std::memory_order_relaxed);
    const size_t stored = m_stored.load(std::memory_order_acquire);
    const size_t at = taken % m_capacity;
    return {m_data.get() + at, std::min(stored - taken, m_capacity - at)};
}

void TrackBuffer::take(size_t bytes) {
    m_taken.store(m_taken.load(std::memory_order_relaxed) + bytes, std::memory_order_release);
}
