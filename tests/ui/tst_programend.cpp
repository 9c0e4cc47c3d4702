#include "HeldCalls.h"
#include "OnXServer.h"
#include "OwnProcess.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "TestSessionManager.h"
#include "WindowFixture.h"

#include "controller/WriteKeys.h"
#include "controller/WriteQueue.h"
#include "platform/StoppableTasks.h"
#include "platform/UuidText.h"
#include "ui/analysis/TemplateAdminView.h"
#include "ui/app/CorvaneCRMApp.h"
#include "ui/app/ProgramEnd.h"
#include "ui/library/MeetingListView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QSessionManager>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>

using namespace ControllerFixture;

// The program's end, whichever way it comes ("Выход", the last window closed, the session
// manager's logout, SIGTERM, SIGINT, SIGHUP): every queued edit reaches the disk, the process
// ends by itself with 0 (even when a window refuses to close), and nothing of it runs Qt Gui code
// once the application object is gone.
class TestProgramEnd : public QObject, private WindowFixture::AppWindow {
    Q_OBJECT

private:
    // Ignores every request to close it.
    class RefusingWindow : public QDialog {
    public:
        using QDialog::QDialog;

    protected:
        void closeEvent(QCloseEvent *event) override { event->ignore(); }
    };

    std::unique_ptr<TempFolder> m_folder;
    QString m_largeLibrary; // written once, for every child that opens it

    static QString storedTitle(const QString &root, const QUuid &id) {
        return Meeting::decode(
                   TempFolder::read(meetingFolder(root, id) + QStringLiteral("/meeting.json")))
            .title;
    }

