/*
 * Takes a sign-in from the button on the screen through the browser step to a session, then
 * through a refresh or an abandoned attempt. The sign-in screen and the account control share one
 * window and one CRMLogin, so a change in the holder shows in both, and the tests read it from the
 * visible buttons. The holder runs on a fake clock that the tests advance by hand, while the
 * provider and the browser answer in real time and are waited for with a limit of 30 seconds.
 */
#include "FakeClock.h"
#include "TestBrowser.h"
#include "TestEnvironment.h"
#include "TestIdentityProvider.h"

#include "signin/AuthentikSignIn.h"
#include "signin/CRMLogin.h"
#include "ui/signin/CRMAccountControl.h"
#include "ui/signin/CRMSignInView.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace Idp = TestIdentityProvider;

// The whole sign-in as a user meets it: the sign-in screen, the session holder, the browser
// sign-in and refresh against the real identity provider, the account control.
class TestCRMLoginProvider : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void signInRefreshSignOut_data();
    void signInRefreshSignOut();
    void escapeDuringBrowserStepClosesListener();

private:
    LoginOperations operations();
    QPushButton *visibleButton(const QString &text) const;

    QTemporaryDir m_bundle;
    // The login and the sign-in environment refer to this clock without owning it. It is declared
    // before m_login, so it is destroyed after it, and init() replaces it only once cleanup() has
    // dropped the old login.
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<TestBrowser> m_browser;
    std::unique_ptr<CRMLogin> m_login;
    std::unique_ptr<QWidget> m_window;
    CRMAccountControl *m_account = nullptr;
};

void TestCRMLoginProvider::initTestCase() {
    TestEnvironment::prepare();
    // A bundle of this test's own: its "authentik.json" names the test provider.
    const QString problem = Idp::useAsBundle(m_bundle.path());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// Builds the two operations the holder calls. The lambdas capture their settings by value, because
// they run long after this function's locals are gone; only the clock inside the environment stays
// a pointer.
LoginOperations TestCRMLoginProvider::operations() {
    const HttpsClient::Options transport = AuthentikLogin::providerOptions(Idp::authorities());
    AuthentikLogin::SignInEnvironment environment;
    environment.transport = transport;
    environment.clock = m_clock.get();
    return {
        .signIn =
            [environment](LoginOperations::Outcome outcome) {
                return AuthentikLogin::signIn(std::move(outcome), environment);
            },
        .refresh =
            [transport](const AuthentikLogin::Session &current, LoginOperations::Outcome outcome) {
                return AuthentikLogin::refresh(current, std::move(outcome), transport);
            },
    };
}

void TestCRMLoginProvider::init() {
    // The holder's clock starts at the real time, so the provider's times make sense to it;
    // it moves on only when the test says so.
    m_clock = std::make_unique<FakeClock>(QDateTime::currentDateTimeUtc());
    m_browser = std::make_unique<TestBrowser>(Idp::caCertificates());
    m_login = std::make_unique<CRMLogin>(operations(), *m_clock);
    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    layout->addWidget(new CRMSignInView(m_login.get(), m_window.get()));
    m_account = new CRMAccountControl(m_login.get(), m_window.get());
    layout->addWidget(m_account);
    m_window->resize(900, 600);
    m_window->show();
    m_window->activateWindow();
    // Key presses and shortcuts depend on the active window, and the Escape test sends its key to
    // this one.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TestCRMLoginProvider::cleanup() {
    // The widgets hold pointers to the login, so they go first and the login after them. Events
    // still queued are then dispatched here, so that they do not run in the middle of the next
    // test.
    m_window.reset();
    m_login.reset();
    m_browser.reset();
    QCoreApplication::sendPostedEvents();
}

// Both views live in the same window, and a hidden button does not count as shown, so a null
// result means the user has no such button at the moment.
QPushButton *TestCRMLoginProvider::visibleButton(const QString &text) const {
    for (auto *button : m_window->findChildren<QPushButton *>())
        if (button->isVisible() && button->text() == text)
            return button;
    return nullptr;
}

void TestCRMLoginProvider::signInRefreshSignOut_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("role");

    QTest::newRow("employee") << QString::fromLatin1(Idp::employee)
                              << QStringLiteral("Ирина Сотрудникова") << "Сотрудник";
    QTest::newRow("administrator") << QString::fromLatin1(Idp::administrator)
                                   << QStringLiteral("Админ Админов") << "Администратор";
}

