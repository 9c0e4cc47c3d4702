#include "OwnProcess.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "WindowFixture.h"

#include "controller/WriteQueue.h"
#include "platform/StoppableTasks.h"
#include "ui/app/CorvaneCRMApp.h"
#include "ui/library/MeetingListView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QMainWindow>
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
        ProbeModel model([] { return true; }, nullptr);
        show(model, m_folder->path(), LibraryCatalog(), manyMeetings(5000));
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
        QVERIFY2(child.passed, child.output.constData());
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
            QVERIFY(m_model->waitForOpening());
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
                    ::kill(pid_t(process.processId()), signal);
                }
            });
        QVERIFY2(child.passed, child.output.constData());
        QCOMPARE(storedTitle(root, edited.id), QStringLiteral("Планёрка %1").arg(edits));
    }

    // The session manager's request before a logout returns only once the queued edits are on
    // disk, whether the end starts with it or already waits.
    void logoutWaitsForTheWrites_data() {
        QTest::addColumn<bool>("ending"); // "Выход" was chosen before
        QTest::newRow("logout") << false;
        QTest::newRow("logout while quitting") << true;
    }
    void logoutWaitsForTheWrites() {
        QFETCH(bool, ending);
        const Meeting edited = editedMeeting();
        const QString root = m_folder->filePath(QStringLiteral("Библиотека"));
        QVERIFY(writeLibrary(root, LibraryCatalog(), {edited}));
        startApp(root);
        showWindow();
        signIn();
        QVERIFY(m_model->waitForOpening());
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
            m_app->prepareQuit();
        } else {
            logout();
        }
        QVERIFY(stored);
    }
};

QTEST_MAIN(TestProgramEnd)
#include "tst_programend.moc"
