#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>

// The sound of one track between the sound server's callback, which stores it, and the thread
// that writes it to the disk, which takes it: a ring of bytes for exactly one storing and one
// taking thread. Neither ever waits for the other: each side owns the part of the ring that its
// counter marks, and a counter is published only once the bytes behind it are in place.
class TrackBuffer {
public:
    explicit TrackBuffer(size_t capacity);
    TrackBuffer(const TrackBuffer &) = delete;
    TrackBuffer &operator=(const TrackBuffer &) = delete;

    size_t capacity() const { return m_capacity; }
    // Bytes stored and not yet taken (from either thread: at least this many on the taking one).
    size_t size() const;

    // The storing thread: stores all of `data`, or nothing when it does not fit (false). Never
    // waits and never allocates.
    bool store(const void *data, size_t bytes);

    // The taking thread: the oldest stored bytes that lie in one piece (empty when there are
    // none); the rest, past the ring's end, follows once these are taken.
    std::span<const char> front() const;
    // The taking thread: lets the first `bytes` of front() go.
    void take(size_t bytes);

private:
    std::unique_ptr<char[]> m_data;
    size_t m_capacity;
    // Bytes stored and taken since the start; only their own thread changes each. They never
    // wrap in practice (64 bits), so full and empty are told apart by their difference.
    std::atomic<size_t> m_stored{0};
    std::atomic<size_t> m_taken{0};
};
