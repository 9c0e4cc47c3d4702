/*
 * Runs MeetingAnalysis from start() to the end of its job against a scripted server and a sign-in
 * completed by hand, then checks the job, the feedback and the report files on disk. Requests run
 * in the background pool and their outcomes arrive through the event loop, so tests wait for the
 * job to clear or call drain(). A gated reply holds a request at the peer until release(), which
 * leaves time to cancel, change the account or destroy the controller in between. The reply and
 * its gate flag are shared with the peer's handler under m_replyMutex.
 */
#include "AnalysisFixtures.h"
#include "FakeClock.h"
#include "FakeLoginOperations.h"
#include "OwnProcess.h"
#include "PatientWaits.h"
#include "ScriptedHttpsServer.h"
#include "TempFolder.h"
#include "TestEnvironment.h"

#include "analysis/MeetingAnalysis.h"
#include "analysis/ReportFiles.h"

#include "signin/CRMLogin.h"

#include "platform/BackgroundTasks.h"

#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <ctime>

using Reply = ScriptedHttpsServer::Reply;
using Feedback = MeetingAnalysis::Feedback;

namespace {

// Equal to the default issuer of sampleReport(); with another value the sample would count as a
// foreign report and be refused.
const QString issuer = QStringLiteral("https://127.0.0.1/application/o/crm/");
const QString invalidReply = QStringLiteral("Сервер анализа вернул неверный ответ.");
// The id matches the template_id of sampleReport(), which a reply must carry to be accepted for
// this template.
const AnalysisTemplate summary{QStringLiteral("t-summary"), QStringLiteral("Краткое резюме")};
const QString transcript = QStringLiteral("Анна: Начнём.\nБорис: Согласен.");

} // namespace

class TestMeetingAnalysis : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }
    void init();
    void cleanup();

    void reportIsStoredAndPublished();
    void foreignReportIsRefused_data();
    void foreignReportIsRefused();
    void failureShowsItsMessage_data();
    void failureShowsItsMessage();
    void withoutLibcrypto();
    void unsavedReportsStayInMemory();
    void reportIdOfAnotherUserStaysUnsaved();
    void startRefusedWhileRunningOrSignedOut();
    void startClearsOnlyTheError();
    void cancelThenStartDropsTheFirstReply();
    void clearSessionDuringRequest();
    void accountChangeDropsTheOutcome_data();
    void accountChangeDropsTheOutcome();
    void controllerGoneStoresNothing();
    void meetingDateIsLocalCalendarDate_data();
    void meetingDateIsLocalCalendarDate();

private:
    // Without an address the user is signed in, but the session names no analysis server.
    AuthentikLogin::Session signIn(const QString &subject = QStringLiteral("subject-1"),
                                   bool withAddress = true);
    // Feedback is kept per folder, user and issuer. This builds the key under which a run started
    // by start() is found.
    AnalysisContext contextOf(const QString &folder,
                              const QString &subject = QStringLiteral("subject-1")) const {
        return {folder, {subject, issuer}};
    }
    bool start(const QString &folder, const AnalysisTemplate &chosen = summary);
    void setReply(const Reply &reply, bool gated = false);
    void replyWith(const AnalysisReport &report, bool gated = false) {
        setReply(Reply::json(report.encode()), gated);
    }
    // Lets the held request be answered.
    void release() { m_gate->release(); }
    // Every background task has ended and delivered what it had.
    void drain();

    std::unique_ptr<ScriptedHttpsServer> m_peer;
    // Guards m_reply and m_gated, which the test writes and the peer's handler reads.
    QMutex m_replyMutex;
    Reply m_reply;
    bool m_gated = false;
    // Holds one permit for each release(); a gated request takes one before it is answered.
    std::unique_ptr<QSemaphore> m_gate;

    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<FakeLoginOperations> m_provider;
    std::unique_ptr<CRMLogin> m_login;
    std::unique_ptr<MeetingAnalysis> m_analysis;
    std::unique_ptr<TempFolder> m_meeting;
    QString m_folder;
};

