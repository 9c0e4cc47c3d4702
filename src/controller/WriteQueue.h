#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <exception>
#include <functional>
#include <optional>

class QThreadPool;

// The library's writes, off the main thread and in order per file: a write waits for the ones
// queued before it under the same key (a file, or a meeting's folder), while writes under other
// keys go on. Each write is planned on the main thread only when its turn comes, from the state
// of that moment, so that it builds on what the writes before it stored. The writes have
// threads of their own, so a long job on the program's pool never holds them up.
//
// For the program's end it tells what is still to be written and what stands in the way: a
// write that failed (held back from then on, see holdFailures()) or one that has run for longer
// than the hang time (a disk that stopped answering).
class WriteQueue : public QObject {
    Q_OBJECT

public:
    struct Plan {
        // Runs in the background; throws on failure.
        std::function<void()> write;
        // Gets the outcome on the main thread: null when the write succeeded.
        std::function<void(std::exception_ptr error)> written;
    };
    // Main thread, when the turn comes: the write to make, or none when there is nothing to
    // write (the next one then takes its turn at once).
    using Planner = std::function<std::optional<Plan>()>;

    // A key whose writes cannot end by themselves.
    struct Stuck {
        QString key;
        // The description of the error of a write that failed; none for a write that hangs.
        std::optional<QString> failure;
    };

    // How long a write runs on its thread before it counts as hanging; the time it waits for a
    // thread does not count.
    static constexpr int defaultHangTime = 5000;

    explicit WriteQueue(QObject *parent = nullptr);
    // Waits for the writes that are running: what reached the disk is whole. After abandon()
    // it waits only a moment, and leaves a write that hangs to the process's end.
    ~WriteQueue() override;

    void enqueue(const QString &key, Planner planner);
    // Whether a write is running, waiting or held.
    bool isBusy() const { return !m_queues.isEmpty(); }
    // The writes not ended yet: waiting (not yet planned), running or held.
    int pendingCount() const;
    // The keys with writes not ended yet, in no particular order.
    QStringList pendingKeys() const { return m_queues.keys(); }
    // The keys whose write failed and is held, or runs past the hang time.
    QList<Stuck> stuck() const;

    int hangTime() const { return m_hangTime; }
    void setHangTime(int milliseconds) { m_hangTime = milliseconds; }
    // From now on a write that fails is not reported: it stays, with its key's later writes
    // behind it, until retryHeld() runs it again or abandon() gives it up. For the program's
    // end, where a failure must not let later writes build on a state that never reached the
    // disk.
    void holdFailures();
    void retryHeld();
    // Gives up every write not yet ended; nothing more is planned or reported, and later
    // enqueues are dropped. Emits idle().
    void abandon();

    // Tests: `gate` runs on the write's thread before each write, so that a test can hold
    // writes back.
    void setGate(std::function<void(const QString &key)> gate) { m_gate = std::move(gate); }

signals:
    // The last write ended and none waits.
    void idle();
    // pendingCount() or stuck() changed.
    void changed();

private:
    struct Held {
        Plan plan;
        std::exception_ptr error;
    };

    void next(const QString &key);
    void run(const QString &key, Plan plan);
    // On the main thread once the write of `serial` began on its thread, `running` ago: it
    // counts as hanging once it has run for the hang time.
    void watch(const QString &key, quint64 serial, QElapsedTimer running);
    void finish(const QString &key, const Plan &plan, std::exception_ptr error);

    QThreadPool *m_pool;
    QHash<QString, std::deque<Planner>> m_queues; // a key is here while it has work
    QSet<QString> m_running;                      // planning, running or held
    QHash<QString, quint64> m_started;            // the running write of each key
    QSet<QString> m_hung;
    QHash<QString, Held> m_held;
    quint64 m_serial = 0;
    int m_hangTime = defaultHangTime;
    bool m_holdsFailures = false;
    bool m_abandoned = false;
    std::function<void(const QString &key)> m_gate;
};
