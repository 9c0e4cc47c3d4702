#include "HeldCalls.h"
#include "HeldWrites.h"
#include "LibraryStates.h"
#include "OffscreenScreens.h"
#include "PatientWaits.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "WindowFixture.h"

#include "platform/SystemImage.h"
#include "signin/CRMLogin.h"
#include "store/MeetingMedia.h"
#include "ui/app/CorvaneCRMApp.h"
#include "ui/library/DetailColumn.h"
#include "ui/library/LibrarySidebar.h"
#include "ui/library/LibraryView.h"
#include "ui/library/MeetingListModel.h"
#include "ui/library/MeetingListView.h"
#include "ui/meeting/MeetingDetailView.h"
#include "ui/meeting/TranscriptPage.h"
#include "ui/widgets/TitleLabel.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDialog>
#include <QLayout>
#include <QListView>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <memory>

using namespace ControllerFixture;

namespace {

// The look-ups of meetings' media files, held back as a slow disk would.
struct HeldMediaLookUps : HeldCalls<QUuid> {
    HeldMediaLookUps()
        : HeldCalls(&MeetingMedia::setGate) {}
};

QAbstractButton *shownButton(const QWidget *page, const QString &text) {
    for (QAbstractButton *button : page->findChildren<QAbstractButton *>())
        if (button->isVisibleTo(page) && button->text() == text)
            return button;
    return nullptr;
}

} // namespace

// The library window as a person meets it: the real main window, signed in, on a library
// written to disk, at its default size and at its smallest. What it shows must fit and stay
// readable, and editing a meeting on its page must survive whatever the list is filtered by.
class TestLibraryWindow : public QObject, private WindowFixture::AppWindow {
    Q_OBJECT

private:
    std::unique_ptr<TempFolder> m_folder;
    QString m_root;
    MeetingGroup m_clients{QUuid::createUuid(), QStringLiteral("Клиенты")};
    MeetingGroup m_long{QUuid::createUuid(),
                        QStringLiteral("Отдел по работе с ключевыми клиентами Северо-Западного "
                                       "региона и партнёрами")};
    Meeting m_today;
    Meeting m_older;

    static QDateTime todayAt(int hour) { return QDateTime(QDate::currentDate(), QTime(hour, 0)); }

    LibraryView *view() const { return m_app->libraryView(); }
    MeetingDetailView *page() const {
        return view() ? qobject_cast<MeetingDetailView *>(view()->detailColumn()->page()) : nullptr;
    }

    // The detail column follows the controller on a later turn of the event loop.
    bool settled() const {
        return QTest::qWaitFor([this] { return !view()->detailColumn()->isUpdatePending(); });
    }

    // Signs in and shows the main window on the library; `minimum`: at its smallest size.
    void openWindow(bool minimum) {
        showWindow();
        signIn();
        QVERIFY(view());
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        QCOMPARE(m_model->listing()->meetings().size(), 2);
        // As small as the window lets itself be, or the default size (the test platform's
        // screen is smaller than that, so the window opened smaller).
        m_app->mainWindow()->resize(minimum ? QSize(1, 1) : QSize(1120, 700));
        QTest::qWait(50);
        QCoreApplication::processEvents();
        if (minimum)
            QCOMPARE(m_app->mainWindow()->centralWidget()->size(), QSize(880, 520));
        else
            QCOMPARE(m_app->mainWindow()->size(), QSize(1120, 700));
    }

    void showMeeting(const Meeting &meeting) {
        m_model->setSelection(meeting.id);
        QVERIFY(settled());
        QVERIFY(page());
        QCOMPARE(page()->meeting().id, meeting.id);
        QTest::qWait(20);
    }

    // `inner` lies inside `outer` and is not squeezed below what it needs.
    static void verifyFits(const QWidget *inner, const QWidget *outer) {
        const QRect rect(inner->mapTo(outer, QPoint(0, 0)), inner->size());
        const QString name = inner->metaObject()->className() + QStringLiteral(" ") +
                             inner->accessibleName() + QStringLiteral(" ") +
                             inner->property("text").toString();
        QVERIFY2(outer->rect().contains(rect),
                 qPrintable(name + QStringLiteral(" lies outside its column")));
        QVERIFY2(inner->width() >= inner->minimumSizeHint().width(),
                 qPrintable(name + QStringLiteral(" is squeezed")));
    }