void TestMeetingAnalysis::init() {
    m_gate = std::make_unique<QSemaphore>();
    m_gated = false;
    m_peer = std::make_unique<ScriptedHttpsServer>();
    QVERIFY2(m_peer->isListening(), qPrintable(m_peer->errorString()));
    // The handler copies the reply under the lock and waits at the gate after letting go of it.
    // Waiting with the lock held would block setReply() for as long as a request is held. A held
    // request therefore answers with the reply it copied, even if the test has set another since.
    m_peer->setHandler([this](const auto &) {
        Reply reply;
        bool gated = false;
        {
            QMutexLocker lock(&m_replyMutex);
            reply = m_reply;
            gated = m_gated;
        }
        if (gated)
            m_gate->acquire();
        return reply;
    });
    m_clock = std::make_unique<FakeClock>();
    m_provider = std::make_unique<FakeLoginOperations>();
    m_login = std::make_unique<CRMLogin>(m_provider->operations(), *m_clock);
    m_analysis = std::make_unique<MeetingAnalysis>(
        AnalysisAPI::serverOptions(ScriptedHttpsServer::authorities()));
    m_meeting = std::make_unique<TempFolder>();
    // This only names the folder. Nothing creates it here, so tests can take its absence as proof
    // that no report was stored.
    m_folder = m_meeting->filePath(QStringLiteral("Analysis"));
}

void TestMeetingAnalysis::cleanup() {
    m_gate->release(100); // nothing may hold the peer's thread when it stops
    // The controller goes first, so outcomes still on their way have nowhere to be published.
    // Tasks are then drained while the peer still exists, since they may be talking to it.
    m_analysis.reset();
    drain();
    m_peer.reset();
    m_login.reset();
    deliver();
}

void TestMeetingAnalysis::drain() {
    // The order matters: a task may queue its result just before it ends, so events are processed
    // after the pool has become idle.
    CRM_TRY_COMPARE(BackgroundTasks::pool()->activeThreadCount(), 0);
    QCoreApplication::processEvents();
}

AuthentikLogin::Session TestMeetingAnalysis::signIn(const QString &subject, bool withAddress) {
    // The expiry case in accountChangeDropsTheOutcome() moves the clock by 3601, one more than the
    // 3600 given here.
    AuthentikLogin::Session session = makeSession(m_clock->now(), 3600, 60, subject);
    session.subject = subject;
    if (withAddress)
        session.analysisAPI = m_peer->url(QStringLiteral("/api/"));
    m_login->signIn();
    // A test may sign in more than once, so the newest pending operation is the one to finish.
    m_provider->signIns.back()->succeed(session);
    deliver();
    return session;
}

bool TestMeetingAnalysis::start(const QString &folder, const AnalysisTemplate &chosen) {
    // Noon in local time on 1 June 2026, which the request must carry as "2026-06-01". Title and
    // transcript are fixed too, so tests vary only the folder and the template.
    return m_analysis->start(chosen, folder, QStringLiteral("Планёрка"),
                             QDateTime(QDate(2026, 6, 1), QTime(12, 0)), transcript, m_login.get());
}

void TestMeetingAnalysis::setReply(const Reply &reply, bool gated) {
    // Both values change under one lock, so the handler can't pair a new reply with the old gate
    // flag.
    QMutexLocker lock(&m_replyMutex);
    m_reply = reply;
    m_gated = gated;
}

