/*
 * Puts nine kinds of library sheet on three low offscreen screens and measures the dialogs that
 * come up. Each row opens a LibraryView on the named screen, sets a sheet on the LibraryModel and
 * takes the dialog from the view, so data runs from row name to model to view to widget geometry.
 * The folder, meeting, model and view are members shared by the helpers: openWindow must fill them
 * before sheetNamed is called, and cleanup takes them down after each row. The screens are set up
 * in main before the application object exists.
 */
#include "OffscreenScreens.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "WindowFixture.h"

#include "signin/CRMLogin.h"
#include "ui/library/LibraryView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace ControllerFixture;

using OffscreenScreens::describe;
using OffscreenScreens::screenNamed;
using OffscreenScreens::shownPart;

namespace {

// Screens lower than the usual window: a 1366 x 768 laptop at 150 %, the window's usual least
// size, and the smallest screen the program serves.
const OffscreenScreens::Screen screens[] = {
    {"scaled", 911, 512}, {"minimum", 880, 520}, {"smallest", 800, 480}};

} // namespace

// Every sheet of the library window on low screens: it lies inside the screen's available area,
// its buttons are in view, and Tab reaches each of them.
class TestSheetsFitScreen : public QObject {
    Q_OBJECT

private:
    // Holds the library on disk and the media file of the import sheet, so cleanup lets it go
    // last, once no work can still be using it.
    std::unique_ptr<TempFolder> m_folder;
    // Made once for the whole run. The catalog, the meeting's group id and the rename sheet must
    // carry the same id, or the sheet would name a group the library does not have.
    MeetingGroup m_group{QUuid::createUuid(), QStringLiteral("Клиенты")};
    Meeting m_meeting;
    CRMLogin m_login;
    // The view gets plain pointers to the login and to this model. Members are destroyed in
    // reverse order, so both stand before the view to outlive it.
    std::unique_ptr<LibraryModel> m_model;
    std::unique_ptr<LibraryView> m_view;

    // Turns a row's name into the sheet to present. An unknown name gives nullopt, and the tests
    // dereference the result unchecked, so a name added to either data table needs a branch here.
    // It reads m_meeting and writes into m_folder, which makes openWindow a precondition.
    std::optional<LibrarySheet> sheetNamed(const QString &name) {
        using Sheet = LibrarySheet;
        SpeakerTranscript::Utterance utterance;
        utterance.originalSpeaker = 1;
        utterance.currentSpeaker = 1;
        utterance.timestamp = QStringLiteral("0:00:01");
        utterance.text = QStringLiteral("Текст");
        QList<qint64> speakers;
        // Twenty speakers make the names sheet too long to show whole: at 38 pixels a row they
        // would take 760, while the tallest screen here has 520.
        for (int speaker = 1; speaker <= 20; ++speaker)
            speakers << speaker;
        if (name == "new group")
            return Sheet::addGroup();
        if (name == "rename group")
            return Sheet::renameGroup(m_group);
        if (name == "rename meeting")
            return Sheet::renameMeeting(m_meeting);
        if (name == "speaker names")
            return Sheet::nameSpeakers(m_meeting, speakers);
        if (name == "speaker correction")
            return Sheet::correctSpeaker(m_meeting, utterance, speakers);
        if (name == "import")
            return Sheet::importMedia(MeetingImport(m_folder->write(QStringLiteral("Звонок.m4a")),
                                                    std::nullopt, RetentionSettings{}));
        if (name == "extractor")
            return Sheet::extractAudio();
        if (name == "record setup")
            return Sheet::recordMicrophone();
        if (name == "analysis templates")
            return Sheet::analysisTemplates();
        return std::nullopt;
    }

    // The library window on a library of one meeting, filling `place` inside the offscreen
    // platform's frame of 2 pixels.
    [[nodiscard]] bool openWindow(QScreen *place) {
        // Each row starts from a folder of its own, so nothing that an earlier row wrote is read
        // again.
        m_folder = std::make_unique<TempFolder>();
        const QString root = m_folder->filePath(QStringLiteral("Библиотека"));
        m_meeting = meeting(QStringLiteral("Встреча"), QDateTime(QDate(2026, 3, 1), QTime(10, 0)),
                            m_group.id);
        LibraryCatalog catalog;
        catalog.groups = {m_group};
        m_model = std::make_unique<LibraryModel>([] { return true; }, nullptr);
        if (!show(*m_model, root, catalog, {m_meeting}))
            return false;
        m_view = std::make_unique<LibraryView>(m_model.get(), &m_login);
        // setGeometry places the window without its frame, so the frame's 2 pixels come off each
        // side. With all of an 800 x 480 screen available, the content is 796 x 476.
        m_view->setGeometry(place->availableGeometry().adjusted(2, 2, -2, -2));
        m_view->show();
        return QTest::qWaitForWindowExposed(m_view.get());
    }

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void cleanup() {
        // Runs after failed rows too, when there may be no model yet. The sheet is withdrawn
        // first, while the view that presents it still exists.
        if (m_model)
            m_model->setSheet(std::nullopt);
        // The view goes before the model it points to, and background work is waited for before
        // the model and the folder are released.
        m_view.reset();
        QVERIFY(WindowFixture::finishBackgroundWork());
        m_model.reset();
        m_folder.reset();
    }

