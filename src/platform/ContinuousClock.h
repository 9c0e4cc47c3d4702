#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>

// The time source of waits that must run on while the computer sleeps (session refresh and
// expiry, the browser return watch). Tests replace it with a clock they advance by hand.
class ContinuousClock {
public:
    // A pending wait; destroying it cancels the wait, after which it never fires.
    class Wait {
    public:
        virtual ~Wait() = default;
    };

    virtual ~ContinuousClock() = default;

    // The current wall time, which session end times are compared with.
    virtual QDateTime now() const = 0;

    // Calls `fire` once after `seconds` (0 when negative) have passed, time asleep included.
    // Call it, and destroy the wait, on the thread of `context`, which needs an event loop;
    // nothing fires once `context` or the returned wait is gone.
    virtual std::unique_ptr<Wait> wait(double seconds, QObject *context,
                                       std::function<void()> fire) = 0;

    // CLOCK_BOOTTIME for the waits, the system's wall clock for now().
    static ContinuousClock &system();
};