    void verifySidebar() {
        auto *sidebar = view()->findChild<LibrarySidebar *>();
        auto *sections = sidebar->findChild<QListWidget *>(QStringLiteral("sections"));
        QCOMPARE(sections->horizontalScrollBar()->maximum(), 0);
        QVERIFY(!sections->horizontalScrollBar()->isVisible());
        QCOMPARE(sections->textElideMode(), Qt::ElideRight);
        QListWidgetItem *longRow = nullptr;
        for (int row = 0; row < sections->count(); ++row)
            if (sections->item(row)->text() == m_long.name)
                longRow = sections->item(row);
        QVERIFY(longRow);
        QCOMPARE(longRow->toolTip(), m_long.name);
        QVERIFY(sections->fontMetrics().horizontalAdvance(m_long.name) >
                sections->viewport()->width());
        for (QAbstractButton *button : sidebar->findChildren<QAbstractButton *>()) {
            if (!button->isVisibleTo(sidebar))
                continue;
            verifyFits(button, sidebar);
            // A title that does not fit is in the tooltip.
            const QString title = button->text();
            if (button->sizeHint().width() > button->width())
                QVERIFY2(button->toolTip().startsWith(title.chopped(title.endsWith(u'…') ? 1 : 0)),
                         qPrintable(title));
        }
    }

