#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <deque>
#include <exception>
#include <functional>
#include <optional>

// The library's writes, off the main thread and in order per file: a write waits for the ones
// queued before it under the same key (a file, or a meeting's folder), while writes under other
// keys go on. Each write is planned on the main thread only when its turn comes, from the state
// of that moment, so that it builds on what the writes before it stored. The writes have
// threads of their own, so a long job on the program's pool never holds them up.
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

    explicit WriteQueue(QObject *parent = nullptr);
    // Waits for the writes that are running: what reached the disk is whole.
    ~WriteQueue() override;

    void enqueue(const QString &key, Planner planner);
    // Whether a write is running or waiting.
    bool isBusy() const { return !m_queues.isEmpty(); }

    // Tests: `gate` runs on the write's thread before each write, so that a test can hold
    // writes back.
    void setGate(std::function<void(const QString &key)> gate) { m_gate = std::move(gate); }

signals:
    // The last write ended and none waits.
    void idle();

private:
    void next(const QString &key);

    QThreadPool m_pool;
    QHash<QString, std::deque<Planner>> m_queues; // a key is here while it has work
    QSet<QString> m_running;
    std::function<void(const QString &key)> m_gate;
};