void TestMeetingAnalysis::reportIsStoredAndPublished() {
    signIn();
    const AnalysisReport report = sampleReport();
    replyWith(report);
    QSignalSpy jobs(m_analysis.get(), &MeetingAnalysis::jobChanged);
    QSignalSpy feedback(m_analysis.get(), &MeetingAnalysis::feedbackChanged);

    QVERIFY(start(m_folder));
    // The job is visible as soon as start() returns, before an answer is handled.
    QCOMPARE(m_analysis->job(), (MeetingAnalysis::Job{contextOf(m_folder), summary}));
    CRM_TRY_VERIFY(!m_analysis->job());

    // The job changes twice, when it is set and when it is cleared. Feedback changes once, with
    // the outcome, because the start had no earlier error to remove.
    QCOMPARE(jobs.size(), 2);
    QCOMPARE(feedback.size(), 1);
    QCOMPARE(m_analysis->feedback().size(), 1);
    // No error, the new report as the latest, and nothing waiting unsaved.
    QCOMPARE(m_analysis->feedback(contextOf(m_folder)), (Feedback{std::nullopt, report.id, {}}));
    QCOMPARE(ReportFiles{m_folder}.list(report.owner, issuer), QList<AnalysisReport>{report});

    const auto requests = m_peer->requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].method, QByteArray("POST"));
    QCOMPARE(requests[0].target, QByteArray("/api/v1/analyze"));
    QCOMPARE(requests[0].header("Authorization"), QByteArray("Bearer access-subject-1"));
    const QJsonObject body = QJsonDocument::fromJson(requests[0].body).object();
    // The body is compared as parsed JSON, so the order of its members plays no part here.
    QCOMPARE(body, (QJsonObject{{"template_id", "t-summary"},
                                {"title", QStringLiteral("Планёрка")},
                                {"transcript", transcript},
                                {"meeting_date", "2026-06-01"},
                                {"source_file", "transcript.txt"}}));
}

void TestMeetingAnalysis::foreignReportIsRefused_data() {
    QTest::addColumn<QString>("field");
    QTest::newRow("another owner") << "owner";
    QTest::newRow("another issuer") << "issuer";
    QTest::newRow("another template") << "template";
}

// The reply decodes without trouble, but one field doesn't match the user or the template of the
// job. The user sees the message for an invalid reply, and no file is written for the report.
void TestMeetingAnalysis::foreignReportIsRefused() {
    QFETCH(QString, field);
    signIn();
    AnalysisReport report = sampleReport();
    if (field == u"owner")
        report.owner = QStringLiteral("subject-2");
    else if (field == u"issuer")
        report.owner_issuer = QStringLiteral("https://other.example/");
    else
        report.template_id = QStringLiteral("t-other");
    replyWith(report);

    QVERIFY(start(m_folder));
    CRM_TRY_VERIFY(!m_analysis->job());
    QCOMPARE(m_analysis->feedback(contextOf(m_folder)), (Feedback{invalidReply, std::nullopt, {}}));
    QVERIFY(!QFileInfo::exists(ReportFiles{m_folder}.filePath(report)));
}

void TestMeetingAnalysis::failureShowsItsMessage_data() {
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("withAddress");
    QTest::addColumn<QString>("message");

    QTest::newRow("server message")
        << Reply::json(R"({"error":"Шаблон удалён"})", 410) << true << "Шаблон удалён";
    // A body that isn't JSON can't supply a message, so the generic text is shown and "Bad
    // gateway" stays hidden.
    QTest::newRow("server error without message")
        << Reply::withBody(502, "Bad gateway", "text/plain") << true
        << "Не удалось выполнить запрос к серверу анализа.";
    QTest::newRow("undecodable report") << Reply::json(R"({"owner":"x"})") << true
                                        << "Не удалось прочитать данные, так как они отсутствуют.";
    // start() accepts the job even without an address; the missing setting is reported afterwards
    // as feedback, like the other failures in this table.
    QTest::newRow("no server address")
        << Reply::json("{}") << false
        << "Укажите адрес API анализа в параметре analysis_api файла authentik.json.";
    QTest::newRow("connection lost")
        << Reply::json("{}").closeAfter(3) << true << "Не удалось подключиться к серверу.";
}

