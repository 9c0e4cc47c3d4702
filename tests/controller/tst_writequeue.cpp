#include "TestEnvironment.h"
#include "controller/WriteQueue.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <stdexcept>

// What the queue tells the program's end: how many writes remain, which one failed or hangs,
// and that a failure held back keeps the writes behind it waiting until it is tried again.
class TestWriteQueue : public QObject {
    Q_OBJECT

private:
    // A write that appends `mark` to `log` on the main thread once it has ended well.
    static WriteQueue::Planner logged(
        QStringList &log, const QString &mark, std::function<void()> write = [] {}) {
        return [&log, mark, write]() -> std::optional<WriteQueue::Plan> {
            return WriteQueue::Plan{write, [&log, mark](std::exception_ptr error) {
                                        log << (error ? QStringLiteral("failed ") : QString()) +
                                                   mark;
                                    }};
        };
    }

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    // Pending writes are counted until each has ended; idle comes once, at the end.
    void countsUntilDrained() {
        WriteQueue queue;
        QSemaphore gate;
        queue.setGate([&](const QString &) { gate.acquire(); });
        QSignalSpy idle(&queue, &WriteQueue::idle);
        QStringList log;
        queue.enqueue("a", logged(log, "a1"));
        queue.enqueue("a", logged(log, "a2"));
        queue.enqueue("b", logged(log, "b1"));
        QCOMPARE(queue.pendingCount(), 3);
        QStringList keys = queue.pendingKeys();
        keys.sort();
        QCOMPARE(keys, (QStringList{"a", "b"}));
        gate.release(3);
        QVERIFY(idle.wait(20000));
        QCOMPARE(idle.size(), 1);
        QCOMPARE(queue.pendingCount(), 0);
        QCOMPARE(log.indexOf("a1") < log.indexOf("a2"), true);
        QCOMPARE(log.size(), 3);
    }

    // A write asked for by the outcome of the one before it under the same key (the next step of
    // a recording's start) keeps the queue busy until it has ended too: idle comes once, last.
    void writeAskedForByAnOutcome() {
        QSemaphore gate;
        WriteQueue queue;
        queue.setGate([&](const QString &) { gate.acquire(); });
        // A failed check leaves no write waiting at the gate for the queue's end to wait for.
        const auto open = qScopeGuard([&gate] { gate.release(2); });
        QSignalSpy idle(&queue, &WriteQueue::idle);
        QStringList log;
        queue.enqueue("a", [&]() -> std::optional<WriteQueue::Plan> {
            return WriteQueue::Plan{[] {},
                                    [&](std::exception_ptr) {
                                        log << "a1";
                                        queue.enqueue("a", logged(log, "a2"));
                                    }};
        });
        gate.release();
        QVERIFY(QTest::qWaitFor([&] { return log.size() == 1; }, 20000));
        QVERIFY(queue.isBusy());
        QCOMPARE(queue.pendingCount(), 1);
        QCOMPARE(idle.size(), 0);
        gate.release();
        QVERIFY(idle.wait(20000));
        QCOMPARE(log, (QStringList{"a1", "a2"}));
        QCOMPARE(idle.size(), 1);
    }

