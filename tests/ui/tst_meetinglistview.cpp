#include "Answered.h"
#include "FakeClock.h"
#include "FakeLoginOperations.h"
#include "HeldImport.h"
#include "HeldJob.h"
#include "LibraryStates.h"
#include "PatientWaits.h"
#include "ScopedVariable.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "WindowFixture.h"

#include "analysis/MeetingAnalysis.h"
#include "controller/WriteQueue.h"
#include "signin/CRMLogin.h"

#include "ui/app/ProgramStyle.h"
#include "ui/library/MeetingListModel.h"
#include "ui/library/MeetingListView.h"
#include "ui/library/MeetingRowDelegate.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

class TestMeetingListView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        TestEnvironment::prepare();
        // Colours as the program paints them.
        QApplication::setStyle(new ProgramStyle);
    }
    void init();
    void cleanup();

    void emptyText_data();
    void emptyText();
    void secondaryTextsRead();
    void customPeriodShowsLimitedPickers();
    void damagedNotice_data();
    void damagedNotice();
    void rowStatus();
    void footerForJobOutOfView();
    void selectionIsTheModels();
    void meetingMenu();
    void draftMenus();
    void deletionWaitsForTheMeetingsAnalysis();
    void revealScrollsOnlyToTheStillSelectedEntry();
    void oneRowChanges_data();
    void oneRowChanges();
    void editsAndRefreshesTouchTheirRows_data();
    void editsAndRefreshesTouchTheirRows();
    void selectedMeetingFollowedWhereItMoves_data();
    void selectedMeetingFollowedWhereItMoves();
    void titleLines_data();
    void titleLines();
    void placeKeptAcrossWidthsAndFilters_data();
    void placeKeptAcrossWidthsAndFilters();
    void selectedRowStaysWhollyInViewAcrossResizes_data();
    void selectedRowStaysWhollyInViewAcrossResizes();
    void longNamesEndInEllipsis();
    void rowsSpeakToAssistiveTools();
    void spinnerTurnsOnlyInView();

private:
    Meeting addMeeting(const QString &title, int daysAgo, std::optional<QUuid> group = {});
    // An import of a file that is no media, failed.
    ImportDraft addFailedDraft(const QString &title);
    // An import listed and running: its work waits until the test ends (m_running).
    ImportDraft addRunningDraft(const QString &title);
    static MeetingImport importRequest(const QString &source, const QString &title);
    QListView *list() const { return m_view->findChild<QListView *>("entries"); }
    QLabel *label(const QString &name) const { return m_view->findChild<QLabel *>(name); }
    QModelIndex rowIndex(const QUuid &id) const;
    // Has Qt's own tester check, for as long as they live, every change of the list's rows and
    // of the controller's entries beneath them against the rules of item models.
    void checkRows();
    QStringList rowTexts(const QUuid &id) const;
    QUuid rowID(int row) const;
    // The height a row without a status line needs at the list's width, worked out from its
    // title's lines alone.
    int neededHeight(const QModelIndex &index) const;
    // Every row in view has the height its title needs, and the rows follow each other.
    void verifyRowsInView() const;
    // How far the label's text stands in from its left and right edges.
    static int textInset(const QLabel *label) {
        return (label->sizeHint().width() - label->fontMetrics().horizontalAdvance(label->text())) /
               2;
    }

    std::unique_ptr<TempFolder> m_folder;
    std::unique_ptr<LibraryModel> m_model;
    std::unique_ptr<MeetingListView> m_view;
    std::unique_ptr<HeldImport> m_running;
    bool m_access = true;
};

void TestMeetingListView::init() {
    m_access = true;
    m_folder = std::make_unique<TempFolder>();
    m_model = std::make_unique<LibraryModel>([this] { return m_access; }, nullptr);
    QVERIFY(ControllerFixture::show(*m_model, m_folder->path(), LibraryCatalog(), {}));
    m_model->listing()->setSection(LibrarySection::all());
    m_view = std::make_unique<MeetingListView>(m_model.get(), nullptr);
    QVERIFY(WindowFixture::showAt(*m_view, QSize(280, 500)));
    checkRows();
}

void TestMeetingListView::checkRows() {
    for (QAbstractItemModel *rows :
         {list()->model(), static_cast<QAbstractItemModel *>(m_model->listing())})
        new QAbstractItemModelTester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest,
                                     rows);
}

void TestMeetingListView::cleanup() {
    m_running.reset();
    m_view.reset();
    m_model.reset();
}

Meeting TestMeetingListView::addMeeting(const QString &title, int daysAgo,
                                        std::optional<QUuid> group) {
    Meeting meeting =
        ControllerFixture::meeting(title, QDateTime::currentDateTime().addDays(-daysAgo), group);
    [&] { QVERIFY(LibraryStates::storeMeeting(*m_model, meeting)); }();
    return meeting;
}

MeetingImport TestMeetingListView::importRequest(const QString &source, const QString &title) {
    MeetingImport request(source, std::nullopt, RetentionSettings{false, true});
    request.title = title;
    request.date = Date::now();
    return request;
}

ImportDraft TestMeetingListView::addFailedDraft(const QString &title) {
    const MeetingImport request =
        importRequest(m_folder->write(QStringLiteral("Запись.mp3"), "no sound"), title);
    [&] { QVERIFY(LibraryStates::failImport(*m_model, request)); }();
    const ImportDraft *draft = m_model->listing()->draft(request.id);
    return draft ? *draft : ImportDraft{request, Date::now(), std::nullopt};
}

ImportDraft TestMeetingListView::addRunningDraft(const QString &title) {
    const MeetingImport request =
        importRequest(m_folder->filePath(QStringLiteral("Нет такой.mp3")), title);
    m_running = std::make_unique<HeldImport>(*m_model, request);
    [&] { QVERIFY(m_running->reached()); }();
    const ImportDraft *draft = m_model->listing()->draft(request.id);
    return draft ? *draft : ImportDraft{request, Date::now(), std::nullopt};
}

QModelIndex TestMeetingListView::rowIndex(const QUuid &id) const {
    QAbstractItemModel *rows = list()->model();
    for (int row = 0; row < rows->rowCount(); ++row)
        if (rows->index(row, 0).data(MeetingListModel::IdRole).toUuid() == id)
            return rows->index(row, 0);
    return {};
}

QUuid TestMeetingListView::rowID(int row) const {
    return list()->model()->index(row, 0).data(MeetingListModel::IdRole).toUuid();
}

int TestMeetingListView::neededHeight(const QModelIndex &index) const {
    const MeetingRowDelegate *delegate = m_view->rowDelegate();
    const qsizetype lines =
        MeetingRowDelegate::layoutTitle(index.data().toString(), delegate->titleFont(),
                                        delegate->titleWidth())
            .lines.size();
    return delegate->plainRowHeight() +
           int(lines - 1) * QFontMetrics(delegate->titleFont()).lineSpacing();
}

