/*
 * Drives the template picker the way a user would, through its visible labels and buttons, with a
 * scripted server giving the template lists and a fake provider answering sign-ins. For each run
 * of a test, init() builds a fresh server, login and parent window, and openPicker() then puts a
 * picker into that window. The lookups button() and showsText() search the picker opened last. A
 * gated reply is held until the test calls release(), which freezes the loading state for
 * inspection or for an interruption. Teardown order matters, because the picker works with the
 * login it was given.
 */
#include "../analysis/AnalysisPeer.h"
#include "PatientWaits.h"
#include "TestEnvironment.h"
#include "WindowFixture.h"

#include "ui/analysis/MeetingAnalysisPicker.h"
#include "ui/app/ProgramStyle.h"

#include "signin/CRMLogin.h"

#include "platform/BackgroundTasks.h"
#include "platform/LocalizedError.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using Reply = ScriptedHttpsServer::Reply;

namespace {

// Order and count matter: tests expect t-summary to be preselected, t-risks at index 1 and two
// entries in all.
const QByteArray twoTemplates =
    R"({"templates":[{"id":"t-summary","title":"Краткое резюме"},{"id":"t-risks","title":"Риски"}]})";
// Compared with a label's whole text, so any change of wording in the picker has to be repeated
// here.
const QString signInPrompt =
    QStringLiteral("Войдите через Authentik, чтобы анализировать встречи.");

class SignInRefused : public LocalizedError {
public:
    QString localizedDescription() const override { return QStringLiteral("Вход отклонён."); }
};

} // namespace

// QtTest calls the private slots by name: a slot ending in _data fills the rows for its namesake,
// and init() and cleanup() run around each row, so no row inherits state from another.
class TestMeetingAnalysisPicker : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        TestEnvironment::prepare();
        // Colours as the program paints them.
        QApplication::setStyle(new ProgramStyle);
    }
    void init();
    void cleanup();

    void loadsAndSelectsTheFirstTemplate();
    void failedListShowsItsReason_data();
    void failedListShowsItsReason();
    void retryLoadsAgain();
    void signInFromThePicker();
    void signInFailureReplacesThePrompt();
    void signOutClearsTheList();
    void lateResultsAreDropped_data();
    void lateResultsAreDropped();
    void analyzeClosesOnlyWhenStarted_data();
    void analyzeClosesOnlyWhenStarted();
    void escapeCloses();

private:
    // With withAddress false the session carries no analysis address, which is the state in which
    // the picker has nowhere to send its request.
    void signIn(const QString &subject = QStringLiteral("subject-1"), bool withAddress = true);
    // A gated reply stays back until m_peer->release(). Set the reply before the step that starts
    // a load.
    void setReply(const Reply &reply, bool gated = false) { m_peer->setReply(reply, gated); }
    MeetingAnalysisPicker *openPicker();
    // The visible button of the open picker with that title, or null.
    QPushButton *button(const QString &title) const;
    bool showsText(const QString &text) const;
    // The order counts: the workers must finish first, so that whatever they queued for this
    // thread is there when the events are processed.
    void drain() {
        CRM_TRY_COMPARE(BackgroundTasks::pool()->activeThreadCount(), 0);
        QCoreApplication::processEvents();
    }

    std::unique_ptr<AnalysisPeer> m_peer;
    std::unique_ptr<TestLogin> m_signIn;
    // m_login and m_provider point into m_signIn and own nothing; they are valid from init() until
    // cleanup() resets it.
    CRMLogin *m_login = nullptr;
    FakeLoginOperations *m_provider = nullptr;
    std::unique_ptr<QWidget> m_window;
    // The window owns the picker, so this pointer turns null by itself when the window is
    // destroyed.
    QPointer<MeetingAnalysisPicker> m_picker;
    // Every template handed to the start callback, including those for which the callback answered
    // false.
    QList<AnalysisTemplate> m_started;
    // What the start callback answers; it is read at the moment of the call, so a test may change
    // it before clicking.
    bool m_startAnswer = true;
};

