#include "OnXServer.h"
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
#include <QTest>

using namespace ControllerFixture;

namespace {

QString describe(const QRect &rect) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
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
        // Each row a session of its own, on the smallest screen the program serves.
        if (!OnXServer::isChild()) {
            OnXServer::run(QStringLiteral("800x480"), {QStringLiteral("openbox")});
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