void TestMeetingListView::verifyRowsInView() const {
    int y = 0;
    while (y < list()->viewport()->height()) {
        const QModelIndex index = list()->indexAt(QPoint(0, y));
        if (!index.isValid())
            break;
        const QRect rect = list()->visualRect(index);
        QVERIFY2(rect.top() <= y && rect.bottom() >= y, qPrintable(index.data().toString()));
        QCOMPARE(rect.height(), neededHeight(index));
        y = rect.bottom() + 1;
    }
}

// What the row paints: its title lines, date and status line.
QStringList TestMeetingListView::rowTexts(const QUuid &id) const {
    const QModelIndex index = rowIndex(id);
    if (!index.isValid())
        return {};
    QStringList texts{m_view->rowDelegate()->shownTitle(index).lines.join(u' '),
                      index.data(MeetingListModel::DateTextRole).toString()};
    const QString status = index.data(MeetingListModel::StatusTextRole).toString();
    if (!status.isEmpty())
        texts << status;
    return texts;
}

void TestMeetingListView::emptyText_data() {
    QTest::addColumn<int>("period");
    QTest::addColumn<QString>("text");
    QTest::newRow("all") << int(MeetingPeriod::all) << "Здесь пока нет встреч";
    QTest::newRow("today") << int(MeetingPeriod::today) << "За этот период встреч нет";
    QTest::newRow("custom") << int(MeetingPeriod::custom) << "За этот период встреч нет";
}

void TestMeetingListView::emptyText() {
    QFETCH(int, period);
    QFETCH(QString, text);
    m_model->listing()->setPeriod(MeetingPeriod::Value(period));
    QVERIFY(!list()->isVisibleTo(m_view.get()));
    QVERIFY(label("emptyText")->isVisibleTo(m_view.get()));
    QCOMPARE(label("emptyText")->text(), text);
    // Set in from the column's edges like the heading above it.
    QVERIFY(textInset(label("emptyText")) >= 12);

    addMeeting(QStringLiteral("Старая"), 400);
    m_model->listing()->setPeriod(MeetingPeriod::all);
    QVERIFY(list()->isVisibleTo(m_view.get()));
    QVERIFY(!label("emptyText")->isVisibleTo(m_view.get()));
}

// The notice of an empty list and the rows' dates are secondary, yet read at 4.5:1 at least, as
// does a selected row on its highlight.
void TestMeetingListView::secondaryTextsRead() {
    QVERIFY(label("emptyText")->isVisibleTo(m_view.get()));
    const double notice = WindowFixture::textContrast(*label("emptyText"));
    QVERIFY2(notice >= 4.5, qPrintable(QString::number(notice)));

    const Meeting first = addMeeting(QStringLiteral("Планёрка"), 1);
    addMeeting(QStringLiteral("Созвон с клиентом"), 2);
    m_model->setSelection(std::nullopt);
    QVERIFY(list()->isVisibleTo(m_view.get()));
    const WindowFixture::PaintedText dates =
        WindowFixture::paintedText(*list(), {QPalette::PlaceholderText});
    QVERIFY2(dates.contrast >= 4.5, qPrintable(QString::number(dates.contrast)));

    // A selected row's title and date, on the highlight.
    m_model->setSelection(first.id);
    const WindowFixture::PaintedText selected =
        WindowFixture::paintedText(*list(), {QPalette::HighlightedText});
    QVERIFY2(selected.contrast >= 4.5, qPrintable(QString::number(selected.contrast)));
}

void TestMeetingListView::customPeriodShowsLimitedPickers() {
    auto *period = m_view->findChild<QComboBox *>("period");
    QStringList titles;
    for (int i = 0; i < period->count(); ++i)
        titles << period->itemText(i);
    QCOMPARE(titles, QStringList({"Все даты", "Сегодня", "Последние 7 дней", "Последние 30 дней",
                                  "Свой период"}));
    auto *start = m_view->findChild<QDateEdit *>("startDate");
    auto *end = m_view->findChild<QDateEdit *>("endDate");
    QVERIFY(!start->isVisibleTo(m_view.get()));

    const QDate first(2026, 3, 2);
    const QDate last(2026, 3, 20);
    m_model->listing()->setStartDate(Date::fromDateTime(QDateTime(first, QTime(0, 0))));
    m_model->listing()->setEndDate(Date::fromDateTime(QDateTime(last, QTime(23, 0))));
    period->setCurrentIndex(4);
    QVERIFY(m_model->listing()->period() == MeetingPeriod::custom);
    QVERIFY(start->isVisibleTo(m_view.get()) && end->isVisibleTo(m_view.get()));
    QCOMPARE(start->date(), first);
    QCOMPARE(end->date(), last);
    QCOMPARE(start->maximumDate(), last);
    QCOMPARE(end->minimumDate(), first);

    // Picking a day writes it, keeping the time of day; the other picker's limit follows.
    end->setDate(QDate(2026, 3, 10));
    QCOMPARE(m_model->listing()->endDate().toDateTime().toLocalTime(),
             QDateTime(QDate(2026, 3, 10), QTime(23, 0)));
    QCOMPARE(start->maximumDate(), QDate(2026, 3, 10));
    start->setDate(QDate(2026, 3, 12)); // past the end: refused by the picker
    QCOMPARE(m_model->listing()->startDate().toDateTime().toLocalTime().date(), QDate(2026, 3, 10));

    period->setCurrentIndex(2);
    QVERIFY(m_model->listing()->period() == MeetingPeriod::week);
    QVERIFY(!start->isVisibleTo(m_view.get()));
    QCOMPARE(m_model->listing()->endDate().toDateTime().toLocalTime().date(), QDate(2026, 3, 10));
}

void TestMeetingListView::damagedNotice_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text"); // empty: hidden
    QTest::newRow("none") << 0 << "";
    QTest::newRow("some") << 3 << "Недоступные записи (3)";
}

void TestMeetingListView::damagedNotice() {
    QFETCH(int, count);
    QFETCH(QString, text);
    // Meetings whose descriptions no program could have written, read with the library.
    for (int i = 0; i < count; ++i) {
        const QString folder =
            ControllerFixture::meetingFolder(m_model->store()->root(), QUuid::createUuid());
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(ControllerFixture::writeFile(folder + QStringLiteral("/meeting.json"), "{"));
    }
    QVERIFY(ControllerFixture::refresh(*m_model));
    QCOMPARE(m_model->damagedCount(), count);
    QCOMPARE(label("damaged")->isVisibleTo(m_view.get()), !text.isEmpty());
    if (!text.isEmpty())
        QCOMPARE(label("damaged")->text(), text);
}

