/*
 * Drives a real window over a real library in a temporary folder and checks what the user would
 * see and what ends up stored. init() builds the folder, then a model showing two meetings, then
 * the window on that model, and cleanup() takes them down in the opposite order. Tests act through
 * the model, through the window or by key and mouse events, then compare the model's state, the
 * dialogs on screen and the files on disk. Saves and row filtering finish in the background, so
 * late results are waited for, and the held helpers stop that work midway so that the state in
 * between can be checked.
 */
#include "Answered.h"
#include "HeldBackground.h"
#include "HeldJob.h"
#include "HeldWrites.h"
#include "LibraryStates.h"
#include "PatientWaits.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "WindowFixture.h"

#include "audio/AudioExtraction.h"
#include "audio/ExtractionModel.h"
#include "signin/CRMLogin.h"
#include "ui/analysis/TemplateAdminView.h"
#include "ui/extraction/ExtractorView.h"
#include "ui/filepanels/DialogFilePanels.h"
#include "ui/import/ImportMeetingView.h"
#include "ui/library/DetailColumn.h"
#include "ui/library/LibrarySidebar.h"
#include "ui/library/LibraryView.h"
#include "ui/library/MeetingListModel.h"
#include "ui/library/MeetingListView.h"
#include "ui/meeting/MeetingDetailView.h"
#include "ui/meeting/SpeakerCorrectionView.h"
#include "ui/meeting/SpeakerNamesView.h"
#include "ui/recording/RecordSetupView.h"
#include "ui/recording/RecordingBar.h"
#include "ui/widgets/GroupPicker.h"
#include "ui/widgets/NameEditorView.h"
#include "ui/widgets/SheetButtons.h"
#include "ui/widgets/SheetEditor.h"
#include "ui/widgets/TitleLabel.h"

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolBar>

using namespace ControllerFixture;

// The library window's frame: its toolbar and recording area, the sheet it presents for the
// controller's `sheet`, its alerts and the selection it keeps valid.
class TestLibraryView : public QObject {
    Q_OBJECT

private:
    // Declared before the model and the window, so that on destruction, which runs in reverse
    // order, the folder goes after both of them.
    std::unique_ptr<TempFolder> m_folder;
    QString m_root;
    // Set with the object and not in init(), so data functions can already use it, and its id
    // stays the same through the whole run. The tag in the name would vanish from a label that
    // took it for rich text, which the comparisons of shown text rely on.
    MeetingGroup m_group{QUuid::createUuid(), QStringLiteral("Клиенты <b>")};
    Meeting m_older;
    Meeting m_newer;
    // The model's access callback reads this member through `this` each time it is called, so a
    // change made during a test, as makeBusy() may do through its reference, counts at once.
    // init() sets it back to true.
    bool m_access = true;
    CRMLogin m_login;
    std::unique_ptr<LibraryModel> m_model;
    // Holds a plain pointer to the model, so it has to be destroyed before m_model is reset or
    // replaced.
    std::unique_ptr<LibraryView> m_view;

    // Searches the whole tree below the widget and takes hidden labels too, so finding a text here
    // proves that it was set, not that it is on screen.
    static QStringList labelTexts(const QWidget *widget) {
        QStringList texts;
        for (const QLabel *label : widget->findChildren<QLabel *>())
            texts << label->text();
        return texts;
    }

    // Keeps the box's own order, because callers compare the whole list and so check the order of
    // the buttons as well as their texts.
    static QStringList buttonTexts(const QMessageBox *box) {
        QStringList texts;
        for (QAbstractButton *button : box->buttons())
            texts << button->text();
        return texts;
    }

    // Matches the whole text exactly, including the ellipsis character where there is one, and
    // gives nullptr when no button has it.
    static QAbstractButton *button(const QMessageBox *box, const QString &text) {
        for (QAbstractButton *candidate : box->buttons())
            if (candidate->text() == text)
                return candidate;
        return nullptr;
    }

    // The alert leads with its title in bold, shown in the box itself (window-modal boxes
    // have no title bar on most desktops), and the message below it, both as plain text.
    static void verifyAlertText(const QMessageBox *box, const QString &title, const QString &text) {
        // A check that fails in here returns from this helper and not from the calling test, which
        // goes on with its next line; the failure is still recorded.
        QCOMPARE(box->text(), title);
        QCOMPARE(box->informativeText(), text);
        QCOMPARE(box->textFormat(), Qt::PlainText);
        // The object names here and below are those QMessageBox gives its own labels. They are
        // looked up because the properties checked above say nothing about how the text is laid
        // out or whether it shows.
        auto *heading = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        // isVisibleTo() asks whether the label would show once the box does, so the check also
        // works before the box is on screen.
        QVERIFY(heading && heading->isVisibleTo(box));
        QCOMPARE(heading->text(), title);
        QVERIFY(heading->font().bold());
        auto *message = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        QVERIFY(message && message->isVisibleTo(box));
        QCOMPARE(message->text(), text);
        QCOMPARE(message->textFormat(), Qt::PlainText);
        // Both positions are turned into the box's coordinates first, as the labels' own y values
        // would depend on which parent each has.
        QVERIFY(heading->mapTo(box, QPoint()).y() < message->mapTo(box, QPoint()).y());
    }

    // `widget` lies whole inside each of its parents up to `top`: nothing of it is cut off.
    static bool wholeInView(const QWidget *widget, const QWidget *top) {
        // Walks up one parent at a time and compares rectangles in that parent's coordinates, so a
        // scroll area's viewport counts as an edge too. A label 30 high at y 80 in a viewport 100
        // high reaches to 110 and fails.
        for (const QWidget *parent = widget->parentWidget(); parent;
             parent = parent->parentWidget()) {
            if (!parent->rect().contains(QRect(widget->mapTo(parent, QPoint()), widget->size())))
                return false;
            if (parent == top)
                return true;
        }
        // Reached when the parents run out before `top` is met: a widget that does not lie inside
        // `top` does not count as in view.
        return false;
    }

    // Sends a drag into the window and, with `drop`, lets go of it there as well. The result tells
    // whether the last event sent was taken; for the enter event that also needs a drop action
    // other than ignoring.
    bool dragOver(const QList<QUrl> &urls, bool drop) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        // sendEvent() returns once the window has handled the event, so the mime data on the stack
        // outlives its use by the event itself.
        QApplication::sendEvent(m_view.get(), &enter);
        if (!drop)
            return enter.isAccepted() && enter.dropAction() != Qt::IgnoreAction;
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_view.get(), &dropped);
        return dropped.isAccepted();
    }

    // Puts the window's controller into `busy` (ControllerFixture::BusyState); without a
    // library, the window shows a controller that was never given one.
    std::unique_ptr<BusyState> busyWith(Busy busy) {
        if (busy == Busy::noLibrary) {
            // The window goes first because it points at the model that the next line destroys. A
            // new model that is never shown a library then takes its place, with a new window on
            // it.
            m_view.reset();
            m_model = std::make_unique<LibraryModel>([this] { return m_access; }, nullptr);
            m_view = std::make_unique<LibraryView>(m_model.get(), &m_login);
            if (!WindowFixture::showAt(*m_view, QSize(1120, 700)))
                return nullptr;
        }
        // Gives nullptr when the new window could not be shown, so callers check the result before
        // they go on. The returned object has to be kept in a variable, or it would be destroyed
        // at the end of the statement.
        return makeBusy(*m_model, busy, m_access);
    }

    // Looked up afresh at each call, as some tests replace the window and a stored pointer would
    // then dangle.
    QListView *entries() const { return m_view->findChild<MeetingListView *>()->list(); }

    // Thirty meetings newer than the library's two, written into it and listed above them, so
    // that the list scrolls.
    QList<Meeting> showNewerMeetings() {
        // relist() gets the full list, so the library's two meetings have to be passed along with
        // the thirty new ones.
        QList<Meeting> all{m_older, m_newer};
        // Filled from 1 to 30 April, while the list shows the newest first: last() is therefore
        // the top row, and the first one lies just above m_newer, with m_older at the very bottom.
        QList<Meeting> newer;
        for (int day = 1; day <= 30; ++day)
            newer << meeting(QStringLiteral("Встреча %1").arg(day),
                             QDateTime(QDate(2026, 4, day), QTime(10, 0)));
        // On failure QVERIFY does a bare return, which does not compile in a function that returns
        // a list, hence the lambda. A failure is recorded, but the function still goes on and
        // returns the meetings.
        [&] { QVERIFY(ControllerFixture::relist(*m_model, all + newer)); }();
        return newer;
    }

    // Goes through the rows on show and compares ids. A meeting hidden by the section or period
    // gives an invalid index.
    QModelIndex entryIndex(const QUuid &id) const {
        const QAbstractItemModel *rows = entries()->model();
        for (int row = 0; row < rows->rowCount(); ++row)
            if (rows->index(row, 0).data(MeetingListModel::IdRole).toUuid() == id)
                return rows->index(row, 0);
        return {};
    }

    // Scrolls first: visualRect() of a row outside the viewport lies beyond its edges, and a click
    // there would not hit the row. The rectangle is read after scrolling for the same reason.
    void clickEntry(const QUuid &id) {
        QListView *list = entries();
        list->scrollTo(entryIndex(id));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(entryIndex(id)).center());
    }

    // The detail column shows the page of the meeting with `id`.
    bool showsPage(const QUuid &id) const {
        // The cast gives null when the column shows something other than a meeting. A pending
        // update means that the page may be about to change, so it does not count as shown yet.
        const auto *page = qobject_cast<MeetingDetailView *>(m_view->detailColumn()->page());
        return page && page->meeting().id == id && !m_view->detailColumn()->isUpdatePending();
    }

    // The row at the top of the list and how far it is scrolled past.
    std::pair<QUuid, int> listPlace() const {
        // The viewport's top left corner picks the row. Its top is 0 when the row starts exactly
        // at the edge and negative when it is partly scrolled out, such as -12 with twelve pixels
        // hidden, so comparing the pair notices even a small scroll.
        const QModelIndex top = entries()->indexAt(QPoint(0, 0));
        return {top.data(MeetingListModel::IdRole).toUuid(), entries()->visualRect(top).top()};
    }

    void activate() {
        // Key events and focus checks need an active window. Callers that go on to look at
        // QApplication::focusWidget() call this first.
        QApplication::setActiveWindow(m_view.get());
        m_view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
    }

