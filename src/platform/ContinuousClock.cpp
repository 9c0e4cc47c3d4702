#include "ContinuousClock.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <utility>

namespace {

// The callback runs from its own event on the context, never from inside the timer's handler,
// so the owner may destroy the wait (or anything else) while handling it.
class Firing {
public:
    Firing(QObject *context, std::function<void()> fire)
        : m_context(context)
        , m_fire(std::make_shared<std::function<void()>>(std::move(fire))) {}

    ~Firing() { *m_fire = nullptr; }

    void post() {
        if (!m_context)
            return;
        QMetaObject::invokeMethod(
            m_context.data(),
            [fire = m_fire] {
                if (*fire)
                    std::exchange(*fire, nullptr)();
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<QObject> m_context;
    std::shared_ptr<std::function<void()>> m_fire;
};

// A timer file on CLOCK_BOOTTIME with an absolute deadline: unlike QTimer (CLOCK_MONOTONIC,
// which stands still during suspend) it fires on wake once the deadline has passed.
class BootTimeWait final : public ContinuousClock::Wait {
public:
    BootTimeWait(int fd, QObject *context, std::function<void()> fire)
        : m_fd(fd)
        , m_firing(context, std::move(fire))
        , m_notifier(fd, QSocketNotifier::Read) {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { expired(); });
    }

    ~BootTimeWait() override {
        m_notifier.setEnabled(false);
        ::close(m_fd);
    }

private:
    void expired() {
        quint64 count = 0;
        if (::read(m_fd, &count, sizeof count) != sizeof count)
            return; // spurious wake-up: the timer has not expired yet
        m_notifier.setEnabled(false);
        m_firing.post();
    }

    int m_fd;
    Firing m_firing;
    QSocketNotifier m_notifier;
};

// Used only when no timer file can be had: a wait that pauses during suspend is late, never lost.
class FallbackWait final : public ContinuousClock::Wait {
public:
    FallbackWait(double seconds, QObject *context, std::function<void()> fire)
        : m_firing(context, std::move(fire)) {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_firing.post(); });
        m_timer.start(std::chrono::milliseconds(qint64(
            std::min(std::ceil(seconds * 1000.0), double(std::numeric_limits<int>::max())))));
    }

private:
    Firing m_firing;
    QTimer m_timer;
};

class SystemClock final : public ContinuousClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }

    std::unique_ptr<Wait> wait(double seconds, QObject *context,
                               std::function<void()> fire) override {
        if (!(seconds > 0))
            seconds = 0;
        const int fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        timespec start{};
        if (fd >= 0 && ::clock_gettime(CLOCK_BOOTTIME, &start) == 0) {
            itimerspec spec{};
            const double whole = std::floor(seconds);
            // Years of waiting are as good as forever; keep time_t from overflowing.
            const double capped = std::min(whole, 1e9);
            spec.it_value.tv_sec = start.tv_sec + time_t(capped);
            spec.it_value.tv_nsec = start.tv_nsec + long((seconds - whole) * 1e9);
            if (spec.it_value.tv_nsec >= 1000000000L) {
                spec.it_value.tv_sec += 1;
                spec.it_value.tv_nsec -= 1000000000L;
            }
            // A zero it_value would disarm the timer; a deadline in the past fires at once.
            if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0)
                spec.it_value.tv_nsec = 1;
            if (::timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr) == 0) {
                return std::make_unique<BootTimeWait>(fd, context, std::move(fire));
            }
        }
        if (fd >= 0)
            ::close(fd);
        return std::make_unique<FallbackWait>(seconds, context, std::move(fire));
    }
};

} // namespace

ContinuousClock &ContinuousClock::system() {
    static SystemClock clock;
    return clock;
}