void TestMeetingListView::rowStatus() {
    Meeting pending = addMeeting(QStringLiteral("<i>Звонок</i>"), 1);
    pending.transcriptionPending = true;
    Meeting done = ControllerFixture::meeting(QStringLiteral("Готовая"),
                                              QDateTime(QDate(2025, 12, 5), QTime(12, 0)));
    QVERIFY(LibraryStates::storePendingMeeting(*m_model, pending));
    QVERIFY(LibraryStates::storeMeeting(*m_model, done));
    const auto failed = addFailedDraft(QStringLiteral("Импорт"));
    const auto running = addRunningDraft(QStringLiteral("Идёт"));

    QCOMPARE(rowTexts(pending.id).first(), QStringLiteral("<i>Звонок</i>"));
    QVERIFY(rowTexts(pending.id).contains(QStringLiteral("Аудиозапись")));
    QCOMPARE(rowTexts(done.id), QStringList({"Готовая", "5 дек. 2025 г."}));
    QVERIFY(rowTexts(failed.id()).contains(QStringLiteral("Ошибка обработки")));
    // Listed, before its work has reported anything.
    QVERIFY(rowTexts(running.id()).contains(QStringLiteral("Готовлю запись…")));
    m_running.reset();

    // A running transcription of a pending recording shows the job, not the pending mark.
    HeldJob transcription(*m_model, pending.id, QStringLiteral("Звонок"));
    QVERIFY(transcription.reached());
    QVERIFY(rowTexts(pending.id).contains(QStringLiteral("Готовлю запись…")));
    QVERIFY(!rowTexts(pending.id).contains(QStringLiteral("Аудиозапись")));
    QVERIFY(transcription.report(40));
    QVERIFY(rowTexts(pending.id).contains(QStringLiteral("Распознаю речь · 40%")));
    QVERIFY(!m_view->findChild<QWidget *>("footer")->isVisibleTo(m_view.get()));
}

void TestMeetingListView::footerForJobOutOfView() {
    MeetingGroup group{QUuid::createUuid(), QStringLiteral("Продажи")};
    LibraryCatalog catalog;
    catalog.groups << group;
    QVERIFY(LibraryStates::storeCatalog(*m_model, catalog));
    const Meeting grouped = addMeeting(QStringLiteral("В группе"), 1, group.id);
    addMeeting(QStringLiteral("Без группы"), 1);
    m_model->listing()->setSection(LibrarySection::ungrouped());
    HeldJob job(*m_model, grouped.id, grouped.title);
    QVERIFY(job.reached());
    QVERIFY(job.report(100));

    auto *footer = m_view->findChild<QWidget *>("footer");
    QVERIFY(footer->isVisibleTo(m_view.get()));
    QCOMPARE(label("footerTitle")->text(), QStringLiteral("В группе"));
    QStringList footerTexts;
    for (QLabel *text : footer->findChildren<QLabel *>())
        footerTexts << text->text();
    QVERIFY(footerTexts.contains(QStringLiteral("Сохраняю встречу…")));

    m_model->listing()->setSection(LibrarySection::all());
    QVERIFY(!footer->isVisibleTo(m_view.get()));
    QVERIFY(rowTexts(grouped.id).contains(QStringLiteral("Сохраняю встречу…")));
}

void TestMeetingListView::selectionIsTheModels() {
    const Meeting newer = addMeeting(QStringLiteral("Новая"), 1);
    const Meeting older = addMeeting(QStringLiteral("Старая"), 5);
    QCOMPARE(rowID(0), newer.id);

    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                      list()->visualRect(rowIndex(older.id)).center());
    QCOMPARE(m_model->selection(), std::optional<QUuid>(older.id));

    const auto selectedIDs = [this] {
        QList<QUuid> ids;
        for (const QModelIndex &index : list()->selectionModel()->selectedIndexes())
            ids << index.data(MeetingListModel::IdRole).toUuid();
        return ids;
    };
    m_model->setSelection(newer.id);
    QCOMPARE(selectedIDs(), QList<QUuid>{newer.id});
    // Rows read again keep showing the selection.
    addMeeting(QStringLiteral("Третья"), 3);
    QCOMPARE(selectedIDs(), QList<QUuid>{newer.id});
    QCOMPARE(m_model->selection(), std::optional<QUuid>(newer.id));
}

void TestMeetingListView::meetingMenu() {
    const Meeting busy = addMeeting(QStringLiteral("В работе"), 1);
    const Meeting other = addMeeting(QStringLiteral("Другая"), 2);
    HeldJob job(*m_model, busy.id, busy.title);
    QVERIFY(job.reached());
    int filled = 0;
    m_view->setGroupMenuFiller([&](QMenu *menu, const Meeting &meeting) {
        ++filled;
        menu->addAction(meeting.title);
    });

    std::unique_ptr<QMenu> menu(m_view->contextMenuForEntry(busy.id, nullptr));
    QVERIFY(menu);
    const QList<QAction *> actions = menu->actions();
    QCOMPARE(actions.size(), 4);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("Переименовать…"));
    QCOMPARE(actions.at(1)->text(), QStringLiteral("Переместить в группу"));
    QCOMPARE(actions.at(1)->menu()->actions().first()->text(), QStringLiteral("В работе"));
    QCOMPARE(filled, 1);
    QVERIFY(actions.at(2)->isSeparator());
    QCOMPARE(actions.at(3)->text(), QStringLiteral("Удалить…"));
    QVERIFY(!actions.at(3)->isEnabled());
    QVERIFY(actions.at(0)->isEnabled());

    std::unique_ptr<QMenu> otherMenu(m_view->contextMenuForEntry(other.id, nullptr));
    QAction *remove = otherMenu->actions().at(3);
    QVERIFY(remove->isEnabled());
    QSignalSpy deletion(m_view.get(), &MeetingListView::deletionRequested);
    remove->trigger();
    QCOMPARE(deletion.count(), 1);
    QCOMPARE(deletion.first().first().value<Meeting>().id, other.id);
    QCOMPARE(m_model->listing()->meetings().size(), 2);

    otherMenu->actions().at(0)->trigger();
    QVERIFY(m_model->sheet() && m_model->sheet()->kind() == LibrarySheet::Kind::renameMeeting);
    QCOMPARE(m_model->sheet()->meeting()->id, other.id);
}