private slots:
    // Runs once, before the first data table is built. Several tables have columns of type Busy,
    // so the type is registered with Qt's meta-type system here.
    void initTestCase() {
        TestEnvironment::prepare();
        qRegisterMetaType<ControllerFixture::Busy>();
    }

    // Runs before each data row too, not just once per test, so no row sees what an earlier one
    // changed in the library.
    void init() {
        m_folder = std::make_unique<TempFolder>();
        m_root = m_folder->filePath(QStringLiteral("Библиотека"));
        // The older meeting is in the group and the newer one in none, which lets tests hide one
        // of them by section. The title has tags for the same reason as the group's name.
        m_older = meeting(QStringLiteral("Старая <i>встреча</i>"),
                          QDateTime(QDate(2026, 3, 1), QTime(10, 0)), m_group.id);
        m_newer = meeting(QStringLiteral("Новая"), QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
        LibraryCatalog catalog;
        catalog.groups = {m_group};
        m_access = true;
        m_model = std::make_unique<LibraryModel>([this] { return m_access; }, nullptr);
        QVERIFY(show(*m_model, m_root, catalog, {m_older, m_newer}));
        m_view = std::make_unique<LibraryView>(m_model.get(), &m_login);
        QVERIFY(WindowFixture::showAt(*m_view, QSize(1120, 700)));
    }

    void cleanup() {
        // The order matters: the window uses the model, and the model works on the folder.
        m_view.reset();
        m_model.reset();
        m_folder.reset();
    }

    void columnsAndRecordingBar() {
        // The two side columns are held between a least and a greatest width, while only a least
        // width is checked for the detail column.
        QCOMPARE(m_view->columns()->count(), 3);
        QCOMPARE(m_view->columns()->widget(0)->minimumWidth(), 175);
        QCOMPARE(m_view->columns()->widget(0)->maximumWidth(), 225);
        QCOMPARE(m_view->columns()->widget(1)->minimumWidth(), 235);
        QCOMPARE(m_view->columns()->widget(1)->maximumWidth(), 315);
        QCOMPARE(m_view->columns()->widget(2)->minimumWidth(), 410);
        QVERIFY(m_view->recordingArea()->isHidden());

        // Leaves the test here when there is no sound server to record from; the column checks
        // above have been made by then.
        if (!qEnvironmentVariableIsSet("PULSE_SERVER"))
            QSKIP("No sound server for the tests (PULSE_SERVER is unset).");
        // The model's error is put into the failure message, since a recording can fail to start
        // for reasons outside this code.
        QVERIFY2(ControllerFixture::startRecording(*m_model, m_newer.title, m_group.id),
                 qPrintable(m_model->error().value_or(QString())));
        QVERIFY(!m_view->recordingArea()->isHidden());
        QVERIFY(m_view->recordingArea()->findChild<RecordingBar *>());
        // The area has to hide right away, in the same call, as the next line checks it without
        // waiting.
        m_model->stopRecording(false);
        QVERIFY(m_view->recordingArea()->isHidden());
    }

    // Recording and adding follow the import gate; extracting audio is always offered.
    void toolbar_data() {
        // Each row names a state for busyWith() and says whether recording and adding are then
        // enabled. Extracting needs no column, because the test expects it enabled in all of them.
        QTest::addColumn<Busy>("busy");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("idle") << Busy::none << true;
        QTest::newRow("recording") << Busy::recording << false;
        QTest::newRow("job") << Busy::progress << false;
        QTest::newRow("no library") << Busy::noLibrary << false;
        QTest::newRow("sheet") << Busy::sheet << false;
        QTest::newRow("opening") << Busy::opening << false;
        QTest::newRow("reading a drop") << Busy::readingDrop << false;
    }

    void toolbar() {
        QFETCH(Busy, busy);
        QFETCH(bool, enabled);
        // Kept in a variable so that the BusyState object lives until the test returns; as a
        // temporary it would be gone before the first comparison.
        const auto state = busyWith(busy);
        QVERIFY(state);
        QCOMPARE(m_view->recordAction()->text(), QStringLiteral("Записать встречу"));
        QCOMPARE(m_view->recordAction()->toolTip(),
                 QStringLiteral("Записать встречу (Ctrl+Shift+R)"));
        QCOMPARE(m_view->addAction()->toolTip(),
                 QStringLiteral("Добавить запись в библиотеку (Ctrl+O)"));
        QCOMPARE(m_view->extractAction()->toolTip(), QStringLiteral("Извлечь аудио из видео"));
        QCOMPARE(m_view->recordAction()->isEnabled(), enabled);
        QCOMPARE(m_view->addAction()->isEnabled(), enabled);
        QVERIFY(m_view->extractAction()->isEnabled());
        // "Добавить запись" stands out in its own colour while it can be used; disabled, it
        // looks as disabled as "Записать встречу".
        const auto textColor = [this](QAction *action) {
            // The colour is read for the state that the button is in, as a palette holds separate
            // colours for active and disabled.
            const QWidget *button = m_view->toolBar()->widgetForAction(action);
            return button->palette().color(
                button->isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
        };
        // The colours must differ when enabled and match when disabled. With `enabled` true, for
        // example, the comparison on the left has to give false, which is what !enabled is.
        QCOMPARE(textColor(m_view->addAction()) == textColor(m_view->recordAction()), !enabled);
        // Its teal reads at 4.5:1 as painted, under the pointer too.
        if (enabled)
            for (const bool hovered : {false, true}) {
                QWidget *add = m_view->toolBar()->widgetForAction(m_view->addAction());
                // Setting the attribute by hand stands for the pointer being over the button, so
                // the hovered colours are measured without moving a real pointer.
                add->setAttribute(Qt::WA_UnderMouse, hovered);
                const double contrast = WindowFixture::textContrast(*add);
                QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
            }
    }

    void toolbarOpensSheets() {
        m_view->recordAction()->trigger();
        QCOMPARE(m_model->sheet()->kind(), LibrarySheet::Kind::recordMicrophone);
        // Cleared so that the extract action too is tried with no sheet open.
        m_model->setSheet(std::nullopt);
        m_view->extractAction()->trigger();
        QCOMPARE(m_model->sheet()->kind(), LibrarySheet::Kind::extractAudio);
    }

    // The extractor closes by its button or by Escape; either only clears the sheet.
    void extractorSheet_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Закрыть") << false;
        QTest::newRow("Escape") << true;
    }

    void extractorSheet() {
        // Both rows end in the same checks below; they differ only in how the sheet is closed.
        QFETCH(bool, escape);
        m_model->setSheet(LibrarySheet::extractAudio());
        // A QPointer turns null when its dialog is deleted, which is how this and later tests see
        // that a closed sheet is gone and not just hidden.
        QPointer<QDialog> sheet = m_view->presentedSheet();
        QVERIFY(sheet);
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QVERIFY(sheet->findChild<ExtractorView *>());
        auto *close = sheet->findChild<QPushButton *>(QStringLiteral("extractorClose"));
        QVERIFY(close);
        QCOMPARE(close->text(), QStringLiteral("Закрыть"));
        if (escape)
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            close->click();
        QVERIFY(!m_model->sheet());
        // The model lets go of the sheet at once, but the dialog may be deleted later from the
        // event loop, so that is waited for.
        CRM_TRY_VERIFY(!sheet);
        // The extraction model belongs to the library model and not to the sheet, and so is still
        // there after closing.
        QVERIFY(m_model->extraction());
    }

    // With the library folder gone, a new group cannot be saved: the sheet shows the message
    // whole, starting with a capital letter, however many lines it wraps to.
    void sheetMessageShownWhole() {
        // A library deep in the folders, so that the message names a long path.
        const QString deep = m_folder->filePath(
            QStringLiteral("Архив встреч отдела продаж за прошлый год/Копия библиотеки для "
                           "проверки настроек/Библиотека"));
        // Replaces the library that init() showed with an empty one; the window stays and follows
        // the same model.
        QVERIFY(show(*m_model, deep, LibraryCatalog(), {}));
        m_model->setSheet(LibrarySheet::addGroup());
        QPointer<QDialog> dialog = m_view->presentedSheet();
        QVERIFY(dialog && QTest::qWaitForWindowExposed(dialog));
        auto *editor = dialog->findChild<NameEditorView *>();
        // The folder is removed only after the sheet is open, so that the failure comes from the
        // save and not from opening the library.
        QVERIFY(QDir(deep).removeRecursively());
        editor->nameField()->setText(QStringLiteral("Партнёры"));
        editor->buttons()->confirmButton()->click();
        // The message comes from a write that failed in the background, so it is waited for,
        // unlike a refused name, which is answered at once.
        CRM_TRY_VERIFY(editor->error());
        QVERIFY2(editor->error()->startsWith(QStringLiteral("Не удалось создать группу. Не")),
                 qPrintable(*editor->error()));
        // The message's label is recognised by its text, since it is the wrapped label on screen
        // that gets measured and not the editor's stored error.
        QLabel *message = nullptr;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            if (label->text() == *editor->error())
                message = label;
        QVERIFY(message);
        QVERIFY(message->wordWrap());
        // More than two lines at the sheet's width, and all of them in view.
        QVERIFY(message->heightForWidth(message->width()) >
                2 * message->fontMetrics().lineSpacing());
        CRM_TRY_VERIFY(message->height() >= message->heightForWidth(message->width()));
        CRM_TRY_VERIFY(wholeInView(message, dialog));
        QVERIFY(m_model->sheet());
    }

    // The first batch of the extractor shows all its results at once: the sheet takes the
    // height of the list, so that no row (a failed one last) stays hidden below its edge.
    void extractorFitsTheFirstBatch() {
        ExtractionModel *extraction = m_model->extraction();
        // Replaces the real work before sources are chosen, so nothing tries to decode the test's
        // files: the first operation does nothing, and the second reports an MP3 beside the video
        // without writing one.
        extraction->setOperations({[](const QString &, const QString &, AudioFormat, bool) {},
                                   [](const QString &video, bool) {
                                       return AudioExtraction::BatchOutcome::savedTo(
                                           AudioExtraction::mp3BesidePath(video, false));
                                   }});
        m_model->setSheet(LibrarySheet::extractAudio());
        QPointer<QDialog> dialog = m_view->presentedSheet();
        QVERIFY(dialog && QTest::qWaitForWindowExposed(dialog));
        // Three sources give three rows. The last one has no path and becomes the failed row.
        extraction->selectSources({m_folder->write(QStringLiteral("a.mp4")),
                                   m_folder->write(QStringLiteral("b.mp4")), std::nullopt});
        QScrollArea *list = nullptr;
        // The list may appear only after the sources are taken, so the search itself is repeated
        // in the wait. The assignment keeps the found list for the checks below.
        CRM_TRY_VERIFY((list = dialog->findChild<QScrollArea *>(QStringLiteral("batchList"))) &&
                       list->isVisible());
        CRM_TRY_COMPARE(list->height(), 135);
        // Every row of the list is in view, none cut by the sheet's edge.
        CRM_TRY_VERIFY(wholeInView(list, dialog));
        m_model->setSheet(std::nullopt);
    }

    // A new case replaces the sheet, the same case keeps it, and none closes it.
    void sheetFollowsModel() {
        m_model->setSheet(LibrarySheet::addGroup());
        QPointer<QDialog> first = m_view->presentedSheet();
        QVERIFY(first);
        // An equal sheet set again must not rebuild the dialog, or text already typed into it
        // would be lost.
        m_model->setSheet(LibrarySheet::addGroup());
        QCOMPARE(m_view->presentedSheet(), first.data());

        m_model->setSheet(LibrarySheet::extractAudio());
        QPointer<QDialog> second = m_view->presentedSheet();
        QVERIFY(second && second != first);
        // Waits until the old dialog is really gone, because its closing must not clear the new
        // sheet in the model; the next line checks that.
        CRM_TRY_VERIFY(!first);
        QCOMPARE(m_model->sheet()->kind(), LibrarySheet::Kind::extractAudio);

        // Locking takes the sheet from the model and from the window in the same call; only the
        // deletion of the dialog object may come later.
        m_model->lock();
        QVERIFY(!m_model->sheet());
        QVERIFY(!m_view->presentedSheet());
        CRM_TRY_VERIFY(!second);
    }

    // An import failure offers "Повторить…" before "Закрыть"; any other error only "Закрыть".
    // Each name editor gets its texts and the name it starts from.
    void nameEditors_data() {
        // The kind is passed as an int and turned back into the enum in the test.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("name");
        QTest::newRow("rename group")
            << int(LibrarySheet::Kind::renameGroup) << QStringLiteral("Переименовать группу")
            << QStringLiteral("Название группы") << QStringLiteral("Сохранить") << m_group.name;
        // The title is written out because data functions run before init() has set m_older. The
        // group's name can be read from m_group, which is set with the object.
        QTest::newRow("rename meeting")
            << int(LibrarySheet::Kind::renameMeeting) << QStringLiteral("Переименовать запись")
            << QStringLiteral("Название записи") << QStringLiteral("Сохранить")
            << QStringLiteral("Старая <i>встреча</i>");
        QTest::newRow("new group")
            << int(LibrarySheet::Kind::addGroup) << QStringLiteral("Новая группа")
            << QStringLiteral("Название группы") << QStringLiteral("Создать") << QString();
    }

    void nameEditors() {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QString, field);
        QFETCH(QString, action);
        QFETCH(QString, name);
        using Kind = LibrarySheet::Kind;
        // The default case stands for the new group, the remaining kind in the table.
        switch (Kind(kind)) {
        case Kind::renameGroup:
            m_model->setSheet(LibrarySheet::renameGroup(m_group));
            break;
        case Kind::renameMeeting:
            m_model->setSheet(LibrarySheet::renameMeeting(m_older));
            break;
        default:
            m_model->setSheet(LibrarySheet::addGroup());
        }
        QPointer<QDialog> sheet = m_view->presentedSheet();
        QVERIFY(sheet);
        auto *editor = sheet->findChild<NameEditorView *>();
        QVERIFY(editor);
        // A rename starts from the present name with its tags unchanged, and a new group from an
        // empty field.
        QCOMPARE(editor->name(), name);
        QVERIFY(labelTexts(editor).contains(title));
        QCOMPARE(editor->nameField()->accessibleName(), field);
        QCOMPARE(editor->buttons()->confirmButton()->text(), action);
    }

    // A name the controller refuses comes back as its message and the sheet stays; an accepted
    // one closes it.
    void nameEditorSaves() {
        m_model->setSheet(LibrarySheet::addGroup());
        QPointer<QDialog> sheet = m_view->presentedSheet();
        auto *editor = sheet->findChild<NameEditorView *>();
        // A group with this name exists already, so the name is refused without a write and the
        // message is there as soon as the click returns.
        editor->nameField()->setText(m_group.name);
        editor->buttons()->confirmButton()->click();
        QVERIFY(editor->error());
        QVERIFY(m_model->sheet());
        QVERIFY(sheet && sheet->isVisible());

        editor->nameField()->setText(QStringLiteral("Партнёры"));
        editor->buttons()->confirmButton()->click();
        // The sheet closes only when the save is done, so this is waited for.
        CRM_TRY_VERIFY(!m_model->sheet());
        // The group from init() and the one just created; the refused try has added nothing.
        QCOMPARE(m_model->catalog().groups.size(), 2);
        CRM_TRY_VERIFY(!sheet);
    }

    void speakerSheets() {
        // The sheet has a field for each speaker number passed and for no other: 1 and 2 have one,
        // 3 has none. No names are stored for this meeting yet, so the names start empty.
        m_model->setSheet(LibrarySheet::nameSpeakers(m_older, {1, 2}));
        auto *names = m_view->presentedSheet()->findChild<SpeakerNamesView *>();
        QVERIFY(names);
        QVERIFY(names->names().isEmpty());
        QVERIFY(names->nameField(1));
        QVERIFY(names->nameField(2));
        QVERIFY(!names->nameField(3));

        // The original and current speakers differ on purpose, to show which of them the
        // correction sheet starts from.
        SpeakerTranscript::Utterance utterance;
        utterance.line = 0;
        utterance.originalSpeaker = 1;
        utterance.currentSpeaker = 2;
        utterance.timestamp = QStringLiteral("0:00:01");
        utterance.text = QStringLiteral("Текст");
        m_model->setSheet(LibrarySheet::correctSpeaker(m_older, utterance, {1, 2, 3}));
        auto *correction = m_view->presentedSheet()->findChild<SpeakerCorrectionView *>();
        QVERIFY(correction);
        // Starts from the current speaker, 2, and not from the original one, 1.
        QCOMPARE(correction->selection(), qint64(2));
        QVERIFY(!m_view->presentedSheet()->findChild<SpeakerNamesView *>());
    }

    void otherSheets() {
        // Made with a group and uneven retention settings, so that a field lost on the way to the
        // sheet would show in the comparison below.
        MeetingImport request(m_folder->write(QStringLiteral("Звонок.mp4")), m_group.id,
                              RetentionSettings{true, false});
        m_model->setSheet(LibrarySheet::importMedia(request));
        auto *import = m_view->presentedSheet()->findChild<ImportMeetingView *>();
        QVERIFY(import);
        QCOMPARE(import->request(), request);

        m_model->setSheet(LibrarySheet::recordMicrophone());
        QVERIFY(m_view->presentedSheet()->findChild<RecordSetupView *>());

        m_model->setSheet(LibrarySheet::analysisTemplates());
        // Here the view is itself the dialog, so the presented sheet is cast; the other sheets
        // hold their view as a child.
        QVERIFY(qobject_cast<TemplateAdminView *>(m_view->presentedSheet()));
        QCOMPARE(m_view->presentedSheet()->windowModality(), Qt::WindowModal);
        m_model->setSheet(std::nullopt);
        QVERIFY(!m_view->presentedSheet());
    }

    // Every sheet, alert and panel takes the keyboard focus as it appears, also when it appears
    // on its own (an error after a job), and Escape closes it.
    void dialogsTakeFocusAndEscape_data() {
        // The texts are the keys of the map in the test, so a new row needs an entry there as
        // well.
        QTest::addColumn<QString>("opened");
        for (const char *opened : {"new group", "rename group", "rename meeting", "speaker names",
                                   "speaker correction", "import", "extract audio", "record",
                                   "error", "meeting deletion", "group deletion", "open library"})
            QTest::newRow(opened) << QString::fromLatin1(opened);
    }

    void dialogsTakeFocusAndEscape() {
        QFETCH(QString, opened);
        // Gives the model panels that open as dialogs of this window, which the "open library" row
        // needs.
        m_model->setFilePanels(std::make_shared<DialogFilePanels>(m_view.get()));
        QApplication::setActiveWindow(m_view.get());
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        SpeakerTranscript::Utterance utterance;
        utterance.originalSpeaker = 1;
        utterance.currentSpeaker = 1;
        utterance.timestamp = QStringLiteral("0:00:01");
        utterance.text = QStringLiteral("Текст");
        // The lambdas capture by reference and run before the test returns, so the locals above
        // stay valid for them.
        const QHash<QString, std::function<void()>> open{
            {"new group", [&] { m_model->setSheet(LibrarySheet::addGroup()); }},
            {"rename group", [&] { m_model->setSheet(LibrarySheet::renameGroup(m_group)); }},
            {"rename meeting", [&] { m_model->setSheet(LibrarySheet::renameMeeting(m_older)); }},
            {"speaker names",
             [&] {
                 m_model->setSheet(LibrarySheet::nameSpeakers(m_older, {1, 2}));
             }},
            {"speaker correction",
             [&] {
                 m_model->setSheet(LibrarySheet::correctSpeaker(m_older, utterance, {1, 2}));
             }},
            {"import",
             [&] {
                 m_model->setSheet(LibrarySheet::importMedia(
                     MeetingImport(m_folder->write(QStringLiteral("Звонок.m4a")), std::nullopt,
                                   RetentionSettings{})));
             }},
            {"extract audio", [&] { m_model->setSheet(LibrarySheet::extractAudio()); }},
            {"record", [&] { m_model->setSheet(LibrarySheet::recordMicrophone()); }},
            {"error", [&] { m_model->setError(QStringLiteral("Речь в записи не распознана.")); }},
            {"meeting deletion", [&] { m_view->setPendingDeletion(m_older); }},
            {"group deletion", [&] { m_view->setPendingGroupDeletion(m_group); }},
            {"open library", [&] { m_model->chooseLibrary(); }},
        };
        // value() gives an empty function for an unknown key, and calling that throws, so the row
        // names and the keys here must match exactly.
        open.value(opened)();
        // Whatever was opened is found as the active window and not by type, so that one set of
        // checks fits sheets, alerts and file panels.
        CRM_TRY_VERIFY(QApplication::activeWindow() &&
                       QApplication::activeWindow() != m_view.get());
        QPointer<QWidget> dialog = QApplication::activeWindow();
        QVERIFY(dialog->isModal() || dialog->windowModality() != Qt::NonModal);
        CRM_TRY_VERIFY(QApplication::focusWidget());
        QWidget *focused = QApplication::focusWidget();
        // The focus may be on the dialog itself or on something inside it; the message names the
        // class of the widget that has it instead.
        QVERIFY2(focused == dialog || dialog->isAncestorOf(focused),
                 qPrintable(focused->metaObject()->className()));

        // Sent to the focused widget, as a real key press would be, so a field that swallowed
        // Escape would make the test fail.
        QTest::keyClick(focused, Qt::Key_Escape);
        CRM_TRY_VERIFY(!dialog || !dialog->isVisible());
        QVERIFY(!m_model->sheet());
        QVERIFY(!m_model->error());
        QVERIFY(!m_view->pendingDeletion() && !m_view->pendingGroupDeletion());
        QVERIFY(m_model->store());
        // Escape in the library panel must leave the open library as it was, so the store and its
        // folder are checked for all rows.
        QCOMPARE(m_model->store()->root(), m_root);
    }

    // The record sheet opens in its title, and Return starts the recording once a group is
    // chosen, as every sheet's confirming button does; it opens no second sheet.
    void recordSheetStartsOnReturn() {
        activate();
        m_model->setSheet(LibrarySheet::recordMicrophone());
        QPointer<QDialog> dialog = m_view->presentedSheet();
        QVERIFY(dialog);
        auto *sheet = dialog->findChild<RecordSetupView *>();
        QVERIFY(sheet);
        CRM_TRY_VERIFY(QApplication::activeWindow() == dialog.data());
        CRM_TRY_VERIFY(QApplication::focusWidget());
        QVERIFY2(QApplication::focusWidget() == sheet->titleField(),
                 QApplication::focusWidget()->metaObject()->className());

        // The sheet's default button, which Return presses wherever it reaches the sheet, is
        // the one that starts.
        QVERIFY(sheet->buttons()->confirmButton()->isDefault());
        // A default button here would take Return for itself and open the group sheet instead of
        // starting the recording.
        QVERIFY(!sheet->newGroupButton()->isDefault());

        // Without a group it starts nothing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!sheet->creatingGroup());
        QVERIFY(!m_model->recordingStarter()->isStarting());
        QVERIFY(dialog->isVisible());

        // With the picker as it opened, Return did nothing; picking this entry is the one change
        // before Return is pressed again.
        sheet->groupPicker()->setCurrentIndex(1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!sheet->creatingGroup());
        // Both outcomes count, since starting may already have finished by the time this line
        // runs.
        QVERIFY(m_model->recordingStarter()->isStarting() || m_model->recording());
        // Closed while it starts, the recording is given up.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        CRM_TRY_VERIFY(!m_model->recordingStarter()->isStarting());
        // If the recording began before Escape reached the sheet there is nothing left to give up,
        // so it is stopped here and the test does not end with it running.
        if (m_model->recording())
            m_model->stopRecording(false);
    }

    // A sheet whose save is being written shows it: a spinner, and its save disabled. Closed
    // with Escape meanwhile, the write's failure still reaches the window's alert, naming what
    // it changed; left open, the sheet shows the failure itself and may save again. Either way
    // the stored value shows.
    void sheetWaitsForItsWrite_data() {
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("subject"); // what the alert names
        QTest::addColumn<QString>("failure"); // the message begins with it
        QTest::addColumn<bool>("closed");
        // Written out and not taken from m_older, which init() has not set yet when this function
        // runs. The tags are expected in the alert exactly as typed.
        const QString meeting = QStringLiteral("«Старая <i>встреча</i>»: ");
        const QString edit = QStringLiteral("Не удалось изменить запись. ");
        const struct {
            const char *opened;
            QString subject;
            QString failure;
        } sheets[] = {
            {"rename meeting", meeting, edit},
            {"speaker names", meeting, edit},
            {"speaker correction", meeting, edit},
            // Named as typed: the sheet that held the name is gone.
            {"new group", QStringLiteral("«Новое название»: "),
             QStringLiteral("Не удалось создать группу. ")},
            {"rename group", QStringLiteral("«Клиенты <b>»: "),
             QStringLiteral("Не удалось переименовать группу. ")},
        };
        // Five sheets, each closed and left open, give ten rows.
        for (const auto &sheet : sheets)
            for (const bool closed : {true, false})
                QTest::newRow(
                    (QByteArray(sheet.opened) + (closed ? ", closed" : ", left open")).constData())
                    << QString::fromLatin1(sheet.opened) << sheet.subject << sheet.failure
                    << closed;
    }
    void sheetWaitsForItsWrite() {
        QFETCH(QString, opened);
        QFETCH(QString, subject);
        QFETCH(QString, failure);
        QFETCH(bool, closed);
        // The groups are stored in library.json and a meeting's own data in its meeting.json, so
        // the file to block depends on what the sheet changes.
        const bool group = opened.endsWith(QStringLiteral("group"));
        m_model->setSelection(m_older.id);
        // The page is on show before anything is blocked or held, so what it displays later comes
        // from the edit and its failure.
        CRM_TRY_VERIFY(showsPage(m_older.id));
        activate();
        QVERIFY(
            blockFile(group ? m_root + QStringLiteral("/library.json")
                            : meetingFolder(m_root, m_older.id) + QStringLiteral("/meeting.json")));
        // Taken before the sheet is used, so the save stops midway and the waiting state can be
        // looked at for as long as needed. The write fails only when it is released and meets the
        // blocked file.
        HeldWrites held(m_model->writes());

        SpeakerTranscript::Utterance utterance;
        utterance.originalSpeaker = 1;
        utterance.currentSpeaker = 1;
        utterance.timestamp = QStringLiteral("0:00:01");
        utterance.text = QStringLiteral("Текст");
        if (opened == QStringLiteral("rename meeting"))
            m_model->setSheet(LibrarySheet::renameMeeting(m_older));
        else if (opened == QStringLiteral("speaker names"))
            m_model->setSheet(LibrarySheet::nameSpeakers(m_older, {1, 2}));
        else if (opened == QStringLiteral("speaker correction"))
            m_model->setSheet(LibrarySheet::correctSpeaker(m_older, utterance, {1, 2}));
        else if (opened == QStringLiteral("new group"))
            m_model->setSheet(LibrarySheet::addGroup());
        else
            m_model->setSheet(LibrarySheet::renameGroup(m_group));
        QPointer<QDialog> sheet = m_view->presentedSheet();
        QVERIFY(sheet);
        auto *editor = sheet->findChild<SheetEditor *>();
        QVERIFY(editor);
        // Each editor is given a value that differs from the stored one. For the correction the
        // utterance has speaker 1, so 2 is a real change.
        if (auto *names = sheet->findChild<NameEditorView *>())
            names->nameField()->setText(QStringLiteral("Новое название"));
        else if (auto *speakers = sheet->findChild<SpeakerNamesView *>())
            speakers->nameField(1)->setText(QStringLiteral("Анна"));
        else
            sheet->findChild<SpeakerCorrectionView *>()->setSelection(2);
        SheetButtons *buttons = editor->buttons();
        QVERIFY(!buttons->savingSign()->isVisible());
        QTest::keyClick(editor, Qt::Key_Return);
        // From here the write has been started but not carried out, which is the state that the
        // next checks are about.
        QVERIFY(held.waitForHeldCount());
        QVERIFY(buttons->savingSign()->isVisible());
        QVERIFY(!buttons->confirmButton()->isEnabled());
        QVERIFY(buttons->cancelButton()->isEnabled());
        // Meanwhile the page shows the new title.
        auto *page = qobject_cast<MeetingDetailView *>(m_view->detailColumn()->page());
        QVERIFY(page);
        if (opened == QStringLiteral("rename meeting"))
            CRM_TRY_COMPARE(page->titleLabel()->fullText(), QStringLiteral("Новое название"));

        if (closed) {
            QTest::keyClick(editor, Qt::Key_Escape);
            CRM_TRY_VERIFY(!sheet);
            QVERIFY(!m_model->sheet());
            // No alert may appear yet: the write is still held, so its failure is not known.
            QVERIFY(!m_view->errorAlert());
            held.releaseAll();
            CRM_TRY_VERIFY(m_view->errorAlert());
            // With the sheet gone, the alert has to say what the failure was about, so the subject
            // comes before the failure text.
            QVERIFY2(m_view->errorAlert()->informativeText().startsWith(subject + failure),
                     qPrintable(m_view->errorAlert()->informativeText()));
        } else {
            held.releaseAll();
            CRM_TRY_VERIFY(editor->error());
            // The sheet shows the failure without the subject, as it is still open on the thing
            // being edited.
            QVERIFY2(editor->error()->startsWith(failure), qPrintable(*editor->error()));
            QVERIFY(sheet && sheet->isVisible());
            QVERIFY(!buttons->savingSign()->isVisible());
            QVERIFY(buttons->confirmButton()->isEnabled());
            QVERIFY(!m_view->errorAlert());
        }
        // The checks below need the failed write to be finished, and the row that left the sheet
        // open has not waited for that so far.
        CRM_TRY_VERIFY(!m_model->writes()->isBusy());
        // What is stored shows again.
        QVERIFY(*m_model->listing()->meeting(m_older.id) == m_older);
        // Comparing the whole list shows both that a new group was not kept and that a rename was
        // taken back.
        QCOMPARE(m_model->catalog().groups, QList<MeetingGroup>{m_group});
        // The page goes back from the new title, shown while the write was held, to the stored
        // one.
        CRM_TRY_COMPARE(page->titleLabel()->fullText(), m_older.title);
        // A sheet that showed the failure itself raises no alert besides.
        QCOMPARE(m_view->errorAlert() != nullptr, closed);
    }

    // While a list, a calendar or a menu of a sheet is open, Return and Escape go to it alone:
    // Return picks in the list without starting what the sheet's default button does, Escape
    // closes the list and not the sheet. Once it is closed, the sheet's keys work again.
    void popupsKeepReturnAndEscape_data() {
        QTest::addColumn<int>("sheet");
        QTest::addColumn<QString>("control"); // combo, calendar or menu
        QTest::addColumn<int>("key");
        using Kind = LibrarySheet::Kind;
        const struct {
            const char *name;
            Kind sheet;
            const char *control;
        } rows[] = {
            {"record, group list", Kind::recordMicrophone, "combo"},
            {"import, group list", Kind::importMedia, "combo"},
            {"import, calendar", Kind::importMedia, "calendar"},
            {"speaker correction, list", Kind::correctSpeaker, "combo"},
            {"new group, field menu", Kind::addGroup, "menu"},
            {"speaker names, field menu", Kind::nameSpeakers, "menu"},
        };
        // Six controls with two keys each give twelve rows.
        for (const auto &row : rows)
            for (const auto &[key, keyName] : {std::pair{int(Qt::Key_Return), "Return"},
                                               std::pair{int(Qt::Key_Escape), "Escape"}})
                QTest::newRow((QByteArray(row.name) + ", " + keyName).constData())
                    << int(row.sheet) << QString::fromLatin1(row.control) << key;
    }

    void popupsKeepReturnAndEscape() {
        QFETCH(int, sheet);
        QFETCH(QString, control);
        QFETCH(int, key);
        using Kind = LibrarySheet::Kind;
        // The library's two meetings, in the order read from its folder.
        const QList<Meeting> listed = m_model->listing()->meetings();
        QCOMPARE(listed.size(), 2);
        SpeakerTranscript::Utterance utterance;
        utterance.originalSpeaker = 1;
        utterance.currentSpeaker = 1;
        utterance.timestamp = QStringLiteral("0:00:01");
        utterance.text = QStringLiteral("Текст");
        switch (Kind(sheet)) {
        case Kind::recordMicrophone:
            m_model->setSheet(LibrarySheet::recordMicrophone());
            break;
        case Kind::importMedia:
            m_model->setSheet(LibrarySheet::importMedia(MeetingImport(
                m_folder->write(QStringLiteral("Звонок.m4a")), std::nullopt, RetentionSettings{})));
            break;
        case Kind::correctSpeaker:
            m_model->setSheet(LibrarySheet::correctSpeaker(m_older, utterance, {1, 2}));
            break;
        case Kind::nameSpeakers:
            m_model->setSheet(LibrarySheet::nameSpeakers(m_older, {1, 2}));
            break;
        default:
            m_model->setSheet(LibrarySheet::addGroup());
        }
        QPointer<QDialog> dialog = m_view->presentedSheet();
        QVERIFY(dialog);
        // Made active before a popup is opened, so that the focus is in the sheet to start with
        // and can go back there afterwards.
        QApplication::setActiveWindow(dialog);
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        if (control == QStringLiteral("menu")) {
            // Something typed, so that the menu has items to move through.
            auto *field = dialog->findChild<QLineEdit *>();
            field->setFocus();
            field->setText(QStringLiteral("Имя"));
            // Stands for the menu key. The position is given twice, in the field's coordinates and
            // on the screen, as the event needs both.
            QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(4, 4),
                                   field->mapToGlobal(QPoint(4, 4)));
            QApplication::sendEvent(field, &menu);
        } else if (control == QStringLiteral("calendar")) {
            auto *field = dialog->findChild<QDateEdit *>();
            // Six pixels from the right edge and halfway down is on the field's arrow, which opens
            // the calendar; a click on the text would only place the cursor.
            QTest::mouseClick(field, Qt::LeftButton, {},
                              QPoint(field->width() - 6, field->height() / 2));
        } else {
            // The last of the sheet's lists: the group or speaker picker.
            dialog->findChildren<QComboBox *>().constLast()->showPopup();
        }
        CRM_TRY_VERIFY(QApplication::activePopupWidget());
        QWidget *popup = QApplication::activePopupWidget();
        // A list or calendar may pass the keys to a widget inside the popup, while a menu takes
        // them itself.
        QWidget *target = popup->focusWidget() ? popup->focusWidget() : popup;
        // Moves to an entry first, so that Return has something to pick in the popup.
        if (key == Qt::Key_Return)
            QTest::keyClick(target, Qt::Key_Down);
        QTest::keyClick(target, Qt::Key(key));
        CRM_TRY_VERIFY(!QApplication::activePopupWidget());

        // The sheet is still there and has done nothing.
        QTest::qWait(20);
        // The short wait gives a late reaction time to show. Without it these checks could pass
        // before a stray start or save had begun.
        QVERIFY(dialog && dialog->isVisible());
        QVERIFY(m_model->sheet());
        QCOMPARE(int(m_model->sheet()->kind()), sheet);
        QVERIFY(!m_model->recordingStarter()->isStarting() && !m_model->recording());
        // The drafts and the list together show that neither an import nor an edit has begun
        // behind the popup.
        QVERIFY(m_model->listing()->importDrafts().isEmpty());
        QCOMPARE(m_model->listing()->meetings(), listed);

        // With the popup gone, the focus is back in the sheet and Escape is the sheet's again.
        // (The offscreen platform leaves no window active when a menu closes by Escape; a
        // window manager gives the focus back to the sheet.)
        if (!QApplication::activeWindow())
            QApplication::setActiveWindow(dialog);
        CRM_TRY_VERIFY(QApplication::focusWidget() &&
                       dialog->isAncestorOf(QApplication::focusWidget()));
        QWidget *focused = QApplication::focusWidget();
        // The second Escape, with no popup open, closes the sheet; the first one went to the popup
        // alone.
        QTest::keyClick(focused, Qt::Key_Escape);
        QVERIFY(!m_model->sheet());
        CRM_TRY_VERIFY(!dialog);
    }

    // The meeting list and the detail column only ask; the window's alert confirms.
    void deletionRequestsFromColumns() {
        // The signals are sent directly, so the test covers what the window does with a request
        // and not the menus and buttons that make one.
        emit m_view->findChild<MeetingListView *>()->deletionRequested(m_newer);
        QVERIFY(m_view->deletionAlert());
        QCOMPARE(m_view->pendingDeletion()->id, m_newer.id);
        m_view->deletionAlert()->reject();
        QVERIFY(!m_view->pendingDeletion());

        emit m_view->detailColumn()->deletionRequested(m_older);
        QCOMPARE(m_view->pendingDeletion()->id, m_older.id);

        // The alert for m_older has not been answered yet; the group's request still gets an alert
        // of its own.
        emit m_view->findChild<LibrarySidebar *>()->groupDeletionRequested(m_group);
        QCOMPARE(m_view->pendingGroupDeletion()->id, m_group.id);
        QVERIFY(m_view->groupDeletionAlert());
    }

    void errorAlert_data() {
        QTest::addColumn<bool>("failedImport");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QStringList>("buttons");
        // The order matters, because the test compares the box's buttons with the whole list.
        const QStringList both{QStringLiteral("Повторить…"), QStringLiteral("Закрыть")};
        QTest::newRow("plain error")
            << false << QStringLiteral("Закрыть") << QStringList{QStringLiteral("Закрыть")};
        QTest::newRow("import failed, closed") << true << QStringLiteral("Закрыть") << both;
        QTest::newRow("import failed, retried") << true << QStringLiteral("Повторить…") << both;
    }

    void errorAlert() {
        QFETCH(bool, failedImport);
        QFETCH(QString, choice);
        QFETCH(QStringList, buttons);
        MeetingImport request(m_folder->write(QStringLiteral("Звонок.m4a")), m_group.id,
                              RetentionSettings{false, true});
        // A title of its own, so that the comparison at the end shows the retried request to be
        // the same one and not a fresh one for the same file.
        request.title = QStringLiteral("Звонок <b>клиенту</b>");
        // Comes before the error is set, so the failed import is already known when the alert is
        // made and gets its retry button.
        if (failedImport)
            QVERIFY(LibraryStates::failImport(*m_model, request));
        const QString message = QStringLiteral("Не удалось импортировать <b>файл</b>.");
        m_model->setError(message);

        QPointer<QMessageBox> box = m_view->errorAlert();
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("Corvane CRM"));
        verifyAlertText(box, QStringLiteral("Corvane CRM"), message);
        QCOMPARE(buttonTexts(box), buttons);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        // A short message reads in a line or two, not a narrow column of a few words each.
        auto *shown = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        // The width is 0 or not final until the box is laid out, so measuring starts after it is
        // set.
        CRM_TRY_VERIFY(shown->width() > 0);
        QVERIFY(shown->fontMetrics()
                    .boundingRect(QRect(0, 0, shown->width(), 1000), Qt::TextWordWrap, message)
                    .height() <= 2 * shown->fontMetrics().lineSpacing());

        // Either button clears both the error and the failed import. A retry still gets the full
        // request, which the sheet now holds.
        button(box, choice)->click();
        QVERIFY(!m_model->error());
        QVERIFY(!m_model->failedImport());
        CRM_TRY_VERIFY(!box);
        if (choice == QStringLiteral("Повторить…")) {
            QVERIFY(m_model->sheet());
            QCOMPARE(m_model->sheet()->kind(), LibrarySheet::Kind::importMedia);
            QCOMPARE(*m_model->sheet()->request(), request);
        } else {
            QVERIFY(!m_model->sheet());
        }
    }

    // "Повторить…" opens the import sheet only while an import could start: while a sheet is
    // open, a job or a recording runs or a library is being opened it is there but disabled, and it
    // comes back when the way is free. The open sheet is never replaced.
    void retryFollowsImportGuard_data() {
        QTest::addColumn<Busy>("busy");
        QTest::newRow("sheet open") << Busy::sheet;
        QTest::newRow("job") << Busy::progress;
        QTest::newRow("recording") << Busy::recording;
        QTest::newRow("opening") << Busy::opening;
        QTest::newRow("reading a drop") << Busy::readingDrop;
    }

    void retryFollowsImportGuard() {
        QFETCH(Busy, busy);
        MeetingImport request(m_folder->write(QStringLiteral("Звонок.m4a")), m_group.id,
                              RetentionSettings{false, true});
        QVERIFY(LibraryStates::failImport(*m_model, request));
        m_model->setError(QStringLiteral("Не удалось добавить встречу."));
        QPointer<QMessageBox> box = m_view->errorAlert();
        QAbstractButton *retry = button(box, QStringLiteral("Повторить…"));
        QVERIFY(retry->isEnabled());
        // Retrying is the default while it is possible, so that Return does it.
        QCOMPARE(box->defaultButton(), retry);

        // The alert is open before the state changes, so this checks that the button follows the
        // model and not just how it was made.
        const auto state = makeBusy(*m_model, busy, m_access);
        QVERIFY(state);
        // Has a value in the row where a sheet is open; in the others a sheet that appeared would
        // show as a difference.
        const std::optional<LibrarySheet> before = m_model->sheet();
        QVERIFY(!m_model->canImport());
        QVERIFY(!retry->isEnabled());
        // The default moves to closing, so Return still does something sensible and cannot start
        // an import.
        QCOMPARE(box->defaultButton(), button(box, QStringLiteral("Закрыть")));
        // Whatever still reaches it (a click, Return) does not start an import now.
        retry->click();
        QCOMPARE(m_model->sheet().has_value(), before.has_value());
        if (before)
            QCOMPARE(m_model->sheet()->id(), before->id());
        if (box) {
            // Return now presses the close button, which closes the alert and leaves the sheet as
            // it was.
            QTest::keyClick(box, Qt::Key_Return);
            CRM_TRY_VERIFY(!box);
        }
        QCOMPARE(m_model->sheet().has_value(), before.has_value());
        if (before)
            QCOMPARE(m_model->sheet()->kind(), LibrarySheet::Kind::addGroup);
    }

    // The retry comes back enabled as soon as the way is free again.
    void retryEnabledAgain() {
        MeetingImport request(m_folder->write(QStringLiteral("Звонок.m4a")), m_group.id,
                              RetentionSettings{false, true});
        QVERIFY(LibraryStates::failImport(*m_model, request));
        // A job held by the test, for another meeting, which keeps the import gate shut until
        // end() is called.
        HeldJob other(*m_model, QUuid::createUuid(), QStringLiteral("Другая"));
        QVERIFY(other.reached());
        QVERIFY(other.report(40));
        m_model->setError(QStringLiteral("Не удалось добавить встречу."));
        QPointer<QMessageBox> box = m_view->errorAlert();
        QAbstractButton *retry = button(box, QStringLiteral("Повторить…"));
        // Here the alert appears while the job is already running, so the button starts out
        // disabled; the test above covers the opposite order.
        QVERIFY(!retry->isEnabled());
        QVERIFY(other.end());
        // Checked without waiting: the button has to follow in the same step in which the job
        // ends.
        QVERIFY(retry->isEnabled());
        retry->click();
        CRM_TRY_VERIFY(!box);
        QCOMPARE(m_model->sheet()->kind(), LibrarySheet::Kind::importMedia);
        QCOMPARE(*m_model->sheet()->request(), request);
    }

    void errorClearedElsewhereClosesAlert() {
        m_model->setError(QStringLiteral("Первая"));
        QPointer<QMessageBox> first = m_view->errorAlert();
        // A second error gets a box of its own; the first box closes, and its closing must not
        // clear the new error.
        m_model->setError(QStringLiteral("Вторая"));
        CRM_TRY_VERIFY(!first);
        QCOMPARE(m_view->errorAlert()->informativeText(), QStringLiteral("Вторая"));
        m_model->setError(std::nullopt);
        QVERIFY(!m_view->errorAlert());
    }

    void meetingDeletion_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("moved to the Trash") << true;
        QTest::newRow("cancelled") << false;
    }

    void meetingDeletion() {
        QFETCH(bool, confirm);
        QSignalSpy pending(m_view.get(), &LibraryView::pendingDeletionChanged);
        m_view->setPendingDeletion(m_older);
        QPointer<QMessageBox> box = m_view->deletionAlert();
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("Удалить встречу?"));
        verifyAlertText(box, QStringLiteral("Удалить встречу?"),
                        QStringLiteral("В Корзину попадут расшифровка «Старая <i>встреча</i>» "
                                       "и сохранённые в библиотеке вложения."));
        QCOMPARE(buttonTexts(box),
                 (QStringList{QStringLiteral("Переместить в Корзину"), QStringLiteral("Отмена")}));
        button(box, confirm ? QStringLiteral("Переместить в Корзину") : QStringLiteral("Отмена"))
            ->click();
        QVERIFY(!m_view->pendingDeletion());
        // One signal when the deletion was asked for and one when the answer cleared it, whichever
        // button was pressed.
        QCOMPARE(pending.count(), 2);
        CRM_TRY_VERIFY(!box);
        // Reads the listing anew at each call, so that the wait below can repeat it.
        const auto listed = [this] {
            QList<QUuid> ids;
            for (const Meeting &meeting : m_model->listing()->meetings())
                ids << meeting.id;
            return ids.contains(m_older.id);
        };
        // Moved in the background: the list follows once the folder is in the Trash.
        CRM_TRY_COMPARE(listed(), !confirm);
        // For a cancelled deletion the wait above passes at once, as the meeting is still listed.
        // The pause and the second look would catch a deletion that came late.
        QTest::qWait(20);
        QCOMPARE(listed(), !confirm);
        // The folder has to agree with the list: gone from the library after confirming, still in
        // place after cancelling.
        QCOMPARE(QFileInfo::exists(meetingFolder(m_root, m_older.id)), !confirm);
    }

    void groupDeletion_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("deleted") << true;
        QTest::newRow("cancelled") << false;
    }

    void groupDeletion() {
        QFETCH(bool, confirm);
        m_view->setPendingGroupDeletion(m_group);
        QPointer<QMessageBox> box = m_view->groupDeletionAlert();
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("Удалить группу?"));
        verifyAlertText(box, QStringLiteral("Удалить группу?"),
                        QStringLiteral("Встречи из группы «Клиенты <b>» перейдут в раздел "
                                       "«Без группы» вместе с расшифровками и вложениями."));
        QCOMPARE(buttonTexts(box),
                 (QStringList{QStringLiteral("Удалить группу"), QStringLiteral("Отмена")}));
        // Its bold title is shown whole, never cut to "Удалить групп…".
        box->show();
        // Widths are final only once the box is on screen, so it is shown before the heading is
        // measured.
        QVERIFY(QTest::qWaitForWindowExposed(box));
        auto *heading = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(heading->width() >=
                heading->fontMetrics().horizontalAdvance(QStringLiteral("Удалить группу?")));
        QVERIFY(wholeInView(heading, box));
        button(box, confirm ? QStringLiteral("Удалить группу") : QStringLiteral("Отмена"))->click();
        QVERIFY(!m_view->pendingGroupDeletion());
        CRM_TRY_VERIFY(!box);
        // After cancelling the group is there from the start and this passes at once, so the pause
        // and the same check below look for a late deletion.
        CRM_TRY_COMPARE(m_model->catalog().groups.isEmpty(), confirm);
        QTest::qWait(20);
        QCOMPARE(m_model->catalog().groups.isEmpty(), confirm);
    }

    // The first visible entry is selected whenever the selection is not visible.
    void selectionKeeping() {
        // Nothing has been selected by the test yet: the window has picked the top row, which is
        // the newer meeting.
        QCOMPARE(m_model->selection(), std::optional<QUuid>(m_newer.id));
        m_model->setSelection(m_older.id);

        Meeting added =
            meeting(QStringLiteral("Ещё одна"), QDateTime(QDate(2026, 3, 3), QTime(9, 0)));
        QVERIFY(LibraryStates::storeMeeting(*m_model, added));
        // The added meeting is the newest and goes to the top, but the selected one is still
        // visible, so the selection stays.
        QCOMPARE(m_model->selection(), std::optional<QUuid>(m_older.id));

        m_model->listing()->setSection(LibrarySection::ungrouped());
        // m_older is in the group and so leaves the rows. Of the two ungrouped meetings, the added
        // one of 3 March comes before m_newer of 2 March.
        QCOMPARE(m_model->selection(), std::optional<QUuid>(added.id));

        m_model->listing()->setPeriod(MeetingPeriod::today);
        // With no row left to select, the selection is empty and does not keep a hidden meeting.
        QCOMPARE(m_model->selection(), std::nullopt);

        m_model->listing()->setPeriod(MeetingPeriod::all);
        // The selection is chosen afresh from the rows on show, which are still the ungrouped
        // ones; the earlier selection of m_older is not brought back.
        QCOMPARE(m_model->selection(), std::optional<QUuid>(added.id));
    }

    // In a list long enough for a new filter's rows to be worked out in the background, a
    // meeting moved to another group is followed there: while that group's rows are worked
    // out, the meeting stays selected and its page stays as it is, whatever else moves in the
    // rows on show meanwhile; once the group's rows are on show, the list shows the meeting's
    // row selected.
    void longListKeepsTheMeetingWhileItsRowsAreWorkedOut() {
        const MeetingGroup other{QUuid::createUuid(), QStringLiteral("Архив")};
        LibraryCatalog catalog;
        catalog.groups = {m_group, other};
        const QDateTime start(QDate(2026, 3, 1), QTime(10, 0));
        QList<Meeting> meetings;
        // Meeting i lies i hours before the start, so the list is in index order. Even numbers go
        // to m_group and odd ones to the other group, 5250 each.
        for (int i = 0; i < 10500; ++i)
            meetings << meeting(QStringLiteral("Встреча %1").arg(i),
                                start.addSecs(-3600 * qint64(i)), i % 2 ? other.id : m_group.id);
        // As in busyWith(), the window goes before the model that it points at.
        m_view.reset();
        m_model = std::make_unique<LibraryModel>([this] { return m_access; }, nullptr);
        QVERIFY(show(*m_model, m_folder->filePath(QStringLiteral("Длинная")), catalog, meetings));
        m_view = std::make_unique<LibraryView>(m_model.get(), &m_login);
        QVERIFY(WindowFixture::showAt(*m_view, QSize(1120, 700)));
        LibraryListing *listing = m_model->listing();
        listing->setSection(LibrarySection::group(m_group.id));
        // The section's rows are worked out in the background, so the row to click exists only
        // after this.
        CRM_TRY_VERIFY(!listing->isFiltering());
        // 4000 is even, so this meeting is in m_group, at row 2000 of its 5250, far from both ends
        // of the list.
        const Meeting &moved = meetings.at(4000);
        clickEntry(moved.id);
        CRM_TRY_VERIFY(showsPage(moved.id));
        // Kept to show later that the page is the very same widget; a rebuilt page for the same
        // meeting would fail the comparison.
        const QPointer<QWidget> page = m_view->detailColumn()->page();

        // Background work is held before the move, so the new group's rows cannot be finished
        // until release() and the state in between lasts.
        HeldBackground held;
        QVERIFY(held.waitForHeld());
        m_model->moveMeeting(moved.id, other.id);
        QVERIFY(listing->isFiltering());
        // Meeting 10 is in the group still on show. Its new date in 2021 is older than that of any
        // other meeting here, the last of which lies 10499 hours before the start, so its row
        // moves to the end.
        m_model->setMeetingDate(meetings.at(10).id, Date::fromDateTime(start.addYears(-5)));
        CRM_TRY_VERIFY(!m_view->detailColumn()->isUpdatePending());
        QCoreApplication::processEvents();
        // Checked again, so that the lines below are known to describe the time before the new
        // rows arrived.
        QVERIFY(listing->isFiltering());
        QCOMPARE(m_model->selection(), std::optional(moved.id));
        QVERIFY(page && showsPage(moved.id));
        QCOMPARE(m_view->detailColumn()->page(), page.data());

        held.release();
        CRM_TRY_VERIFY(!listing->isFiltering());
        // The listing has followed the meeting to its new group, without the test choosing that
        // section.
        QVERIFY(listing->section() == LibrarySection::group(other.id));
        QListView *list = entries();
        // Found by the rows' own index: a wait looks many times.
        const auto *rows = qobject_cast<const MeetingListModel *>(list->model());
        // Looks the row up at each use, as an index kept from before could point to another row
        // after a change.
        const auto movedRow = [&] { return rows->index(rows->rowOf(moved.id)); };
        QCoreApplication::processEvents();
        QVERIFY(list->viewport()->rect().contains(list->visualRect(movedRow())));
        QCOMPARE(m_model->selection(), std::optional(moved.id));
        QCOMPARE(list->selectionModel()->selectedIndexes(), QModelIndexList{movedRow()});
        QVERIFY(page && showsPage(moved.id));
        QCOMPARE(m_view->detailColumn()->page(), page.data());
        // Lets the two edits be written before cleanup() removes the folder beneath them.
        CRM_TRY_VERIFY(!m_model->writes()->isBusy());
    }

    // A save that ends after the user clicked another meeting leaves that click, the list's
    // place and the keyboard focus as the user set them.
    void lateSaveKeepsTheClick_data() {
        QTest::addColumn<QString>("edit");
        for (const char *edit : {"date", "group", "rename", "speaker names"})
            QTest::newRow(edit) << QString::fromLatin1(edit);
    }
    void lateSaveKeepsTheClick() {
        QFETCH(QString, edit);
        showNewerMeetings();
        activate();
        QListView *list = entries();
        // m_newer is the last but one of 32 rows, so the list is scrolled and its place can be
        // seen to change if something moves it.
        list->scrollToBottom();
        clickEntry(m_newer.id);
        QCOMPARE(m_model->selection(), m_newer.id);
        CRM_TRY_VERIFY(showsPage(m_newer.id));

        // Taken before the edit, so that the click on the other meeting surely comes while the
        // save is unfinished.
        HeldWrites held(m_model->writes());
        EditAnswer answer;
        if (edit == QStringLiteral("date")) {
            // Typed into the page's date field and confirmed.
            QDateEdit *field =
                qobject_cast<MeetingDetailView *>(m_view->detailColumn()->page())->dateField();
            field->setFocus();
            // The digits run on from one section to the next: 15 for the day, 01 for the month and
            // 2020 for the year, which the check at the end expects as 15 January 2020.
            field->setSelectedSection(QDateTimeEdit::DaySection);
            QTest::keyClicks(field, QStringLiteral("15012020"));
            QTest::keyClick(field, Qt::Key_Return);
        } else if (edit == QStringLiteral("group")) {
            m_model->moveMeeting(m_newer.id, m_group.id);
        } else if (edit == QStringLiteral("rename")) {
            answer = m_model->renameMeeting(m_newer.id, QStringLiteral("Переименованная"));
        } else {
            answer = m_model->nameSpeakers(m_newer.id, {{1, QStringLiteral("Анна")}});
        }
        QVERIFY(held.waitForHeldCount());
        // The click that must win. From here the selection, focus and scroll place are the user's,
        // and the finished save must not touch them.
        clickEntry(m_older.id);
        CRM_TRY_VERIFY(showsPage(m_older.id));
        QCOMPARE(QApplication::focusWidget(), list);
        // Noted while the write is still held, after the edit has already moved its row, so that
        // only the effect of the finished save is compared.
        const std::pair<QUuid, int> place = listPlace();

        held.releaseAll();
        CRM_TRY_VERIFY(!m_model->writes()->isBusy());
        QVERIFY(!answered(answer));
        // Time for a late reaction to the finished save, which would otherwise come after the
        // checks below.
        QTest::qWait(50);
        CRM_TRY_VERIFY(!m_view->detailColumn()->isUpdatePending());
        QVERIFY(!m_model->error());

        QCOMPARE(m_model->selection(), m_older.id);
        // The current row and the selected row are separate in Qt's views, and the arrow keys go
        // on from the current one, so both are checked.
        QCOMPARE(list->currentIndex(), entryIndex(m_older.id));
        QCOMPARE(list->selectionModel()->selectedIndexes(),
                 QModelIndexList{entryIndex(m_older.id)});
        QVERIFY(showsPage(m_older.id));
        QCOMPARE(QApplication::focusWidget(), list);
        QVERIFY(listPlace() == place);
        // The edit itself is stored.
        QVERIFY(m_model->listing()->meeting(m_newer.id));
        // A copy taken from the listing after the writes have ended, with just the edited field
        // compared below.
        const Meeting saved = *m_model->listing()->meeting(m_newer.id);
        QCOMPARE(saved.id, m_newer.id);
        if (edit == QStringLiteral("date"))
            QCOMPARE(saved.date.toDateTime().toLocalTime().date(), QDate(2020, 1, 15));
        else if (edit == QStringLiteral("group"))
            QCOMPARE(saved.groupID, m_group.id);
        else if (edit == QStringLiteral("rename"))
            QCOMPARE(saved.title, QStringLiteral("Переименованная"));
        else
            QVERIFY(saved.speakerNames);
    }

    // Moving the selected meeting to the Trash with the keyboard, from the list's menu or the
    // page's button: the first entry is then selected and scrolled into view, and the keyboard
    // is in the list, where the next Down moves on.
    void deletionKeepsTheKeyboardInTheList_data() {
        QTest::addColumn<bool>("fromPage");
        QTest::newRow("list menu") << false;
        QTest::newRow("page button") << true;
    }
    void deletionKeepsTheKeyboardInTheList() {
        QFETCH(bool, fromPage);
        const QList<Meeting> newer = showNewerMeetings();
        activate();
        QListView *list = entries();
        list->setFocus();
        CRM_TRY_COMPARE(QApplication::focusWidget(), list);
        // The End key goes to the bottom row, m_older, and leaves the list scrolled down.
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(m_model->selection(), m_older.id);
        CRM_TRY_VERIFY(showsPage(m_older.id));
        // Makes sure that the list is scrolled, or the later check that the first row was brought
        // into view would prove nothing.
        QVERIFY(list->verticalScrollBar()->value() > 0);

        if (fromPage) {
            QAbstractButton *remove = nullptr;
            // The button is found by its accessible name and not by a visible text.
            for (QAbstractButton *button :
                 m_view->detailColumn()->page()->findChildren<QAbstractButton *>())
                if (button->accessibleName() == QStringLiteral("Удалить встречу…"))
                    remove = button;
            QVERIFY(remove);
            remove->setFocus();
            QTest::keyClick(remove, Qt::Key_Space);
        } else {
            // Like the menu key, this asks for the menu at the current row and gives the point in
            // viewport and screen coordinates.
            const QPoint center = list->visualRect(list->currentIndex()).center();
            QContextMenuEvent event(QContextMenuEvent::Keyboard, center,
                                    list->viewport()->mapToGlobal(center));
            QApplication::sendEvent(list->viewport(), &event);
            CRM_TRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            // The entry is made active by its text, so the test does not depend on its place in
            // the menu; Return then triggers it.
            for (QAction *action : menu->actions())
                if (action->text() == QStringLiteral("Удалить…"))
                    menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
        }
        CRM_TRY_VERIFY(m_view->deletionAlert());
        QPointer<QMessageBox> box = m_view->deletionAlert();
        // Space presses the given button itself, whichever button is the default.
        QTest::keyClick(button(box, QStringLiteral("Переместить в Корзину")), Qt::Key_Space);
        CRM_TRY_VERIFY(!box);
        CRM_TRY_VERIFY(!QFileInfo::exists(meetingFolder(m_root, m_older.id)));
        CRM_TRY_VERIFY(!m_model->writes()->isBusy());
        // The meeting of 30 April, the last one made, is the top row of the list.
        CRM_TRY_VERIFY(showsPage(newer.last().id));
        QTest::qWait(50);

        QCOMPARE(m_model->selection(), newer.last().id);
        const QModelIndex first = entryIndex(newer.last().id);
        QCOMPARE(first.row(), 0);
        QCOMPARE(list->selectionModel()->selectedIndexes(), QModelIndexList{first});
        QVERIFY(list->viewport()->rect().contains(list->visualRect(first)));
        // The window remembers its focus widget even while it is not active, when
        // QApplication::focusWidget() may be null, so the window is asked first.
        QCOMPARE(m_view->focusWidget(), list);
        // The offscreen platform leaves no window active when the alert closes; a window
        // manager activates the window again.
        if (QApplication::activeWindow() != m_view.get())
            activate();
        CRM_TRY_COMPARE(QApplication::focusWidget(), list);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        // Down goes from row 0 to row 1. Of the 30 new meetings that is number 28 counted from 0,
        // the one of 29 April.
        QCOMPARE(m_model->selection(), newer.at(newer.size() - 2).id);
        // The section was not changed to show the next meeting.
        QVERIFY(m_model->listing()->section() == LibrarySection::all());
    }

    // Only the row of the view that has the keyboard focus tells assistive tools it is focused:
    // the sidebar's chosen section and the list's selected meeting never both do. The keys
    // go on from the selected row when the focus comes back.
    void onlyTheFocusedViewsRowIsFocused() {
        const QList<Meeting> newer = showNewerMeetings();
        activate();
        auto *sections = m_view->findChild<QListWidget *>(QStringLiteral("sections"));
        QListView *list = entries();
        // Asks the accessibility interface, as a screen reader would, and collects the names of
        // the rows that say they are focused. A view without an interface gives an empty list.
        const auto focusedRows = [](QAbstractItemView *view) {
            QStringList rows;
            QAccessibleInterface *table = QAccessible::queryAccessibleInterface(view);
            for (int i = 0; table && i < table->childCount(); ++i)
                if (QAccessibleInterface *row = table->child(i); row && row->state().focused)
                    rows << row->text(QAccessible::Name);
            return rows;
        };
        // The top row's name, from the newest of the added meetings.
        const QString first = QStringLiteral("Встреча 30");
        m_model->setSelection(newer.last().id);

        sections->setFocus();
        CRM_TRY_COMPARE(QApplication::focusWidget(), sections);
        QCOMPARE(focusedRows(sections), QStringList{QStringLiteral("Все встречи")});
        // The list has a selected row at this point, but selected must not be reported as focused.
        QCOMPARE(focusedRows(list), QStringList());

        list->setFocus();
        CRM_TRY_COMPARE(QApplication::focusWidget(), list);
        QCOMPARE(focusedRows(list), QStringList{first});
        QCOMPARE(focusedRows(sections), QStringList());
        // The selection stays in both.
        QCOMPARE(sections->selectedItems().size(), 1);
        QCOMPARE(m_model->listing()->section(), std::optional(LibrarySection::all()));
        QTest::keyClick(list, Qt::Key_Down);
        // The list began from its selected row 0; had it lost its current row, Down would not have
        // come to row 1.
        QCOMPARE(list->selectionModel()->selectedIndexes().first().row(), 1);

        // A selection set while the list is not focused makes no row of it focused either.
        sections->setFocus();
        CRM_TRY_COMPARE(QApplication::focusWidget(), sections);
        // Setting the selection also moves the list's current row, which could be reported as
        // focused although the keyboard is in the sidebar.
        m_model->setSelection(m_older.id);
        QCOMPARE(focusedRows(list), QStringList());
        QCOMPARE(focusedRows(sections), QStringList{QStringLiteral("Все встречи")});
        list->setFocus();
        CRM_TRY_COMPARE(QApplication::focusWidget(), list);
        QCOMPARE(focusedRows(list), QStringList{m_older.title});
    }

    // Files dragged over the window are taken only while an import could start.
    void drop_data() {
        QTest::addColumn<Busy>("busy");
        // One column serves the drag, the highlight and the drop, as all three have to give the
        // same answer.
        QTest::addColumn<bool>("taken");
        QTest::newRow("idle") << Busy::none << true;
        QTest::newRow("sheet open") << Busy::sheet << false;
        QTest::newRow("job") << Busy::progress << false;
        QTest::newRow("recording") << Busy::recording << false;
        QTest::newRow("no library") << Busy::noLibrary << false;
    }

    void drop() {
        QFETCH(Busy, busy);
        QFETCH(bool, taken);
        const auto state = busyWith(busy);
        QVERIFY(state);
        // A real file is written to the temporary folder, because a taken drop is then read.
        const QUrl file = QUrl::fromLocalFile(m_folder->write(QStringLiteral("Звонок.m4a")));
        QCOMPARE(dragOver({file}, false), taken);
        // The window knows that files are over it even when it refuses them; only the highlight
        // depends on whether they would be taken.
        QVERIFY(m_view->isDropTarget());
        QCOMPARE(m_view->isDropHighlighted(), taken);
        // Sends a new enter event before the drop. Letting go ends both the drag state and the
        // highlight, also when the files were refused.
        QCOMPARE(dragOver({file}, true), taken);
        QVERIFY(!m_view->isDropTarget());
        QVERIFY(!m_view->isDropHighlighted());
        // A taken drop is read afterwards.
        QCOMPARE(m_model->isReadingDrop(), taken);
        // Waits for the reading to end, so that it is not still using the file when cleanup()
        // removes the folder.
        CRM_TRY_VERIFY(!m_model->isReadingDrop());
    }
};

// QTEST_MAIN supplies main() with the QApplication that widgets need. The class has Q_OBJECT in a
// .cpp file, so the moc file named after it has to be included below.
QTEST_MAIN(TestLibraryView)
#include "tst_libraryview.moc"