void TestMeetingAnalysis::failureShowsItsMessage() {
    QFETCH(Reply, reply);
    QFETCH(bool, withAddress);
    QFETCH(QString, message);

    signIn(QStringLiteral("subject-1"), withAddress);
    setReply(reply);
    QVERIFY(start(m_folder));
    CRM_TRY_VERIFY(!m_analysis->job());
    QCOMPARE(m_analysis->feedback(contextOf(m_folder)), (Feedback{message, std::nullopt, {}}));
    // A failed run doesn't even create the folder.
    QVERIFY(!QFileInfo::exists(m_folder));
}

// A system without libcrypto, for the whole process (Qt's TLS included): the analysis names the
// library and its package instead of blaming the network. The library is opened once per
// process, so the analysis runs in a process of its own.
void TestMeetingAnalysis::withoutLibcrypto() {
    // The variable marks the child process. The parent starts this same test again with it set,
    // and the child takes this branch.
    if (qEnvironmentVariableIsSet("CRM_TEST_WITHOUT_LIBCRYPTO")) {
        signIn();
        replyWith(sampleReport());
        QVERIFY(start(m_folder));
        CRM_TRY_VERIFY(!m_analysis->job());
        QCOMPARE(m_analysis->feedback(contextOf(m_folder)),
                 (Feedback{QStringLiteral("Не найдена системная библиотека libcrypto.so.3: вход в "
                                          "систему и проверка обновлений недоступны. Установите "
                                          "пакет libssl3."),
                           std::nullopt,
                           {}}));
        QVERIFY(!QFileInfo::exists(m_folder));
        // Without this return the child would go on to start a child of its own.
        return;
    }
    const OwnProcess child =
        OwnProcess::run(QStringLiteral("CRM_TEST_WITHOUT_LIBCRYPTO"), QStringLiteral("1"),
                        OwnProcess::hidingLibraries({QStringLiteral("libcrypto.so")}));
    // Carries a failure inside the child over to this test.
    CRM_VERIFY_PASSED(child);
}

void TestMeetingAnalysis::unsavedReportsStayInMemory() {
    signIn();
    // A plain file now sits where the report folder should be, so saving fails although the
    // server's answer is good.
    m_meeting->write(QStringLiteral("Analysis"), "not a folder");
    const AnalysisReport first = sampleReport();
    const AnalysisReport second = sampleReport();
    for (const auto &report : {first, second}) {
        replyWith(report);
        QVERIFY(start(m_folder));
        CRM_TRY_VERIFY(!m_analysis->job());
    }
    // Unsaved reports are listed newest first: {first} after the first run, {second, first} after
    // the next. The latest id follows the newest report even though it has no file.
    QCOMPARE(m_analysis->feedback(contextOf(m_folder)),
             (Feedback{MeetingAnalysis::unsavedMessage, second.id, {second, first}}));

    // Once the folder can be used again, a new report is stored and the old ones stay.
    QVERIFY(QFile::remove(m_folder));
    const AnalysisReport third = sampleReport();
    replyWith(third);
    QVERIFY(start(m_folder));
    CRM_TRY_VERIFY(!m_analysis->job());
    QCOMPARE(m_analysis->feedback(contextOf(m_folder)),
             (Feedback{std::nullopt, third.id, {second, first}}));
    // Only the new report is on disk; a later success doesn't write the earlier unsaved ones.
    QCOMPARE(ReportFiles{m_folder}.list(third.owner, issuer), QList<AnalysisReport>{third});
}