void TestMeetingListView::draftMenus() {
    const auto failed = addFailedDraft(QStringLiteral("Сбой"));
    const auto running = addRunningDraft(QStringLiteral("Идёт"));
    QVERIFY(!m_view->contextMenuForEntry(running.id(), nullptr));
    // Its work goes on and fails too; the other's retry waited for it.
    m_running.reset();
    QVERIFY(m_model->listing()->draft(running.id()));

    std::unique_ptr<QMenu> menu(m_view->contextMenuForEntry(failed.id(), nullptr));
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("Повторить…"));
    QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("Убрать из списка"));
    QVERIFY(menu->actions().at(0)->isEnabled());
    menu->actions().at(0)->trigger();
    QVERIFY(m_model->sheet() && m_model->sheet()->kind() == LibrarySheet::Kind::importMedia);
    QVERIFY(*m_model->sheet()->request() == failed.request);

    // With a sheet open the retry waits.
    menu.reset(m_view->contextMenuForEntry(failed.id(), nullptr));
    QVERIFY(!menu->actions().at(0)->isEnabled());
    m_model->setSheet(std::nullopt);

    menu->actions().at(1)->trigger();
    QCOMPARE(m_model->listing()->importDrafts().size(), 1);
    QCOMPARE(m_model->listing()->importDrafts().first().id(), running.id());
}

// An import (or its retry) selects its entry and reveals it: entries 20 and 39 of forty are
// imports of files that are no media, dated among the meetings.
void TestMeetingListView::revealScrollsOnlyToTheStillSelectedEntry() {
    QList<Meeting> meetings;
    QList<MeetingImport> imports;
    const QString source = m_folder->write(QStringLiteral("Запись.mp3"), "no sound");
    for (int i = 0; i < 40; ++i) {
        const QDateTime date = QDateTime::currentDateTime().addDays(-i);
        if (i == 20 || i == 39) {
            MeetingImport request = importRequest(source, QStringLiteral("Встреча %1").arg(i));
            request.date = Date::fromDateTime(date);
            imports << request;
        } else {
            meetings << ControllerFixture::meeting(QStringLiteral("Встреча %1").arg(i), date);
        }
    }
    QVERIFY(ControllerFixture::relist(*m_model, meetings));
    const auto importAgain = [this](const MeetingImport &request) {
        m_model->addMeeting(request);
        QVERIFY(m_model->jobs()->isRunning());
    };
    const auto waitForImport = [this] {
        QVERIFY(patientlyWaitFor([this] { return !m_model->jobs()->isRunning(); }));
    };
    const MeetingImport &middle = imports.first();
    const MeetingImport &last = imports.last();
    QVERIFY(LibraryStates::failImport(*m_model, middle));
    list()->verticalScrollBar()->setValue(0);
    m_model->setSelection(meetings.first().id);
    QCoreApplication::processEvents();

    // Deselected before the reveal ran: no scrolling.
    importAgain(last);
    m_model->setSelection(meetings.first().id);
    QCoreApplication::processEvents();
    QCOMPARE(list()->verticalScrollBar()->value(), 0);
    waitForImport();
    QCOMPARE(list()->verticalScrollBar()->value(), 0);

    importAgain(last);
    CRM_TRY_VERIFY(list()->verticalScrollBar()->value() > 0);
    QCOMPARE(rowID(list()->model()->rowCount() - 1), last.id);
    // As far to the top as the list's end allows.
    QVERIFY(list()->visualRect(rowIndex(last.id)).bottom() <= list()->viewport()->height());
    waitForImport();

    list()->verticalScrollBar()->setValue(0);
    importAgain(middle);
    CRM_TRY_COMPARE(list()->visualRect(rowIndex(middle.id)).top(), 0);

    waitForImport();

    // A job's start and its progress reports change its row without moving the list.
    const int scrolled = list()->verticalScrollBar()->value();
    QVERIFY(scrolled > 0);
    HeldJob job(*m_model, middle.id, middle.title);
    QVERIFY(job.reached());
    QVERIFY(job.report(3));
    QVERIFY(job.report(4));
    QCOMPARE(list()->verticalScrollBar()->value(), scrolled);
}

void TestMeetingListView::deletionWaitsForTheMeetingsAnalysis() {
    const Meeting analysed = addMeeting(QStringLiteral("Анализ"), 1);
    const Meeting other = addMeeting(QStringLiteral("Другая"), 2);
    FakeClock clock;
    FakeLoginOperations provider;
    CRMLogin login(provider.operations(), clock);
    login.signIn();
    provider.signIns.back()->succeed(makeSession(clock.now(), 3600, 60, "a"));
    deliver();
    MeetingAnalysis analysis;
    MeetingListView view(m_model.get(), &analysis);
    const TempFolder copyFolder;
    LibraryModel copy([] { return true; }, nullptr);
    const bool copyOpened =
        ControllerFixture::show(copy, copyFolder.path(), LibraryCatalog(), {analysed, other});
    MeetingListView copyView(&copy, &analysis);

    // The analysis runs until its outcome comes back through the event loop, which this test
    // does not turn before looking at the menus.
    const QString folder = m_model->store()->file(QStringLiteral("Analysis"), analysed);
    QVERIFY(analysis.start(AnalysisTemplate{QStringLiteral("t"), QStringLiteral("Резюме")}, folder,
                           analysed.title, QDateTime::currentDateTime(), QStringLiteral("Текст"),
                           &login));
    QVERIFY(analysis.job());
    std::unique_ptr<QMenu> busy(view.contextMenuForEntry(analysed.id, nullptr));
    std::unique_ptr<QMenu> free(view.contextMenuForEntry(other.id, nullptr));
    QVERIFY(!busy->actions().at(3)->isEnabled());
    QVERIFY(free->actions().at(3)->isEnabled());
    // With another library open (a copy holding the same meetings) no folder can match. It was
    // opened before the analysis started, so that the event loop has not turned since.
    QVERIFY(copyOpened);
    busy.reset(copyView.contextMenuForEntry(analysed.id, nullptr));
    QVERIFY(busy->actions().at(3)->isEnabled());

    CRM_TRY_VERIFY(!analysis.job());
    busy.reset(view.contextMenuForEntry(analysed.id, nullptr));
    QVERIFY(busy->actions().at(3)->isEnabled());
}

// A progress report, its job's end and a rename change their own row; the rows are replaced
// only when the entries on show change.
void TestMeetingListView::oneRowChanges_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("job starts") << "start";
    QTest::newRow("progress report") << "report";
    QTest::newRow("job ends") << "end";
    QTest::newRow("rename") << "rename";
    QTest::newRow("pending mark goes") << "transcribed";
}

