#include "LibraryStates.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "WindowFixture.h"

#include "signin/CRMLogin.h"
#include "ui/app/CorvaneCRMApp.h"
#include "ui/app/ProgramStyle.h"
#include "ui/library/LibraryView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QToolButton>

using namespace ControllerFixture;

// Every text of the main window reads at 4.5:1 or better as the program's style paints it: the
// sign-in screen, and the library window with a meeting open under a recording bar. Secondary
// texts (dates, hints, notes, a group's name) included. Disabled controls are set apart by a
// dimmer colour; a disabled button's text still reads at 3:1.
class TestReadableTexts : public QObject, private WindowFixture::AppWindow {
    Q_OBJECT

private:
    std::unique_ptr<TempFolder> m_folder;
    MeetingGroup m_group{QUuid::createUuid(), QStringLiteral("Клиенты")};
    Meeting m_meeting;

    // The enabled labels and buttons shown in `window` whose text reads below 4.5:1, and the
    // disabled buttons whose text reads below 3:1; `measured` counts the texts measured and
    // `disabled` the disabled buttons among them.
    static QStringList unreadable(QWidget *window, int &measured, int &disabled) {
        measured = disabled = 0;
        QStringList found;
        QList<QWidget *> texts;
        for (QLabel *label : window->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                texts << label;
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
            auto *tool = qobject_cast<QToolButton *>(button);
            // A symbol button's title is its tooltip and accessible name, not painted.
            if (!button->text().isEmpty() &&
                !(tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly))
                texts << button;
        }
        for (QWidget *text : texts) {
            const bool button = qobject_cast<QAbstractButton *>(text);
            if (!text->isVisibleTo(window) || (!text->isEnabled() && !button))
                continue;
            ++measured;
            disabled += !text->isEnabled();
            const double contrast = WindowFixture::textContrast(*text);
            if (contrast < (text->isEnabled() ? 4.5 : 3.0))
                found << QStringLiteral("%1 «%2»: %3")
                             .arg(QString::fromLatin1(text->metaObject()->className()),
                                  text->property("text").toString())
                             .arg(contrast);
        }
        return found;
    }

private slots:
    void initTestCase() {
        TestEnvironment::prepare();
        QApplication::setStyle(new ProgramStyle);
    }

    void init() {
        m_folder = std::make_unique<TempFolder>();
        const QString root = m_folder->filePath(QStringLiteral("Библиотека"));
        LibraryCatalog catalog;
        catalog.groups = {m_group};
        m_meeting = meeting(QStringLiteral("Планёрка"), QDateTime::currentDateTime(), m_group.id);
        QVERIFY(writeLibrary(root, catalog,
                             {m_meeting, meeting(QStringLiteral("Созвон"),
                                                 QDateTime::currentDateTime().addDays(-3))}));
        startApp(root);
    }

    void cleanup() {
        stopApp();
        m_folder.reset();
    }

    void signInScreen() {
        showWindow();
        int measured = 0;
        int disabled = 0;
        const QStringList found = unreadable(m_app->mainWindow(), measured, disabled);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
        QVERIFY(measured >= 3);
    }

    void libraryWindow() {
        showWindow();
        signInAsAdministrator();
        if (QTest::currentTestFailed())
            return;
        if (!qEnvironmentVariableIsSet("PULSE_SERVER"))
            QSKIP("No sound server for the tests (PULSE_SERVER is unset).");
        QVERIFY2(ControllerFixture::startRecording(*m_model, QStringLiteral("Созвон"), m_group.id),
                 qPrintable(m_model->error().value_or(QString())));
        int measured = 0;
        int disabled = 0;
        QStringList found = unreadable(m_app->mainWindow(), measured, disabled);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
        QVERIFY(measured >= 10);
        // "Записать встречу" and "Открыть библиотеку…" at least, while the recording runs.
        QVERIFY(disabled >= 2);

        // A meeting open in the detail column.
        m_model->setSelection(m_meeting.id);
        QTest::qWait(50);
        found = unreadable(m_app->mainWindow(), measured, disabled);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
        QVERIFY(measured >= 12);
        m_model->stopRecording(false);
    }
};

QTEST_MAIN(TestReadableTexts)
#include "tst_readabletexts.moc"
