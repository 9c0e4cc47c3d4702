#include "TestEnvironment.h"
#include "platform/BackgroundTasks.h"
#include "platform/BackgroundThreads.h"

#include <QMutex>
#include <QSemaphore>
#include <QtTest>

#include <algorithm>
#include <latch>
#include <set>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The calling thread's nice value (Linux keeps one per thread).
int niceness() {
    return ::getpriority(PRIO_PROCESS, id_t(::gettid()));
}

struct Worker {
    pid_t thread;
    int niceness;
};

// Each call of a worker, as the thread that made it saw itself.
class Workers {
public:
    void record() {
        QMutexLocker lock(&m_mutex);
        m_seen.append({::gettid(), niceness()});
    }
    QList<Worker> seen() {
        QMutexLocker lock(&m_mutex);
        return m_seen;
    }

private:
    QMutex m_mutex;
    QList<Worker> m_seen;
};

} // namespace

// Background work never takes a processor from the window's thread: its threads run below the
// thread that started the program, and work spread over threads leaves a processor over.
class BackgroundThreadsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        TestEnvironment::prepare();
        m_mainNiceness = niceness();
        if (m_mainNiceness >= 19)
            QSKIP("the test runs at the lowest priority already");
    }

    void everyPoolThreadRunsBelowTheMainThread() {
        QThreadPool *pool = BackgroundTasks::pool();
        const int threads = pool->maxThreadCount();
        // Every task waits for all the others, so that each thread of the pool runs one.
        // (Not waitForDone(): it ends the pool's threads.)
        std::latch together(threads);
        QSemaphore finished;
        Workers workers;
        for (int i = 0; i < threads; ++i)
            pool->start([&] {
                workers.record();
                together.arrive_and_wait();
                finished.release();
            });
        finished.acquire(threads);
        const QList<Worker> seen = workers.seen();
        std::set<pid_t> ids;
        for (const Worker &worker : seen) {
            ids.insert(worker.thread);
            QCOMPARE_GT(worker.niceness, m_mainNiceness);
        }
        QCOMPARE(int(ids.size()), threads);
        QVERIFY(!ids.count(::gettid()));
        QCOMPARE(niceness(), m_mainNiceness);
    }

    void workersLeaveAProcessorAndRunBelowTheMainThread_data() {
        QTest::addColumn<bool>("fromPool");
        QTest::addColumn<int>("count");
        for (const bool fromPool : {false, true}) {
            const QByteArray caller = fromPool ? "from a pool thread: " : "from the main thread: ";
            QTest::newRow(caller + "none asked") << fromPool << 0;
            QTest::newRow(caller + "one") << fromPool << 1;
            QTest::newRow(caller + "two") << fromPool << 2;
            QTest::newRow(caller + "more than processors") << fromPool << 1000;
        }
    }
    void workersLeaveAProcessorAndRunBelowTheMainThread() {
        QFETCH(bool, fromPool);
        QFETCH(int, count);
        Workers workers;
        pid_t caller = 0;
        const auto work = [&] {
            caller = ::gettid();
            BackgroundThreads::runOnThreads(count, [&] { workers.record(); });
        };
        if (fromPool) {
            // (Not waitForFinished(): it runs a task that has not started on the waiting thread.)
            QSemaphore finished;
            BackgroundTasks::pool()->start([&] {
                work();
                finished.release();
            });
            finished.acquire();
        } else {
            work();
        }

        const int processors = QThread::idealThreadCount();
        const int expected = std::clamp(count, 1, std::max(1, processors - 1));
        const QList<Worker> seen = workers.seen();
        QCOMPARE(seen.size(), expected);
        std::set<pid_t> ids;
        for (const Worker &worker : seen) {
            ids.insert(worker.thread);
            QCOMPARE_GT(worker.niceness, m_mainNiceness);
        }
        QCOMPARE(int(ids.size()), expected);
        // A pool thread works along; the main thread only waits, as lowering it would last.
        QCOMPARE(ids.count(caller) == 1, fromPool);
        QCOMPARE(niceness(), m_mainNiceness);
    }

private:
    int m_mainNiceness = 0;
};

QTEST_GUILESS_MAIN(BackgroundThreadsTest)
#include "tst_backgroundthreads.moc"
