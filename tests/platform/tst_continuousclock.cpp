/*
 * Checks that a wait on the system clock runs its callback once, from the event loop, and not at
 * all once its handle or its context object is gone. Each test keeps the returned handle in a
 * local for as long as the wait should live, and spins the event loop until a flag or counter
 * changes. To show that something did not happen, a second, later wait is started and its firing
 * marks that enough time has passed.
 */
#include "TestEnvironment.h"

#include "platform/ContinuousClock.h"

#include <QTest>

#include <memory>

class TestContinuousClock : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }
    void waitFiresOnce_data();
    void waitFiresOnce();
    void cancelledWaitNeverFires_data();
    void cancelledWaitNeverFires();
    void ownerMayDropWaitWhileFiring();
};

void TestContinuousClock::waitFiresOnce_data() {
    QTest::addColumn<double>("seconds");
    QTest::newRow("short") << 0.05;
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative counts as zero") << -30.0;
    // 0.0004 s is 0.4 ms, which becomes 0 when cut to whole milliseconds; the wait must still
    // fire.
    QTest::newRow("fraction below a millisecond") << 0.0004;
}

void TestContinuousClock::waitFiresOnce() {
    QFETCH(double, seconds);

    QObject context;
    int fired = 0;
    auto wait = ContinuousClock::system().wait(seconds, &context, [&] { ++fired; });
    // It never fires from inside wait(): the caller has its handle first.
    QCOMPARE(fired, 0);
    QTRY_COMPARE_WITH_TIMEOUT(fired, 1, 10000);
    // A later wait, once fired, shows that the first one did not fire again meanwhile.
    bool later = false;
    auto next = ContinuousClock::system().wait(0.02, &context, [&] { later = true; });
    QTRY_VERIFY_WITH_TIMEOUT(later, 10000);
    QCOMPARE(fired, 1);
}

void TestContinuousClock::cancelledWaitNeverFires_data() {
    QTest::addColumn<bool>("dropContext");
    QTest::newRow("wait destroyed") << false;
    QTest::newRow("context destroyed") << true;
}

void TestContinuousClock::cancelledWaitNeverFires() {
    QFETCH(bool, dropContext);

    // The later wait needs a context that survives the reset of the first one, or it would be
    // cancelled too.
    QObject keeper;
    auto context = std::make_unique<QObject>();
    bool fired = false;
    auto wait = ContinuousClock::system().wait(0.01, context.get(), [&] { fired = true; });
    if (dropContext)
        context.reset();
    else
        wait.reset();

    // Deadlines are kept in order, so once a later wait has fired the first one is past due.
    bool later = false;
    auto next = ContinuousClock::system().wait(0.05, &keeper, [&] { later = true; });
    QTRY_VERIFY_WITH_TIMEOUT(later, 10000);
    // One more pass delivers a callback that was already queued when the later wait fired.
    QCoreApplication::processEvents();
    QVERIFY(!fired);
}

void TestContinuousClock::ownerMayDropWaitWhileFiring() {
    QObject context;
    std::unique_ptr<ContinuousClock::Wait> wait;
    bool fired = false;
    // The callback uses its captures after the reset, so the clock has to keep the running
    // callable alive until it returns.
    wait = ContinuousClock::system().wait(0, &context, [&] {
        wait.reset();
        fired = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(fired, 10000);
    QVERIFY(!wait);
}

QTEST_GUILESS_MAIN(TestContinuousClock)
#include "tst_continuousclock.moc"