void TestMeetingListView::oneRowChanges() {
    QFETCH(QString, change);
    QList<Meeting> meetings;
    for (int i = 0; i < 200; ++i)
        meetings << ControllerFixture::meeting(QStringLiteral("Встреча %1").arg(i),
                                               QDateTime::currentDateTime().addDays(-i));
    QVERIFY(ControllerFixture::relist(*m_model, meetings));
    QVERIFY(LibraryStates::storePendingMeeting(*m_model, meetings.at(50)));
    meetings[50] = *m_model->listing()->meeting(meetings.at(50).id);
    const Meeting &changed = meetings.at(50);
    std::optional<HeldJob> job;
    if (change == u"report" || change == u"end") {
        job.emplace(*m_model, changed.id, changed.title);
        QVERIFY(job->reached());
        QVERIFY(job->report(10));
    }
    m_model->setSelection(meetings.at(40).id);
    list()->scrollTo(rowIndex(meetings.at(45).id), QAbstractItemView::PositionAtTop);
    const int scrolled = list()->verticalScrollBar()->value();
    QVERIFY(scrolled > 0);
    const QStringList before = rowTexts(changed.id);

    QAbstractItemModel *rows = list()->model();
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy dataChanged(rows, &QAbstractItemModel::dataChanged);
    if (change == u"start") {
        job.emplace(*m_model, changed.id, changed.title);
        QVERIFY(job->reached());
    } else if (change == u"report") {
        QVERIFY(job->report(57));
    } else if (change == u"end") {
        QVERIFY(job->end());
    } else if (change == u"rename") {
        (void)m_model->renameMeeting(changed.id, QStringLiteral("Новое название"));
    } else {
        // Transcribed by another program: read with the library.
        Meeting transcribed = changed;
        transcribed.transcriptionPending.reset();
        QVERIFY(ControllerFixture::writeMeeting(m_model->store()->root(), transcribed));
        QVERIFY(ControllerFixture::refresh(*m_model));
    }

    QCOMPARE(resets.count(), 0);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(dataChanged.count(), 1);
    const QModelIndex row = rowIndex(changed.id);
    QCOMPARE(dataChanged.first().at(0).toModelIndex(), row);
    QCOMPARE(dataChanged.first().at(1).toModelIndex(), row);
    QVERIFY(rowTexts(changed.id) != before);
    QCOMPARE(list()->verticalScrollBar()->value(), scrolled);
    QCOMPARE(list()->selectionModel()->selectedIndexes(),
             QModelIndexList{rowIndex(meetings.at(40).id)});
    QCOMPARE(m_model->selection(), std::optional(meetings.at(40).id));
}

// An edit written in the background, a deletion and a refresh after another program changed the
// library each reach the list as changes of their own rows: no reset, the selection and the
// scroll position kept. A write that fails leaves the list as it is stored.
void TestMeetingListView::editsAndRefreshesTouchTheirRows_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("changed");  // dataChanged
    QTest::addColumn<int>("moved");    // rowsMoved
    QTest::addColumn<int>("inserted"); // rowsInserted
    QTest::addColumn<int>("removed");  // rowsRemoved
    QTest::newRow("rename") << "rename" << 1 << 0 << 0 << 0;
    QTest::newRow("date change") << "date" << 1 << 1 << 0 << 0;
    QTest::newRow("delete") << "delete" << 0 << 0 << 0 << 1;
    QTest::newRow("changed by another program") << "outside change" << 1 << 0 << 0 << 0;
    QTest::newRow("added by another program") << "outside add" << 0 << 0 << 1 << 0;
    QTest::newRow("removed by another program") << "outside removal" << 0 << 0 << 0 << 1;
    // Its row shows the new title while it is written, then the stored one again.
    QTest::newRow("failed write") << "failed write" << 2 << 0 << 0 << 0;
}

void TestMeetingListView::editsAndRefreshesTouchTheirRows() {
    QFETCH(QString, change);
    QFETCH(int, changed);
    QFETCH(int, moved);
    QFETCH(int, inserted);
    QFETCH(int, removed);
    // A library on disk, opened as the window opens it; deleted meetings go to a private Trash.
    const ScopedVariable trash("XDG_DATA_HOME",
                               m_folder->filePath(QStringLiteral("data")).toLocal8Bit());
    const QString root = m_folder->filePath(QStringLiteral("Library"));
    QList<Meeting> meetings;
    for (int i = 0; i < 200; ++i)
        meetings << ControllerFixture::meeting(QStringLiteral("Встреча %1").arg(i),
                                               QDateTime::currentDateTime().addDays(-i));
    QVERIFY(ControllerFixture::writeLibrary(root, LibraryCatalog(), meetings));
    QSettings settings(m_folder->filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("activeLibraryPath"), root);
    m_view.reset();
    m_model = std::make_unique<LibraryModel>([this] { return m_access; }, &settings);
    m_view = std::make_unique<MeetingListView>(m_model.get(), nullptr);
    QVERIFY(WindowFixture::showAt(*m_view, QSize(280, 500)));
    checkRows();
    m_model->reload();
    QVERIFY(ControllerFixture::waitForOpening(*m_model));
    QCOMPARE(list()->model()->rowCount(), 200);

    const Meeting &target = meetings.at(50);
    const Meeting &selected = meetings.at(40);
    // A date is changed on the page of the selected meeting.
    m_model->setSelection(change == u"date" ? target.id : selected.id);
    list()->scrollTo(rowIndex(meetings.at(45).id), QAbstractItemView::PositionAtTop);
    const int scrolled = list()->verticalScrollBar()->value();
    QVERIFY(scrolled > 0);
    const QStringList before = rowTexts(target.id);

    QAbstractItemModel *rows = list()->model();
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    QSignalSpy dataChanged(rows, &QAbstractItemModel::dataChanged);
    QSignalSpy rowsMoved(rows, &QAbstractItemModel::rowsMoved);
    QSignalSpy rowsInserted(rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy rowsRemoved(rows, &QAbstractItemModel::rowsRemoved);
    const QString folder = ControllerFixture::meetingFolder(root, target.id);
    const QString description = folder + QStringLiteral("/meeting.json");
    if (change == u"rename") {
        QVERIFY(!answered(m_model->renameMeeting(target.id, QStringLiteral("Новое название"))));
    } else if (change == u"failed write") {
        // A folder where the file should be: the write fails whoever runs the test.
        QVERIFY(ControllerFixture::blockFile(description));
        const std::optional<QString> message =
            answered(m_model->renameMeeting(target.id, QStringLiteral("Новое название")));
        QVERIFY(message && message->startsWith(QStringLiteral("Не удалось изменить запись. ")));
    } else if (change == u"date") {
        // Among the older meetings further down, still in view of the same filter.
        m_model->setMeetingDate(target.id,
                                Date::fromDateTime(QDateTime::currentDateTime().addDays(-60)));
        CRM_TRY_COMPARE(rowsMoved.count(), 1);
    } else if (change == u"delete") {
        m_model->deleteMeeting(target.id);
        CRM_TRY_COMPARE(rowsRemoved.count(), 1);
    } else {
        if (change == u"outside change") {
            Meeting renamed = target;
            renamed.title = QStringLiteral("Новое название");
            QVERIFY(ControllerFixture::writeFile(description, renamed.encoded()));
        } else if (change == u"outside add") {
            const Meeting added = ControllerFixture::meeting(
                QStringLiteral("Новая"), QDateTime::currentDateTime().addDays(-49).addSecs(-60));
            QVERIFY(ControllerFixture::writeLibrary(root, LibraryCatalog(), {added}));
        } else {
            QVERIFY(QDir(folder).removeRecursively());
        }
        m_model->reload();
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
    }
    QVERIFY(QTest::qWaitFor([this] { return !m_model->writes()->isBusy(); }));
    QCoreApplication::processEvents();

    QCOMPARE(resets.count(), 0);
    QCOMPARE(dataChanged.count(), changed);
    QCOMPARE(rowsMoved.count(), moved);
    QCOMPARE(rowsInserted.count(), inserted);
    QCOMPARE(rowsRemoved.count(), removed);
    for (QSignalSpy *spy : {&rowsInserted, &rowsRemoved})
        for (const QList<QVariant> &signal : *spy)
            QCOMPARE(signal.at(1).toInt(), signal.at(2).toInt()); // one row each
    if (changed > 0) {
        // The row of the changed meeting, and only that one.
        const QModelIndex row = rowIndex(target.id);
        QCOMPARE(dataChanged.first().at(0).toModelIndex(), row);
        QCOMPARE(dataChanged.first().at(1).toModelIndex(), row);
        QCOMPARE(dataChanged.last().at(0).toModelIndex(), row);
        QCOMPARE(dataChanged.last().at(1).toModelIndex(), row);
    }
    if (changed > 0 && change != u"failed write")
        QVERIFY(rowTexts(target.id) != before);
    if (change == u"failed write") {
        QCOMPARE(rowTexts(target.id), before);
        QCOMPARE(m_model->listing()->meeting(target.id)->title, target.title);
    }
    // A meeting whose date changed stays selected where it went; any other change leaves the
    // selection alone.
    const QUuid stillSelected = change == u"date" ? target.id : selected.id;
    QCOMPARE(m_model->selection(), std::optional(stillSelected));
    QCOMPARE(list()->selectionModel()->selectedIndexes(), QModelIndexList{rowIndex(stillSelected)});
    if (change == u"date") {
        // The list follows the meeting to its new row, out of view from where it was.
        QVERIFY(list()->viewport()->rect().contains(list()->visualRect(rowIndex(target.id))));
        return;
    }
    // Every change is below the top row: the list stays where it was.
    QCOMPARE(list()->verticalScrollBar()->value(), scrolled);
}

void TestMeetingListView::selectedMeetingFollowedWhereItMoves_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("from"); // the meeting's row before
    QTest::addColumn<int>("to");   // and after
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("dated further back, far below the view") << "date" << 3 << 250 << true;
    QTest::newRow("dated later than all, far above the view") << "date" << 250 << 0 << true;
    QTest::newRow("dated one row further back, still in view") << "date" << 3 << 4 << false;
    QTest::newRow("moved to a group, which the list then shows") << "group" << 100 << 100 << true;
}

