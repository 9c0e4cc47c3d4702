/*
 * Checks the panel that shows a meeting's analysis reports: its running row, its report buttons,
 * its history menu and its error text. Each test gets a new scripted HTTPS server, login, analysis
 * controller, temporary folder and parent window from init(), and cleanup() takes them down in a
 * fixed order. A test usually puts reports on disk or scripts the server's reply, builds a panel
 * with panel(), which waits for the first listing, and then inspects the child widgets. Tests that
 * run an analysis must call signIn() and setReply() before start().
 */
#include "../analysis/AnalysisFixtures.h"
#include "../analysis/AnalysisPeer.h"
#include "PatientWaits.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "WindowFixture.h"

#include "analysis/MeetingAnalysis.h"
#include "analysis/ReportFiles.h"
#include "ui/analysis/MeetingAnalysisActions.h"

#include "signin/CRMLogin.h"

#include "platform/BackgroundTasks.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <ctime>

using Reply = ScriptedHttpsServer::Reply;

namespace {

// Shared by reportOf() and context(), so that a report built here belongs to the account the panel
// lists for unless a test changes the owner.
const QString issuer = QStringLiteral("https://127.0.0.1/application/o/crm/");
const AnalysisTemplate summary{QStringLiteral("t-summary"), QStringLiteral("Краткое резюме")};

// Builds a report that differs from the sample in owner, date and template. "t-summary" gets the
// same title as `summary`, while "t-risks" becomes "Шаблон t-risks", so a button's text tells
// which template it stands for.
AnalysisReport reportOf(const QString &templateId, const QString &createdAt,
                        const QString &owner = QStringLiteral("subject-1")) {
    AnalysisReport report = sampleReport(owner, issuer, createdAt);
    report.template_id = templateId;
    report.template_title = templateId == QLatin1String("t-summary")
                                ? QStringLiteral("Краткое резюме")
                                : QStringLiteral("Шаблон ") + templateId;
    return report;
}

} // namespace

class TestMeetingAnalysisActions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void nothingToSay();
    void runningRowOfThisMeetingOnly();
    void cancelRemovesTheRow();
    void newestPerTemplateAndHistory();
    void unsavedReportsJoinTheStoredOnes();
    void newReportRelistsTheFolder();
    void foreignReportsAreLeftOut();
    void displayDate_data();
    void displayDate();
    void buttonsStackWhenTooNarrow();

private:
    void signIn();
    // The controller receives a plain pointer to the login inside m_signIn, so that object has to
    // outlive the job; cleanup() therefore resets it late.
    bool start(const QString &folder) {
        return m_analysis->start(summary, folder, QStringLiteral("Планёрка"),
                                 QDateTime(QDate(2026, 6, 1), QTime(12, 0)),
                                 QStringLiteral("Анна: Начнём."), &m_signIn->login);
    }
    // With `gated` the server holds its reply until m_peer->release(), which keeps the job running
    // for as long as a test needs to look at it.
    void setReply(const Reply &reply, bool gated = false) { m_peer->setReply(reply, gated); }
    // The subject is the one signIn() uses. Panels of different folders differ in nothing else, so
    // the folder alone decides whose job is whose.
    AnalysisContext context(const QString &folder) const {
        return {folder, {QStringLiteral("subject-1"), issuer}};
    }
    // A panel of `folder` whose first listing has been applied.
    MeetingAnalysisActions *panel(const QString &folder);
    // Visible tool buttons without a menu; having a menu is what marks the history button. The
    // order is that of findChildren(), not of positions on the screen.
    QList<QToolButton *> reportButtons(MeetingAnalysisActions *panel) const;
    // The shown widget of that name; replaced ones linger hidden until the event loop runs.
    template <typename T>
    static T *shown(QWidget *panel, const QString &name) {
        for (T *child : panel->findChildren<T *>(name)) {
            if (child->isVisibleTo(panel))
                return child;
        }
        // Null stands for a missing widget as well as a hidden one, so tests use it to check that
        // something is not shown.
        return nullptr;
    }
    QStringList historyTitles(MeetingAnalysisActions *panel) const;
    // Waits until no background task runs, then processes events so that results the tasks posted
    // to this thread are delivered too. Waiting for the pool alone would leave those results in
    // the queue.
    void drain() {
        CRM_TRY_COMPARE(BackgroundTasks::pool()->activeThreadCount(), 0);
        QCoreApplication::processEvents();
    }

    std::unique_ptr<AnalysisPeer> m_peer;
    std::unique_ptr<TestLogin> m_signIn;
    std::unique_ptr<MeetingAnalysis> m_analysis;
    std::unique_ptr<TempFolder> m_meeting;
    QString m_folder;
    // Parent of every panel, and so their owner: resetting it deletes them.
    std::unique_ptr<QWidget> m_window;
    // Reports passed to the panel's open callback, in the order they were opened.
    QList<AnalysisReport> m_opened;
};

