/*
 * Runs CRMLogin through sign-in, refresh, expiry and clearing without a network or real waiting.
 * Each test starts an operation on the login, settles the matching recorded call on the fake
 * provider, and runs deliver() before it looks at the result. Time moves by hand on the fake
 * clock, which also counts the waits still pending, so a test can prove that no timer was left
 * behind. init() builds a fresh clock, provider and login for each row, and signInWith() is the
 * shared route to an installed session.
 */
#include "FakeClock.h"
#include "FakeLoginOperations.h"
#include "TestEnvironment.h"

#include "net/CancellationError.h"
#include "signin/CRMLogin.h"
#include "signin/LoginError.h"

#include <QSignalSpy>
#include <QTest>

using Session = AuthentikLogin::Session;

class TestCRMLogin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }
    void init();
    void cleanup();

    void signInInstallsSession();
    void failedSignInShowsMessage_data();
    void failedSignInShowsMessage();
    void sessionAbsentFromExpiresAt_data();
    void sessionAbsentFromExpiresAt();
    void refreshBeforeExpiryReplacesSession();
    void refreshAlreadyDueRunsAtOnce();
    void failedRefreshEndsSession_data();
    void failedRefreshEndsSession();
    void refreshStillRunningAtExpiry_data();
    void refreshStillRunningAtExpiry();
    void sleepPastExpiry_data();
    void sleepPastExpiry();
    void clearStopsEverything_data();
    void clearStopsEverything();
    void signInWhileSignedInDropsSession();
    void accessTest();

private:
    // Signs in and installs a session of `lifetime` seconds with its refresh `lead` seconds
    // before the end.
    Session signInWith(double lifetime, double lead, const QString &tag = QStringLiteral("a"));

    // The login is declared last and is therefore destroyed first, before the clock it was given
    // by reference.
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<FakeLoginOperations> m_provider;
    std::unique_ptr<CRMLogin> m_login;
};

void TestCRMLogin::init() {
    m_clock = std::make_unique<FakeClock>();
    m_provider = std::make_unique<FakeLoginOperations>();
    m_login = std::make_unique<CRMLogin>(m_provider->operations(), *m_clock);
}

// Destroying the login first and then running deliver() lets anything still queued arrive while
// the clock and the provider exist, so it cannot spill into the next test.
void TestCRMLogin::cleanup() {
    m_login.reset();
    deliver();
}

// The session's times are counted from the clock's present moment. With a lifetime of 100 and a
// lead of 20, the refresh is due after 80 seconds and the end comes after 100. Taking the last
// recorded sign-in allows a test to call this more than once.
Session TestCRMLogin::signInWith(double lifetime, double lead, const QString &tag) {
    m_login->signIn();
    const Session session = makeSession(m_clock->now(), lifetime, lead, tag);
    m_provider->signIns.back()->succeed(session);
    deliver();
    return session;
}

void TestCRMLogin::signInInstallsSession() {
    // The spies are attached before signIn() so that they see the whole attempt: progress changes
    // twice, on and off, and the session changes once.
    QSignalSpy sessionSpy(m_login.get(), &CRMLogin::sessionChanged);
    QSignalSpy progressSpy(m_login.get(), &CRMLogin::inProgressChanged);

    m_login->signIn();
    QVERIFY(m_login->inProgress());
    QVERIFY(!m_login->session());
    QCOMPARE(m_provider->signIns.size(), 1u);
    QCOMPARE(m_provider->refreshes.size(), 0u);

    m_provider->signIns[0]->succeed(makeSession(m_clock->now(), 3600, 60, QStringLiteral("a")));
    deliver();
    QVERIFY(!m_login->inProgress());
    QCOMPARE(m_login->error(), std::nullopt);
    QVERIFY(m_login->session());
    QCOMPARE(m_login->session()->accessToken, QStringLiteral("access-a"));
    QCOMPARE(sessionSpy.count(), 1);
    QCOMPARE(progressSpy.count(), 2);
    // Waiting for the refresh and for the end of the session.
    QCOMPARE(m_clock->pendingWaits(), 2);
}