void TestCRMLoginProvider::signInRefreshSignOut() {
    QFETCH(QString, user);
    QFETCH(QString, name);
    QFETCH(QString, role);
    m_browser->setUser(user);

    QPushButton *signIn = visibleButton("Войти через браузер");
    QVERIFY(signIn);
    QTest::mouseClick(signIn, Qt::LeftButton);
    QVERIFY(m_login->inProgress());
    QVERIFY(visibleButton("Отменить вход"));

    // A browser step that fails says why (the provider's page, a refused login).
    QTRY_VERIFY2_WITH_TIMEOUT(m_login->session() || m_login->error(),
                              qPrintable(m_browser->failure()), 30000);
    QCOMPARE(m_login->error(), std::nullopt);
    QVERIFY(!m_login->inProgress());
    // A copy, because the refresh replaces the holder's session and the old token, times and
    // subject are compared with the new ones.
    const AuthentikLogin::Session first = *m_login->session();
    QCOMPARE(first.account.name, name);
    QCOMPARE(CRMAccount::rawValue(first.account.role), role);
    QCOMPARE(first.issuer(), Idp::issuer());
    QVERIFY(first.refreshAt < first.expiresAt);
    // accessTest() returns a function, and the second pair of parentheses calls it. It has to
    // answer yes while there is a session and no after signing out.
    QVERIFY(CRMLogin::accessTest(m_login.get())());
    // The pointer is used again after the refresh, so the control must keep the same button when
    // the session is renewed.
    QPushButton *account = visibleButton(name);
    QVERIFY(account);

    // At refreshAt the holder renews the session with the provider.
    m_clock->advance(double(m_clock->now().msecsTo(first.refreshAt)) / 1000.0);
    // A session exists during the whole refresh, so only a different access token shows that the
    // renewal has arrived. An error ends the wait early and is caught by the next check.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_login->error() ||
            (m_login->session() && m_login->session()->accessToken != first.accessToken),
        30000);
    QCOMPARE(m_login->error(), std::nullopt);
    const AuthentikLogin::Session second = *m_login->session();
    QCOMPARE(second.subject, first.subject);
    QCOMPARE(second.account.name, name);
    // The holder's clock now stands at first.refreshAt, so the renewed session has to reach beyond
    // that moment.
    QVERIFY(second.expiresAt > first.refreshAt);

    // Sign out from the account popover.
    QTest::mouseClick(account, Qt::LeftButton);
    QVERIFY(m_account->showAccount());
    QPushButton *signOut = nullptr;
    for (auto *button : m_account->findChildren<QPushButton *>())
        if (button->text() == "Выйти из CRM")
            signOut = button;
    QVERIFY(signOut);
    QTest::mouseClick(signOut, Qt::LeftButton);
    QVERIFY(!m_login->session());
    QCOMPARE(m_login->error(), std::nullopt);
    QVERIFY(!CRMLogin::accessTest(m_login.get())());
    QVERIFY(!m_account->showAccount());
    QVERIFY(visibleButton("Войти через браузер"));
    QVERIFY(!visibleButton(name));
}

void TestCRMLoginProvider::escapeDuringBrowserStepClosesListener() {
    m_browser->setBehaviour(TestBrowser::Behaviour::NeverReturn);
    QTest::mouseClick(visibleButton("Войти через браузер"), Qt::LeftButton);
    // Once the browser holds a callback, the provider's part is done and only the return to the
    // program is outstanding. Escape pressed earlier would test a different moment.
    QTRY_VERIFY_WITH_TIMEOUT(!m_browser->heldCallback().isEmpty(), 30000);
    QVERIFY(m_login->inProgress());

    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QVERIFY(!m_login->inProgress());
    QCOMPARE(m_login->error(), std::nullopt);

    // The browser's late callback finds nothing listening, and nothing changes.
    m_browser->deliverHeldCallback();
    QTRY_VERIFY_WITH_TIMEOUT(m_browser->isDone(), 30000);
    // Zero means that no HTTP status came back at all.
    QCOMPARE(m_browser->callbackStatus(), 0);
    // Dispatches whatever the late callback might have queued, so that the checks below would see
    // its effect.
    QCoreApplication::sendPostedEvents();
    QVERIFY(!m_login->session());
    QCOMPARE(m_login->error(), std::nullopt);
    QVERIFY(visibleButton("Войти через браузер"));
}

QTEST_MAIN(TestCRMLoginProvider)
#include "tst_crmloginprovider.moc"