void TestMeetingAnalysisActions::initTestCase() {
    TestEnvironment::prepare();
    // A fixed zone shows that dates are turned into the computer's time.
    qputenv("TZ", "Europe/Moscow");
    // Makes the C library read TZ again, since it may already have taken the zone from the earlier
    // environment.
    tzset();
}

void TestMeetingAnalysisActions::init() {
    m_peer = std::make_unique<AnalysisPeer>();
    QVERIFY2(m_peer->server().isListening(), qPrintable(m_peer->server().errorString()));
    m_signIn = std::make_unique<TestLogin>();
    // The client is given the scripted server's own certificate authorities; without them its
    // HTTPS connection would be refused.
    m_analysis = std::make_unique<MeetingAnalysis>(
        AnalysisAPI::serverOptions(ScriptedHttpsServer::authorities()));
    m_meeting = std::make_unique<TempFolder>();
    m_folder = m_meeting->filePath(QStringLiteral("Analysis"));
    m_window = std::make_unique<QWidget>();
    m_window->resize(900, 400);
    // One test object serves all the test functions, so reports opened in an earlier one would
    // otherwise still be here.
    m_opened.clear();
}

void TestMeetingAnalysisActions::cleanup() {
    // The panels go first because they hold a plain pointer to the controller, and the controller
    // goes before the login it was given. Background tasks are drained while the login still
    // exists.
    m_window.reset();
    m_analysis.reset();
    m_peer.reset();
    drain();
    m_signIn.reset();
    deliver();
}

void TestMeetingAnalysisActions::signIn() {
    m_signIn->signIn(QStringLiteral("subject-1"), m_peer->address());
}

MeetingAnalysisActions *TestMeetingAnalysisActions::panel(const QString &folder) {
    auto *actions = new MeetingAnalysisActions(
        m_analysis.get(), context(folder),
        [this](const AnalysisReport &report) { m_opened.append(report); }, m_window.get());
    // The spy is attached after the constructor has returned, so this relies on the first listing
    // being reported later and not from within the constructor.
    QSignalSpy listed(actions, &MeetingAnalysisActions::savedChanged);
    actions->setGeometry(0, 0, 900, 400);
    m_window->show();
    // The lambda gives the macro a void function to return from on failure, which panel() is not.
    // A timeout is recorded as a failure, but the panel is still returned to the test.
    [&] { CRM_TRY_COMPARE(listed.size(), 1); }();
    return actions;
}

QList<QToolButton *>
TestMeetingAnalysisActions::reportButtons(MeetingAnalysisActions *panel) const {
    QList<QToolButton *> buttons;
    for (QToolButton *button : panel->findChildren<QToolButton *>()) {
        if (button->isVisibleTo(panel) && !button->menu())
            buttons.append(button);
    }
    return buttons;
}

QStringList TestMeetingAnalysisActions::historyTitles(MeetingAnalysisActions *panel) const {
    QStringList titles;
    for (QToolButton *button : panel->findChildren<QToolButton *>()) {
        if (button->isVisibleTo(panel) && button->menu()) {
            for (QAction *action : button->menu()->actions())
                titles.append(action->text());
        }
    }
    return titles;
}