    void sheetFits_data() {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QStringList>("buttons");
        // The texts are the buttons looked for on each sheet; a button that is not listed here is
        // not checked. Nine sheets on three screens give 27 rows, named like "import on smallest".
        const QList<std::pair<const char *, QStringList>> sheets{
            {"new group", {"Отмена", "Создать"}},
            {"rename group", {"Отмена", "Сохранить"}},
            {"rename meeting", {"Отмена", "Сохранить"}},
            {"speaker names", {"Отмена", "Сохранить"}},
            {"speaker correction", {"Отмена"}},
            {"import", {"Отмена", "Расшифровать"}},
            {"extractor", {"Закрыть"}},
            {"record setup", {"Отмена", "Начать запись"}},
            {"analysis templates", {"Закрыть", "Сохранить"}},
        };
        for (const OffscreenScreens::Screen &screen : screens)
            for (const auto &[sheet, buttons] : sheets)
                QTest::addRow("%s on %s", sheet, screen.name)
                    << QString::fromUtf8(sheet) << QString::fromLatin1(screen.name) << buttons;
    }

    void sheetFits() {
        QFETCH(QString, sheet);
        QFETCH(QString, screen);
        QFETCH(QStringList, buttons);
        QScreen *place = screenNamed(screen);
        QVERIFY(place && openWindow(place));
        const QRect available = place->availableGeometry();
        QApplication::setActiveWindow(m_view.get());

        m_model->setSheet(*sheetNamed(sheet));
        // The dialog is asked for straight after the sheet is set, so the view has to present it
        // within that call.
        QDialog *dialog = m_view->presentedSheet();
        QVERIFY(dialog && QTest::qWaitForWindowExposed(dialog));
        // Lets layout work that is still queued finish, so that the final geometry is measured and
        // not a passing one.
        QTest::qWait(50);
        QVERIFY2(available.contains(dialog->frameGeometry()),
                 qPrintable(describe(dialog->frameGeometry()) + " outside " + describe(available)));

        QList<QPushButton *> shown;
        for (const QString &text : buttons) {
            QPushButton *button = nullptr;
            // The search goes through all descendants, hidden ones included, so the visibility
            // test keeps a hidden button with the same text from being taken.
            for (QPushButton *candidate : dialog->findChildren<QPushButton *>())
                if (candidate->text() == text && candidate->isVisible())
                    button = candidate;
            QVERIFY2(button, qPrintable(text));
            QVERIFY2(shownPart(button).size() == button->size(),
                     qPrintable(text + ": " + describe(shownPart(button))));
            // A disabled button must be in view as well, but it cannot take the keyboard focus, so
            // it is left out of the buttons that Tab has to meet.
            if (button->isEnabled())
                shown << button;
        }

        // Tab from the first control on goes round the sheet and meets every button, in view.
        QApplication::setActiveWindow(dialog);
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QList<QWidget *> met;
        // The focused widget is looked at before Tab is pressed, so a button focused from the
        // start counts. The 80 presses bound the walk: if Tab never reaches some button, the loop
        // ends and the comparison of the two counts fails.
        for (int press = 0; press < 80 && met.size() < shown.size(); ++press) {
            QWidget *focused = QApplication::focusWidget();
            QVERIFY(focused);
            if (auto *button = qobject_cast<QPushButton *>(focused);
                button && shown.contains(button) && !met.contains(button)) {
                QVERIFY2(shownPart(button).size() == button->size(), qPrintable(button->text()));
                met << button;
            }
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        QCOMPARE(met.size(), shown.size());
    }

    // A sheet is shown at the size it keeps, centred over its window: sized once it is on the
    // screen, it would grow away from the place it was given, or be put where the window
    // manager has not placed it yet.
    void sheetOpensAtItsSize_data() {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("screen");
        for (const OffscreenScreens::Screen &screen : screens)
            for (const char *sheet : {"new group", "rename group", "rename meeting",
                                      "speaker names", "speaker correction"})
                QTest::addRow("%s on %s", sheet, screen.name)
                    << QString::fromUtf8(sheet) << QString::fromLatin1(screen.name);
    }

    void sheetOpensAtItsSize() {
        QFETCH(QString, sheet);
        QFETCH(QString, screen);
        QScreen *place = screenNamed(screen);
        QVERIFY(place && openWindow(place));

        // The size of each window as it goes on the screen.
        struct ShownSizes : QObject {
            QHash<QObject *, QSize> sizes;
            bool eventFilter(QObject *watched, QEvent *event) override {
                // Qt sends ShowToParent to a widget while it is being shown, which catches the
                // size before any later layout pass. Returning false lets the event go on to the
                // widget, so the recording changes nothing.
                if (event->type() == QEvent::ShowToParent && watched->isWidgetType())
                    sizes.insert(watched, static_cast<QWidget *>(watched)->size());
                return false;
            }
        } shown;
        // The filter sits on the application because the dialog does not exist yet. It comes off
        // right after the sheet is set, so a later show cannot overwrite the recorded size.
        qApp->installEventFilter(&shown);
        m_model->setSheet(*sheetNamed(sheet));
        qApp->removeEventFilter(&shown);
        QDialog *dialog = m_view->presentedSheet();
        QVERIFY(dialog && QTest::qWaitForWindowExposed(dialog));
        // Whatever it asks for once laid out.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // A dialog that was never recorded gives an invalid QSize here, so the comparison fails
        // then too.
        QCOMPARE(dialog->size(), shown.sizes.value(dialog));
        const QPoint offset = dialog->frameGeometry().center() - m_view->frameGeometry().center();
        // QRect::center rounds down, so an odd and an even extent may not share a centre: widths 5
        // and 4 from 0 both have to settle for 2 and 1. One pixel is allowed for that.
        QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1,
                 qPrintable(describe(dialog->frameGeometry()) + " over " +
                            describe(m_view->frameGeometry())));
    }
};

// Written out because the screens must be in place before QApplication loads its platform plugin.
// The temporary folder is declared first and so outlasts the application.
int main(int argc, char *argv[]) {
    QTemporaryDir folder;
    if (!OffscreenScreens::use(screens, folder))
        return 1;
    QApplication app(argc, argv);
    TestSheetsFitScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sheetsfitscreen.moc"