// The server names the file through the report's id. A reply for one user carrying the id of
// another user's stored report leaves that report alone and is kept in memory as unsaved.
void TestMeetingAnalysis::reportIdOfAnotherUserStaysUnsaved() {
    const AnalysisReport boris = sampleReport(QStringLiteral("boris"));
    ReportFiles{m_folder}.save(boris);
    const QString borisFile = ReportFiles{m_folder}.filePath(boris);
    // The bytes are kept for comparison at the end, so even a rewrite that still decodes would be
    // noticed.
    const QByteArray borisContent = TempFolder::read(borisFile);

    signIn(QStringLiteral("anna"));
    AnalysisReport anna = sampleReport(QStringLiteral("anna"));
    // The shared id makes both reports point at the same file.
    anna.id = boris.id;
    anna.markdown = QStringLiteral("Отчёт Анны");
    replyWith(anna);
    QVERIFY(start(m_folder));
    CRM_TRY_VERIFY(!m_analysis->job());

    QCOMPARE(m_analysis->feedback(contextOf(m_folder, QStringLiteral("anna"))),
             (Feedback{MeetingAnalysis::unsavedMessage, anna.id, {anna}}));
    QCOMPARE(TempFolder::read(borisFile), borisContent);
    QCOMPARE(ReportFiles{m_folder}.list(QStringLiteral("boris"), issuer),
             QList<AnalysisReport>{boris});
    QVERIFY(ReportFiles{m_folder}.list(QStringLiteral("anna"), issuer).isEmpty());
}

void TestMeetingAnalysis::startRefusedWhileRunningOrSignedOut() {
    // Nobody is signed in yet, so the start is refused without a job or a request.
    QVERIFY(!start(m_folder));
    QVERIFY(!m_analysis->job());
    QVERIFY(m_peer->requests().isEmpty());

    signIn();
    // The gate keeps the first job running while the next starts are tried.
    replyWith(sampleReport(), true);
    QVERIFY(start(m_folder));
    const auto job = m_analysis->job();
    // The spies are created after the accepted start, so any signal they count would come from the
    // refused ones.
    QSignalSpy jobs(m_analysis.get(), &MeetingAnalysis::jobChanged);
    QSignalSpy feedback(m_analysis.get(), &MeetingAnalysis::feedbackChanged);
    const QString otherMeeting = m_meeting->filePath(QStringLiteral("other/Analysis"));
    QVERIFY(!start(otherMeeting));
    // One job runs at a time: another template is refused for the same folder just as another
    // folder was.
    QVERIFY(!start(m_folder, {QStringLiteral("t-2"), QStringLiteral("Другой")}));
    QCOMPARE(m_analysis->job(), job);
    QCOMPARE(jobs.size(), 0);
    QCOMPARE(feedback.size(), 0);

    release();
    CRM_TRY_VERIFY(!m_analysis->job());
    // The refused starts weren't queued either, since one request is all the peer has seen.
    QCOMPARE(m_peer->requests().size(), 1);
}

void TestMeetingAnalysis::startClearsOnlyTheError() {
    signIn();
    // The blocked folder leaves both an error and an unsaved report behind, which the next start
    // has to treat differently.
    m_meeting->write(QStringLiteral("Analysis"), "not a folder");
    const AnalysisReport unsaved = sampleReport();
    replyWith(unsaved);
    QVERIFY(start(m_folder));
    CRM_TRY_VERIFY(!m_analysis->job());
    QVERIFY(m_analysis->feedback(contextOf(m_folder))->error);

    // The gate keeps the job from ending, so the checks see what start() did and not the next
    // outcome.
    replyWith(sampleReport(), true);
    QSignalSpy feedback(m_analysis.get(), &MeetingAnalysis::feedbackChanged);
    QVERIFY(start(m_folder));
    // The single change is the error going away; the latest id and the unsaved report stay as they
    // were.
    QCOMPARE(feedback.size(), 1);
    QCOMPARE(m_analysis->feedback(contextOf(m_folder)),
             (Feedback{std::nullopt, unsaved.id, {unsaved}}));
    // Another meeting gets no entry from a start alone.
    m_analysis->cancel();
    QVERIFY(start(m_meeting->filePath(QStringLiteral("other"))));
    QCOMPARE(m_analysis->feedback().size(), 1);
    m_analysis->cancel();
}

