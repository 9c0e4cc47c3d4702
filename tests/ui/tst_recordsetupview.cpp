/*
 * Drives the recording setup sheet as a user would, through its fields and buttons, against a
 * LibraryModel backed by a library on disk. The view and the test share that model: closing the
 * sheet, a refused start, a new group or a failed write is checked both in the widgets and in the
 * model's sheet, catalog or error. Before each test a fresh library with one group is written and
 * the microphone sheet opened on its model. Tests that need a particular moment, such as a start
 * in progress or a write not yet finished, hold it with a fixture object and then let it go.
 */
#include "HeldWrites.h"
#include "PatientWaits.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "WindowFixture.h"
#include "ui/recording/RecordSetupView.h"
#include "ui/widgets/GroupPicker.h"
#include "ui/widgets/NameEditorView.h"
#include "ui/widgets/SheetButtons.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace ControllerFixture;

namespace {

// A fixed id, so the fixture's group is the same on every run.
const QUuid salesID = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));

// With this catalog the picker has two rows: the prompt at index 0 and "Продажи" at index 1, which
// is why the tests choose the group with setCurrentIndex(1).
LibraryCatalog oneGroup() {
    LibraryCatalog catalog;
    catalog.groups = {{salesID, QStringLiteral("Продажи")}};
    return catalog;
}

// This and its counterpart below are passed to the view as its check for system sound, so the
// toggle can be tested either way without a sound server.
bool available() {
    return true;
}

bool unavailable() {
    return false;
}

// The exact captions for the toggle being off and on.
const QString microphoneOnly = QStringLiteral("Будет записан звук с микрофона.");
const QString bothTracks = QStringLiteral("Микрофон и звук всех приложений, в том числе звук в "
                                          "наушниках, сохранятся отдельными дорожками.");

} // namespace

class RecordSetupViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    // Qt Test runs this before every test function and every data row, so no test sees another's
    // groups, sheet or access flag. If the check here fails, the test itself is not run.
    void init() {
        m_library.reset(new WindowFixture::Library(oneGroup(), {}));
        QVERIFY(m_library->written);
        m_library->model.setSheet(LibrarySheet::recordMicrophone());
    }

    void initialTitle() {
        // One-digit values on purpose: the day and hour stay unpadded while the minute gets its
        // zero, so 09:07 on 5 March reads "5 мар., 9:07".
        const QDateTime when(QDate(2026, 3, 5), QTime(9, 7));
        QCOMPARE(RecordSetupView::initialTitle(when), QStringLiteral("Запись 5 мар., 9:07"));
        RecordSetupView view(&m_library->model, unavailable);
        QVERIFY(view.title().startsWith(QStringLiteral("Запись ")));
        // The library has a group, yet none is chosen in advance: the picker stands on its prompt,
        // which counts as no group.
        QCOMPARE(view.groupID(), std::nullopt);
        QCOMPARE(WindowFixture::entries(*view.groupPicker()),
                 (QStringList{QStringLiteral("Выберите группу"), QStringLiteral("Продажи")}));
        QCOMPARE(view.buttons()->confirmButton()->text(), QStringLiteral("Начать запись"));
        QCOMPARE(view.width(), 480);
    }

    void startNeedsATitleAndAGroup_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("chooseGroup");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no group") << QStringLiteral("Встреча") << false << false;
        // The group is chosen here, so only the blank title can keep the button disabled.
        QTest::newRow("spaces only") << QStringLiteral("  \t ") << true << false;
        QTest::newRow("title and group") << QStringLiteral("  Встреча") << true << true;
    }

    void startNeedsATitleAndAGroup() {
        QFETCH(QString, title);
        QFETCH(bool, chooseGroup);
        QFETCH(bool, enabled);
        RecordSetupView view(&m_library->model, unavailable);
        view.titleField()->setText(title);
        if (chooseGroup)
            view.groupPicker()->setCurrentIndex(1);
        QCOMPARE(view.buttons()->confirmButton()->isEnabled(), enabled);
    }

    // The system-sound toggle appears only once the sound server is known to carry it; the
    // caption follows the toggle at once.
    void systemSound_data() {
        QTest::addColumn<bool>("offered");
        QTest::newRow("available") << true;
        QTest::newRow("unavailable") << false;
    }

    void systemSound() {
        QFETCH(bool, offered);
        RecordSetupView view(&m_library->model, offered ? available : unavailable);
        // Checked before the event loop runs: the toggle starts hidden even where system sound is
        // available, and the wait below lets the answer arrive.
        QVERIFY(view.systemAudioToggle()->isHidden());
        QCOMPARE(view.caption()->text(), microphoneOnly);
        // The view is never shown here, so isVisible() would be false in both rows; isVisibleTo()
        // asks whether the toggle would appear along with the view.
        CRM_TRY_COMPARE(view.systemAudioToggle()->isVisibleTo(&view), offered);
        if (!offered) {
            QCOMPARE(view.includeSystemAudio(), false);
            return;
        }
        QCOMPARE(view.systemAudioToggle()->text(),
                 QStringLiteral("Онлайн-встреча · Микрофон и системный звук"));
        view.systemAudioToggle()->setChecked(true);
        QVERIFY(view.includeSystemAudio());
        QCOMPARE(view.caption()->text(), bothTracks);
        view.systemAudioToggle()->setChecked(false);
        QCOMPARE(view.caption()->text(), microphoneOnly);
    }

    // While the controller starts the recording, the form and "Новая группа…" are locked and
    // the busy note shows; "Отмена" stays and closes the sheet.
    void startingState() {
        if (!qEnvironmentVariableIsSet("PULSE_SERVER"))
            QSKIP("No sound server for the tests (PULSE_SERVER is unset).");
        RecordSetupView view(&m_library->model, unavailable);
        QSignalSpy closed(&view, &RecordSetupView::closeRequested);
        view.groupPicker()->setCurrentIndex(1);
        QVERIFY(view.startingNote()->isHidden());
        // The returned object keeps the model in its starting state until it is reset at the end
        // of the test.
        auto starting = makeBusy(m_library->model, Busy::startingRecording, m_library->access);
        QVERIFY(starting);
        // Its sheet stays open while it starts.
        m_library->model.setSheet(LibrarySheet::recordMicrophone());
        QVERIFY(!view.titleField()->isEnabled());
        QVERIFY(!view.groupPicker()->isEnabled());
        QVERIFY(!view.newGroupButton()->isEnabled());
        QVERIFY(!view.buttons()->confirmButton()->isEnabled());
        QVERIFY(view.startingNote()->isVisibleTo(&view));
        QVERIFY(WindowFixture::shownTexts(view).contains(QStringLiteral("Подключаю запись…")));
        QVERIFY(view.buttons()->cancelButton()->isEnabled());
        view.buttons()->cancelButton()->click();
        // Cancelling clears the model's sheet and emits closeRequested once; the view itself lives
        // on, so its unlocking can still be checked below.
        QCOMPARE(m_library->model.sheet(), std::nullopt);
        QCOMPARE(closed.size(), 1);
        // The start, no longer wanted, ends.
        starting.reset();
        QVERIFY(view.titleField()->isEnabled());
        QVERIFY(view.startingNote()->isHidden());
    }

    // A start the controller refuses (here: signed out) leaves the sheet as it was.
    void refusedStartKeepsTheSheet() {
        LibraryModel &model = m_library->model;
        RecordSetupView view(&model, unavailable);
        view.groupPicker()->setCurrentIndex(1);
        // Access is withdrawn only after the form is complete: the title is prefilled and the
        // group chosen, so the refusal comes from the model and not from a disabled button.
        m_library->access = false;
        QVERIFY(WindowFixture::showActive(view));
        QTest::keyClick(view.titleField(), Qt::Key_Return);
        QVERIFY(model.sheet());
        QVERIFY(!model.recordingStarter()->isStarting());
        QVERIFY(!model.recording());
        // The refused start must not leave a meeting folder behind either.
        QCOMPARE(TempFolder::entries(m_library->root + QStringLiteral("/Meetings")), QStringList());
    }

    // "Новая группа…" opens the name editor; a duplicate keeps it open with the message, a new
    // name creates the group, closes the editor and chooses the group here.
    void creatingAGroup() {
        // A library of its own, without groups, so the picker holds the prompt alone and the
        // created group is the catalog's first.
        WindowFixture::Library empty;
        QVERIFY(empty.written);
        LibraryModel &model = empty.model;
        model.setSheet(LibrarySheet::recordMicrophone());
        RecordSetupView view(&model, unavailable);
        QCOMPARE(WindowFixture::entries(*view.groupPicker()),
                 QStringList{QStringLiteral("Выберите группу")});
        QVERIFY(!view.buttons()->confirmButton()->isEnabled());

        view.newGroupButton()->click();
        QVERIFY(view.creatingGroup());
        auto *editor = view.groupDialog()->findChild<NameEditorView *>();
        QVERIFY(editor);
        QCOMPARE(editor->buttons()->confirmButton()->text(), QStringLiteral("Создать"));
        QCOMPARE(editor->nameField()->placeholderText(), QStringLiteral("Название группы"));
        QCOMPARE(editor->name(), QString());
        // The spaces around the name are dropped: the picker lists "Клиенты".
        editor->nameField()->insert(QStringLiteral(" Клиенты "));
        editor->buttons()->confirmButton()->click();
        CRM_TRY_VERIFY(!view.creatingGroup());
        QCOMPARE(WindowFixture::entries(*view.groupPicker()),
                 (QStringList{QStringLiteral("Выберите группу"), QStringLiteral("Клиенты")}));
        QCOMPARE(view.groupPicker()->currentText(), QStringLiteral("Клиенты"));
        QCOMPARE(view.groupID(), model.catalog().groups.first().id);
        QVERIFY(view.buttons()->confirmButton()->isEnabled());

        view.newGroupButton()->click();
        // Looked up again, because the first editor was closed and its pointer must not be reused.
        editor = view.groupDialog()->findChild<NameEditorView *>();
        // The same name in capitals counts as a duplicate, so names are compared without regard to
        // case.
        editor->nameField()->insert(QStringLiteral("КЛИЕНТЫ"));
        editor->buttons()->confirmButton()->click();
        QVERIFY(view.creatingGroup());
        QCOMPARE(editor->error(), QStringLiteral("Группа с таким названием уже есть."));
        editor->buttons()->cancelButton()->click();
        CRM_TRY_VERIFY(!view.creatingGroup());
        QCOMPARE(model.catalog().groups.size(), 1);
        // The name editor opens over the setup sheet without replacing it in the model.
        QCOMPARE(model.sheet()->kind(), LibrarySheet::Kind::recordMicrophone);
    }

    // A new group whose write fails once its editor was closed is named in the window's alert
    // as typed, since the editor that held the name is gone.
    void lateGroupFailureNamesTheGroup() {
        LibraryModel &model = m_library->model;
        RecordSetupView view(&model, unavailable);
        QVERIFY(blockFile(m_library->root + QStringLiteral("/library.json")));
        // Must be in place before the button is clicked, so that the group's write is caught
        // before it can fail.
        HeldWrites held(model.writes());
        view.newGroupButton()->click();
        auto *editor = view.groupDialog()->findChild<NameEditorView *>();
        QVERIFY(editor);
        editor->nameField()->insert(QStringLiteral("  Клиенты "));
        editor->buttons()->confirmButton()->click();
        // The write has to be waiting before the editor is cancelled; otherwise the failure could
        // come while the editor is still open.
        QVERIFY(held.waitForHeldCount());
        editor->buttons()->cancelButton()->click();
        CRM_TRY_VERIFY(!view.creatingGroup());
        held.releaseAll();
        CRM_TRY_VERIFY(model.error());
        QVERIFY2(
            model.error()->startsWith(QStringLiteral("«Клиенты»: Не удалось создать группу. ")),
            qPrintable(*model.error()));
        QCOMPARE(model.catalog().groups.size(), 1);
    }

private:
    // Owns the model that the views point to. Each view is local to its test, so it is gone before
    // init() replaces the library.
    std::unique_ptr<WindowFixture::Library> m_library;
};

QTEST_MAIN(RecordSetupViewTest)
#include "tst_recordsetupview.moc"