void TestCRMLogin::failedSignInShowsMessage_data() {
    QTest::addColumn<int>("loginError"); // -1: the provider returns a session instead
    QTest::addColumn<double>("lifetime");
    QTest::addColumn<QString>("message");

    QTest::newRow("time-out") << int(LoginError::timeout) << 0.0
                              << "Время ожидания входа истекло. Попробуйте ещё раз.";
    QTest::newRow("denied") << int(LoginError::denied) << 0.0
                            << "Вход отменён или учётной записи закрыт доступ к CRM.";
    QTest::newRow("session over on arrival") << -1 << 0.0 << CRMLogin::expiredMessage;
    // A negative lifetime puts the end 30 seconds before the arrival. Such a session must not be
    // installed even for a moment, and the user sees the expiry message, not a login error.
    QTest::newRow("session long over on arrival") << -1 << -30.0 << CRMLogin::expiredMessage;
}

void TestCRMLogin::failedSignInShowsMessage() {
    QFETCH(int, loginError);
    QFETCH(double, lifetime);
    QFETCH(QString, message);

    m_login->signIn();
    // Non-negative values are LoginError kinds stored as int so that they fit the column; they are
    // cast back here.
    if (loginError >= 0)
        m_provider->signIns[0]->fail(LoginError(LoginError::Kind(loginError)));
    else
        m_provider->signIns[0]->succeed(makeSession(m_clock->now(), lifetime, 0, "a"));
    deliver();

    QVERIFY(!m_login->session());
    QVERIFY(!m_login->inProgress());
    QCOMPARE(m_login->error(), message);
    QCOMPARE(m_clock->pendingWaits(), 0);
    // Two hours is longer than any lifetime used here, so a refresh scheduled by mistake would
    // show up in the count.
    m_clock->advance(7200);
    QCOMPARE(m_provider->refreshes.size(), 0u);
}

void TestCRMLogin::sessionAbsentFromExpiresAt_data() {
    QTest::addColumn<double>("shift");
    QTest::addColumn<bool>("present");

    // One millisecond of the 100 seconds is left. The next row shows that the end itself already
    // counts as over.
    QTest::newRow("a millisecond before") << 99.999 << true;
    QTest::newRow("exactly at expiresAt") << 100.0 << false;
    QTest::newRow("after") << 500.0 << false;
}

void TestCRMLogin::sessionAbsentFromExpiresAt() {
    QFETCH(double, shift);
    QFETCH(bool, present);

    signInWith(100, 20);
    const auto hasAccess = CRMLogin::accessTest(m_login.get());
    // Only the wall clock moves, so neither the watchdog nor the refresh has run.
    m_clock->shiftWallClock(shift);
    // Both answers must come from comparing the time at the moment of the call, since no timer has
    // fired. The two waits still pending and the missing error message confirm that.
    QCOMPARE(m_login->session().has_value(), present);
    QCOMPARE(hasAccess(), present);
    QCOMPARE(m_clock->pendingWaits(), 2);
    QCOMPARE(m_login->error(), std::nullopt);
}

void TestCRMLogin::refreshBeforeExpiryReplacesSession() {
    const Session first = signInWith(300, 60, "a");
    QSignalSpy sessionSpy(m_login.get(), &CRMLogin::sessionChanged);

    // The refresh is due at 300 - 60 = 240 seconds. Stopping a millisecond short and then adding
    // it pins down the exact moment.
    m_clock->advance(239.999);
    QCOMPARE(m_provider->refreshes.size(), 0u);
    m_clock->advance(0.001);
    QCOMPARE(m_provider->refreshes.size(), 1u);
    // The refresh gets the installed session, and the session stays while it runs.
    QCOMPARE(m_provider->refreshes[0]->current->refreshToken, first.refreshToken);
    QVERIFY(m_login->session());

    m_provider->refreshes[0]->succeed(makeSession(m_clock->now(), 300, 60, "b"));
    deliver();
    QCOMPARE(sessionSpy.count(), 1);
    QCOMPARE(m_login->session()->accessToken, QStringLiteral("access-b"));

    // Past the first session's end: its watchdog is gone, the new session stands.
    m_clock->advance(100);
    QVERIFY(m_login->session());
    QCOMPARE(m_login->error(), std::nullopt);
    // The next refresh comes 60 s before the new end and is given the new session.
    m_clock->advance(140);
    QCOMPARE(m_provider->refreshes.size(), 2u);
    QCOMPARE(m_provider->refreshes[1]->current->refreshToken, QStringLiteral("refresh-b"));
}

void TestCRMLogin::refreshAlreadyDueRunsAtOnce() {
    // The lead is longer than the lifetime, so the refresh was due 30 seconds before the session
    // arrived. The session is still valid and must be installed.
    signInWith(30, 60);
    QVERIFY(m_login->session());
    // Advancing by zero lets waits that are already due run without any time passing.
    m_clock->advance(0);
    QCOMPARE(m_provider->refreshes.size(), 1u);
}

