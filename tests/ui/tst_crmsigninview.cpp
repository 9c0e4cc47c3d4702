/*
 * Checks the sign-in screen in the states a user can find it in, with a faked provider behind the
 * login holder. bringTo() moves the holder into a state through sign-in requests, their answers
 * and the clock; read() then collects the visible texts and buttons for comparison with the
 * expected ones. The keyboard tests press Escape and Return on the view and look both at the
 * screen and at the requests the provider has received.
 */
#include "TestEnvironment.h"
#include "WindowFixture.h"

#include "signin/CRMLogin.h"
#include "signin/LoginError.h"
#include "ui/app/ProgramStyle.h"
#include "ui/signin/CRMSignInView.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

// What the screen shows, read from its visible widgets.
struct Screen {
    bool progress = false;
    QStringList labels;
    QStringList buttons;
};

// The lists follow the order of the widget tree, and the tests compare them in that order. Empty
// labels are left out, so a message label without a message does not count as shown.
static Screen read(const CRMSignInView &view) {
    Screen screen;
    for (auto *bar : view.findChildren<QProgressBar *>())
        screen.progress |= bar->isVisible();
    for (auto *label : view.findChildren<QLabel *>())
        if (label->isVisible() && !label->text().isEmpty())
            screen.labels << label->text();
    for (auto *button : view.findChildren<QPushButton *>())
        if (button->isVisible())
            screen.buttons << button->text();
    return screen;
}

// Unlike read(), this also asks that the button is enabled, since its callers want one that can be
// pressed.
static QPushButton *button(const CRMSignInView &view, const QString &text) {
    for (auto *button : view.findChildren<QPushButton *>())
        if (button->isVisible() && button->isEnabled() && button->text() == text)
            return button;
    return nullptr;
}

class TestCRMSignInView : public QObject, private WindowFixture::FakeSignIn {
    Q_OBJECT

private slots:
    void initTestCase() {
        TestEnvironment::prepare();
        // Colours as the program paints them.
        QApplication::setStyle(new ProgramStyle);
    }
    void init();
    void cleanup();

    void states_data();
    void states();
    void escapeAbandonsSignIn();
    void returnSignsInAgain_data();
    void returnSignsInAgain();

private:
    void bringTo(const QString &state);

    // Has no parent widget, so it is owned here, and cleanup() destroys it before the login it
    // points to.
    std::unique_ptr<CRMSignInView> m_view;
};

static const QString title = QStringLiteral("Corvane CRM");
static const QString subtitle =
    QStringLiteral("Войдите с корпоративной учётной записью Authentik.");
static const QString waiting = QStringLiteral("Ожидаю вход через браузер…");
static const QString timeoutMessage =
    QStringLiteral("Время ожидания входа истекло. Попробуйте ещё раз.");

void TestCRMSignInView::init() {
    makeLogin();
    m_view = std::make_unique<CRMSignInView>(m_login.get());
    m_view->resize(800, 600);
    m_view->show();
    m_view->activateWindow();
    // Return and Escape are sent to the view, so it has to be the active window before a test
    // starts.
    QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
}

void TestCRMSignInView::cleanup() {
    m_view.reset();
    dropLogin();
}

// Drives the holder into one of the states the screen is shown in.
void TestCRMSignInView::bringTo(const QString &state) {
    // The idle screen is what init() leaves, so nothing has to be done.
    if (state == "idle")
        return;
    m_login->signIn();
    if (state == "signing in")
        return;
    if (state == "failed") {
        m_provider->signIns.back()->fail(LoginError(LoginError::timeout));
        // An answer reaches the holder only through deliver(); without it the screen would still
        // be waiting.
        deliver();
        return;
    }
    // A session of 100 seconds that is due for refresh at 80. The two states below differ only in
    // what happens to that refresh.
    m_provider->signIns.back()->succeed(makeSession(m_clock->now(), 100, 20, "a"));
    deliver();
    if (state == "expired") {
        // The refresh requested at 80 seconds is left without an answer, so the session runs out
        // at 100.
        m_clock->advance(80);
        m_clock->advance(20);
    } else if (state == "ended") {
        m_clock->advance(80);
        // The refresh is answered with a failure, which ends the session 20 seconds before its
        // expiry and gives a different message.
        m_provider->refreshes.back()->fail(LoginError(LoginError::provider));
        deliver();
    }
}