// The date of the selected meeting, in view, is changed on its page (or the meeting is moved
// to another group), as the controller makes the edit: the list follows the meeting's row
// wherever it goes, and does not move when the row stays in view.
void TestMeetingListView::selectedMeetingFollowedWhereItMoves() {
    QFETCH(QString, change);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, scrolls);
    const MeetingGroup kept{QUuid::createUuid(), QStringLiteral("Текущие")};
    const MeetingGroup other{QUuid::createUuid(), QStringLiteral("Архив")};
    LibraryCatalog catalog;
    catalog.groups = {kept, other};
    QVERIFY(LibraryStates::storeCatalog(*m_model, catalog));
    // A meeting a day, every other one in each group.
    QList<Meeting> meetings;
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 300; ++i)
        meetings << ControllerFixture::meeting(QStringLiteral("Встреча %1").arg(i), now.addDays(-i),
                                               i % 2 ? other.id : kept.id);
    QVERIFY(ControllerFixture::relist(*m_model, meetings));
    if (change == u"group")
        m_model->listing()->setSection(LibrarySection::group(kept.id));
    const Meeting &meeting = meetings.at(change == u"group" ? 2 * from : from);
    QCOMPARE(rowIndex(meeting.id).row(), from);
    m_model->setSelection(meeting.id);
    list()->scrollTo(rowIndex(meeting.id), QAbstractItemView::PositionAtCenter);
    const auto inView = [&] {
        return list()->viewport()->rect().contains(list()->visualRect(rowIndex(meeting.id)));
    };
    QVERIFY(inView());
    const int scrolled = list()->verticalScrollBar()->value();

    if (change == u"date") {
        // Half a day older than the meeting of the row it goes to, or newer than all.
        m_model->setMeetingDate(
            meeting.id,
            Date::fromDateTime(now.addDays(-(from < to ? to : to - 1)).addSecs(-12 * 3600)));
    } else {
        m_model->moveMeeting(meeting.id, other.id);
    }
    CRM_TRY_COMPARE(rowIndex(meeting.id).row(), to);
    QCoreApplication::processEvents();
    QVERIFY(inView());
    QCOMPARE(m_model->selection(), std::optional(meeting.id));
    QCOMPARE(list()->selectionModel()->selectedIndexes(), QModelIndexList{rowIndex(meeting.id)});
    if (!scrolls)
        QCOMPARE(list()->verticalScrollBar()->value(), scrolled);
    QVERIFY(QTest::qWaitFor([this] { return !m_model->writes()->isBusy(); }));
}

// A title wraps within its row on up to two lines; a longer one is elided on the second and
// the whole title is the row's tooltip.
void TestMeetingListView::titleLines_data() {
    QTest::addColumn<int>("needed"); // lines the title needs at the row's width
    QTest::newRow("one line") << 1;
    QTest::newRow("two lines") << 2;
    QTest::newRow("three lines") << 3;
    QTest::newRow("five lines") << 5;
}

void TestMeetingListView::titleLines() {
    QFETCH(int, needed);
    MeetingRowDelegate *delegate = m_view->rowDelegate();
    // The list is shown (with another entry), so its rows have their width.
    addMeeting(QStringLiteral("Другая"), 2);
    QVERIFY(list()->isVisible());
    // Words are added until the title needs that many lines.
    QString title = QStringLiteral("Встреча");
    for (int i = 0;; ++i) {
        const QString longer = title + QStringLiteral(" слово%1").arg(i);
        if (MeetingRowDelegate::layoutTitle(longer, delegate->titleFont(), delegate->titleWidth(),
                                            10)
                .lines.size() > needed)
            break;
        title = longer;
    }
    const Meeting meeting = addMeeting(title, 1);
    const QModelIndex index = rowIndex(meeting.id);
    const MeetingRowDelegate::Title shown = delegate->shownTitle(index);

    const int lines = std::min(needed, 2);
    QCOMPARE(shown.lines.size(), lines);
    const QFontMetrics metrics(delegate->titleFont());
    for (const QString &line : shown.lines)
        QVERIFY(metrics.horizontalAdvance(line) <= delegate->titleWidth());
    // The row is tall enough for every line it shows.
    QVERIFY(list()->visualRect(index).height() >= lines * metrics.lineSpacing());
    if (needed > 2) {
        QVERIFY(shown.elided);
        QVERIFY(shown.lines.last().endsWith(QChar(0x2026)));
        QCOMPARE(delegate->toolTip(index), meeting.title);
    } else {
        QVERIFY(!shown.elided);
        QCOMPARE(shown.lines.join(u' '), meeting.title);
        QVERIFY(delegate->toolTip(index).isEmpty());
    }
}