void TestMeetingAnalysisPicker::init() {
    m_peer = std::make_unique<AnalysisPeer>();
    QVERIFY2(m_peer->server().isListening(), qPrintable(m_peer->server().errorString()));
    // The default reply is ungated, so tests that don't care about loading get both templates
    // without calling release().
    setReply(Reply::json(twoTemplates));
    m_signIn = std::make_unique<TestLogin>();
    m_login = &m_signIn->login;
    m_provider = &m_signIn->provider;
    m_window = std::make_unique<QWidget>();
    m_window->resize(800, 600);
    m_window->show();
    m_started.clear();
    m_startAnswer = true;
}

// The window goes first and takes the picker with it, since the picker was given a pointer to the
// login. The login is released after drain() has seen the pool idle, so no worker is still running
// when it disappears.
void TestMeetingAnalysisPicker::cleanup() {
    m_window.reset();
    m_peer.reset();
    drain();
    m_signIn.reset();
    deliver();
}

void TestMeetingAnalysisPicker::signIn(const QString &subject, bool withAddress) {
    m_signIn->signIn(subject, withAddress ? std::optional<QUrl>(m_peer->address()) : std::nullopt);
}

// open() returns at once, unlike exec(), so the test goes on while the sheet is up. Sign-in state
// and reply should be set beforehand, because opening while signed in starts the load.
MeetingAnalysisPicker *TestMeetingAnalysisPicker::openPicker() {
    m_picker = new MeetingAnalysisPicker(
        m_login,
        [this](const AnalysisTemplate &chosen) {
            // Recorded before answering, so a refused start can be checked too.
            m_started.append(chosen);
            return m_startAnswer;
        },
        AnalysisAPI::serverOptions(ScriptedHttpsServer::authorities()), m_window.get());
    m_picker->open();
    return m_picker;
}

// Visibility is judged relative to the picker, so a control counts as shown even when the sheet
// itself has been closed. Hidden buttons with the same title are passed over. Callers that click
// the result directly rely on the button being there.
QPushButton *TestMeetingAnalysisPicker::button(const QString &title) const {
    for (QPushButton *candidate : m_picker->findChildren<QPushButton *>()) {
        if (candidate->text() == title && candidate->isVisibleTo(m_picker))
            return candidate;
    }
    return nullptr;
}

// Matches the complete text of a label; a fragment of a longer label does not count.
bool TestMeetingAnalysisPicker::showsText(const QString &text) const {
    for (QLabel *label : m_picker->findChildren<QLabel *>()) {
        if (label->text() == text && label->isVisibleTo(m_picker))
            return true;
    }
    return false;
}

void TestMeetingAnalysisPicker::loadsAndSelectsTheFirstTemplate() {
    signIn();
    // Replaces the ungated reply from init(), otherwise the list could arrive before the loading
    // text is checked.
    setReply(Reply::json(twoTemplates), true);
    openPicker();
    QVERIFY(showsText(QStringLiteral("Шаблон анализа")));
    QVERIFY(showsText(QStringLiteral("Загружаю шаблоны…")));
    QVERIFY(!button(QStringLiteral("Проанализировать")));
    QVERIFY(button(QStringLiteral("Закрыть")));
    m_peer->release();

    auto *choice = m_picker->findChild<QComboBox *>();
    // Release lets the answer travel, but it arrives through the event loop, hence the wait.
    CRM_TRY_VERIFY(choice->isVisibleTo(m_picker));
    QVERIFY(!showsText(QStringLiteral("Загружаю шаблоны…")));
    QVERIFY(showsText(QStringLiteral("Шаблон")));
    QCOMPARE(choice->count(), 2);
    QCOMPARE(choice->itemText(0), QStringLiteral("Краткое резюме"));
    QCOMPARE(choice->itemText(1), QStringLiteral("Риски"));
    QCOMPARE(choice->currentIndex(), 0);
    QCOMPARE(m_picker->templateID(), QStringLiteral("t-summary"));
    QVERIFY(button(QStringLiteral("Проанализировать")));
    QCOMPARE(m_picker->width(), 450);

    choice->setCurrentIndex(1);
    QCOMPARE(m_picker->templateID(), QStringLiteral("t-risks"));

    // Counted after the selection has changed: one request shows that choosing another template
    // does not load the list again.
    const auto requests = m_peer->server().requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].method, QByteArray("GET"));
    QCOMPARE(requests[0].target, QByteArray("/api/v1/templates"));
    // The fake session's token follows the subject, so subject-1 gives access-subject-1 and the
    // header shows whose session was used.
    QCOMPARE(requests[0].header("Authorization"), QByteArray("Bearer access-subject-1"));
}