void TestCRMLogin::failedRefreshEndsSession_data() {
    QTest::addColumn<int>("loginError"); // -1: a cancellation the holder did not ask for

    QTest::newRow("denied") << int(LoginError::denied);
    QTest::newRow("provider") << int(LoginError::provider);
    QTest::newRow("unrequested cancellation") << -1;
}

void TestCRMLogin::failedRefreshEndsSession() {
    QFETCH(int, loginError);

    signInWith(300, 60);
    // At 240 the session has 60 seconds left. A failed refresh must end it at once and not let it
    // run out.
    m_clock->advance(240);
    QCOMPARE(m_provider->refreshes.size(), 1u);
    if (loginError >= 0)
        m_provider->refreshes[0]->fail(LoginError(LoginError::Kind(loginError)));
    else
        m_provider->refreshes[0]->fail(CancellationError());
    deliver();

    QVERIFY(!m_login->session());
    QVERIFY(!m_login->inProgress());
    QCOMPARE(m_login->error(), CRMLogin::endedMessage);
    // The watchdog for the old end must be withdrawn too; otherwise it would later replace this
    // message with the expiry one. The two hours below show that, and also that the refresh is not
    // tried again.
    QCOMPARE(m_clock->pendingWaits(), 0);
    m_clock->advance(7200);
    QCOMPARE(m_provider->refreshes.size(), 1u);
    QCOMPARE(m_login->error(), CRMLogin::endedMessage);
}

void TestCRMLogin::refreshStillRunningAtExpiry_data() {
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<double>("newLifetime");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("message");

    QTest::newRow("refresh succeeds later") << true << 300.0 << true << QString();
    QTest::newRow("refresh fails later") << false << 0.0 << false << CRMLogin::endedMessage;
    QTest::newRow("refresh brings an ended session")
        << true << 0.0 << false << CRMLogin::expiredMessage;
}

void TestCRMLogin::refreshStillRunningAtExpiry() {
    QFETCH(bool, succeeds);
    QFETCH(double, newLifetime);
    QFETCH(bool, signedIn);
    QFETCH(QString, message);

    signInWith(100, 20);
    QSignalSpy sessionSpy(m_login.get(), &CRMLogin::sessionChanged);
    QSignalSpy errorSpy(m_login.get(), &CRMLogin::errorChanged);
    m_clock->advance(80);
    QCOMPARE(m_provider->refreshes.size(), 1u);

    // The clock reaches 100, the end of the session, while the refresh started at 80 is still
    // unanswered.
    m_clock->advance(20);
    QVERIFY(!m_login->session());
    QCOMPARE(m_login->error(), CRMLogin::expiredMessage);
    QCOMPARE(sessionSpy.count(), 1);
    QCOMPARE(errorSpy.count(), 1);
    // The watchdog leaves the refresh running.
    QVERIFY(!m_provider->refreshes[0]->cancelled);
    // A running refresh does not count as progress; the flag stands for a sign-in that the user
    // started.
    QVERIFY(!m_login->inProgress());

    if (succeeds)
        m_provider->refreshes[0]->succeed(makeSession(m_clock->now(), newLifetime, 60, "b"));
    else
        m_provider->refreshes[0]->fail(LoginError(LoginError::provider));
    deliver();
    // A late success signs the user in again and removes the expiry message. A late failure
    // replaces it with the ended message, and a session with no lifetime left keeps it.
    QCOMPARE(m_login->session().has_value(), signedIn);
    if (message.isEmpty())
        QCOMPARE(m_login->error(), std::nullopt);
    else
        QCOMPARE(m_login->error(), message);
    QVERIFY(!m_login->inProgress());
}

void TestCRMLogin::sleepPastExpiry_data() {
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("refresh on wake succeeds") << true;
    QTest::newRow("refresh on wake fails") << false;
}

