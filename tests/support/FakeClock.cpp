/*
 * Time is a millisecond counter that only advance() and sleep() move; now() adds a wall offset to
 * it, so shifting the wall clock leaves deadlines alone. wait() lists an entry and returns a
 * handle whose destruction removes it by serial. Both movers take due entries out through
 * takeDue() and run them on the caller's thread.
 */
#include "FakeClock.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

struct FakeClock::State {
    struct Entry {
        quint64 serial;
        qint64 deadline; // continuous time, ms
        QPointer<QObject> context;
        std::function<void()> fire;
    };

    qint64 wallOffset = 0; // ms between the wall clock and the continuous time
    qint64 continuous = 0; // ms
    quint64 nextSerial = 0;
    std::vector<Entry> entries;

    // The earliest entry due at `limit`, taken out of the list.
    std::optional<Entry> takeDue(qint64 limit) {
        // Equal deadlines fall back to the serial, so such waits fire in the order they were made.
        auto due = std::min_element(entries.begin(), entries.end(), [](auto &a, auto &b) {
            return a.deadline != b.deadline ? a.deadline < b.deadline : a.serial < b.serial;
        });
        if (due == entries.end() || due->deadline > limit)
            return std::nullopt;
        // The entry leaves the list before its callback runs, so that callback can add or cancel
        // waits freely.
        Entry entry = std::move(*due);
        entries.erase(due);
        return entry;
    }
};

namespace {

class FakeWait final : public ContinuousClock::Wait {
public:
    FakeWait(std::weak_ptr<FakeClock::State> state, quint64 serial);
    ~FakeWait() override;

private:
    // Weak, so a handle that outlives the clock finds nothing to cancel.
    std::weak_ptr<FakeClock::State> m_state;
    quint64 m_serial;
};

qint64 toMs(double seconds) {
    return qint64(std::llround(seconds * 1000.0));
}

} // namespace

FakeWait::FakeWait(std::weak_ptr<FakeClock::State> state, quint64 serial)
    : m_state(std::move(state))
    , m_serial(serial) {}

FakeWait::~FakeWait() {
    if (auto state = m_state.lock())
        std::erase_if(state->entries, [this](auto &entry) { return entry.serial == m_serial; });
}

FakeClock::FakeClock(QDateTime start)
    : m_state(std::make_shared<State>()) {
    m_state->wallOffset = start.toMSecsSinceEpoch();
}

FakeClock::~FakeClock() = default;

QDateTime FakeClock::now() const {
    return QDateTime::fromMSecsSinceEpoch(m_state->wallOffset + m_state->continuous, Qt::UTC);
}

std::unique_ptr<ContinuousClock::Wait> FakeClock::wait(double seconds, QObject *context,
                                                       std::function<void()> fire) {
    const quint64 serial = m_state->nextSerial++;
    // A negative delay counts as zero, but even then the wait fires only in a later advance() or
    // sleep().
    m_state->entries.push_back({serial, m_state->continuous + std::max<qint64>(0, toMs(seconds)),
                                context, std::move(fire)});
    return std::make_unique<FakeWait>(m_state, serial);
}

void FakeClock::advance(double seconds) {
    const qint64 target = m_state->continuous + std::max<qint64>(0, toMs(seconds));
    // The list is searched afresh each round, so waits added by callbacks count too: in
    // advance(3), a 1 s wait that starts another 1 s wait fires both, 1000 and 2000 ms on.
    while (auto entry = m_state->takeDue(target)) {
        // After sleep() the deadlines lie in the past, and time must not run back to them.
        m_state->continuous = std::max(m_state->continuous, entry->deadline);
        // A wait whose context is null or already destroyed is dropped without firing.
        if (entry->context)
            entry->fire();
    }
    m_state->continuous = target;
}

void FakeClock::sleep(double seconds) {
    m_state->continuous += std::max<qint64>(0, toMs(seconds));
    advance(0);
}

void FakeClock::shiftWallClock(double seconds) {
    m_state->wallOffset += toMs(seconds);
}

int FakeClock::pendingWaits() const {
    return int(m_state->entries.size());
}
