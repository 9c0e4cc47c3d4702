/*
 * Checks what the detail column shows as the state of a library model changes: opening,
 * unavailable, empty, nothing selected, an import draft, a meeting page. Before a test runs, a
 * temporary folder, a settings file, a model with an empty library and a column shown over it are
 * built anew. A test then changes the model or its listing and reads back the column's labels,
 * buttons and icon. The column updates later than the model, so the reading helpers first wait
 * until no update is pending; code that looks at the page directly has to settle first.
 */
#include "HeldImport.h"
#include "HeldJob.h"
#include "LibraryStates.h"
#include "PatientWaits.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "WindowFixture.h"

#include "controller/WriteQueue.h"
#include "ui/library/DetailColumn.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using ControllerFixture::Busy;

// Qt Test runs the private slots as tests, with init() before and cleanup() after each test
// function and each data row, so rows of firstMeeting share no state.
class TestDetailColumn : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }
    void init();
    void cleanup();

    void openingShowsSpinner();
    void unavailableLibraryOffersOpening();
    void firstMeeting_data();
    void firstMeeting();
    void chooseMeetingPrompt();
    void draftStatus();
    void meetingPageFollowsSelection();
    void followsTheListing();

private:
    // The meeting is dated daysAgo days before now, which decides whether a period filter shows or
    // hides it.
    Meeting addMeeting(const QString &title, int daysAgo = 1);
    // Non-empty labels not hidden inside the column, in the order findChildren returns them.
    // Comparing the whole list therefore also proves that nothing else is on show.
    QStringList texts() const;
    QStringList buttons() const;
    // The first button with exactly this text, or nullptr when there is none.
    QPushButton *button(const QString &text) const;
    QString symbol() const;
    // A controller never given a library, shown in a new column.
    void showWithoutLibrary();
    // The column follows the model on the next turn of the event loop.
    void settle() const;

    // Members are destroyed in reverse order: the column before the model it points to, the model
    // before the settings it points to, and the folder with the settings file last.
    std::unique_ptr<TempFolder> m_folder;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<LibraryModel> m_model;
    std::unique_ptr<DetailColumn> m_column;
    // The lambda given to the model reads this field through `this` at each call, so a change
    // reaches a model that already exists.
    bool m_access = true;
};

void TestDetailColumn::init() {
    m_access = true;
    m_folder = std::make_unique<TempFolder>();
    m_settings =
        std::make_unique<QSettings>(m_folder->filePath("settings.ini"), QSettings::IniFormat);
    m_model = std::make_unique<LibraryModel>([this] { return m_access; }, m_settings.get());
    // An empty catalog and no meetings: the tests that expect the first-meeting prompt start from
    // this state. A QVERIFY that fails in init() makes Qt Test skip the test function.
    QVERIFY(ControllerFixture::show(*m_model, m_folder->filePath("Library"), LibraryCatalog(), {}));
    m_model->listing()->setSection(LibrarySection::all());
    m_column = std::make_unique<DetailColumn>(m_model.get(), nullptr, nullptr);
    QVERIFY(WindowFixture::showAt(*m_column, QSize(500, 400)));
}

void TestDetailColumn::showWithoutLibrary() {
    // The column goes first because it holds a raw pointer to the model that the next line
    // replaces.
    m_column.reset();
    m_model = std::make_unique<LibraryModel>([this] { return m_access; }, m_settings.get());
    m_column = std::make_unique<DetailColumn>(m_model.get(), nullptr, nullptr);
    QVERIFY(WindowFixture::showAt(*m_column, QSize(500, 400)));
}

// Takes the objects down from the user to the used. The folder stays until the next init()
// replaces it, so files in it outlive the model and the settings.
void TestDetailColumn::cleanup() {
    m_column.reset();
    m_model.reset();
    m_settings.reset();
}

Meeting TestDetailColumn::addMeeting(const QString &title, int daysAgo) {
    Meeting meeting =
        ControllerFixture::meeting(title, QDateTime::currentDateTime().addDays(-daysAgo));
    // QVERIFY expands to a plain `return;` on failure, which a function returning Meeting cannot
    // contain, hence the void lambda. A failure is recorded, but the meeting is still returned.
    [&] { QVERIFY(LibraryStates::storeMeeting(*m_model, meeting)); }();
    return meeting;
}

