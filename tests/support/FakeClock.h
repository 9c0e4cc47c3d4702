#pragma once

#include "platform/ContinuousClock.h"

#include <QDateTime>

#include <memory>

// A continuous clock that moves only when a test says so. Waits fire synchronously inside
// advance() and sleep(), in deadline order.
class FakeClock final : public ContinuousClock {
public:
    explicit FakeClock(QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC));
    ~FakeClock() override;

    QDateTime now() const override;
    std::unique_ptr<Wait> wait(double seconds, QObject *context,
                               std::function<void()> fire) override;

    // Time runs on with the computer awake: each wait that falls due fires at its own moment,
    // with now() at its deadline.
    void advance(double seconds);
    // The computer sleeps through `seconds`: on wake, now() has moved on already and every
    // wait that fell due fires then, in deadline order.
    void sleep(double seconds);
    // Only the wall clock moves (a clock correction); no wait fires.
    void shiftWallClock(double seconds);

    // Waits neither fired nor cancelled.
    int pendingWaits() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};