    // A write that runs past the hang time is reported as hanging until it ends.
    void hangingWrite() {
        WriteQueue queue;
        queue.setHangTime(200);
        QSemaphore gate;
        queue.setGate([&](const QString &) { gate.acquire(); });
        QStringList log;
        QElapsedTimer held;
        held.start();
        queue.enqueue("a", logged(log, "a1"));
        QVERIFY(queue.stuck().isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return !queue.stuck().isEmpty(); }, 20000));
        QVERIFY(held.elapsed() >= 200);
        QCOMPARE(queue.stuck().size(), 1);
        QCOMPARE(queue.stuck().first().key, QStringLiteral("a"));
        QVERIFY(!queue.stuck().first().failure);
        gate.release();
        QVERIFY(QTest::qWaitFor([&] { return !queue.isBusy(); }, 20000));
        QVERIFY(queue.stuck().isEmpty());
        QCOMPARE(log, QStringList{"a1"});
    }

    // A slow disk is not a disk that stopped answering: with more meetings than the queue has
    // threads and each write taking a second, the last ones wait longer than the hang time for
    // their turn, yet none has run that long, so none is reported.
    void waitingForAThreadIsNotHanging() {
        WriteQueue queue;
        QCOMPARE(queue.hangTime(), 5000);
        queue.setGate([](const QString &) { QThread::msleep(1000); });
        QSet<QString> reported;
        connect(&queue, &WriteQueue::changed, this, [&] {
            for (const WriteQueue::Stuck &stuck : queue.stuck())
                reported << stuck.key;
        });
        QStringList log;
        for (int meeting = 1; meeting <= 20; ++meeting)
            queue.enqueue(QString::number(meeting), logged(log, QString::number(meeting)));
        QVERIFY(QTest::qWaitFor([&] { return !queue.isBusy(); }, 60000));
        QCOMPARE(reported, QSet<QString>());
        QCOMPARE(log.size(), 20);
    }

    // Held, a failure is not reported and the key's later writes wait; tried again, it ends
    // well and they follow in order. Not held, it is reported and the next one goes on.
    void failureHeldUntilTriedAgain() {
        WriteQueue queue;
        queue.holdFailures();
        std::atomic<bool> diskFull = true;
        QStringList log;
        queue.enqueue("a", logged(log, "a1", [&] {
                          if (diskFull)
                              throw std::runtime_error("disk full");
                      }));
        queue.enqueue("a", logged(log, "a2"));
        QVERIFY(QTest::qWaitFor([&] { return !queue.stuck().isEmpty(); }, 20000));
        QCOMPARE(queue.stuck().first().key, QStringLiteral("a"));
        QVERIFY(queue.stuck().first().failure);
        QTest::qWait(100);
        QCOMPARE(log, QStringList());
        QCOMPARE(queue.pendingCount(), 2);
        diskFull = false;
        queue.retryHeld();
        QVERIFY(QTest::qWaitFor([&] { return !queue.isBusy(); }, 20000));
        QCOMPARE(log, (QStringList{"a1", "a2"}));

        WriteQueue reporting;
        log.clear();
        reporting.enqueue("a", logged(log, "a1", [] { throw std::runtime_error("disk full"); }));
        reporting.enqueue("a", logged(log, "a2"));
        QVERIFY(QTest::qWaitFor([&] { return !reporting.isBusy(); }, 20000));
        QCOMPARE(log, (QStringList{"failed a1", "a2"}));
    }

    // Given up, nothing more is planned or reported, the queue is idle at once, and its end
    // does not wait for a write that hangs.
    void abandoned() {
        QSemaphore gate;
        QStringList log;
        bool planned = false;
        {
            WriteQueue queue;
            queue.setGate([&](const QString &) { gate.acquire(); });
            QSignalSpy idle(&queue, &WriteQueue::idle);
            queue.enqueue("a", logged(log, "a1"));
            queue.enqueue("a", [&]() -> std::optional<WriteQueue::Plan> {
                planned = true;
                return std::nullopt;
            });
            queue.abandon();
            QCOMPARE(idle.size(), 1);
            QVERIFY(!queue.isBusy());
            QCOMPARE(queue.pendingCount(), 0);
            queue.enqueue("b", logged(log, "b1"));
            QVERIFY(!queue.isBusy());
            // Released after the end of the queue, which left the write running.
            QTimer::singleShot(1500, [&] { gate.release(); });
        }
        QTest::qWait(1800);
        QVERIFY(!planned);
        QCOMPARE(log, QStringList());
    }
};

QTEST_GUILESS_MAIN(TestWriteQueue)
#include "tst_writequeue.moc"