void TestMeetingAnalysis::cancelThenStartDropsTheFirstReply() {
    signIn();
    const AnalysisReport first = sampleReport();
    replyWith(first, true);
    QVERIFY(start(m_folder));
    // The first request has to be at the peer before the cancel, or there would be no transfer to
    // stop.
    CRM_TRY_COMPARE(m_peer->requests().size(), 1);

    QSignalSpy feedback(m_analysis.get(), &MeetingAnalysis::feedbackChanged);
    m_analysis->cancel();
    QVERIFY(!m_analysis->job());

    const AnalysisReport second = sampleReport();
    // This reply isn't gated, but the peer is still held by the first request, so the second one
    // has to wait behind it.
    replyWith(second);
    const QString otherFolder = m_meeting->filePath(QStringLiteral("second"));
    QVERIFY(start(otherFolder));
    const auto job = m_analysis->job();
    QCOMPARE(job, (MeetingAnalysis::Job{contextOf(otherFolder), summary}));

    // The first task ends (its request was stopped) while the second still waits for the peer.
    CRM_TRY_COMPARE(BackgroundTasks::pool()->activeThreadCount(), 1);
    QCoreApplication::processEvents();
    // The end of the first task must not clear the job that took its place or publish feedback of
    // its own.
    QCOMPARE(m_analysis->job(), job);
    QCOMPARE(feedback.size(), 0);

    release();
    CRM_TRY_VERIFY(!m_analysis->job());
    // The cancelled run leaves no entry, not even an error, so the second folder is the only key.
    QCOMPARE(m_analysis->feedback().keys(), QList<AnalysisContext>{contextOf(otherFolder)});
    QCOMPARE(m_analysis->feedback(contextOf(otherFolder))->latest, second.id);
    QVERIFY(!QFileInfo::exists(m_folder));
}

void TestMeetingAnalysis::clearSessionDuringRequest() {
    signIn();
    // A failed run comes first so that there is feedback for clearSession() to remove.
    setReply(Reply::json(R"({"error":"Сбой"})", 500));
    QVERIFY(start(m_folder));
    CRM_TRY_VERIFY(!m_analysis->job());
    QVERIFY(!m_analysis->feedback().isEmpty());

    replyWith(sampleReport(), true);
    QVERIFY(start(m_folder));
    CRM_TRY_COMPARE(m_peer->requests().size(), 2);
    QSignalSpy jobs(m_analysis.get(), &MeetingAnalysis::jobChanged);
    QSignalSpy feedback(m_analysis.get(), &MeetingAnalysis::feedbackChanged);
    m_analysis->clearSession();
    QVERIFY(!m_analysis->job());
    QVERIFY(m_analysis->feedback().isEmpty());
    // One call drops both the job and the feedback, and announces each once.
    QCOMPARE(jobs.size(), 1);
    QCOMPARE(feedback.size(), 1);

    // The answer is let through after the session was cleared. Draining gives a late outcome every
    // chance to arrive before the checks that nothing changed.
    release();
    drain();
    QVERIFY(m_analysis->feedback().isEmpty());
    QCOMPARE(feedback.size(), 1);
    QVERIFY(!QFileInfo::exists(m_folder));
    // A new analysis may start at once.
    replyWith(sampleReport());
    QVERIFY(start(m_folder));
    CRM_TRY_VERIFY(!m_analysis->job());
}

void TestMeetingAnalysis::accountChangeDropsTheOutcome_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("report"); // the server answers with a report, else with an error

    // Four changes with two answers each give eight rows, so neither a report nor an error may
    // outlive the account that asked for it.
    for (const char *change : {"expired", "signed out", "other account", "login gone"}) {
        QTest::addRow("%s, report", change) << change << true;
        QTest::addRow("%s, error", change) << change << false;
    }
}

