/*
 * Drives a BrowserReturnWatch with a hand-moved clock and a captured active flag, and checks when
 * it ends a LoginCallback with noCallback. One data-driven test replays a script of state changes
 * and waits; the other two cover a watch destroyed early and a callback that has already ended.
 * The clock, flag and callback are declared before the watch, so they outlive it.
 */
#include "FakeClock.h"
#include "TestEnvironment.h"

#include "signin/BrowserReturnWatch.h"
#include "signin/LoginCallback.h"
#include "signin/LoginError.h"

#include <QTest>

#include <memory>

// The watch against a real listener, with a hand-driven clock and a scripted active state.
class TestBrowserReturnWatch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void userActivity_data();
    void userActivity();
    void stoppingTheWatchChangesNothing();
    void streamEndedAlreadyStaysAsItWas();
};

void TestBrowserReturnWatch::userActivity_data() {
    // Steps: "A" the application is active, "I" inactive, then a number: seconds that pass.
    // `active` is the state when the watch starts.
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("givesUp");

    QTest::newRow("never leaves the application") << true << "A 30" << false;
    QTest::newRow("gone to the browser and stays there") << true << "I 30" << false;
    // This row and the next bracket the grace period: 3.9 active seconds after the return must
    // leave the callback open, 4.4 must end it.
    QTest::newRow("back for less than the grace period") << true << "I 1 A 3.9" << false;
    QTest::newRow("back for the grace period") << true << "I 1 A 4.4" << true;
    // The active stretches of 3 and 3.9 seconds add up to 6.9, yet the half second away between
    // them means they must not be summed.
    QTest::newRow("a moment away restarts the grace period")
        << true << "I 1 A 3 I 0.5 A 3.9" << false;
    QTest::newRow("grace period after the last return") << true << "I 1 A 3 I 0.5 A 4.4" << true;
    QTest::newRow("started while inactive, then back") << false << "A 4.4" << true;
    QTest::newRow("started while inactive, back too briefly") << false << "A 3.9" << false;
}

void TestBrowserReturnWatch::userActivity() {
    QFETCH(bool, active);
    QFETCH(QString, steps);
    QFETCH(bool, givesUp);

    FakeClock clock;
    LoginCallback callback(QStringLiteral("state"));
    BrowserReturnWatch watch(&callback, clock, [&] { return active; });
    const QStringList words = steps.split(u' ');
    for (const QString &word : words) {
        if (word == u"A")
            active = true;
        else if (word == u"I")
            active = false;
        else
            clock.advance(word.toDouble());
    }
    QCOMPARE(callback.hasEnded(), givesUp);
    if (givesUp) {
        QCOMPARE(callback.endError(), std::optional<LoginError>(LoginError::noCallback));
        QCOMPARE(clock.pendingWaits(), 0);
    }
}

void TestBrowserReturnWatch::stoppingTheWatchChangesNothing() {
    FakeClock clock;
    bool active = true;
    LoginCallback callback(QStringLiteral("state"));
    auto watch = std::make_unique<BrowserReturnWatch>(&callback, clock, [&] { return active; });
    active = false;
    clock.advance(1);
    active = true;
    clock.advance(2);
    // Two seconds after the return the grace period is still running. Destroying the watch must
    // withdraw its wait, or the 10 seconds below would end the callback.
    watch.reset();
    QCOMPARE(clock.pendingWaits(), 0);
    clock.advance(10);
    QVERIFY(!callback.hasEnded());
}

void TestBrowserReturnWatch::streamEndedAlreadyStaysAsItWas() {
    FakeClock clock;
    bool active = false;
    LoginCallback callback(QStringLiteral("state"));
    BrowserReturnWatch watch(&callback, clock, [&] { return active; });
    // Inactive at the start and then active for 5 seconds would otherwise give noCallback; the
    // error that came first must stay.
    callback.finish(LoginError(LoginError::timeout));
    active = true;
    clock.advance(5);
    QCOMPARE(callback.endError(), std::optional<LoginError>(LoginError::timeout));
}

QTEST_MAIN(TestBrowserReturnWatch)
#include "tst_browserreturnwatch.moc"
