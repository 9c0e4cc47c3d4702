#include "TestEnvironment.h"

#include "platform/BackgroundTasks.h"
#include "platform/StoppableTasks.h"

#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <chrono>
#include <future>
#include <optional>

// Stopping background work that must not outlive its owner takes a bounded time: a task not
// started yet is taken back, however long the pool's threads stay busy with other work, and one
// under way ends at its next step. Nothing is handed over once stopped.
class TestStoppableTasks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    // Every thread of the pool blocked (a disk that stopped answering): a task waiting behind
    // them is taken back at once and never runs.
    void waitingTaskIsTakenBack() {
        QSemaphore blocked;
        QSemaphore release;
        const int threads = BackgroundTasks::pool()->maxThreadCount();
        for (int i = 0; i < threads; ++i)
            BackgroundTasks::pool()->start([&] {
                blocked.release();
                release.acquire();
            });
        QVERIFY(blocked.tryAcquire(threads, 20000));

        std::atomic_bool ran = false;
        bool delivered = false;
        auto tasks = std::make_unique<StoppableTasks>();
        tasks->run(
            [&ran](const QPromise<void> &) {
                ran = true;
                return 1;
            },
            [&delivered](int) { delivered = true; });
        QCOMPARE(StoppableTasks::pendingCount(), 1);
        auto stopped = std::async(std::launch::async, [&tasks] { tasks.reset(); });
        const bool bounded =
            stopped.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        release.release(threads);
        stopped.wait();
        QVERIFY(bounded);
        QCoreApplication::processEvents();
        QVERIFY(!ran);
        QVERIFY(!delivered);
        QCOMPARE(StoppableTasks::pendingCount(), 0);
    }

    // A task of many steps under way ends at its next step once stopped, and hands nothing over.
    void runningTaskEndsAtItsNextStep() {
        std::atomic_bool started = false;
        std::atomic_bool sawStop = false;
        // Lets the task end should the stop never reach it, so that the check fails rather
        // than the stop waiting for ever.
        std::atomic_bool givenUp = false;
        bool delivered = false;
        StoppableTasks tasks;
        tasks.run(
            [&](const QPromise<void> &task) {
                started = true;
                while (!task.isCanceled() && !givenUp)
                    QThread::msleep(1);
                sawStop = task.isCanceled();
                return 1;
            },
            [&delivered](int) { delivered = true; });
        QVERIFY(QTest::qWaitFor([&] { return started.load(); }, 20000));
        auto stopped = std::async(std::launch::async, [&tasks] { tasks.stop(); });
        const bool bounded =
            stopped.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        givenUp = true;
        stopped.wait();
        QVERIFY(bounded);
        QVERIFY(sawStop);
        QCOMPARE(StoppableTasks::pendingCount(), 0);
        QCoreApplication::processEvents();
        QVERIFY(!delivered);
        QVERIFY(tasks.isStopped());
    }

    // Not stopped, a task hands its result over on the main thread.
    void resultIsHandedOver() {
        StoppableTasks tasks;
        std::optional<int> result;
        tasks.run([](const QPromise<void> &) { return 42; },
                  [&result](int value) {
                      QVERIFY(QThread::currentThread() == qApp->thread());
                      result = value;
                  });
        QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
        QCOMPARE(*result, 42);
    }
};

QTEST_MAIN(TestStoppableTasks)
#include "tst_stoppabletasks.moc"