// A long list, its rows measured in slices after a new width or filter: the rows in view have
// the heights their titles need at once, the rest follow, and the entry at the top of the view
// and the selection stay where they were.
// The selected row at the bottom of the view, the list's last one or one in the middle, is
// wholly in view before and after each of a few resizes of the window, and once the rows out of
// view are measured at the new width.
namespace {
// Short titles, titles that wrap at narrow widths only, and titles too long for two lines.
QStringList mixedTitles() {
    return {
        QStringLiteral("Встреча %1"),
        QStringLiteral("Встреча с клиентом о поставке оборудования, часть %1"),
        QStringLiteral("Встреча с клиентом о поставке оборудования и о сроках монтажа на всех "
                       "площадках северного и южного филиалов компании, часть %1"),
    };
}
} // namespace

void TestMeetingListView::selectedRowStaysWhollyInViewAcrossResizes_data() {
    QTest::addColumn<bool>("last");
    QTest::addColumn<QList<QSize>>("sizes");
    const QList<QSize> narrower{{280, 500}};
    const QList<QSize> shorter{{600, 300}};
    const QList<QSize> several{{450, 450}, {280, 380}, {600, 320}, {300, 500}, {520, 260}};
    for (const bool last : {true, false}) {
        const QByteArray row = last ? "last row, " : "middle row, ";
        QTest::newRow((row + "narrower").constData()) << last << narrower;
        QTest::newRow((row + "shorter").constData()) << last << shorter;
        QTest::newRow((row + "several").constData()) << last << several;
    }
}

