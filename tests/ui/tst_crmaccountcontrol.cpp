/*
 * Checks the signed-in user's button and the popover it opens, without a real identity provider: a
 * prepared session is handed to the login holder, and the tests read what the widgets then show.
 * init() builds a new login and a visible sidebar for each run, and signIn() completes a sign-in,
 * after which a click on the button opens the popover. The button sits in the sidebar's window
 * while the popover is a window of its own, which is how the helpers tell their widgets apart.
 * Time moves only when a test advances the clock, so refresh and expiry happen at known moments.
 */
#include "TestEnvironment.h"
#include "WindowFixture.h"

#include "signin/CRMLogin.h"
#include "ui/signin/CRMAccountControl.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

class TestCRMAccountControl : public QObject, private WindowFixture::FakeSignIn {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }
    void init();
    void cleanup();

    void nothingWithoutSession();
    void popoverShowsAccount_data();
    void popoverShowsAccount();
    void signOutFromPopover();
    void sessionEndsWhilePopoverOpen_data();
    void sessionEndsWhilePopoverOpen();
    void namesShownAsWritten_data();
    void namesShownAsWritten();

private:
    void signIn(QStringList groups = {"corvane_crm_employee"},
                const QString &name = QStringLiteral("Анна Петрова"));
    QPushButton *accountButton() const;
    QWidget *popover() const;
    QStringList popoverTexts() const;

    std::unique_ptr<QWidget> m_sidebar;
    // Owned by m_sidebar as its child, so the pointer is good only between init() and cleanup().
    CRMAccountControl *m_control = nullptr;
};

void TestCRMAccountControl::init() {
    makeLogin();
    m_sidebar = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_sidebar.get());
    m_control = new CRMAccountControl(m_login.get(), m_sidebar.get());
    layout->addWidget(m_control);
    // A child widget counts as visible only while its window is shown, so the isVisible() checks
    // below depend on this.
    QVERIFY(WindowFixture::showAt(*m_sidebar, QSize(260, 400)));
}

void TestCRMAccountControl::cleanup() {
    // The control was given a plain pointer to the login, so the widgets go first.
    m_sidebar.reset();
    dropLogin();
}

// Starts a sign-in, answers the newest request and lets deliver() bring the result to the holder.
// The session lasts 100 seconds and is due for refresh 20 seconds before its end, at 80;
// sessionEndsWhilePopoverOpen() counts on these numbers.
void TestCRMAccountControl::signIn(QStringList groups, const QString &name) {
    m_login->signIn();
    AuthentikLogin::Session session = makeSession(m_clock->now(), 100, 20, "a", groups);
    session.account.name = name;
    m_provider->signIns.back()->succeed(session);
    deliver();
}

// The popover's buttons are descendants of the control too, so the search keeps only one whose
// window is the sidebar. A hidden button is returned as well, which lets the tests ask whether it
// is visible.
QPushButton *TestCRMAccountControl::accountButton() const {
    for (auto *button : m_control->findChildren<QPushButton *>())
        if (button->window() == m_sidebar.get())
            return button;
    return nullptr;
}

// Finds the popover whether it is open or closed. Tests use the result before any click, so the
// control has to create the popover up front and not at its first opening.
QWidget *TestCRMAccountControl::popover() const {
    for (auto *child : m_control->findChildren<QWidget *>())
        if (child->isWindow())
            return child;
    return nullptr;
}

// Lists the texts in the order of the widget tree, and the callers compare that order too. Empty
// labels are kept: with no groups the third entry is "".
QStringList TestCRMAccountControl::popoverTexts() const {
    QStringList texts;
    for (auto *child : popover()->findChildren<QWidget *>()) {
        if (auto *label = qobject_cast<QLabel *>(child))
            texts << label->text();
        else if (auto *button = qobject_cast<QPushButton *>(child))
            texts << button->text();
    }
    return texts;
}

void TestCRMAccountControl::nothingWithoutSession() {
    QVERIFY(accountButton());
    QVERIFY(!accountButton()->isVisible());
    // Without a session the request to open must be refused, not remembered.
    m_control->setShowAccount(true);
    QVERIFY(!m_control->showAccount());
    QVERIFY(!popover()->isVisible());

    signIn();
    QVERIFY(accountButton()->isVisible());
    QCOMPARE(accountButton()->text(), QStringLiteral("Анна Петрова"));
}

void TestCRMAccountControl::popoverShowsAccount_data() {
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("groupsLine");

    QTest::newRow("employee") << QStringList{"corvane_crm_employee", "Продажи"} << "Сотрудник"
                              << "corvane_crm_employee, Продажи";
    // With both groups present the administrator role wins.
    QTest::newRow("administrator")
        << QStringList{"corvane_crm_admin", "corvane_crm_employee"} << "Администратор"
        << "corvane_crm_admin, corvane_crm_employee";
    QTest::newRow("no groups") << QStringList{} << "Сотрудник"
                               << "";
}

