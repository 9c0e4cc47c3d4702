/*
 * Hands over the newest percentage once, and nothing after close().
 */
#include "ProgressChannel.h"

std::optional<int> ProgressChannel::take() {
    // Cleared before the read: a send() arriving after the read then queues its own delivery.
    m_deliveryQueued.store(false);
    if (!m_unread.exchange(false) || m_closed)
        return std::nullopt;
    return m_latest.load();
}