void TestMeetingAnalysisActions::nothingToSay() {
    MeetingAnalysisActions *actions = panel(m_folder);
    QVERIFY(actions->reports().isEmpty());
    // With no report, job or error the panel must take no room at all: no child is visible and the
    // height asked for is zero.
    for (QWidget *child : actions->findChildren<QWidget *>())
        QVERIFY2(!child->isVisibleTo(actions), qPrintable(child->metaObject()->className()));
    QCOMPARE(actions->sizeHint().height(), 0);
}

void TestMeetingAnalysisActions::runningRowOfThisMeetingOnly() {
    signIn();
    setReply(Reply::json(sampleReport().encode()), true);
    const QString other = m_meeting->mkdir(QStringLiteral("other/Analysis"));
    MeetingAnalysisActions *mine = panel(m_folder);
    MeetingAnalysisActions *theirs = panel(other);
    QVERIFY(start(m_folder));

    QLabel *label = shown<QLabel>(mine, QStringLiteral("runningLabel"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Выполняется анализ · Краткое резюме"));
    QVERIFY(label->wordWrap());
    // Both panels watch the same controller, so this one hears of the job too and has to tell by
    // its folder that it belongs elsewhere.
    QVERIFY(!shown<QLabel>(theirs, QStringLiteral("runningLabel")));
    m_peer->release();
    CRM_TRY_VERIFY(!m_analysis->job());
    QVERIFY(!shown<QLabel>(mine, QStringLiteral("runningLabel")));
}

void TestMeetingAnalysisActions::cancelRemovesTheRow() {
    signIn();
    setReply(Reply::json(sampleReport().encode()), true);
    MeetingAnalysisActions *actions = panel(m_folder);
    QVERIFY(start(m_folder));
    QPushButton *cancel = nullptr;
    for (QPushButton *button : actions->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Отменить") && button->isVisibleTo(actions))
            cancel = button;
    }
    QVERIFY(cancel);
    cancel->click();
    // The click ends the job at once, while the server's reply is still held back.
    QVERIFY(!m_analysis->job());
    QVERIFY(!shown<QWidget>(actions, QStringLiteral("runningRow")));

    m_peer->release(); // the server still answers; nothing is kept
    drain();
    QVERIFY(ReportFiles{m_folder}.list(QStringLiteral("subject-1"), issuer).isEmpty());
    QVERIFY(actions->reports().isEmpty());
}

void TestMeetingAnalysisActions::newestPerTemplateAndHistory() {
    const ReportFiles files{m_folder};
    const AnalysisReport a1 =
        reportOf(QStringLiteral("t-summary"), QStringLiteral("2026-06-01T10:00:00.000+0000"));
    const AnalysisReport a2 =
        reportOf(QStringLiteral("t-summary"), QStringLiteral("2026-06-03T10:00:00.000+0000"));
    const AnalysisReport a3 =
        reportOf(QStringLiteral("t-summary"), QStringLiteral("2026-06-05T10:00:00.000+0000"));
    const AnalysisReport b =
        reportOf(QStringLiteral("t-risks"), QStringLiteral("2026-06-04T10:00:00.000+0000"));
    // Saved out of date order, so the order checked below cannot come from the order of saving.
    for (const AnalysisReport &report : {a1, b, a3, a2})
        files.save(report);

    MeetingAnalysisActions *actions = panel(m_folder);
    const QList<QToolButton *> buttons = reportButtons(actions);
    // Four reports of two templates give two buttons: a3 of 5 June for the summary, then b of 4
    // June. The older summaries, a2 and a1, go to the history, newest first.
    QCOMPARE(buttons.size(), 2);
    QCOMPARE(buttons[0]->text(), QStringLiteral("Краткое резюме"));
    QCOMPARE(buttons[1]->text(), QStringLiteral("Шаблон t-risks"));
    QCOMPARE(buttons[0]->toolTip(),
             QStringLiteral("Открыть анализ · ") + MeetingAnalysisActions::displayDate(a3));
    QCOMPARE(buttons[0]->accessibleName(), QStringLiteral("Открыть анализ «Краткое резюме»"));
    // Tinted with the accent, readable as painted, under the pointer too.
    for (QToolButton *button : buttons)
        for (const bool hovered : {false, true}) {
            // Set by hand, the attribute makes the button paint as hovered without a real pointer
            // over it.
            button->setAttribute(Qt::WA_UnderMouse, hovered);
            const double contrast = WindowFixture::textContrast(*button);
            QVERIFY2(contrast >= 4.5,
                     qPrintable(button->text() + QStringLiteral(": ") + QString::number(contrast)));
        }
    QCOMPARE(historyTitles(actions),
             (QStringList{
                 QStringLiteral("Краткое резюме · ") + MeetingAnalysisActions::displayDate(a2),
                 QStringLiteral("Краткое резюме · ") + MeetingAnalysisActions::displayDate(a1)}));

    buttons[1]->click();
    QCOMPARE(m_opened, QList<AnalysisReport>{b});
    for (QToolButton *button : actions->findChildren<QToolButton *>()) {
        if (button->menu()) {
            QCOMPARE(button->text(), QStringLiteral("История анализов"));
            // The last entry is the oldest report, a1; m_opened still holds b from the click
            // above.
            button->menu()->actions().last()->trigger();
        }
    }
    QCOMPARE(m_opened, (QList<AnalysisReport>{b, a1}));
}

void TestMeetingAnalysisActions::unsavedReportsJoinTheStoredOnes() {
    signIn();
    // Both reports carry the same time, so their dates cannot decide which comes first.
    const QString createdAt = QStringLiteral("2026-06-02T10:00:00.000+0000");
    const AnalysisReport stored = reportOf(QStringLiteral("t-risks"), createdAt);
    ReportFiles{m_folder}.save(stored);
    AnalysisReport arriving = reportOf(QStringLiteral("t-summary"), createdAt);
    // A folder where its file should be keeps the report from being stored.
    m_meeting->mkdir(QStringLiteral("Analysis/") +
                     arriving.id.toString(QUuid::WithoutBraces).toLower() +
                     QStringLiteral(".json"));
    MeetingAnalysisActions *actions = panel(m_folder);
    QCOMPARE(reportButtons(actions).size(), 1);

    setReply(Reply::json(arriving.encode()));
    QVERIFY(start(m_folder));
    CRM_TRY_VERIFY(!m_analysis->job());
    drain();
    // The report that could not be written stays in the controller's memory, and reports() puts it
    // ahead of the stored one.
    QCOMPARE(m_analysis->feedback(context(m_folder))->unsaved, QList<AnalysisReport>{arriving});

    QCOMPARE(actions->reports(), (QList<AnalysisReport>{arriving, stored}));
    const QList<QToolButton *> buttons = reportButtons(actions);
    QCOMPARE(buttons.size(), 2);
    QCOMPARE(buttons[0]->text(), QStringLiteral("Краткое резюме"));
    QLabel *error = shown<QLabel>(actions, QStringLiteral("errorText"));
    QVERIFY(error);
    QCOMPARE(error->text(), MeetingAnalysis::unsavedMessage);
    QVERIFY(error->textInteractionFlags() & Qt::TextSelectableByMouse);

    // The window's controller going away takes the unsaved report with it.
    m_analysis->clearSession();
    // Checked without waiting: the panel must drop the report and its message within the call.
    QCOMPARE(actions->reports(), QList<AnalysisReport>{stored});
    QVERIFY(!shown<QLabel>(actions, QStringLiteral("errorText")));
}

void TestMeetingAnalysisActions::newReportRelistsTheFolder() {
    signIn();
    MeetingAnalysisActions *actions = panel(m_folder);
    const AnalysisReport report = sampleReport();
    setReply(Reply::json(report.encode()));
    // panel() has already used up the first listing, so the one signal counted here is the
    // relisting caused by the new report.
    QSignalSpy listed(actions, &MeetingAnalysisActions::savedChanged);
    QVERIFY(start(m_folder));
    CRM_TRY_COMPARE(listed.size(), 1);
    QCOMPARE(actions->saved(), QList<AnalysisReport>{report});
    QCOMPARE(reportButtons(actions).size(), 1);
    QVERIFY(historyTitles(actions).isEmpty());
}

void TestMeetingAnalysisActions::foreignReportsAreLeftOut() {
    ReportFiles{m_folder}.save(reportOf(QStringLiteral("t-summary"),
                                        QStringLiteral("2026-06-02T10:00:00.000+0000"),
                                        QStringLiteral("subject-2")));
    MeetingAnalysisActions *actions = panel(m_folder);
    // An empty result means something here because panel() has waited for the listing: the file
    // was there and was left out for its owner, the only part that does not match the context.
    QVERIFY(actions->reports().isEmpty());
    QVERIFY(reportButtons(actions).isEmpty());
}

void TestMeetingAnalysisActions::displayDate_data() {
    QTest::addColumn<QString>("createdAt");
    QTest::addColumn<QString>("shown");
    // Moscow is three hours ahead of UTC.
    QTest::newRow("fractional seconds") << "2026-06-01T10:05:00.123+0000"
                                        << "1 июн. 2026 г., 13:05";
    QTest::newRow("whole seconds") << "2026-06-01T10:05:00+0000"
                                   << "1 июн. 2026 г., 13:05";
    // 23:30 at two hours behind UTC is 01:30 UTC on the next day, and 4:30 in Moscow, so the day
    // changes as well as the hour.
    QTest::newRow("other offset") << "2026-06-01T23:30:00.000-0200"
                                  << "2 июн. 2026 г., 4:30";
    // Text that cannot be read as a date is shown as it stands.
    QTest::newRow("not a date") << "вчера"
                                << "вчера";
    // Well formed, but February has no 30th day; it must not roll over into March.
    QTest::newRow("impossible day") << "2026-02-30T10:00:00.000+0000"
                                    << "2026-02-30T10:00:00.000+0000";
    QTest::newRow("empty") << ""
                           << "";
}

void TestMeetingAnalysisActions::displayDate() {
    QFETCH(QString, createdAt);
    // Within this function the name hides the class's shown() helper.
    QFETCH(QString, shown);
    AnalysisReport report = sampleReport();
    report.created_at = createdAt;
    QCOMPARE(MeetingAnalysisActions::displayDate(report), shown);
}

void TestMeetingAnalysisActions::buttonsStackWhenTooNarrow() {
    const ReportFiles files{m_folder};
    // Three templates with one report each, so there are three buttons and no history among them.
    files.save(reportOf(QStringLiteral("t-a"), QStringLiteral("2026-06-01T10:00:00.000+0000")));
    files.save(reportOf(QStringLiteral("t-b"), QStringLiteral("2026-06-02T10:00:00.000+0000")));
    files.save(reportOf(QStringLiteral("t-c"), QStringLiteral("2026-06-03T10:00:00.000+0000")));
    MeetingAnalysisActions *actions = panel(m_folder);
    QList<QToolButton *> buttons = reportButtons(actions);
    QCOMPARE(buttons.size(), 3);
    CRM_TRY_COMPARE(buttons[1]->y(), buttons[0]->y());
    QVERIFY(buttons[1]->x() > buttons[0]->x());

    // Room for one button and a little more, so a second no longer fits beside it. The new
    // positions are waited for, since the layout may be applied on a later turn of the event loop.
    actions->setGeometry(0, 0, buttons[0]->sizeHint().width() + 20, 400);
    CRM_TRY_VERIFY(buttons[1]->y() > buttons[0]->y());
    QCOMPARE(buttons[1]->x(), buttons[0]->x());
    QVERIFY(buttons[2]->y() > buttons[1]->y());
}

QTEST_MAIN(TestMeetingAnalysisActions)
#include "tst_meetinganalysisactions.moc"