    void saveScreenshot(const QString &name) {
        // For looking at the window by eye: CRM_SCREENSHOT_DIR=<folder> keeps a picture of it.
        const QString folder = qEnvironmentVariable("CRM_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            m_app->mainWindow()->grab().save(folder + u'/' + name + QStringLiteral(".png"));
    }

    // The meeting as stored on disk.
    Meeting stored(const QUuid &id) const {
        QFile file(meetingFolder(m_root, id) + QStringLiteral("/meeting.json"));
        if (!file.open(QIODevice::ReadOnly))
            return Meeting();
        return Meeting::decode(file.readAll());
    }

private slots:
    void initTestCase() {
        TestEnvironment::prepare();
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    }

    void init() {
        m_folder = std::make_unique<TempFolder>();
        m_root = m_folder->filePath(QStringLiteral("Библиотека"));
        m_today = meeting(QStringLiteral("Еженедельная встреча отдела продаж с клиентами из "
                                         "регионов: итоги квартала, планы и бюджет на весну"),
                          todayAt(10), m_clients.id);
        // A recording with system sound whose speakers were not split yet, and its video:
        // the page shows every row of controls it has.
        m_today.videoFile = QStringLiteral("video.mp4");
        m_today.audioFile = QStringLiteral("audio.wav");
        m_today.onlineAudio = OnlineAudio{0, 0.5,
                                          QStringLiteral("Системный звук записан не полностью: "
                                                         "часть разговора может отсутствовать.")};
        m_today.speakerDiarized = false;
        m_older = meeting(QStringLiteral("Созвон"), todayAt(9).addDays(-40), m_long.id);
        LibraryCatalog catalog;
        catalog.groups = {m_clients, m_long};
        QVERIFY(writeLibrary(m_root, catalog, {m_today, m_older}));
        for (const char *name : {"video.mp4", "audio.wav", "system.wav"})
            QVERIFY(writeFile(meetingFolder(m_root, m_today.id) + u'/' + QLatin1String(name), "x"));

        startApp(m_root);
    }

    void cleanup() {
        stopApp();
        m_folder.reset();
    }

    void sizes_data() {
        QTest::addColumn<bool>("minimum");
        QTest::newRow("default 1120x700") << false;
        QTest::newRow("minimum 880x520") << true;
    }

    // Long titles and names either fit or end in "…" with the whole text in their tooltip;
    // every control of the meeting page and the sidebar lies inside its column, unsqueezed.
    void titlesAndControlsFit_data() { sizes_data(); }
    void titlesAndControlsFit() {
        QFETCH(bool, minimum);
        openWindow(minimum);
        showMeeting(m_today);
        saveScreenshot(minimum ? QStringLiteral("minimum") : QStringLiteral("default"));

        MeetingDetailView *shown = page();
        TitleLabel *title = shown->titleLabel();
        QCOMPARE(title->fullText(), m_today.title);
        QVERIFY(title->height() >= title->heightForWidth(title->width()));
        if (title->isElided()) {
            QCOMPARE(title->toolTip(), m_today.title);
            QVERIFY(title->text().endsWith(QStringLiteral("…")));
        } else {
            QCOMPARE(title->text().simplified(), m_today.title);
        }
        verifyFits(title, shown);
        const QList<QAbstractButton *> buttons = shown->findChildren<QAbstractButton *>();
        QVERIFY(buttons.size() > 5);
        for (QAbstractButton *button : buttons)
            if (button->isVisibleTo(shown))
                verifyFits(button, shown);
        verifyFits(shown->dateField(), shown);
        // Controls do not lie on one another.
        QList<QWidget *> controls{shown->dateField()};
        for (QAbstractButton *button : buttons)
            if (button->isVisibleTo(shown) && !button->parentWidget()->inherits("QDateEdit"))
                controls << button;
        for (qsizetype i = 0; i < controls.size(); ++i)
            for (qsizetype j = i + 1; j < controls.size(); ++j)
                QVERIFY(!QRect(controls[i]->mapTo(shown, QPoint()), controls[i]->size())
                             .intersects(
                                 QRect(controls[j]->mapTo(shown, QPoint()), controls[j]->size())));

        // The sidebar never scrolls sideways; long names and titles are shortened with their
        // tooltip, also with the column at its narrowest.
        verifySidebar();
        if (minimum) {
            QSplitter *columns = view()->columns();
            columns->setSizes(
                {175, columns->sizes()[1] + columns->sizes()[0] - 175, columns->sizes()[2]});
            QTest::qWait(20);
            QCOMPARE(columns->widget(0)->width(), 175);
            verifySidebar();
            saveScreenshot(QStringLiteral("minimum, narrow sidebar"));
        }
    }

    // While a recording runs, its bar takes height from the smallest window: the meeting's
    // title then shows the whole lines that fit, never one cut in half, and the rest is in its
    // tooltip.
    void titleUnderRecordingBar() {
        openWindow(true);
        if (!qEnvironmentVariableIsSet("PULSE_SERVER"))
            QSKIP("No sound server for the tests (PULSE_SERVER is unset).");
        QVERIFY2(ControllerFixture::startRecording(*m_model, m_older.title, *m_older.groupID),
                 qPrintable(m_model->error().value_or(QString())));
        showMeeting(m_today);
        saveScreenshot(QStringLiteral("minimum, recording"));

        TitleLabel *title = page()->titleLabel();
        QVERIFY(title->height() < title->heightForWidth(title->width())); // squeezed
        const qsizetype lines = title->text().count(u'\n') + 1;
        QVERIFY2(lines * title->fontMetrics().lineSpacing() <= title->contentsRect().height(),
                 qPrintable(title->text()));
        QVERIFY(title->isElided());
        QVERIFY(title->text().endsWith(QStringLiteral("…")));
        QCOMPARE(title->toolTip(), m_today.title);
        m_model->stopRecording(false);
    }

    // Changing a meeting's date on its page to a day outside the chosen period saves it once,
    // switches the list to every date and keeps the same page, whether the day was picked in
    // the calendar or typed digit by digit.
    void dateChangeUnderFilter_data() {
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QString>("way"); // how the day is chosen and the field left
        for (const MeetingPeriod::Value period : {MeetingPeriod::today, MeetingPeriod::week,
                                                  MeetingPeriod::month, MeetingPeriod::custom}) {
            const QByteArray name = MeetingPeriod(period).rawValue().toUtf8();
            for (const char *way : {"calendar", "typed, Return", "typed, Tab", "typed, click"})
                QTest::newRow((name + ", " + way).constData()) << int(period) << way;
        }
    }
    void dateChangeUnderFilter() {
        QFETCH(int, chosen);
        QFETCH(QString, way);
        const bool typed = way.startsWith(QStringLiteral("typed"));
        const MeetingPeriod period = MeetingPeriod::Value(chosen);
        openWindow(false);
        if (period == MeetingPeriod::custom) {
            m_model->listing()->setStartDate(Date::fromDateTime(todayAt(0).addDays(-2)));
            m_model->listing()->setEndDate(Date::fromDateTime(todayAt(0).addDays(1)));
        }
        m_model->listing()->setPeriod(period);
        showMeeting(m_today);
        QPointer<MeetingDetailView> shown = page();
        QDateEdit *field = shown->dateField();
        const QDate day(2020, 1, 15);
        QSignalSpy saves(m_model->listing(), &LibraryListing::meetingsChanged);

        if (typed) {
            field->setFocus();
            CRM_TRY_VERIFY(field->hasFocus());
            // Into the day, as a click there does, then the digits of 15.01.2020.
            field->setSelectedSection(QDateTimeEdit::DaySection);
            QTest::keyClicks(field, QStringLiteral("15012020"));
            QCOMPARE(field->date(), day);
            QCOMPARE(saves.count(), 0); // nothing while typing
            // Confirmed, or left for the next control or for a click on the page, alike.
            if (way.endsWith(QStringLiteral("Return"))) {
                QTest::keyClick(field, Qt::Key_Return);
            } else if (way.endsWith(QStringLiteral("Tab"))) {
                QTest::keyClick(field, Qt::Key_Tab);
                CRM_TRY_VERIFY(!field->hasFocus());
            } else {
                QTest::mouseClick(shown->titleLabel(), Qt::LeftButton);
                CRM_TRY_VERIFY(!field->hasFocus());
            }
        } else {
            // The arrow at the field's end opens the calendar.
            QTest::mouseClick(field, Qt::LeftButton, {},
                              QPoint(field->width() - 6, field->height() / 2));
            QCalendarWidget *calendar = field->calendarWidget();
            CRM_TRY_VERIFY(calendar->isVisible());
            calendar->setSelectedDate(day);
            QCOMPARE(saves.count(), 0); // nothing while browsing
            auto *days = calendar->findChild<QTableView *>();
            QVERIFY(days);
            QTest::keyClick(days, Qt::Key_Return);
            CRM_TRY_VERIFY(!calendar->isVisible());
        }
        // Shown on the next turn of the event loop, then the column follows; stored meanwhile.
        CRM_TRY_COMPARE(saves.count(), 1);
        CRM_TRY_VERIFY(!m_model->writes()->isBusy());
        QVERIFY(settled());
        QCoreApplication::processEvents();

        QCOMPARE(saves.count(), 1);
        QCOMPARE(stored(m_today.id).date.toDateTime().toLocalTime(), QDateTime(day, QTime(10, 0)));
        QCOMPARE(m_model->listing()->period(), MeetingPeriod::all);
        QCOMPARE(m_model->selection(), std::optional<QUuid>(m_today.id));
        QVERIFY(shown);
        QCOMPARE(page(), shown.data());
        QCOMPARE(shown->meeting().date, stored(m_today.id).date);
        QCOMPARE(field->date(), day);

        // Leaving the field afterwards saves nothing more.
        shown->titleLabel()->setFocus();
        QCoreApplication::processEvents();
        QCOMPARE(saves.count(), 1);
    }

    // The date text of the list's row of the meeting with `id`.
    QString rowDate(const QUuid &id) const {
        const QAbstractItemModel *rows = view()->findChild<MeetingListView *>()->list()->model();
        for (int row = 0; row < rows->rowCount(); ++row) {
            const QModelIndex index = rows->index(row, 0);
            if (index.data(MeetingListModel::IdRole).toUuid() == id)
                return index.data(MeetingListModel::DateTextRole).toString();
        }
        return {};
    }

    // On a slow disk the day set in the page's date field shows at once, in the field and in
    // the list's row, while it is written, and each further step builds on it: a typed day and
    // two steps down with Return end two days before it. A write that fails brings back the
    // stored day, with the message in the window's alert.
    void dateShowsWhileWritten_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("written") << false;
        QTest::newRow("failed") << true;
    }
    void dateShowsWhileWritten() {
        QFETCH(bool, fails);
        openWindow(false);
        showMeeting(m_today);
        QPointer<MeetingDetailView> shown = page();
        QDateEdit *field = shown->dateField();
        const QString storedRow = rowDate(m_today.id);
        if (fails)
            QVERIFY(blockFile(meetingFolder(m_root, m_today.id) + QStringLiteral("/meeting.json")));
        HeldWrites held(m_model->writes());

        field->setFocus();
        CRM_TRY_VERIFY(field->hasFocus());
        field->setSelectedSection(QDateTimeEdit::DaySection);
        QTest::keyClicks(field, QStringLiteral("15012020"));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(held.waitForHeldCount());
        QCOMPARE(field->date(), QDate(2020, 1, 15));
        QCOMPARE(m_model->listing()->meeting(m_today.id)->date.toDateTime().toLocalTime().date(),
                 QDate(2020, 1, 15));
        for (const QDate day : {QDate(2020, 1, 14), QDate(2020, 1, 13)}) {
            field->setSelectedSection(QDateTimeEdit::DaySection);
            QTest::keyClick(field, Qt::Key_Down);
            QTest::keyClick(field, Qt::Key_Return);
            // Saved on the next turn of the event loop, and shown from then on.
            CRM_TRY_COMPARE(
                m_model->listing()->meeting(m_today.id)->date.toDateTime().toLocalTime().date(),
                day);
            QCOMPARE(field->date(), day);
        }
        QVERIFY(settled());
        QCOMPARE(page(), shown.data());
        QCOMPARE(rowDate(m_today.id), MeetingListModel::dateText(shown->meeting().date));
        QVERIFY(rowDate(m_today.id) != storedRow);
        if (!fails)
            QCOMPARE(stored(m_today.id).date, m_today.date);

        held.releaseAll();
        CRM_TRY_VERIFY(!m_model->writes()->isBusy());
        QVERIFY(settled());
        QCOMPARE(page(), shown.data());
        if (fails) {
            QCOMPARE(field->date(), QDate::currentDate());
            QCOMPARE(rowDate(m_today.id), storedRow);
            QVERIFY(view()->errorAlert());
            QVERIFY(view()->errorAlert()->informativeText().startsWith(
                QStringLiteral("Не удалось изменить запись. ")));
        } else {
            QCOMPARE(field->date(), QDate(2020, 1, 13));
            QCOMPARE(stored(m_today.id).date.toDateTime().toLocalTime(),
                     QDateTime(QDate(2020, 1, 13), QTime(10, 0)));
            QVERIFY(!view()->errorAlert());
        }
    }