void TestCRMSignInView::states_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("progress");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("buttons");

    QTest::newRow("idle") << "idle" << false << QStringList{title, subtitle}
                          << QStringList{"Войти через браузер"};
    QTest::newRow("signing in") << "signing in" << true << QStringList{title, subtitle, waiting}
                                << QStringList{"Отменить вход"};
    // Once something has gone wrong the button offers to sign in again, in place of the first
    // "Войти через браузер"; the two rows after this one expect the same.
    QTest::newRow("failed") << "failed" << false << QStringList{title, subtitle, timeoutMessage}
                            << QStringList{"Войти снова"};
    QTest::newRow("session expired")
        << "expired" << false << QStringList{title, subtitle, CRMLogin::expiredMessage}
        << QStringList{"Войти снова"};
    QTest::newRow("refresh failed")
        << "ended" << false << QStringList{title, subtitle, CRMLogin::endedMessage}
        << QStringList{"Войти снова"};
}

void TestCRMSignInView::states() {
    QFETCH(QString, state);
    QFETCH(bool, progress);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, buttons);

    bringTo(state);
    const Screen screen = read(*m_view);
    QCOMPARE(screen.progress, progress);
    QCOMPARE(screen.labels, labels);
    QCOMPARE(screen.buttons, buttons);
    // The texts and buttons of the first screen a user sees read at a contrast of 4.5:1 at
    // least (the secondary subtitle and the sign-in button's white on teal included).
    for (auto *shown : m_view->findChildren<QPushButton *>()) {
        if (!shown->isVisible())
            continue;
        const double contrast = WindowFixture::textContrast(*shown);
        // The message carries the text and its measured contrast, because the loop stops at the
        // first failure and the row name alone would not tell which widget it was.
        QVERIFY2(contrast >= 4.5,
                 qPrintable(QStringLiteral("%1: %2").arg(shown->text()).arg(contrast)));
    }
    for (auto *shown : m_view->findChildren<QLabel *>()) {
        // A label without text has nothing to measure.
        if (!shown->isVisible() || shown->text().isEmpty())
            continue;
        const double contrast = WindowFixture::textContrast(*shown);
        QVERIFY2(contrast >= 4.5,
                 qPrintable(QStringLiteral("%1: %2").arg(shown->text()).arg(contrast)));
    }
}

void TestCRMSignInView::escapeAbandonsSignIn() {
    QPushButton *signIn = button(*m_view, "Войти через браузер");
    QVERIFY(signIn);
    QTest::mouseClick(signIn, Qt::LeftButton);
    QVERIFY(m_login->inProgress());
    QCOMPARE(m_provider->signIns.size(), 1u);

    // Return does nothing while a sign-in runs.
    QTest::keyClick(m_view.get(), Qt::Key_Return);
    QCOMPARE(m_provider->signIns.size(), 1u);

    QTest::keyClick(m_view.get(), Qt::Key_Escape);
    QVERIFY(!m_login->inProgress());
    QCOMPARE(m_login->error(), std::nullopt);
    // The request itself has to be cancelled; it is not enough that the screen stops waiting for
    // it.
    QVERIFY(m_provider->signIns[0]->cancelled);
    const Screen screen = read(*m_view);
    // Giving up is not a failure, so no message appears and the button keeps its first wording.
    QCOMPARE(screen.labels, (QStringList{title, subtitle}));
    QCOMPARE(screen.buttons, QStringList{"Войти через браузер"});
}

void TestCRMSignInView::returnSignsInAgain_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
}

void TestCRMSignInView::returnSignsInAgain() {
    QFETCH(int, key);

    bringTo("failed");
    QTest::keyClick(m_view.get(), Qt::Key(key));
    // The failed attempt was the first request, so the key must have started exactly one more.
    QCOMPARE(m_provider->signIns.size(), 2u);
    QVERIFY(m_login->inProgress());
    // A new attempt clears the old error at its start, before its own outcome is known.
    QCOMPARE(m_login->error(), std::nullopt);
    const Screen screen = read(*m_view);
    QVERIFY(!screen.labels.contains(timeoutMessage));
    QCOMPARE(screen.buttons, QStringList{"Отменить вход"});

    // Escape, then the button the screen shows again.
    QTest::keyClick(m_view.get(), Qt::Key_Escape);
    // Since the error was cleared, the idle wording comes back and not "Войти снова".
    QVERIFY(button(*m_view, "Войти через браузер"));
}

QTEST_MAIN(TestCRMSignInView)
#include "tst_crmsigninview.moc"