void TestMeetingAnalysis::accountChangeDropsTheOutcome() {
    QFETCH(QString, change);
    QFETCH(bool, report);

    signIn();
    if (report)
        replyWith(sampleReport(), true);
    else
        setReply(Reply::json(R"({"error":"Сбой"})", 500), true);
    QVERIFY(start(m_folder));
    CRM_TRY_COMPARE(m_peer->requests().size(), 1);

    // Each branch takes away the session the request began with. The last one destroys the login
    // object itself while the job is running, so the end of the job has to cope with its absence.
    if (change == u"expired")
        m_clock->advance(3601);
    else if (change == u"signed out")
        m_login->clear();
    else if (change == u"other account")
        signIn(QStringLiteral("subject-2"));
    else
        m_login.reset();
    // The change alone doesn't end the job; the account is compared when the answer comes in.
    QVERIFY(m_analysis->job());

    release();
    CRM_TRY_VERIFY(!m_analysis->job());
    // The job ends silently: the new account sees neither the report nor the error, and no file
    // appears.
    QVERIFY(m_analysis->feedback().isEmpty());
    QVERIFY(!QFileInfo::exists(m_folder));
    if (!m_login)
        m_login = std::make_unique<CRMLogin>(m_provider->operations(), *m_clock);
}

void TestMeetingAnalysis::controllerGoneStoresNothing() {
    signIn();
    replyWith(sampleReport(), true);
    QVERIFY(start(m_folder));
    CRM_TRY_COMPARE(m_peer->requests().size(), 1);
    // The controller is destroyed while its request is held at the peer, so the task can outlive
    // it for a moment.
    m_analysis.reset();
    release();
    // The folder is checked only after the tasks have ended, or a late write could be missed.
    drain();
    QVERIFY(!QFileInfo::exists(m_folder));
}

void TestMeetingAnalysis::meetingDateIsLocalCalendarDate_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("instant");
    QTest::addColumn<QString>("expected");

    // 00:30 on 1 June in each zone, given as the UTC instant.
    const QDate june1(2026, 6, 1);
    // POSIX zone strings count hours west of UTC, so "LINT-14" lies 14 hours ahead. The instant is
    // 10:30 UTC on 31 May, which a date taken in UTC would get wrong.
    QTest::newRow("UTC+14") << QByteArray("LINT-14")
                            << QDateTime(june1, QTime(0, 30), Qt::UTC).addSecs(-14 * 3600)
                            << "2026-06-01";
    // Here the instant is 11:30 UTC on 1 June, 11 hours ahead of local time.
    QTest::newRow("UTC-11") << QByteArray("SST11")
                            << QDateTime(june1, QTime(0, 30), Qt::UTC).addSecs(11 * 3600)
                            << "2026-06-01";
    QTest::newRow("UTC") << QByteArray("UTC0") << QDateTime(june1, QTime(0, 30), Qt::UTC)
                         << "2026-06-01";
    // 20:59:59 UTC is 23:59:59 in this zone; one second more would belong to 2 June.
    QTest::newRow("UTC+3, last minute of the day")
        << QByteArray("MSK-3") << QDateTime(june1, QTime(20, 59, 59), Qt::UTC) << "2026-06-01";
    // The year is padded to four digits, so 812 becomes "0812".
    QTest::newRow("early year") << QByteArray("UTC0")
                                << QDateTime(QDate(812, 3, 4), QTime(1, 0), Qt::UTC)
                                << "0812-03-04";
}

void TestMeetingAnalysis::meetingDateIsLocalCalendarDate() {
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, instant);
    QFETCH(QString, expected);

    const QByteArray saved = qgetenv("TZ");
    // qgetenv() returns an empty value both for an unset variable and for an empty one, so whether
    // it was set is kept separately for the restore.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    // tzset() makes the C library read the changed variable again; the restore below needs it for
    // the same reason.
    qputenv("TZ", zone);
    ::tzset();
    const QString text = MeetingAnalysis::dateText(instant);
    if (hadZone)
        qputenv("TZ", saved);
    else
        qunsetenv("TZ");
    ::tzset();
    // Compared only after the zone is restored: a failing QCOMPARE returns at once and would leave
    // the changed zone to the tests that follow.
    QCOMPARE(text, expected);
}

QTEST_MAIN(TestMeetingAnalysis)
#include "tst_meetinganalysis.moc"