void TestCRMAccountControl::popoverShowsAccount() {
    QFETCH(QStringList, groups);
    QFETCH(QString, role);
    QFETCH(QString, groupsLine);

    signIn(groups);
    QVERIFY(!m_control->showAccount());
    QVERIFY(!popover()->isVisible());
    QTest::mouseClick(accountButton(), Qt::LeftButton);
    QVERIFY(m_control->showAccount());
    QVERIFY(QTest::qWaitForWindowExposed(popover()));
    QCOMPARE(popoverTexts(), (QStringList{"Анна Петрова", role, groupsLine, "Выйти из CRM"}));
}

void TestCRMAccountControl::signOutFromPopover() {
    signIn();
    QTest::mouseClick(accountButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitForWindowExposed(popover()));

    QPushButton *signOut = nullptr;
    for (auto *button : popover()->findChildren<QPushButton *>())
        if (button->text() == "Выйти из CRM")
            signOut = button;
    QVERIFY(signOut);
    QTest::mouseClick(signOut, Qt::LeftButton);

    QVERIFY(!m_control->showAccount());
    QVERIFY(!popover()->isVisible());
    QVERIFY(!m_login->session());
    QVERIFY(!accountButton()->isVisible());
    // Signing out is the user's own choice, so it must not leave an error behind.
    QCOMPARE(m_login->error(), std::nullopt);
    // Nothing goes to the identity provider, now or later.
    m_clock->advance(3600);
    QCOMPARE(m_provider->signIns.size(), 1u);
    QCOMPARE(m_provider->refreshes.size(), 0u);
}

void TestCRMAccountControl::sessionEndsWhilePopoverOpen_data() {
    QTest::addColumn<bool>("refreshFails");
    QTest::newRow("expiry") << false;
    QTest::newRow("failed refresh") << true;
}

void TestCRMAccountControl::sessionEndsWhilePopoverOpen() {
    QFETCH(bool, refreshFails);

    signIn();
    QTest::mouseClick(accountButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitForWindowExposed(popover()));

    // At 80 seconds the holder asks for a refresh. A failed answer ends the session at once; with
    // no answer the remaining 20 seconds bring it to its expiry at 100.
    m_clock->advance(80);
    if (refreshFails) {
        m_provider->refreshes.back()->fail(std::runtime_error("connection reset"));
        deliver();
    } else {
        m_clock->advance(20);
    }
    QVERIFY(!m_login->session());
    QVERIFY(!m_control->showAccount());
    QVERIFY(!popover()->isVisible());
    QVERIFY(!accountButton()->isVisible());
}

void TestCRMAccountControl::namesShownAsWritten_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("group");
    // Two spaces between the names: a reader of rich text would fold them into one.
    QTest::newRow("plain") << "Анна  Петрова"
                           << "Продажи";
    QTest::newRow("markup") << "<b>Анна</b>"
                            << "<i>Продажи</i>";
    QTest::newRow("image") << "<img src=\"x.png\">Анна"
                           << "<a href=\"https://x\">x</a>";
    QTest::newRow("angle brackets") << "Ян <ян@x>"
                                    << "a < b";
    // To show "R&D" the button's text has to be "R&&D"; the popover's labels take the name
    // unchanged.
    QTest::newRow("ampersands") << "R&D и &amp;"
                                << "R&D";
}

// Names and groups come from the identity provider: wherever they appear, markup in them is
// shown as written, never interpreted.
void TestCRMAccountControl::namesShownAsWritten() {
    QFETCH(QString, name);
    QFETCH(QString, group);

    signIn({"corvane_crm_employee", group}, name);
    // What a button shows: "&&" is one "&", a lone "&" marks the next letter as its shortcut.
    QString shown;
    const QString text = accountButton()->text();
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Skips the marker and takes the character after it: "R&&D" gives "R&D", while an
        // unescaped "R&D" would give "RD" and fail. An "&" at the very end has nothing to mark and
        // is kept.
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    QCOMPARE(shown, name);
    // No letter of the name becomes a shortcut that opens the account.
    QCOMPARE(QKeySequence::mnemonic(text), QKeySequence());
    // The tooltip holds the name as it is; the application shows every tooltip as plain text
    // (the ui tests walk the window, this control included, with markup in the name).
    QCOMPARE(accountButton()->toolTip(), name);

    QTest::mouseClick(accountButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitForWindowExposed(popover()));
    // text() returns the string as it was set, whatever the format, so comparing texts alone would
    // not notice markup being interpreted.
    for (auto *label : popover()->findChildren<QLabel *>())
        QCOMPARE(label->textFormat(), Qt::PlainText);
    // The first three entries are name, role and groups; the sign-out button after them is left
    // out.
    QCOMPARE(
        popoverTexts().mid(0, 3),
        (QStringList{name, "Сотрудник", QStringList{"corvane_crm_employee", group}.join(", ")}));
}

QTEST_MAIN(TestCRMAccountControl)
#include "tst_crmaccountcontrol.moc"
