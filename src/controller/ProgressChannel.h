#pragma once

#include <atomic>
#include <optional>

// Percentages from a job's thread to the main thread. Only the newest value waits: one that
// arrives before the previous was read replaces it, so a fast producer never queues.
class ProgressChannel {
public:
    // Producer side, any thread: `deliver` is called only when no delivery is pending, so the
    // consumer is woken up at most once per value it has not read yet.
    template <typename Deliver>
    void send(int percent, Deliver deliver) {
        m_latest.store(percent);
        m_unread.store(true);
        if (!m_deliveryQueued.exchange(true))
            deliver();
    }

    // Consumer side, main thread: the newest unread value, if any.
    std::optional<int> take();

    // After the last take(): late deliveries find nothing.
    void close() { m_closed = true; }

private:
    std::atomic<int> m_latest{0};
    std::atomic<bool> m_unread{false};
    std::atomic<bool> m_deliveryQueued{false};
    bool m_closed = false; // main thread only
};