void TestCRMLogin::sleepPastExpiry() {
    QFETCH(bool, succeeds);

    const Session first = signInWith(3600, 60);
    // The sleep skips both the refresh time at 3540 and the end at 3600, so both waits are overdue
    // on waking. The session must be gone, yet exactly one refresh must start, and it still needs
    // the expired session's refresh token.
    m_clock->sleep(7200);
    QVERIFY(!m_login->session());
    QCOMPARE(m_login->error(), CRMLogin::expiredMessage);
    QCOMPARE(m_provider->refreshes.size(), 1u);
    QCOMPARE(m_provider->refreshes[0]->current->refreshToken, first.refreshToken);

    if (succeeds)
        m_provider->refreshes[0]->succeed(makeSession(m_clock->now(), 3600, 60, "b"));
    else
        m_provider->refreshes[0]->fail(LoginError(LoginError::response));
    deliver();
    QCOMPARE(m_login->session().has_value(), succeeds);
    if (succeeds)
        QCOMPARE(m_login->error(), std::nullopt);
    else
        QCOMPARE(m_login->error(), CRMLogin::endedMessage);
}

void TestCRMLogin::clearStopsEverything_data() {
    QTest::addColumn<QString>("stage");
    QTest::newRow("browser step") << "signing in";
    QTest::newRow("signed in") << "signed in";
    QTest::newRow("refresh under way") << "refreshing";
    QTest::newRow("after expiry, refresh under way") << "expired";
}

void TestCRMLogin::clearStopsEverything() {
    QFETCH(QString, stage);

    // Shared ownership keeps the call usable after clear(), so that an outcome can be sent to it
    // late. It stays null in the "signed in" stage, where no call is running.
    std::shared_ptr<FakeLoginOperations::Call> running;
    if (stage == "signing in") {
        m_login->signIn();
        running = m_provider->signIns[0];
    } else {
        signInWith(100, 20);
        if (stage != "signed in") {
            // At 80 seconds the refresh has started and the session is valid; at 100 the session
            // has ended with the refresh still running.
            m_clock->advance(stage == "expired" ? 100 : 80);
            running = m_provider->refreshes.at(0);
        }
    }

    m_login->clear();
    QVERIFY(!m_login->session());
    QVERIFY(!m_login->inProgress());
    // In the expired stage a message was showing, so this also proves that clear() removes it.
    QCOMPARE(m_login->error(), std::nullopt);
    QCOMPARE(m_clock->pendingWaits(), 0);
    if (running) {
        QVERIFY(running->cancelled);
        // An outcome that comes after all is dropped.
        running->succeed(makeSession(m_clock->now(), 300, 60, "late"));
        deliver();
        QVERIFY(!m_login->session());
    }

    // Nothing more is asked of the provider.
    const auto refreshes = m_provider->refreshes.size();
    m_clock->advance(7200);
    QCOMPARE(m_provider->refreshes.size(), refreshes);
    QCOMPARE(m_provider->signIns.size(), 1u);
    QCOMPARE(m_login->error(), std::nullopt);
}

void TestCRMLogin::signInWhileSignedInDropsSession() {
    signInWith(300, 60);
    m_login->signIn();
    // The old session goes as soon as the new attempt starts, not when it succeeds. Its refresh
    // and expiry waits go with it, or they would act on the new attempt.
    QVERIFY(!m_login->session());
    QVERIFY(m_login->inProgress());
    QCOMPARE(m_clock->pendingWaits(), 0);
    QCOMPARE(m_provider->signIns.size(), 2u);
    QCOMPARE(m_provider->refreshes.size(), 0u);

    // A new attempt clears the last message too.
    m_provider->signIns[1]->fail(LoginError(LoginError::timeout));
    deliver();
    QVERIFY(m_login->error());
    m_login->signIn();
    QCOMPARE(m_login->error(), std::nullopt);
    QVERIFY(m_login->inProgress());
}

void TestCRMLogin::accessTest() {
    // The function is fetched once and used across two sessions and the login's destruction, so it
    // has to look up the present state on each call.
    const auto hasAccess = CRMLogin::accessTest(m_login.get());
    QVERIFY(!hasAccess());
    signInWith(100, 20);
    QVERIFY(hasAccess());
    // The refresh that starts at 80 is left unanswered, so access lasts until the first session's
    // own end at 100.
    m_clock->advance(99.999);
    QVERIFY(hasAccess());
    m_clock->advance(0.001);
    QVERIFY(!hasAccess());

    signInWith(100, 20);
    QVERIFY(hasAccess());
    // The function outlives the login. It must notice that the object is gone and answer no
    // instead of using the old pointer.
    m_login.reset();
    QVERIFY(!hasAccess());
}

QTEST_GUILESS_MAIN(TestCRMLogin)
#include "tst_crmlogin.moc"
