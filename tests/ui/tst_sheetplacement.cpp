#include "PatientWaits.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "WindowFixture.h"

#include "ui/app/CorvaneCRMApp.h"
#include "ui/library/LibraryView.h"

#include <QDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace ControllerFixture;

namespace {

QString describe(const QRect &rect) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

// Where the child process runs: on an X server of its own with a window manager.
bool onXServer() {
    return qEnvironmentVariableIsSet("CRM_TEST_ON_X_SERVER");
}

} // namespace

// The first sheet of a session under a real window manager (openbox, on an X server of the test's
// own) on the smallest screen the program serves, 800 x 480: it is placed centred over the main
// window with its frame, title bar included, on the screen. Until the window manager has framed
// a new window, Qt takes its frame as none; a sheet placed, or resized, then would be put where
// the window manager has not placed it.
class TestSheetPlacement : public QObject, private WindowFixture::AppWindow {
    Q_OBJECT

private:
    std::unique_ptr<TempFolder> m_folder;
    QProcess m_windowManager;

    // Runs `function` ("name:data tag") of this test program again, as a session of its own, on
    // an X server of its own (xvfb-run) with the screen of the smallest size; skips without one.
    static void runOnXServer(const QString &function) {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        if (xvfb.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            QSKIP("Needs xvfb-run and openbox (packages xvfb, openbox) for a window manager.");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("CRM_TEST_ON_X_SERVER"), QStringLiteral("1"));
        // The X platform's libraries keep buffers for the life of the process; the program's
        // own leaks are checked by the offscreen tests of the same code.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) +
                               QStringLiteral(":detect_leaks=0"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // A group of its own, so that a child that hangs goes with its X server and window
        // manager.
        child.setChildProcessModifier([] { ::setpgid(0, 0); });
        child.start(xvfb, {QStringLiteral("-a"), QStringLiteral("-s"),
                           QStringLiteral("-screen 0 800x480x24 -nolisten tcp"),
                           QCoreApplication::applicationFilePath(), function});
        QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
        // Longer than a failing patient wait of the child (Qt's waits wait twice more then), so
        // that the child says what failed.
        const bool ended = child.waitForFinished(4 * patientWait);
        if (!ended) {
            ::kill(-pid_t(child.processId()), SIGKILL);
            child.waitForFinished();
        }
        const QByteArray output = child.readAll();
        QVERIFY2(ended, ("Still running after four minutes:\n" + output).constData());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 output.constData());
    }

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void cleanup() {
        if (m_app)
            stopApp();
        m_folder.reset();
        if (m_windowManager.state() != QProcess::NotRunning) {
            m_windowManager.terminate();
            m_windowManager.waitForFinished();
        }
    }

    void firstSheetOfASession_data() {
        QTest::addColumn<QString>("sheet");
        // Small, lower than the window, and as tall as the window allows.
        for (const char *sheet :
             {"rename meeting", "record setup", "speaker names", "analysis templates"})
            QTest::newRow(sheet) << QString::fromLatin1(sheet);
    }

    void firstSheetOfASession() {
        if (!onXServer()) {
            runOnXServer(QStringLiteral("firstSheetOfASession:") +
                         QString::fromLatin1(QTest::currentDataTag()));
            return;
        }
        QFETCH(QString, sheet);
        m_folder = std::make_unique<TempFolder>();
        const QString ready = m_folder->filePath(QStringLiteral("window-manager-ready"));
        m_windowManager.start(QStringLiteral("openbox"),
                              {QStringLiteral("--startup"), QStringLiteral("touch ") + ready});
        QVERIFY2(m_windowManager.waitForStarted(), qPrintable(m_windowManager.errorString()));
        CRM_TRY_VERIFY(QFileInfo::exists(ready));

        const QString root = m_folder->filePath(QStringLiteral("Библиотека"));
        LibraryCatalog catalog;
        catalog.groups = {{QUuid::createUuid(), QStringLiteral("Клиенты")}};
        const Meeting planned = meeting(QStringLiteral("Планёрка"), QDateTime::currentDateTime());
        QVERIFY(writeLibrary(root, catalog, {planned}));
        startApp(root);
        showWindow();
        signInAsAdministrator();
        if (QTest::currentTestFailed())
            return;
        QMainWindow *window = m_app->mainWindow();
        CRM_TRY_VERIFY(window->frameGeometry() != window->geometry());

        QList<qint64> speakers;
        for (int speaker = 1; speaker <= 20; ++speaker)
            speakers << speaker;
        if (sheet == u"rename meeting")
            m_model->setSheet(LibrarySheet::renameMeeting(planned));
        else if (sheet == u"record setup")
            m_model->setSheet(LibrarySheet::recordMicrophone());
        else if (sheet == u"speaker names")
            m_model->setSheet(LibrarySheet::nameSpeakers(planned, speakers));
        else
            m_model->setSheet(LibrarySheet::analysisTemplates());
        QDialog *dialog = m_app->libraryView()->presentedSheet();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));

        // Once the window manager has framed it: its frame, title bar first, on the screen and
        // centred over the main window, where it was put before the window manager had it.
        CRM_TRY_VERIFY(dialog->frameGeometry() != dialog->geometry());
        QCoreApplication::processEvents();
        const QRect frame = dialog->frameGeometry();
        const QRect available = window->screen()->availableGeometry();
        const QPoint offset = frame.center() - window->frameGeometry().center();
        QVERIFY2(available.contains(frame) && qAbs(offset.x()) <= 2 && qAbs(offset.y()) <= 2,
                 qPrintable(describe(frame) + " over " + describe(window->frameGeometry()) +
                            " on " + describe(available)));
    }
};

QTEST_MAIN(TestSheetPlacement)
#include "tst_sheetplacement.moc"