    // Moving the meeting out of the shown group from the page's menu follows it to its new
    // section with the same page.
    void groupMoveFromPage() {
        openWindow(false);
        m_model->listing()->setSection(LibrarySection::group(m_clients.id));
        m_model->listing()->setPeriod(MeetingPeriod::week);
        showMeeting(m_today);
        QPointer<MeetingDetailView> shown = page();
        QSignalSpy saves(m_model->listing(), &LibraryListing::meetingsChanged);

        QToolButton *group = shown->groupButton();
        QCOMPARE(group->text(), m_clients.name);
        // The menu runs while the button is pressed: choose "Без группы" in it.
        bool chosen = false;
        QTimer::singleShot(0, this, [&chosen] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *action : menu->actions())
                if (action->text() == QStringLiteral("Без группы")) {
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Return);
                    chosen = true;
                }
        });
        QTest::mouseClick(group, Qt::LeftButton);
        CRM_TRY_VERIFY(chosen);
        CRM_TRY_COMPARE(saves.count(), 1);
        // Shown at once, stored once its write ends.
        CRM_TRY_VERIFY(!m_model->writes()->isBusy());
        QVERIFY(settled());
        QCoreApplication::processEvents();

        QCOMPARE(saves.count(), 1);
        QCOMPARE(stored(m_today.id).groupID, std::nullopt);
        QCOMPARE(m_model->listing()->section(),
                 std::optional<LibrarySection>(LibrarySection::ungrouped()));
        QCOMPARE(m_model->selection(), std::optional<QUuid>(m_today.id));
        QVERIFY(shown);
        QCOMPARE(page(), shown.data());
        QCOMPARE(group->text(), QStringLiteral("Без группы"));
    }

    // Choosing a meeting never waits for the disk: with the look-up of its files held back, the
    // selection and the page show at once, by a click and by a key, and the files' buttons come
    // with the disk's answer. An answer about a meeting no longer chosen shows on no page.
    void pageShowsBeforeTheDiskAnswers() {
        openWindow(false);
        HeldMediaLookUps held;
        QListView *list = view()->findChild<MeetingListView *>()->list();
        const auto row = [list](const Meeting &meeting) {
            const QAbstractItemModel *rows = list->model();
            for (int index = 0; index < rows->rowCount(); ++index)
                if (rows->index(index, 0).data(MeetingListModel::IdRole).toUuid() == meeting.id)
                    return rows->index(index, 0);
            return QModelIndex();
        };
        const auto shows = [this, list, row](const Meeting &meeting) {
            QVERIFY(settled());
            QCOMPARE(m_model->selection(), std::optional<QUuid>(meeting.id));
            QVERIFY(page());
            QCOMPARE(page()->meeting().id, meeting.id);
            QVERIFY(page()->isVisible());
            QCOMPARE(page()->titleLabel()->fullText(), meeting.title);
            QCOMPARE(list->currentIndex(), row(meeting));
        };

        QVERIFY(row(m_older).isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(row(m_older)).center());
        shows(m_older);
        if (QTest::currentTestFailed())
            return;
        CRM_TRY_VERIFY(held.isHeld(m_older.id));

        QCOMPARE(row(m_today).row(), row(m_older).row() - 1);
        QTest::keyClick(list, Qt::Key_Up);
        shows(m_today);
        if (QTest::currentTestFailed())
            return;
        CRM_TRY_VERIFY(held.isHeld(m_today.id));
        QVERIFY(held.isHeld(m_older.id));
        QVERIFY(!page()->transcriptPage()->media());
        QVERIFY(!shownButton(page(), QStringLiteral("Видео")));

        // The older meeting's answer (it has no files) comes late: the page of the meeting now
        // chosen still waits for its own.
        held.release(m_older.id);
        CRM_TRY_VERIFY(!held.isHeld(m_older.id));
        CRM_TRY_COMPARE(BackgroundTasks::pool()->activeThreadCount(), 1);
        QCoreApplication::processEvents();
        QVERIFY(!page()->transcriptPage()->media());

        held.release(m_today.id);
        CRM_TRY_VERIFY(page()->transcriptPage()->media());
        // The buttons show on a later turn of the event loop, once laid out.
        for (const QString &file : {QStringLiteral("Видео"), QStringLiteral("Микрофон"),
                                    QStringLiteral("Системный звук")})
            CRM_TRY_VERIFY2(shownButton(page(), file), qPrintable(file));
        QCOMPARE(page()->meeting().id, m_today.id);
    }

    // Every icon of the window is drawn: the toolbar's, the sidebar's and the meeting page's
    // icon-only buttons.
    void iconsInWindow() {
        openWindow(false);
        showMeeting(m_today);
        for (QAction *action : view()->toolBar()->actions())
            if (!action->text().isEmpty())
                QVERIFY2(!action->icon().isNull(), qPrintable(action->text()));
        auto *sections = view()->findChild<QListWidget *>(QStringLiteral("sections"));
        for (int row = 0; row < sections->count(); ++row)
            if (sections->item(row)->flags() != Qt::NoItemFlags)
                QVERIFY(!sections->item(row)->icon().isNull());
        for (QAbstractButton *button : view()->findChildren<QAbstractButton *>()) {
            auto *tool = qobject_cast<QToolButton *>(button);
            if (tool && tool->isVisibleTo(view()) &&
                tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->defaultAction())
                QVERIFY2(!tool->icon().isNull(), qPrintable(tool->accessibleName()));
        }
    }
};

int main(int argc, char *argv[]) {
    // A screen with room for the window at its usual least size with the frame and the menus;
    // a smaller one lets the window get smaller.
    QTemporaryDir folder;
    const OffscreenScreens::Screen screens[] = {{"desktop", 1920, 1080}};
    if (!OffscreenScreens::use(screens, folder))
        return 1;
    QApplication app(argc, argv);
    TestLibraryWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_librarywindow.moc"