    // Short titles, titles that wrap in a narrow list, and titles too long for two lines: all
    // of them are measured in the background when a library opens.
    static QList<Meeting> manyMeetings(int count) {
        const QStringList titles{
            QStringLiteral("Встреча %1"),
            QStringLiteral("Встреча с клиентом о поставке оборудования, часть %1"),
            QStringLiteral("Встреча с клиентом о поставке оборудования и о сроках монтажа на "
                           "всех площадках северного и южного филиалов компании, часть %1"),
        };
        QList<Meeting> meetings;
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < count; ++i)
            meetings << meeting(titles[i % 3].arg(i), now.addSecs(-60 * i));
        return meetings;
    }

    static QStringList meetingFolders(const QString &root) {
        return QDir(root + QStringLiteral("/Meetings"))
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // The window of the end that tells what is still being saved.
    static bool savingWindowShown() {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.cbegin(), windows.cend(), [](const QWidget *window) {
            return window->objectName() == u"savingChanges" && window->isVisible();
        });
    }

    // Tells on standard output of every request to end the event loop that reaches the
    // application object, such as the session manager's die.
    class QuitWatch : public QObject {
    protected:
        bool eventFilter(QObject *watched, QEvent *event) override {
            if (event->type() == QEvent::Quit && watched == qApp) {
                std::fputs("quit asked\n", stdout);
                std::fflush(stdout);
            }
            return false;
        }
    };

    // The one meeting of the library of a child that ends with edits queued.
    static Meeting editedMeeting() {
        Meeting edited = meeting(QStringLiteral("Планёрка"), QDateTime::currentDateTime());
        edited.id = QUuid(QStringLiteral("{6f1c2a52-0d7e-4c1e-9d55-3a1b6c2e8f01}"));
        return edited;
    }

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void init() { m_folder = std::make_unique<TempFolder>(); }

    void cleanup() {
        stopApp();
        m_folder.reset();
    }

    // A list's measuring of its titles ends with the list: nothing of it runs on once the list
    // is gone, since text layout must not outlive the application object.
    void measuringEndsWithTheList() {
        LibraryModel model([] { return true; }, nullptr);
        QVERIFY(show(model, m_folder->path(), LibraryCatalog(), manyMeetings(5000)));
        model.listing()->setSection(LibrarySection::all());
        QVERIFY(WindowFixture::finishBackgroundWork());
        auto view = std::make_unique<MeetingListView>(&model, nullptr);
        QVERIFY(WindowFixture::showAt(*view, QSize(280, 500)));
        QVERIFY(QTest::qWaitFor([] { return StoppableTasks::pendingCount() > 0; }));
        view.reset();
        QCOMPARE(StoppableTasks::pendingCount(), 0);
    }

    // Quitting soon after a large library opened, while its titles are still being measured:
    // the process ends by itself, in time and without a sanitizer's report.
    void quitSoonAfterALargeLibraryOpens_data() {
        QTest::addColumn<int>("delay"); // milliseconds after the library opened
        for (int run = 0; run < 20; ++run) {
            const int delay = 100 + run % 6 * 100;
            QTest::addRow("%d ms, run %d", delay, run + 1) << delay;
        }
    }
    void quitSoonAfterALargeLibraryOpens() {
        QFETCH(int, delay);
        if (const QString root = qEnvironmentVariable("CRM_TEST_QUIT_LIBRARY"); !root.isEmpty()) {
            startApp(root);
            showWindow();
            signIn();
            QVERIFY(QTest::qWaitFor(
                [this] {
                    return m_model && m_model->store() && !m_model->isOpeningLibrary() &&
                           !m_model->listing()->meetings().isEmpty();
                },
                60000));
            QTimer::singleShot(delay, m_app->quitAction(), &QAction::trigger);
            QCOMPARE(QApplication::exec(), 0);
            stopApp();
            return;
        }
        if (m_largeLibrary.isEmpty()) {
            m_largeLibrary = QDir::temp().filePath(
                QStringLiteral("crm-programend-%1").arg(QCoreApplication::applicationPid()));
            QVERIFY(writeLibrary(m_largeLibrary, LibraryCatalog(), manyMeetings(5000)));
        }
        QElapsedTimer clock;
        clock.start();
        const OwnProcess child = OwnProcess::run("CRM_TEST_QUIT_LIBRARY", m_largeLibrary);
        CRM_VERIFY_PASSED(child);
        QVERIFY2(clock.elapsed() < 90000, child.output.constData());
    }

    void cleanupTestCase() {
        if (!m_largeLibrary.isEmpty())
            QDir(m_largeLibrary).removeRecursively();
    }

    // Edits of one meeting queued on a slow disk, then the program is asked to end: by a
    // signal (SIGTERM twice: the second one while the end waits), "Выход" or the last window
    // closed. The last edit is on disk and the process ends by itself with 0.
    void everyWayOutKeepsTheEdits_data() {
        QTest::addColumn<QString>("way"); // a signal's name, "quit" or "close"
        QTest::addColumn<int>("edits");
        QTest::addColumn<int>("times"); // how often the signal is sent
        // A window that refuses to close, as the template editor does while it holds edits.
        QTest::addColumn<bool>("refusing");
        QTest::newRow("SIGTERM, 2 edits") << QStringLiteral("SIGTERM") << 2 << 1 << false;
        QTest::newRow("SIGTERM, 3 edits") << QStringLiteral("SIGTERM") << 3 << 1 << false;
        QTest::newRow("SIGTERM twice, 3 edits") << QStringLiteral("SIGTERM") << 3 << 2 << false;
        QTest::newRow("SIGINT, 2 edits") << QStringLiteral("SIGINT") << 2 << 1 << false;
        QTest::newRow("SIGHUP, 3 edits") << QStringLiteral("SIGHUP") << 3 << 1 << false;
        QTest::newRow("quit, 3 edits") << QStringLiteral("quit") << 3 << 0 << false;
        QTest::newRow("last window closed, 2 edits") << QStringLiteral("close") << 2 << 0 << false;
        QTest::newRow("SIGTERM, a window refusing to close")
            << QStringLiteral("SIGTERM") << 2 << 1 << true;
        QTest::newRow("quit, a window refusing to close")
            << QStringLiteral("quit") << 2 << 0 << true;
    }
    void everyWayOutKeepsTheEdits() {
        QFETCH(QString, way);
        QFETCH(int, edits);
        QFETCH(int, times);
        QFETCH(bool, refusing);
        const Meeting edited = editedMeeting();
        if (const QString root = qEnvironmentVariable("CRM_TEST_END_LIBRARY"); !root.isEmpty()) {
            startApp(root);
            showWindow();
            signIn();
            QVERIFY(ControllerFixture::waitForOpening(*m_model));
            QVERIFY(m_model->listing()->meeting(edited.id));
            std::unique_ptr<RefusingWindow> stubborn;
            if (refusing) {
                stubborn = std::make_unique<RefusingWindow>();
                stubborn->show();
            }
            // A slow disk: each write takes a while, the edits wait behind it; long enough for
            // a second signal to come while the end waits.
            const unsigned long writeTime = times > 1 ? 1000 : 300;
            m_model->writes()->setGate(
                [writeTime](const QString &) { QThread::msleep(writeTime); });
            for (int edit = 1; edit <= edits; ++edit)
                m_model->renameMeeting(edited.id, QStringLiteral("Планёрка %1").arg(edit));
            QVERIFY(m_model->writes()->isBusy());
            if (way == u"quit")
                QTimer::singleShot(0, m_app->quitAction(), &QAction::trigger);
            else if (way == u"close")
                QTimer::singleShot(0, m_app->mainWindow(), &QWidget::close);
            else
                QTimer::singleShot(0, [] {
                    std::fputs("edits queued\n", stdout);
                    std::fflush(stdout);
                });
            QCOMPARE(QApplication::exec(), 0);
            QVERIFY(!m_model->writes()->isBusy());
            stopApp();
            return;
        }
        const QString root = m_folder->filePath(QStringLiteral("Библиотека"));
        QVERIFY(writeLibrary(root, LibraryCatalog(), {edited}));
        const int signal = way == u"SIGTERM"  ? SIGTERM
                           : way == u"SIGINT" ? SIGINT
                           : way == u"SIGHUP" ? SIGHUP
                                              : 0;
        const OwnProcess child = OwnProcess::run(
            "CRM_TEST_END_LIBRARY", root, [&](QProcess &process, QByteArray &output) {
                if (!signal)
                    return;
                while (!output.contains("edits queued\n") && process.waitForReadyRead(60000))
                    output += process.readAll();
                for (int time = 0; time < times; ++time) {
                    if (time > 0)
                        QThread::msleep(200); // while the end waits for the writes
                    OwnProcess::signal(process, signal);
                }
            });
        CRM_VERIFY_PASSED(child);
        QCOMPARE(storedTitle(root, edited.id), QStringLiteral("Планёрка %1").arg(edits));
    }

    // Asked to end while a recording starts (SIGTERM, as a logout sends it), with the start's
    // folder being prepared or its microphone starting on a disk that answers late: the end
    // waits for the start, which goes no further, and its folder is removed. The next start of
    // the program lists no meeting and finds no folder.
    void quitWhileARecordingStarts_data() {
        QTest::addColumn<bool>("microphone"); // the microphone's start held, else the folder's
        QTest::newRow("the folder being prepared") << false;
        QTest::newRow("the microphone starting") << true;
    }
    void quitWhileARecordingStarts() {
        QFETCH(bool, microphone);
        if (!qEnvironmentVariableIsSet("PULSE_SERVER"))
            QSKIP("No sound server for the tests (PULSE_SERVER is unset).");
        const MeetingGroup group{QUuid(QStringLiteral("{3c9e2f6a-51b4-4d0e-8a7f-2b6d1e9c4a10}")),
                                 QStringLiteral("Клиенты")};
        if (const QString root = qEnvironmentVariable("CRM_TEST_START_LIBRARY"); !root.isEmpty()) {
            startApp(root);
            showWindow();
            signIn();
            QVERIFY(ControllerFixture::waitForOpening(*m_model));
            auto writes = std::make_unique<HeldCalls<QString>>(
                [queue = m_model->writes()](HeldCalls<QString>::Gate gate) {
                    queue->setGate(std::move(gate));
                });
            if (microphone)
                writes->release(LibraryStore::catalogFile);
            m_model->setSheet(LibrarySheet::recordMicrophone());
            m_model->startRecording(QStringLiteral("Планёрка"), group.id, false);
            if (microphone) {
                CRM_TRY_COMPARE(meetingFolders(root).size(), 1);
                QVERIFY(writes->waitForHeld(
                    WriteKeys::meeting(*UuidText::parse(meetingFolders(root).first()))));
            } else {
                QVERIFY(writes->waitForHeld(LibraryStore::catalogFile));
            }
            std::fputs("start held\n", stdout);
            std::fflush(stdout);
            // The disk answers once the end waits for it, which its window tells.
            QTimer answer;
            connect(&answer, &QTimer::timeout, this, [&] {
                if (savingWindowShown()) {
                    answer.stop();
                    writes->releaseAll();
                }
            });
            answer.start(50);
            QCOMPARE(QApplication::exec(), 0);
            QVERIFY(!answer.isActive());
            QVERIFY(!m_model->writes()->isBusy());
            QVERIFY(!m_model->recording());
            QCOMPARE(meetingFolders(root), QStringList());
            writes.reset();
            stopApp();
            return;
        }
        const QString root = m_folder->filePath(QStringLiteral("Библиотека"));
        LibraryCatalog catalog;
        catalog.groups = {group};
        QVERIFY(writeLibrary(root, catalog, {}));
        const OwnProcess child = OwnProcess::run(
            "CRM_TEST_START_LIBRARY", root, [](QProcess &process, QByteArray &output) {
                while (!output.contains("start held\n") && process.waitForReadyRead(patientWait))
                    output += process.readAll();
                OwnProcess::signal(process, SIGTERM);
            });
        CRM_VERIFY_PASSED(child);
        QCOMPARE(meetingFolders(root), QStringList());

        // The program starts again on the same library.
        startApp(root);
        showWindow();
        signIn();
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        QVERIFY(!m_model->error());
        QCOMPARE(m_model->listing()->meetings().size(), 0);
        QCOMPARE(m_model->damagedCount(), 0);
    }

    // A desktop's session manager (XSMP, on an X server of the test's own) saves the session
    // while edits are queued on a slow disk: for a checkpoint or a logout, asking the user or
    // not, with the template editor holding unsaved edits or not. The save is answered once
    // every edit is on disk, and the program goes on (answering the next save, a recording still
    // running); the editor asks, where the user may be asked, as its own close would, and
    // keeping its edits cancels the logout. The session's end (die) ends the program with 0.
    void sessionManagerSavesTheSession_data() {
        QTest::addColumn<bool>("logout");
        QTest::addColumn<bool>("interaction"); // the session manager lets the program ask
        QTest::addColumn<QString>("editor");   // "none", "keep", "let go" or "untouched"
        QTest::addColumn<bool>("recording");
        QTest::newRow("checkpoint during a recording") << false << false << "none" << true;
        QTest::newRow("logout") << true << false << "none" << false;
        QTest::newRow("logout, the user keeps the editor's edits")
            << true << true << "keep" << false;
        QTest::newRow("logout, the user lets the editor's edits go")
            << true << true << "let go" << false;
        QTest::newRow("logout without asking, the editor holding edits")
            << true << false << "untouched" << false;
    }
    void sessionManagerSavesTheSession() {
        QFETCH(bool, logout);
        QFETCH(bool, interaction);
        QFETCH(QString, editor);
        QFETCH(bool, recording);
        if (recording && !qEnvironmentVariableIsSet("PULSE_SERVER"))
            QSKIP("No sound server for the tests (PULSE_SERVER is unset).");
        const Meeting edited = editedMeeting();
        const MeetingGroup group{QUuid(QStringLiteral("{3c9e2f6a-51b4-4d0e-8a7f-2b6d1e9c4a10}")),
                                 QStringLiteral("Клиенты")};
        if (OnXServer::isChild()) {
            const QString root = qEnvironmentVariable("CRM_TEST_SESSION_LIBRARY");
            startApp(root);
            showWindow();
            signIn();
            QVERIFY(ControllerFixture::waitForOpening(*m_model));
            QVERIFY(m_model->listing()->meeting(edited.id));
            if (recording)
                QVERIFY2(
                    ControllerFixture::startRecording(*m_model, QStringLiteral("Созвон"), group.id),
                    qPrintable(m_model->error().value_or(QString())));
            std::unique_ptr<TemplateAdminView> templates;
            int asked = 0;
            QTimer answer;
            if (editor != u"none") {
                templates = std::make_unique<TemplateAdminView>(m_app->login());
                QVERIFY(WindowFixture::showAt(*templates, QSize(790, 550)));
                templates->findChild<QLineEdit *>(QStringLiteral("templateTitle"))
                    ->setText(QStringLiteral("Еженедельный обзор"));
                QVERIFY(templates->holdsUnsavedEdits());
                // The user's answer to the editor's question.
                const QString choice = editor == u"keep"
                                           ? QStringLiteral("Продолжить редактирование")
                                           : QStringLiteral("Закрыть без сохранения");
                connect(&answer, &QTimer::timeout, this, [&, choice] {
                    auto *question =
                        templates->findChild<QMessageBox *>(QStringLiteral("confirmClose"));
                    if (!question || !question->isVisible())
                        return;
                    ++asked;
                    for (QAbstractButton *button : question->buttons())
                        if (button->text() == choice)
                            button->click();
                });
                answer.start(50);
            }
            connect(qApp, &QGuiApplication::commitDataRequest, this, [this] {
                std::printf("saved: recording %d\n", m_model->recording().has_value());
                std::fflush(stdout);
            });
            // Every request to end the event loop, before the program's own filter sees it.
            QuitWatch quits;
            qApp->installEventFilter(&quits);
            // A slow disk, the edits waiting behind each other.
            m_model->writes()->setGate([](const QString &) { QThread::msleep(300); });
            for (int edit = 1; edit <= 3; ++edit)
                m_model->renameMeeting(edited.id, QStringLiteral("Планёрка %1").arg(edit));
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
            QCOMPARE(QApplication::exec(), 0);
            QVERIFY(!m_model->writes()->isBusy());
            QCOMPARE(asked, interaction && editor != u"none" ? 1 : 0);
            if (editor == u"let go")
                QVERIFY(!templates->isVisible());
            stopApp();
            return;
        }

        if (const QString program = OnXServer::missing(); !program.isEmpty())
            QSKIP(qPrintable(QStringLiteral("Needs %1 for an X server.").arg(program)));
        TestSessionManager session;
        QVERIFY2(session.isListening(), qPrintable(session.errorString()));
        const QString root = m_folder->filePath(QStringLiteral("Библиотека"));
        LibraryCatalog catalog;
        catalog.groups = {group};
        QVERIFY(writeLibrary(root, catalog, {edited}));
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("SESSION_MANAGER"), session.address());
        environment.insert(QStringLiteral("CRM_TEST_SESSION_LIBRARY"), root);

        std::optional<QString> titleWhenSaved;
        bool savedWhileRecording = false;
        bool cancelled = false;
        bool wentOn = false;
        const OwnProcess child = OnXServer::child(
            QStringLiteral("1280x800"), environment, [&](QProcess &process, QByteArray &output) {
                // The session manager's sockets need the event loop while the child runs.
                const auto until = [&](const std::function<bool()> &condition) {
                    return QTest::qWaitFor(
                               [&] {
                                   output += process.readAll();
                                   return condition() || process.state() == QProcess::NotRunning;
                               },
                               patientWait) &&
                           condition();
                };
                if (!until([&] { return output.contains("ready\n") && session.hasClient(); })) {
                    process.kill();
                    return;
                }
                session.saveYourself(logout, interaction);
                if (until([&] { return session.saveDone().has_value(); })) {
                    titleWhenSaved = storedTitle(root, edited.id);
                    savedWhileRecording = output.contains("saved: recording 1\n");
                    cancelled = session.shutdownCancelled();
                    // A program that goes on answers the next save as well, and nothing asked
                    // it to end before that.
                    session.saveYourself(false, false);
                    wentOn =
                        until([&] {
                            return session.saveDone().has_value() && output.count("saved: ") == 2;
                        }) &&
                        !output.contains("quit asked\n");
                }
                // The session ends; the program's end needs nothing more of the manager.
                session.die();
            });
        CRM_VERIFY_PASSED(child);
        QCOMPARE(titleWhenSaved, std::optional<QString>(QStringLiteral("Планёрка 3")));
        QVERIFY2(wentOn, child.output.constData());
        QCOMPARE(cancelled, editor == u"keep");
        QCOMPARE(savedWhileRecording, recording);
        QCOMPARE(storedTitle(root, edited.id), QStringLiteral("Планёрка 3"));
    }

    // The session manager's request to save the session returns only once the queued edits are
    // on disk, whether the program's end already waits for them or not.
    void sessionSaveWaitsForTheWrites_data() {
        QTest::addColumn<bool>("ending"); // "Выход" was chosen before
        QTest::newRow("session saved") << false;
        QTest::newRow("session saved while quitting") << true;
    }
    void sessionSaveWaitsForTheWrites() {
        QFETCH(bool, ending);
        const Meeting edited = editedMeeting();
        const QString root = m_folder->filePath(QStringLiteral("Библиотека"));
        QVERIFY(writeLibrary(root, LibraryCatalog(), {edited}));
        startApp(root);
        showWindow();
        signIn();
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        QVERIFY(m_model->listing()->meeting(edited.id));
        auto *manager = qApp->findChild<QSessionManager *>();
        QVERIFY(manager);
        m_model->writes()->setGate([](const QString &) { QThread::msleep(300); });
        for (int edit = 1; edit <= 3; ++edit)
            m_model->renameMeeting(edited.id, QStringLiteral("Планёрка %1").arg(edit));

        bool stored = false;
        const auto logout = [&] {
            emit qApp->commitDataRequest(*manager);
            stored = !m_model->writes()->isBusy() &&
                     storedTitle(root, edited.id) == QStringLiteral("Планёрка 3");
        };
        if (ending) {
            QTimer::singleShot(50, this, logout);
            m_app->end()->prepareQuit();
        } else {
            logout();
        }
        QVERIFY(stored);
    }
};

QTEST_MAIN(TestProgramEnd)
#include "tst_programend.moc"