void TestMeetingListView::selectedRowStaysWhollyInViewAcrossResizes() {
    QFETCH(bool, last);
    QFETCH(QList<QSize>, sizes);
    const QStringList titles = mixedTitles();
    QList<Meeting> meetings;
    for (int i = 0; i < 2000; ++i)
        meetings << ControllerFixture::meeting(titles[(i / 2) % 3].arg(i),
                                               QDateTime::currentDateTime().addDays(-i));
    QVERIFY(ControllerFixture::relist(*m_model, meetings));
    m_view->resize(600, 500);
    QTest::qWait(20);
    const Meeting &selected = last ? meetings.constLast() : meetings.at(1001);
    m_model->setSelection(selected.id);
    list()->scrollTo(rowIndex(selected.id), QAbstractItemView::PositionAtBottom);
    const auto wholly = [&] {
        return list()->viewport()->rect().contains(list()->visualRect(rowIndex(selected.id)));
    };
    CRM_TRY_VERIFY(wholly());
    for (const QSize &size : sizes) {
        m_view->resize(size);
        QVERIFY2(wholly(),
                 qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
        // The rows out of view are measured at the new width in slices.
        QTest::qWait(100);
        QVERIFY2(wholly(),
                 qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
        QCOMPARE(m_model->selection(), std::optional(selected.id));
    }
}

void TestMeetingListView::placeKeptAcrossWidthsAndFilters_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("wider") << "wider";
    QTest::newRow("narrower") << "narrower";
    QTest::newRow("group and back") << "group";
    QTest::newRow("period and back") << "period";
}

void TestMeetingListView::placeKeptAcrossWidthsAndFilters() {
    QFETCH(QString, change);
    LibraryCatalog catalog;
    for (int i = 0; i < 3; ++i)
        catalog.groups << MeetingGroup{QUuid::createUuid(), QStringLiteral("Группа %1").arg(i)};
    QVERIFY(LibraryStates::storeCatalog(*m_model, catalog));
    const QStringList titles = mixedTitles();
    QList<Meeting> meetings;
    for (int i = 0; i < 600; ++i)
        meetings << ControllerFixture::meeting(titles[(i / 2) % 3].arg(i),
                                               QDateTime::currentDateTime().addDays(-i),
                                               catalog.groups[i % 3].id);
    QVERIFY(ControllerFixture::relist(*m_model, meetings));
    // Narrowed from a width where the middle titles take one line to one where they take two.
    if (change == u"narrower")
        m_view->resize(900, 500);
    const auto contentHeight = [this] {
        return list()->verticalScrollBar()->maximum() + list()->viewport()->height();
    };
    const auto neededContent = [this] {
        int height = 0;
        for (int row = 0; row < list()->model()->rowCount(); ++row)
            height += neededHeight(list()->model()->index(row, 0));
        return height;
    };
    CRM_TRY_COMPARE(contentHeight(), neededContent());

    const Meeting &top = meetings.at(249);
    const Meeting &selected = meetings.at(252);
    m_model->setSelection(selected.id);
    list()->scrollTo(rowIndex(top.id), QAbstractItemView::PositionAtTop);
    QCOMPARE(list()->visualRect(rowIndex(top.id)).top(), 0);
    const auto verifyPlace = [&] {
        QCOMPARE(list()->indexAt(QPoint(0, 0)).data(MeetingListModel::IdRole).toUuid(), top.id);
        QCOMPARE(list()->visualRect(rowIndex(top.id)).top(), 0);
        QCOMPARE(m_model->selection(), std::optional(selected.id));
        QCOMPARE(list()->selectionModel()->selectedIndexes(),
                 QModelIndexList{rowIndex(selected.id)});
        if (!QTest::currentTestFailed())
            verifyRowsInView();
    };

    const int width = list()->viewport()->width();
    // No event is handled between the change and the first look: the rest waits for slices.
    if (change == u"wider") {
        m_view->resize(900, 500);
    } else if (change == u"narrower") {
        m_view->resize(280, 500);
    } else if (change == u"group") {
        m_model->listing()->setSection(LibrarySection::group(catalog.groups[249 % 3].id));
        verifyPlace();
        if (QTest::currentTestFailed())
            return;
        m_model->listing()->setSection(LibrarySection::all());
    } else {
        // A period around the top entry: the rows before and after it go, and come back.
        m_model->listing()->setStartDate(
            Date::fromDateTime(QDateTime::currentDateTime().addDays(-400)));
        m_model->listing()->setEndDate(
            Date::fromDateTime(QDateTime::currentDateTime().addDays(-200)));
        m_model->listing()->setPeriod(MeetingPeriod::custom);
        verifyPlace();
        if (QTest::currentTestFailed())
            return;
        m_model->listing()->setPeriod(MeetingPeriod::all);
    }
    verifyPlace();
    if (QTest::currentTestFailed())
        return;
    if (change == u"wider" || change == u"narrower")
        QVERIFY(list()->viewport()->width() != width);
    CRM_TRY_COMPARE(contentHeight(), neededContent());
    verifyPlace();
}

// The section's heading and the footer's title keep to the column: a long group or meeting
// name ends in "…" and its tooltip holds it whole.
void TestMeetingListView::longNamesEndInEllipsis() {
    const QString name = QStringLiteral("Отдел по работе с ключевыми клиентами Северо-Западного "
                                        "региона и стратегическими партнёрами компании");
    const MeetingGroup group{QUuid::createUuid(), name};
    LibraryCatalog catalog;
    catalog.groups << group;
    QVERIFY(LibraryStates::storeCatalog(*m_model, catalog));
    const Meeting grouped = addMeeting(name, 1, group.id);
    addMeeting(QStringLiteral("Без группы"), 1);
    m_model->listing()->setSection(LibrarySection::group(group.id));
    auto *heading = label("sectionTitle");
    CRM_TRY_VERIFY(heading->text().endsWith(u'…'));
    QCOMPARE(heading->toolTip(), name);
    QVERIFY(heading->text().size() > 10);

    m_model->listing()->setSection(LibrarySection::ungrouped());
    HeldJob job(*m_model, grouped.id, name);
    QVERIFY(job.reached());
    QVERIFY(job.report(40));
    auto *footer = label("footerTitle");
    QVERIFY(footer->isVisibleTo(m_view.get()));
    CRM_TRY_VERIFY(footer->text().endsWith(u'…'));
    QCOMPARE(footer->toolTip(), name);

    for (const QLabel *shown : {heading, footer}) {
        const QRect rect(shown->mapTo(m_view.get(), QPoint()), shown->size());
        QVERIFY(m_view->rect().contains(rect));
        for (const QString &line : shown->text().split(u'\n'))
            QVERIFY2(shown->fontMetrics().horizontalAdvance(line) <= shown->contentsRect().width(),
                     qPrintable(line));
    }
}

// A row tells assistive tools all it shows: its title as the name; the date, whether it is a
// meeting or a file being added, and the status with its progress as the description.
void TestMeetingListView::rowsSpeakToAssistiveTools() {
    Meeting pending = ControllerFixture::meeting(QStringLiteral("Звонок <b>клиенту</b>"),
                                                 QDateTime(QDate(2025, 12, 5), QTime(12, 0)));
    pending.transcriptionPending = true;
    QVERIFY(LibraryStates::storePendingMeeting(*m_model, pending));
    const auto failed = addFailedDraft(QStringLiteral("Импорт"));
    const auto running = addRunningDraft(QStringLiteral("Идёт"));
    const QString today = MeetingListModel::dateText(Date::now());

    QAccessibleInterface *entries = QAccessible::queryAccessibleInterface(list());
    QVERIFY(entries);
    const auto cell = [&](const QUuid &id) -> QAccessibleInterface * {
        const int row = rowIndex(id).row();
        return entries->tableInterface() ? entries->tableInterface()->cellAt(row, 0)
                                         : entries->child(row);
    };
    const auto verify = [&](const QUuid &id, const QString &name, const QString &description) {
        QAccessibleInterface *shown = cell(id);
        QVERIFY(shown);
        QCOMPARE(shown->text(QAccessible::Name), name);
        QCOMPARE(shown->text(QAccessible::Description), description);
    };
    const QString pendingDate = QStringLiteral("5 дек. 2025 г., Встреча, ");
    verify(pending.id, pending.title, pendingDate + QStringLiteral("Аудиозапись"));
    verify(failed.id(), QStringLiteral("Импорт"),
           today + QStringLiteral(", Импорт записи, Ошибка обработки"));
    verify(running.id(), QStringLiteral("Идёт"),
           today + QStringLiteral(", Импорт записи, Готовлю запись…"));
    m_running.reset();

    // The progress is read again as it moves.
    HeldJob transcription(*m_model, pending.id, pending.title);
    QVERIFY(transcription.reached());
    QVERIFY(transcription.report(40));
    verify(pending.id, pending.title, pendingDate + QStringLiteral("Распознаю речь · 40%"));
    QVERIFY(transcription.report(100));
    verify(pending.id, pending.title, pendingDate + QStringLiteral("Сохраняю встречу…"));
}

// "Готовлю запись…" and "Сохраняю встречу…" turn a spinner in their row, as the footer does, and
// only while the row is in view: no timer runs for a row scrolled away or a hidden list.
void TestMeetingListView::spinnerTurnsOnlyInView() {
    MeetingRowDelegate *delegate = m_view->rowDelegate();
    QList<Meeting> meetings;
    for (int i = 0; i < 60; ++i)
        meetings << ControllerFixture::meeting(QStringLiteral("Встреча %1").arg(i),
                                               QDateTime::currentDateTime().addDays(-i));
    QVERIFY(ControllerFixture::relist(*m_model, meetings));
    QVERIFY(list()->isVisible());
    QTest::qWait(50);
    QVERIFY(!delegate->isAnimating());

    const QUuid first = meetings.first().id;
    // The spinner moves: two frames of the row differ.
    const auto turns = [&] {
        CRM_TRY_VERIFY(delegate->isAnimating());
        const QRect rect = list()->visualRect(rowIndex(first));
        const QImage before = list()->viewport()->grab(rect).toImage();
        CRM_TRY_VERIFY(list()->viewport()->grab(rect).toImage() != before);
    };
    HeldJob job(*m_model, first, meetings.first().title);
    QVERIFY(job.reached());
    turns();
    // A percentage shows a bar instead: nothing to turn.
    QVERIFY(job.report(30));
    CRM_TRY_VERIFY(!delegate->isAnimating());
    QVERIFY(job.report(100));
    turns();
    // Scrolled out of view, the row's spinner stops, and turns again when it comes back.
    list()->scrollToBottom();
    CRM_TRY_VERIFY(!delegate->isAnimating());
    list()->scrollToTop();
    CRM_TRY_VERIFY(delegate->isAnimating());
    m_view->hide();
    CRM_TRY_VERIFY(!delegate->isAnimating());
    m_view->show();
    CRM_TRY_VERIFY(delegate->isAnimating());
    QVERIFY(job.end());
    CRM_TRY_VERIFY(!delegate->isAnimating());
}

QTEST_MAIN(TestMeetingListView)
#include "tst_meetinglistview.moc"