// Returns at once when nothing is pending, otherwise runs the event loop until the update is done
// or the default time limit of qWaitFor passes. A failure here leaves only settle(), so the
// calling helper still goes on to read the column.
void TestDetailColumn::settle() const {
    QVERIFY(QTest::qWaitFor([this] { return !m_column->isUpdatePending(); }));
}

QStringList TestDetailColumn::texts() const {
    settle();
    QStringList result;
    // isVisibleTo asks whether the label would show if the column did, so the result does not
    // depend on the window itself being on screen.
    for (QLabel *label : m_column->findChildren<QLabel *>())
        if (!label->text().isEmpty() && label->isVisibleTo(m_column.get()))
            result << label->text();
    return result;
}

QStringList TestDetailColumn::buttons() const {
    settle();
    QStringList result;
    // Visibility is not checked here, unlike in texts(): an empty result means that the column has
    // no push buttons, not just that they are hidden.
    for (QPushButton *candidate : m_column->findChildren<QPushButton *>())
        result << candidate->text();
    return result;
}

QPushButton *TestDetailColumn::button(const QString &text) const {
    settle();
    for (QPushButton *candidate : m_column->findChildren<QPushButton *>())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

QString TestDetailColumn::symbol() const {
    settle();
    // The icon is identified by the symbol name kept in a property, not by its pixels. An empty
    // string means that there is no such label.
    auto *icon = m_column->findChild<QLabel *>("emptyIcon");
    return icon ? icon->property("symbol").toString() : QString();
}

void TestDetailColumn::openingShowsSpinner() {
    const Meeting meeting = addMeeting(QStringLiteral("Встреча"));
    // The meeting is selected before the opening starts, so the test shows that the opening state
    // wins over a selected meeting.
    m_model->setSelection(meeting.id);
    const auto opening = ControllerFixture::makeBusy(*m_model, Busy::opening, m_access);
    QVERIFY(opening);
    QCOMPARE(texts(), QStringList{"Открываю библиотеку…"});
    QVERIFY(buttons().isEmpty());
}

void TestDetailColumn::unavailableLibraryOffersOpening() {
    showWithoutLibrary();
    QCOMPARE(texts(), QStringList{"Библиотека недоступна"});
    QCOMPARE(symbol(), QStringLiteral("externaldrive.badge.exclamationmark"));
    QCOMPARE(buttons(),
             QStringList({"Открыть библиотеку…", "Библиотека в «Документах»", "Открыть снова"}));
    for (const QString &text : buttons())
        QVERIFY(button(text)->isEnabled());

    // "Открыть снова" opens the remembered library; the column follows the opening.
    m_settings->setValue("activeLibraryPath", m_folder->filePath("Library"));
    // The spy is set up before the click and checked right after it without waiting: the opening
    // has to start within the click itself.
    QSignalSpy opening(m_model.get(), &LibraryModel::isOpeningLibraryChanged);
    QTest::mouseClick(button(QStringLiteral("Открыть снова")), Qt::LeftButton);
    QVERIFY(!opening.isEmpty());
    QVERIFY(ControllerFixture::waitForOpening(*m_model));
    QVERIFY(m_model->store());
    // The library made by init() holds no meetings, so a successful opening ends at the
    // first-meeting prompt.
    QCOMPARE(texts().first(), QStringLiteral("Добавьте первую встречу"));
}

void TestDetailColumn::firstMeeting_data() {
    QTest::addColumn<Busy>("busy");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("idle") << Busy::none << true;
    QTest::newRow("recording") << Busy::recording << false;
    // No job runs in an empty library: an import lists its draft, which the column then shows.
    QTest::newRow("sheet") << Busy::sheet << false;
}

void TestDetailColumn::firstMeeting() {
    QFETCH(Busy, busy);
    QFETCH(bool, enabled);
    // A catalog with a group but no meeting still counts as an empty library: the same prompt is
    // expected in this row as in the others.
    if (busy == Busy::recording) { // into a group
        LibraryCatalog catalog;
        catalog.groups << MeetingGroup{QUuid::createUuid(), QStringLiteral("Клиенты")};
        QVERIFY(LibraryStates::storeCatalog(*m_model, catalog));
    }
    const auto state = ControllerFixture::makeBusy(*m_model, busy, m_access);
    QVERIFY(state);
    QCOMPARE(texts(), QStringList({"Добавьте первую встречу",
                                   "Выберите видео или аудио либо перетащите запись в окно."}));
    QCOMPARE(symbol(), QStringLiteral("waveform.and.mic"));
    QCOMPARE(buttons(), QStringList{"Добавить запись…"});
    // The texts, symbol and button are the same in each row; being busy changes only whether the
    // button can be pressed.
    QCOMPARE(button(QStringLiteral("Добавить запись…"))->isEnabled(), enabled);
    // Its label reads at a contrast of 4.5:1 at least, enabled (white on teal) or not.
    QVERIFY(WindowFixture::textContrast(*button(QStringLiteral("Добавить запись…"))) >= 4.5);

    // Any period or section: the test looks at the whole library.
    m_model->listing()->setPeriod(MeetingPeriod::today);
    QCOMPARE(texts().first(), QStringLiteral("Добавьте первую встречу"));
}

void TestDetailColumn::chooseMeetingPrompt() {
    const Meeting old = addMeeting(QStringLiteral("Давняя"), 100);
    QCOMPARE(texts(), QStringList{"Выберите встречу"});
    QCOMPARE(symbol(), QStringLiteral("text.alignleft"));
    QVERIFY(buttons().isEmpty());

    // A selection hidden by the filter counts as none.
    m_model->setSelection(old.id);
    QVERIFY(!texts().contains(QStringLiteral("Выберите встречу")));
    m_model->listing()->setPeriod(MeetingPeriod::today);
    QCOMPARE(texts(), QStringList{"Выберите встречу"});
}

void TestDetailColumn::draftStatus() {
    MeetingImport request;
    request.id = QUuid::createUuid();
    request.source = m_folder->filePath("a.mp3");
    // Markup in the title must be shown literally. QLabel::text() returns the same string for
    // either format, so the test also checks that the label is set to plain text.
    request.title = QStringLiteral("<b>Импорт</b>");
    request.date = Date::now();
    // The import waits behind held work, then fails: there is no such file.
    auto running = std::make_unique<HeldImport>(*m_model, request);
    QVERIFY(running->reached());
    // The draft is listed under the id of its request, so it can be selected before any meeting
    // exists.
    m_model->setSelection(request.id);
    QCOMPARE(texts(),
             QStringList({"<b>Импорт</b>", "После обработки здесь появится расшифровка."}));
    QCOMPARE(m_column->findChild<QLabel *>("emptyTitle")->textFormat(), Qt::PlainText);
    QCOMPARE(symbol(), QStringLiteral("waveform"));
    QVERIFY(buttons().isEmpty());

    // Ends the hold. No wait follows, so the draft must already carry its failure when reset()
    // returns.
    running.reset();
    QCOMPARE(m_model->listing()->importDrafts().size(), 1);
    const QString failure = m_model->listing()->importDrafts().first().failure.value_or(QString());
    QVERIFY(!failure.isEmpty());
    QCOMPARE(texts(), QStringList({"<b>Импорт</b>", failure}));
    QCOMPARE(symbol(), QStringLiteral("exclamationmark.circle"));
    QCOMPARE(buttons(), QStringList{"Повторить…"});
    {
        // The block limits the life of the held job: "Повторить…" is disabled while the job runs
        // and enabled again once it is destroyed.
        HeldJob other(*m_model, QUuid::createUuid(), QStringLiteral("Другая"));
        QVERIFY(other.reached());
        QVERIFY(!button(QStringLiteral("Повторить…"))->isEnabled());
    }
    QVERIFY(button(QStringLiteral("Повторить…"))->isEnabled());
    QTest::mouseClick(button(QStringLiteral("Повторить…")), Qt::LeftButton);
    QVERIFY(m_model->sheet() && m_model->sheet()->kind() == LibrarySheet::Kind::importMedia);
    // Retrying opens the import sheet filled with the same request, not an empty one.
    QVERIFY(*m_model->sheet()->request() == request);
}

void TestDetailColumn::meetingPageFollowsSelection() {
    const Meeting first = addMeeting(QStringLiteral("Первая"), 1);
    const Meeting second = addMeeting(QStringLiteral("Вторая"), 2);
    QList<QUuid> built;
    std::function<void()> confirm;
    // The factory stands in for the real page: `built` records the order of the calls and
    // `confirm` keeps the callback of the latest page.
    m_column->setPageFactory([&](const Meeting &meeting, std::function<void()> confirmDeletion) {
        built << meeting.id;
        confirm = confirmDeletion;
        return new QLabel(meeting.title);
    });

    m_model->setSelection(first.id);
    settle();
    QCOMPARE(built, QList<QUuid>{first.id});
    // QPointer turns null when the widget is deleted, which is how the test later sees the old
    // page go.
    QPointer<QWidget> page = m_column->page();
    QVERIFY(page && page->isVisibleTo(m_column.get()));

    // An edit of the same meeting keeps the page and its state.
    (void)m_model->renameMeeting(first.id, QStringLiteral("Первая, новая"));
    // The rename goes through the write queue, so the test waits for the queue to be idle before
    // it settles the column.
    CRM_TRY_VERIFY(!m_model->writes()->isBusy());
    settle();
    QCOMPARE(built.size(), 1);
    QCOMPARE(m_column->page(), page.data());

    QSignalSpy deletion(m_column.get(), &DetailColumn::deletionRequested);
    confirm();
    QCOMPARE(deletion.count(), 1);
    // The page was built with the old title, yet the signal carries the new one: the callback must
    // report the meeting as it is now, not as it was when the page was made.
    QCOMPARE(deletion.first().first().value<Meeting>().title, QStringLiteral("Первая, новая"));

    m_model->setSelection(second.id);
    settle();
    QCOMPARE(built, QList<QUuid>({first.id, second.id}));
    // The old page leaves the screen with the update and goes, with whatever it played, once
    // the event being handled has returned.
    QVERIFY(!page || !page->isVisible());
    CRM_TRY_VERIFY(page.isNull());

    // Changes within one turn of the event loop build one page, for the final state.
    const Meeting third = addMeeting(QStringLiteral("Третья"), 3);
    m_model->setSelection(first.id);
    m_model->setSelection(third.id);
    settle();
    // The first meeting, selected only in passing, adds no second entry for its id.
    QCOMPARE(built, QList<QUuid>({first.id, second.id, third.id}));

    m_model->setSelection(std::nullopt);
    settle();
    QVERIFY(!m_column->page());
    QCOMPARE(texts(), QStringList{"Выберите встречу"});
}

// The column follows the entries whoever changes them, also through the listing itself (a job's
// end, a refresh): entries that no row shows, since the period hides them, still make the
// library not empty, and the selected entry's status and page follow it.
void TestDetailColumn::followsTheListing() {
    LibraryListing *listing = m_model->listing();
    const QString first = QStringLiteral("Добавьте первую встречу");
    const QString choose = QStringLiteral("Выберите встречу");
    // The entries below are dated 100 days back, so under "today" none of them gets a row.
    listing->setPeriod(MeetingPeriod::today);
    QCOMPARE(texts().first(), first);

    const QDateTime longAgo = QDateTime::currentDateTime().addDays(-100);
    const Meeting old = ControllerFixture::meeting(QStringLiteral("Давняя"), longAgo);
    // Goes straight to the listing without storing anything, so only the listing's own change can
    // make the column update.
    listing->putMeeting(old);
    QCOMPARE(texts(), QStringList{choose});
    listing->removeMeeting(old.id);
    QCOMPARE(texts().first(), first);

    MeetingImport request(m_folder->filePath("Импорт.mp3"), std::nullopt, RetentionSettings());
    request.date = Date::fromDateTime(longAgo);
    ImportDraft draft{request, Date::now(), std::nullopt};
    listing->putDraft(draft);
    QCOMPARE(texts(), QStringList{choose});
    listing->removeDraft(draft.id());
    QCOMPARE(texts().first(), first);

    listing->setPeriod(MeetingPeriod::all);
    listing->putDraft(draft);
    m_model->setSelection(draft.id());
    QCOMPARE(texts(), QStringList({request.title, "После обработки здесь появится расшифровка."}));
    draft.failure = QStringLiteral("Не удалось добавить встречу");
    // The same draft id is put again, now with a failure: the selected draft's status must change
    // without a new selection.
    listing->putDraft(draft);
    QCOMPARE(texts(), QStringList({request.title, *draft.failure}));
    listing->setDrafts({});
    QCOMPARE(texts().first(), first);

    // A job's meeting that left the list takes its page along.
    listing->putMeeting(old);
    m_model->setSelection(old.id);
    settle();
    QVERIFY(m_column->page());
    listing->removeMeeting(old.id);
    // texts() settles the column first, so the page is read after the update.
    QCOMPARE(texts().first(), first);
    QVERIFY(!m_column->page());
}

// The Q_OBJECT class is declared in a .cpp, so its moc output is included after it.
QTEST_MAIN(TestDetailColumn)
#include "tst_detailcolumn.moc"