void TestMeetingAnalysisPicker::failedListShowsItsReason_data() {
    QTest::addColumn<bool>("withAddress");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("retryOffered");

    // A successful answer without templates is treated as a failure with its own text, and loading
    // again is offered.
    QTest::newRow("empty list") << true << QByteArray(R"({"templates":[]})") << 200
                                << QStringLiteral("Нет доступных шаблонов анализа.") << true;
    // The server's own message is shown, and its markup must appear literally.
    QTest::newRow("server error") << true << QByteArray(R"({"error":"Шаблоны <b>недоступны</b>"})")
                                  << 503 << QStringLiteral("Шаблоны <b>недоступны</b>") << true;
    // Without an address a retry could not succeed, so none is offered. The body and status in
    // this row go unused: the test expects zero requests.
    QTest::newRow("no analysis address")
        << false << QByteArray(twoTemplates) << 200
        << QStringLiteral(
               "Укажите адрес API анализа в параметре analysis_api файла authentik.json.")
        << false;
}

void TestMeetingAnalysisPicker::failedListShowsItsReason() {
    QFETCH(bool, withAddress);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(bool, retryOffered);

    signIn(QStringLiteral("subject-1"), withAddress);
    setReply(Reply::json(body, status));
    openPicker();
    CRM_TRY_COMPARE(m_picker->error(), std::optional<QString>(message));
    // Lets remaining work settle, so the request count below is final.
    drain();

    // The label itself is kept, since its format, contrast and interaction flags are checked as
    // well as its text.
    QLabel *shown = nullptr;
    for (QLabel *label : m_picker->findChildren<QLabel *>()) {
        if (label->text() == message && label->isVisibleTo(m_picker))
            shown = label;
    }
    QVERIFY(shown);
    // With rich or automatic format the <b> from the server would be rendered instead of shown.
    QCOMPARE(shown->textFormat(), Qt::PlainText);
    const double contrast = WindowFixture::textContrast(*shown);
    // 4.5 to 1 is the WCAG AA minimum for text of normal size. The measured ratio is printed on
    // failure.
    QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
    QVERIFY(shown->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(!m_picker->findChild<QComboBox *>()->isVisibleTo(m_picker));
    QVERIFY(!showsText(QStringLiteral("Загружаю шаблоны…")));
    QVERIFY(!button(QStringLiteral("Проанализировать")));
    QCOMPARE(button(QStringLiteral("Загрузить шаблоны снова")) != nullptr, retryOffered);
    QCOMPARE(m_peer->server().requests().size(), withAddress ? 1 : 0);
}

void TestMeetingAnalysisPicker::retryLoadsAgain() {
    signIn();
    setReply(Reply::json(R"({"templates":[]})"));
    openPicker();
    CRM_TRY_VERIFY(button(QStringLiteral("Загрузить шаблоны снова")));

    // Set before the click that starts the second load, and gated so the state between click and
    // answer can be seen.
    setReply(Reply::json(twoTemplates), true);
    button(QStringLiteral("Загрузить шаблоны снова"))->click();
    QVERIFY(showsText(QStringLiteral("Загружаю шаблоны…")));
    QVERIFY(!button(QStringLiteral("Загрузить шаблоны снова")));
    // The old reason goes when the retry starts, not when its answer comes.
    QVERIFY(!m_picker->error());
    m_peer->release();

    CRM_TRY_VERIFY(button(QStringLiteral("Проанализировать")));
    QCOMPARE(m_picker->templates().size(), 2);
    // One request from opening and one from the retry.
    QCOMPARE(m_peer->server().requests().size(), 2);
}

// No signIn() beforehand: the picker opens signed out and must offer the browser sign-in itself.
void TestMeetingAnalysisPicker::signInFromThePicker() {
    openPicker();
    QVERIFY(showsText(signInPrompt));
    for (QLabel *label : m_picker->findChildren<QLabel *>())
        if (label->text() == signInPrompt) {
            const double contrast = WindowFixture::textContrast(*label);
            QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
        }
    QVERIFY(!showsText(QStringLiteral("Загружаю шаблоны…")));
    QVERIFY(!button(QStringLiteral("Проанализировать")));
    button(QStringLiteral("Войти через браузер"))->click();
    QCOMPARE(m_provider->signIns.size(), size_t(1));
    QVERIFY(m_login->inProgress());

    // While the browser sign-in runs, the button abandons it.
    button(QStringLiteral("Отменить вход"))->click();
    // The abandoned attempt stays in signIns, so back() still reaches it here.
    QVERIFY(m_provider->signIns.back()->cancelled);
    QVERIFY(!m_login->inProgress());
    QVERIFY(button(QStringLiteral("Войти через браузер")));

    // A completed sign-in loads the list without reopening the sheet.
    button(QStringLiteral("Войти через браузер"))->click();
    AuthentikLogin::Session session =
        makeSession(m_signIn->clock.now(), 3600, 60, QStringLiteral("subject-1"));
    // The address is added by hand; without it the picker would report a missing address instead
    // of loading.
    session.analysisAPI = m_peer->address();
    // back() is now the second attempt, not the cancelled one.
    m_provider->signIns.back()->succeed(session);
    deliver();
    QVERIFY(!showsText(signInPrompt));
    CRM_TRY_VERIFY(button(QStringLiteral("Проанализировать")));
    QCOMPARE(m_picker->findChild<QComboBox *>()->count(), 2);
    QVERIFY(m_picker->isVisible());
}

// A refused sign-in shows the login's error in place of the prompt, while the sign-in button stays
// for another attempt.
void TestMeetingAnalysisPicker::signInFailureReplacesThePrompt() {
    openPicker();
    button(QStringLiteral("Войти через браузер"))->click();
    m_provider->signIns.back()->fail(SignInRefused());
    deliver();
    QVERIFY(m_login->error());
    QVERIFY(showsText(*m_login->error()));
    QVERIFY(!showsText(signInPrompt));
    QVERIFY(button(QStringLiteral("Войти через браузер")));
}

void TestMeetingAnalysisPicker::signOutClearsTheList() {
    signIn();
    openPicker();
    CRM_TRY_VERIFY(button(QStringLiteral("Проанализировать")));
    // The checks follow without waiting, so the picker has to empty itself during clear(), not on
    // a later event.
    m_login->clear();
    QVERIFY(m_picker->templates().isEmpty());
    QVERIFY(m_picker->templateID().isEmpty());
    QVERIFY(showsText(signInPrompt));
    QVERIFY(!m_picker->findChild<QComboBox *>()->isVisibleTo(m_picker));
    QVERIFY(!button(QStringLiteral("Проанализировать")));
}

void TestMeetingAnalysisPicker::lateResultsAreDropped_data() {
    QTest::addColumn<QString>("interruption");
    QTest::newRow("sheet closed") << "close";
    QTest::newRow("signed out") << "sign out";
    QTest::newRow("another account") << "account";
}

// The reply is held at the gate while the picker closes or the session changes, and is released
// afterwards. The outdated answer must then change nothing.
void TestMeetingAnalysisPicker::lateResultsAreDropped() {
    QFETCH(QString, interruption);
    signIn();
    setReply(Reply::json(twoTemplates), true);
    openPicker();
    // The interruption has to hit a request already under way, so wait until the server has seen
    // it.
    CRM_TRY_COMPARE(m_peer->server().requests().size(), 1);

    if (interruption == "close") {
        // Closing hides the sheet but the object lives on in its window, so its state can still be
        // examined.
        m_picker->reject();
        m_peer->release();
        // Gives the late list its chance to arrive; without this the checks would pass merely by
        // being early.
        drain();
        QVERIFY(m_picker->templates().isEmpty());
        QVERIFY(!m_picker->error());
        return;
    }
    if (interruption == "sign out") {
        m_login->clear();
        m_peer->release();
        drain();
        QVERIFY(m_picker->templates().isEmpty());
        QVERIFY(showsText(signInPrompt));
        return;
    }
    if (interruption == "account") {
        // The new reply must be in place before the second sign-in, which starts a load of its own
        // while the first is still held.
        setReply(Reply::json(R"({"templates":[{"id":"t-other","title":"Другой"}]})"));
        signIn(QStringLiteral("subject-2"));
        // The list must be empty as soon as the account changes, before any answer has come.
        QVERIFY(m_picker->templates().isEmpty());
        m_peer->release(); // the first account's list arrives late
        CRM_TRY_COMPARE(m_picker->templateID(), QStringLiteral("t-other"));
        // The first account's list may still be on its way when t-other appears, so drain and
        // compare again. A size of 1 rather than 2 or 3 shows that the lists were neither swapped
        // nor merged.
        drain();
        QCOMPARE(m_picker->templateID(), QStringLiteral("t-other"));
        QCOMPARE(m_picker->templates().size(), 1);
        return;
    }
    // Reached when a row names an interruption that no branch handles; such a row would otherwise
    // pass without testing anything.
    QFAIL("unknown interruption");
}

void TestMeetingAnalysisPicker::analyzeClosesOnlyWhenStarted_data() {
    QTest::addColumn<bool>("startAnswer");
    QTest::addColumn<bool>("byReturn");
    QTest::newRow("started, button") << true << false;
    QTest::newRow("started, Return") << true << true;
    QTest::newRow("analysis already running") << false << false;
}

void TestMeetingAnalysisPicker::analyzeClosesOnlyWhenStarted() {
    QFETCH(bool, startAnswer);
    QFETCH(bool, byReturn);
    m_startAnswer = startAnswer;
    signIn();
    openPicker();
    CRM_TRY_VERIFY(button(QStringLiteral("Проанализировать")));
    // Chooses the second template, so that the preselected first one cannot satisfy the comparison
    // by accident.
    m_picker->findChild<QComboBox *>()->setCurrentIndex(1);

    if (byReturn) {
        // Return has to start the analysis even while the template choice holds the focus.
        m_picker->findChild<QComboBox *>()->setFocus();
        QTest::keyClick(m_picker, Qt::Key_Return);
    } else {
        button(QStringLiteral("Проанализировать"))->click();
    }
    // Comparing the whole list also proves that the callback ran exactly once.
    QCOMPARE(m_started,
             (QList<AnalysisTemplate>{{QStringLiteral("t-risks"), QStringLiteral("Риски")}}));
    // The callback's answer decides: true closes the sheet as accepted, false leaves it open with
    // the choice kept and no error of its own.
    QCOMPARE(m_picker->isVisible(), !startAnswer);
    if (startAnswer) {
        QCOMPARE(m_picker->result(), int(QDialog::Accepted));
    } else {
        QCOMPARE(m_picker->templateID(), QStringLiteral("t-risks"));
        QVERIFY(button(QStringLiteral("Проанализировать")));
        QVERIFY(!m_picker->error());
    }
}

void TestMeetingAnalysisPicker::escapeCloses() {
    signIn();
    openPicker();
    CRM_TRY_VERIFY(button(QStringLiteral("Проанализировать")));
    QTest::keyClick(m_picker, Qt::Key_Escape);
    QVERIFY(!m_picker->isVisible());
    QCOMPARE(m_picker->result(), int(QDialog::Rejected));
    // Leaving by Escape must not reach the start callback, although a template was selected and
    // ready.
    QVERIFY(m_started.isEmpty());
}

// The test class is declared in a .cpp, so its generated meta-object code has to be included after
// it.
QTEST_MAIN(TestMeetingAnalysisPicker)
#include "tst_meetinganalysispicker.moc"
