#pragma once

// The longest time the main thread spends between two turns of its event loop: a 1 ms timer
// that fires late shows the block in between.

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace BlockMeterDetail {

inline qint64 nanoseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The main thread's own processor time, which a busy machine does not stretch.
inline qint64 threadNanoseconds() {
    return nanoseconds(CLOCK_THREAD_CPUTIME_ID);
}

// The monotonic clock, which the meter and a tracer of events share.
inline qint64 monotonicNanoseconds() {
    return nanoseconds(CLOCK_MONOTONIC);
}

} // namespace BlockMeterDetail

// The longest time between two turns of the event loop since the last reset(), as the clock
// on the wall and as the main thread's processor time.
class BlockMeter : public QObject {
public:
    BlockMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
        reset();
    }
    void reset() {
        m_last = BlockMeterDetail::monotonicNanoseconds();
        m_lastCpu = BlockMeterDetail::threadNanoseconds();
        m_longest = 0;
        m_longestCpu = 0;
    }
    double longestMs() {
        tick();
        return double(m_longest) / 1e6;
    }
    double longestCpuMs() const { return double(m_longestCpu) / 1e6; }
    // Where the longest block lay, on the monotonic clock.
    qint64 longestStart() const { return m_longestStart; }
    qint64 longestEnd() const { return m_longestStart + m_longest; }

private:
    void tick() {
        const qint64 now = BlockMeterDetail::monotonicNanoseconds();
        const qint64 cpu = BlockMeterDetail::threadNanoseconds();
        if (now - m_last > m_longest) {
            m_longest = now - m_last;
            m_longestStart = m_last;
        }
        m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
        m_last = now;
        m_lastCpu = cpu;
    }

    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longest = 0;
    qint64 m_longestStart = 0;
    qint64 m_longestCpu = 0;
};
