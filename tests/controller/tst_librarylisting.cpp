/*
 * Checks which meetings and import drafts a LibraryListing shows, in what order, and how changes
 * reach its rows and signals. Small tests fill a listing around the current day and compare titles
 * with written-out lists. Large ones repeat each edit in ExpectedListing, which sorts and filters
 * from scratch, and compare the two after each step. Tests that depend on the date of day-long
 * periods over midnight give the listing a FakeClock and advance it. Long lists filter in the
 * background, so their checks wait for isFiltering() to turn false first. Titles, group order,
 * imports and reloads are tested through a LibraryModel and its listing().
 */
#include "ControllerFixture.h"
#include "FakeClock.h"
#include "HeldJob.h"
#include "PatientWaits.h"
#include "TempFolder.h"
#include "TestEnvironment.h"

#include "platform/BackgroundTasks.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace ControllerFixture;

namespace {

const QUuid salesID = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid purchasesID = QUuid::fromString(QStringLiteral("22222222-2222-4222-8222-222222222222"));
// Left out of catalog(), so a meeting with this id has a group that no longer exists and is listed
// as ungrouped.
const QUuid goneID = QUuid::fromString(QStringLiteral("33333333-3333-4333-8333-333333333333"));

// Local time on the day `offset` days from today.
QDateTime day(int offset, const QTime &time) {
    // addDays() counts calendar days, so midnight stays midnight even where the clocks change;
    // adding multiples of 24 hours would not ensure that.
    return QDateTime(QDate::currentDate().addDays(offset), time);
}

LibraryCatalog catalog() {
    LibraryCatalog value;
    value.groups = {{salesID, QStringLiteral("Продажи")}, {purchasesID, QStringLiteral("Закупки")}};
    return value;
}

// Builds the entry of an import that has no failure text yet. These drafts go straight into a
// listing, so no file has to exist at the path.
ImportDraft draft(const QString &title, const QDateTime &date, std::optional<QUuid> group,
                  const QDateTime &addedAt) {
    MeetingImport request(QStringLiteral("/tmp/") + title + QStringLiteral(".wav"), group,
                          RetentionSettings());
    request.title = title;
    request.date = Date::fromDateTime(date);
    return {request, Date::fromDateTime(addedAt), std::nullopt};
}

// Meetings and a draft around today: midnights, last moments of days and a missing group.
void fill(LibraryListing &rows) {
    // Tells the listing which groups exist. goneID is not among them, which makes the meeting of
    // that group count as ungrouped.
    rows.setGroupIDs(catalog().groupIDs());
    // Given out of date order, so keeping the given order would not pass. The dates sit on the
    // edges of the periods: a week starts on day -6 at 00:00, and the last millisecond of day -7
    // is just outside it. A month starts on day -29, and the last millisecond of day -30 is just
    // outside. Tomorrow at 00:00 is the first moment after today.
    rows.setMeetings({
        meeting(QStringLiteral("Старая"), day(-30, QTime(23, 59, 59, 999))),
        meeting(QStringLiteral("Продажи сегодня"), day(0, QTime(9, 0)), salesID),
        meeting(QStringLiteral("Закупки неделя"), day(-6, QTime(0, 0)), purchasesID),
        meeting(QStringLiteral("Без группы"), day(-7, QTime(23, 59, 59, 999))),
        meeting(QStringLiteral("Удалённая группа"), day(0, QTime(0, 0)), goneID),
        meeting(QStringLiteral("Продажи месяц"), day(-29, QTime(12, 0)), salesID),
        meeting(QStringLiteral("Завтра"), day(1, QTime(0, 0)), salesID),
    });
    rows.setDrafts(
        {draft(QStringLiteral("Черновик"), day(-2, QTime(10, 0)), salesID, day(0, QTime(0, 1)))});
}

// What a listing should show, worked out the plain way: every meeting with the order it
// entered in, sorted and filtered afresh each time.
class ExpectedListing {
public:
    // Starts anew, as a replaced library does: the numbers for the order of entering begin at 0
    // and follow the given list. Drafts are not modelled, so the listings compared with this class
    // hold meetings only.
    void setMeetings(const QList<Meeting> &meetings) {
        m_entries.clear();
        m_next = 0;
        for (const Meeting &meeting : meetings)
            put(meeting);
    }
    // A meeting already listed keeps its order of entering.
    void put(const Meeting &meeting) {
        // Replacing the meeting keeps its number. Were it appended again instead, a mere rename
        // would drop it behind the entries it ties with.
        for (Entry &entry : m_entries)
            if (entry.meeting.id == meeting.id) {
                entry.meeting = meeting;
                return;
            }
        // Numbers are not handed out again after a removal, so an entry that is removed and put
        // back goes behind its ties.
        m_entries.append({meeting, m_next++});
    }
    // An id that is not held changes nothing.
    void remove(const QUuid &id) {
        m_entries.removeIf([&](const Entry &entry) { return entry.meeting.id == id; });
    }
    // The index follows the order of entering and not the rows on show. A removal shifts the later
    // indexes down by one.
    const Meeting &at(qsizetype index) const { return m_entries.at(index).meeting; }
    qsizetype size() const { return m_entries.size(); }

    // The ids on show in `listing`'s filter, in list order.
    QList<QUuid> rows(const LibraryListing &listing) const {
        // Whether an entry passes is asked of the listing itself. This class thus checks order and
        // bookkeeping, while the filter rules are checked against written-out titles in
        // visibleEntries().
        QList<Entry> shown;
        for (const Entry &entry : m_entries)
            if (listing.passes(entry.meeting.groupID, entry.meeting.date))
                shown.append(entry);
        // Latest date first, then latest added, then first entered. The numbers of entering differ
        // for all entries, so no two compare as equal and the result is fully determined. Dates
        // are compared as doubles, so a difference below a millisecond still decides.
        std::stable_sort(shown.begin(), shown.end(), [](const Entry &a, const Entry &b) {
            const double aDate = a.meeting.date.secondsSinceReferenceDate();
            const double bDate = b.meeting.date.secondsSinceReferenceDate();
            if (aDate != bDate)
                return aDate > bDate;
            const double aAdded = a.meeting.addedAt.secondsSinceReferenceDate();
            const double bAdded = b.meeting.addedAt.secondsSinceReferenceDate();
            if (aAdded != bAdded)
                return aAdded > bAdded;
            return a.entered < b.entered;
        });
        QList<QUuid> ids;
        for (const Entry &entry : shown)
            ids.append(entry.meeting.id);
        return ids;
    }

    // The first difference between `listing` and what it should show; empty when none.
    QString mismatch(const LibraryListing &listing) const {
        // The count is compared first, since the loop below asks the listing for each expected row
        // by index.
        const QList<QUuid> expected = rows(listing);
        if (listing.rowCount() != expected.size())
            return QStringLiteral("%1 rows instead of %2")
                .arg(listing.rowCount())
                .arg(expected.size());
        if (listing.visibleIDs() != expected)
            return QStringLiteral("the rows on show differ");
        for (int row = 0; row < expected.size(); ++row) {
            // at() and data() are two ways to the same row, one used from C++ and one by views, so
            // both are asked.
            if (listing.at(row).id() != expected[row] ||
                listing.data(listing.index(row), LibraryListing::IdRole).toUuid() != expected[row])
                return QStringLiteral("row %1 shows another entry").arg(row);
            // The way back, from id to row, has to agree with the way from row to id.
            if (listing.rowOf(expected[row]) != row)
                return QStringLiteral("the entry of row %1 is found at row %2")
                    .arg(row)
                    .arg(listing.rowOf(expected[row]));
            if (listing.at(row).title() != listing.meeting(expected[row])->title)
                return QStringLiteral("row %1 shows another title").arg(row);
        }
        // From here on, entries without a row are covered as well: the listing must still hold
        // them, whatever its filter.
        if (listing.meetings().size() != m_entries.size())
            return QStringLiteral("%1 meetings instead of %2")
                .arg(listing.meetings().size())
                .arg(m_entries.size());
        const QSet<QUuid> onShow(expected.cbegin(), expected.cend());
        for (const Entry &entry : m_entries) {
            // Compares the whole meeting, so an outdated copy is found even where no row shows it.
            const Meeting *listed = listing.meeting(entry.meeting.id);
            if (!listed || !(*listed == entry.meeting))
                return QStringLiteral("«%1» is not listed as it is").arg(entry.meeting.title);
            // A filtered entry is known to meeting() but has no place in the rows, for which
            // rowOf() gives -1.
            if (!onShow.contains(entry.meeting.id) && listing.rowOf(entry.meeting.id) != -1)
                return QStringLiteral("«%1» has a row while filtered out").arg(entry.meeting.title);
        }
        return {};
    }

private:
    struct Entry {
        Meeting meeting;
        // Decides between entries with equal dates and equal times of adding; the smaller number
        // comes first.
        quint64 entered;
    };
    QList<Entry> m_entries;
    // The number for the next new entry. It goes back to 0 in setMeetings() and otherwise just
    // grows.
    quint64 m_next = 0;
};

// Fails the test, naming the step, where `listing` does not show what `expected` says.
void verifyShows(const ExpectedListing &expected, const LibraryListing &listing, const char *step) {
    // A failed QVERIFY2 leaves this function alone, so the calling test goes on to its next step
    // with the failure recorded.
    const QString found = expected.mismatch(listing);
    QVERIFY2(found.isEmpty(), qPrintable(QString::fromUtf8(step) + QStringLiteral(": ") + found));
}

// A listing of its own whose days are those of a clock at noon of `today`, with the catalog's
// two groups.
struct NoonListing {
    // Leaves goneID out of the groups, so generated meetings that carry it have to be listed as
    // ungrouped.
    explicit NoonListing(const QDate &today)
        : clock(QDateTime(today, QTime(12, 0))) {
        rows.setClock(clock);
        rows.setGroupIDs({salesID, purchasesID});
    }
    // The listing goes on asking this clock for the day, so the clock is declared first and
    // thereby outlives the listing.
    FakeClock clock;
    LibraryListing rows;
};

} // namespace

// Has no members: each test builds its own listing or model, so none depends on what another left
// behind.
class LibraryListingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    // The expected titles are in row order, latest first, and refer to the entries that fill()
    // lists.
    void visibleEntries_data() {
        QTest::addColumn<std::optional<LibrarySection>>("section");
        QTest::addColumn<MeetingPeriod>("period");
        QTest::addColumn<int>("startOffset"); // custom period only
        QTest::addColumn<int>("endOffset");
        QTest::addColumn<QStringList>("expected");

        const QString tomorrow = QStringLiteral("Завтра");
        const QString salesToday = QStringLiteral("Продажи сегодня");
        const QString gone = QStringLiteral("Удалённая группа");
        const QString draftTitle = QStringLiteral("Черновик");
        const QString purchasesWeek = QStringLiteral("Закупки неделя");
        const QString ungrouped = QStringLiteral("Без группы");
        const QString salesMonth = QStringLiteral("Продажи месяц");
        const QString old = QStringLiteral("Старая");
        const std::optional<LibrarySection> all = LibrarySection::all();

        QTest::newRow("all, all dates")
            << all << MeetingPeriod(MeetingPeriod::all) << 0 << 0
            << QStringList{tomorrow,      salesToday, gone,       draftTitle,
                           purchasesWeek, ungrouped,  salesMonth, old};
        QTest::newRow("no section lists like all")
            << std::optional<LibrarySection>() << MeetingPeriod(MeetingPeriod::all) << 0 << 0
            << QStringList{tomorrow,      salesToday, gone,       draftTitle,
                           purchasesWeek, ungrouped,  salesMonth, old};
        // Today runs from its own midnight up to the next one: the meeting at today's 00:00 is in,
        // the one at tomorrow's 00:00 is out.
        QTest::newRow("today from midnight on") << all << MeetingPeriod(MeetingPeriod::today) << 0
                                                << 0 << QStringList{salesToday, gone};
        // Today and the six days before it. The purchases meeting at 00:00 on day -6 is the first
        // moment inside; the ungrouped one a millisecond earlier, on day -7, is out.
        QTest::newRow("week: six days back")
            << all << MeetingPeriod(MeetingPeriod::week) << 0 << 0
            << QStringList{salesToday, gone, draftTitle, purchasesWeek};
        // Day -29 is the first day inside, so the entry of day -30 at 23:59:59.999 misses the
        // period by a millisecond.
        QTest::newRow("month: 29 days back")
            << all << MeetingPeriod(MeetingPeriod::month) << 0 << 0
            << QStringList{salesToday, gone, draftTitle, purchasesWeek, ungrouped, salesMonth};
        QTest::newRow("ungrouped includes a missing group")
            << std::optional(LibrarySection::ungrouped()) << MeetingPeriod(MeetingPeriod::all) << 0
            << 0 << QStringList{gone, ungrouped, old};
        QTest::newRow("group with its draft")
            << std::optional(LibrarySection::group(salesID)) << MeetingPeriod(MeetingPeriod::all)
            << 0 << 0 << QStringList{tomorrow, salesToday, draftTitle, salesMonth};
        // Both filters have to pass. Of the four entries of the group, tomorrow's lies after the
        // week and the one of day -29 before it.
        QTest::newRow("group and week")
            << std::optional(LibrarySection::group(salesID)) << MeetingPeriod(MeetingPeriod::week)
            << 0 << 0 << QStringList{salesToday, draftTitle};
        // The meeting that still carries this id is not found here; the ungrouped row above has
        // it.
        QTest::newRow("group left the catalog")
            << std::optional(LibrarySection::group(goneID)) << MeetingPeriod(MeetingPeriod::all)
            << 0 << 0 << QStringList{};
        // Both bounds are included, so equal ones select one whole day.
        QTest::newRow("custom, one day") << all << MeetingPeriod(MeetingPeriod::custom) << -6 << -6
                                         << QStringList{purchasesWeek};
        QTest::newRow("custom, tomorrow")
            << all << MeetingPeriod(MeetingPeriod::custom) << 1 << 1 << QStringList{tomorrow};
        // Bounds in the wrong order are not swapped; they select nothing.
        QTest::newRow("custom, start after end")
            << all << MeetingPeriod(MeetingPeriod::custom) << -2 << -6 << QStringList{};
        // The entry at 23:59:59.999 on day -7 is in, as the start counts from that day's midnight.
        // Tomorrow's 00:00 is out, as the end takes in today and no more.
        QTest::newRow("custom, a week back to today")
            << all << MeetingPeriod(MeetingPeriod::custom) << -7 << 0
            << QStringList{salesToday, gone, draftTitle, purchasesWeek, ungrouped};
    }
    void visibleEntries() {
        QFETCH(std::optional<LibrarySection>, section);
        QFETCH(MeetingPeriod, period);
        QFETCH(int, startOffset);
        QFETCH(int, endOffset);
        QFETCH(QStringList, expected);
        LibraryListing rows;
        fill(rows);
        rows.setSection(section);
        // The dates below are set for all rows. Where the period is not custom, they must not
        // influence the result.
        rows.setPeriod(period);
        // Times of day on the bounds do not matter: the evening start and the morning end
        // still take in the whole days.
        rows.setStartDate(Date::fromDateTime(day(startOffset, QTime(18, 0))));
        rows.setEndDate(Date::fromDateTime(day(endOffset, QTime(8, 0))));
        QCOMPARE(titles(rows), expected);
    }

    // Takes the order through all its ties. Five of six entries share a date; two of them differ
    // in time of adding, and the remaining three agree in that as well. Of those, the meetings
    // keep the order in which they were given, and the draft comes after them.
    void order() {
        LibraryListing rows;
        const QDateTime date = day(-1, QTime(15, 0));
        Meeting earlierAdded =
            meeting(QStringLiteral("Добавлена раньше"), date, std::nullopt, day(-1, QTime(16, 0)));
        Meeting laterAdded =
            meeting(QStringLiteral("Добавлена позже"), date, std::nullopt, day(-1, QTime(17, 0)));
        Meeting first =
            meeting(QStringLiteral("Первая"), date, std::nullopt, day(-1, QTime(15, 0)));
        Meeting second =
            meeting(QStringLiteral("Вторая"), date, std::nullopt, day(-1, QTime(15, 0)));
        // A tenth of a millisecond later still counts as later.
        Meeting slightlyLater = meeting(QStringLiteral("Чуть позже"), date);
        // Set through seconds because QDateTime holds whole milliseconds and would lose the
        // 0.0001.
        slightlyLater.date =
            *Date::fromSecondsSinceReferenceDate(first.date.secondsSinceReferenceDate() + 0.0001);
        // The entry added earlier is given before the one added later, so the rows below have to
        // turn the two round.
        rows.setMeetings({earlierAdded, first, laterAdded, second, slightlyLater});
        rows.setDrafts(
            {draft(QStringLiteral("Черновик"), date, std::nullopt, day(-1, QTime(15, 0)))});
        QCOMPARE(titles(rows),
                 (QStringList{QStringLiteral("Чуть позже"), QStringLiteral("Добавлена позже"),
                              QStringLiteral("Добавлена раньше"), QStringLiteral("Первая"),
                              QStringLiteral("Вторая"), QStringLiteral("Черновик")}));
        // A row stands for a meeting or a draft. The view has a pointer for either, and the one
        // that does not apply is null.
        const LibraryListing::EntryView firstRow = rows.at(0);
        const LibraryListing::EntryView lastRow = rows.at(rows.rowCount() - 1);
        QVERIFY(firstRow.meeting);
        QCOMPARE(firstRow.id(), slightlyLater.id);
        QVERIFY(!lastRow.meeting && lastRow.draft);
        QCOMPARE(lastRow.draft->request.title, QStringLiteral("Черновик"));
        QCOMPARE(lastRow.draft->addedAt, Date::fromDateTime(day(-1, QTime(15, 0))));
    }

    void sortedGroups() {
        TempFolder folder;
        LibraryModel model([] { return true; }, nullptr);
        LibraryCatalog value;
        // "Группа 10" stands first here, which the last check uses to show that sorting works on a
        // copy. "группа 2" and "Группа 2" differ in letter case alone and show what happens to
        // equal names.
        const QStringList names{
            QStringLiteral("Группа 10"), QStringLiteral("Zeta"),     QStringLiteral("группа 2"),
            QStringLiteral("Альфа"),     QStringLiteral("Группа 2"), QStringLiteral("ёлка"),
            QStringLiteral("Ель"),       QStringLiteral("9 встреч"), QStringLiteral("10 встреч")};
        for (const QString &name : names)
            value.groups.append({QUuid::createUuid(), name});
        QVERIFY(show(model, folder.filePath(QStringLiteral("Library")), value, {}));
        QStringList sorted;
        for (const MeetingGroup &group : model.sortedGroups())
            sorted << group.name;
        // Numbers by value, letter case ignored (equal names keep catalog order), Russian
        // alphabet before the Latin one as the Russian collation has it.
        QCOMPARE(sorted, (QStringList{QStringLiteral("9 встреч"), QStringLiteral("10 встреч"),
                                      QStringLiteral("Альфа"), QStringLiteral("группа 2"),
                                      QStringLiteral("Группа 2"), QStringLiteral("Группа 10"),
                                      QStringLiteral("ёлка"), QStringLiteral("Ель"),
                                      QStringLiteral("Zeta")}));
        // The catalog itself keeps its order.
        QCOMPARE(model.catalog().groups.first().name, QStringLiteral("Группа 10"));
    }

    // A section with no group to name, or with one that the catalog does not have, falls back on
    // the title of the whole list.
    void sectionTitle_data() {
        QTest::addColumn<std::optional<LibrarySection>>("section");
        QTest::addColumn<QString>("title");
        QTest::newRow("none") << std::optional<LibrarySection>() << QStringLiteral("Все встречи");
        QTest::newRow("all") << std::optional(LibrarySection::all())
                             << QStringLiteral("Все встречи");
        QTest::newRow("ungrouped")
            << std::optional(LibrarySection::ungrouped()) << QStringLiteral("Без группы");
        QTest::newRow("group") << std::optional(LibrarySection::group(purchasesID))
                               << QStringLiteral("Закупки");
        QTest::newRow("group left the catalog")
            << std::optional(LibrarySection::group(goneID)) << QStringLiteral("Все встречи");
    }
    // The title is asked of the model, whose catalog has the names of the groups; the listing is
    // given the section.
    void sectionTitle() {
        QFETCH(std::optional<LibrarySection>, section);
        QFETCH(QString, title);
        TempFolder folder;
        LibraryModel model([] { return true; }, nullptr);
        QVERIFY(show(model, folder.filePath(QStringLiteral("Library")), catalog(), {}));
        model.listing()->setSection(section);
        QCOMPARE(model.sectionTitle(), title);
    }

    // The filter moves just when it hides the added entry. It then goes to the entry's own group,
    // or to the ungrouped section, and the period opens to all dates.
    void selectEntry_data() {
        QTest::addColumn<std::optional<LibrarySection>>("section");
        QTest::addColumn<MeetingPeriod>("period");
        QTest::addColumn<bool>("grouped"); // the entry belongs to the sales group
        QTest::addColumn<std::optional<LibrarySection>>("expectedSection");
        QTest::addColumn<MeetingPeriod>("expectedPeriod");
        const MeetingPeriod all = MeetingPeriod::all;
        const MeetingPeriod week = MeetingPeriod::week;
        QTest::newRow("shown: nothing moves") << std::optional(LibrarySection::all()) << all << true
                                              << std::optional(LibrarySection::all()) << all;
        // The section alone would let the entry pass, and yet it moves too: once anything hides
        // the entry, both parts of the filter are set anew.
        QTest::newRow("hidden by the period only")
            << std::optional(LibrarySection::all()) << week << true
            << std::optional(LibrarySection::group(salesID)) << all;
        QTest::newRow("hidden by the period, no group")
            << std::optional<LibrarySection>() << week << false
            << std::optional(LibrarySection::ungrouped()) << all;
        // Here the period is not in the way; the section alone hides the entry.
        QTest::newRow("hidden by another group")
            << std::optional(LibrarySection::group(purchasesID)) << all << true
            << std::optional(LibrarySection::group(salesID)) << all;
    }
    void selectEntry() {
        QFETCH(std::optional<LibrarySection>, section);
        QFETCH(MeetingPeriod, period);
        QFETCH(bool, grouped);
        QFETCH(std::optional<LibrarySection>, expectedSection);
        QFETCH(MeetingPeriod, expectedPeriod);
        TempFolder folder;
        LibraryModel model([] { return true; }, nullptr);
        QVERIFY(show(model, folder.filePath(QStringLiteral("Library")), catalog(), {}));
        const std::optional<QUuid> group = grouped ? std::optional(salesID) : std::nullopt;
        // An import brings its entry into view: here one of long ago, which fails (the file is
        // no recording) and is retried.
        const QString file = folder.filePath(QStringLiteral("Давняя.mp4"));
        QVERIFY(writeFile(file, "не запись"));
        MeetingImport old(file, group, RetentionSettings());
        old.title = QStringLiteral("Давняя");
        // Forty days back is outside the week, so the rows with that period do hide the entry.
        old.date = Date::fromDateTime(day(-40, QTime(12, 0)));
        model.listing()->setSection(section);
        model.listing()->setPeriod(period);
        // Kept to show that leaving a period does not touch the bounds of the custom one.
        const Date start = model.listing()->startDate();
        const Date end = model.listing()->endDate();
        // Created before the first addition, so the count at the end covers both.
        QSignalSpy reveals(&model, &LibraryModel::entryRevealChanged);

        model.addMeeting(old);
        // Read straight after addMeeting(), with no event loop in between: the filter and the
        // selection move within the call and do not wait for the import.
        QVERIFY(model.listing()->section() == expectedSection);
        QVERIFY(model.listing()->period() == expectedPeriod);
        QCOMPARE(model.selection(), old.id);
        QCOMPARE(model.entryReveal()->id(), old.id);
        QVERIFY(model.listing()->startDate() == start && model.listing()->endDate() == end);
        QCOMPARE(titles(*model.listing()), QStringList{QStringLiteral("Давняя")});

        // Asking again for an entry on show still makes a new request.
        const EntryReveal previous = *model.entryReveal();
        // The second addition is a retry, so the first run has to be over: its failure recorded
        // and no job in progress.
        CRM_TRY_VERIFY(model.failedImport() && !model.jobs()->progress());
        model.addMeeting(old);
        // Both reveals are for the same entry, so they must differ in more than the id. Otherwise
        // a repeated request would look like the old one.
        QVERIFY(!(*model.entryReveal() == previous));
        QCOMPARE(reveals.count(), 2);
        QVERIFY(model.listing()->section() == expectedSection);
        // Nothing of the retried import outlives the test.
        CRM_TRY_VERIFY(!model.jobs()->progress());
    }

    // A list left open over midnight follows the new day, also while a job runs (nothing else
    // changes then to make it look again): the day that ended leaves "Сегодня", the new one
    // comes in, by rows.
    void followsMidnight_data() {
        // The before and after columns hold the titles in row order on either side of midnight.
        QTest::addColumn<MeetingPeriod>("period");
        QTest::addColumn<bool>("jobRuns");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        const QString evening = QStringLiteral("Вечером");
        const QString night = QStringLiteral("Ночью");
        const QString weekAgo = QStringLiteral("Неделю назад");
        QTest::newRow("today") << MeetingPeriod(MeetingPeriod::today) << false
                               << QStringList{evening} << QStringList{night};
        QTest::newRow("today, during a job") << MeetingPeriod(MeetingPeriod::today) << true
                                             << QStringList{evening} << QStringList{night};
        // On 17 May the week is 11 to 17 May; after midnight it is 12 to 18 May. The meeting of 11
        // May leaves, the one just after midnight enters, and the evening one stays.
        QTest::newRow("week") << MeetingPeriod(MeetingPeriod::week) << true
                              << QStringList{evening, weekAgo} << QStringList{night, evening};
    }
    void followsMidnight() {
        QFETCH(MeetingPeriod, period);
        QFETCH(bool, jobRuns);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        // A fixed day makes the result independent of the system date.
        const QDate today(2030, 5, 17);
        FakeClock clock(QDateTime(today, QTime(23, 59, 30)));
        TempFolder folder;
        LibraryModel model([] { return true; }, nullptr);
        // Given before the library opens, so the first rows are already worked out for the clock's
        // day. The clock is declared before the model and outlives it.
        model.listing()->setClock(clock);
        QVERIFY(show(
            model, folder.filePath(QStringLiteral("Library")), catalog(),
            {
                meeting(QStringLiteral("Вечером"), QDateTime(today, QTime(20, 0))),
                meeting(QStringLiteral("Ночью"), QDateTime(today.addDays(1), QTime(0, 0, 10))),
                meeting(QStringLiteral("Неделю назад"), QDateTime(today.addDays(-6), QTime(9, 0))),
            }));
        model.listing()->setPeriod(period);
        // Filled just in the rows that want a job. It stays alive to the end of the test, so the
        // job is still running when midnight passes, and it goes before the model does.
        std::optional<HeldJob> job;
        if (jobRuns) {
            job.emplace(model, model.listing()->meetings().first().id, QStringLiteral("Вечером"));
            QVERIFY(job->reached());
            QVERIFY(job->report(40));
        }
        QCOMPARE(titles(*model.listing()), before);

        // Created after the period is set, so these count what midnight causes and not the switch
        // of the filter.
        QSignalSpy resets(model.listing(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(model.listing(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model.listing(), &QAbstractItemModel::rowsRemoved);
        // From 23:59:30, 40 seconds lead to 00:00:10 on 18 May, the very time of the night
        // meeting.
        clock.advance(40);
        QCOMPARE(titles(*model.listing()), after);
        // A reset makes views drop their selection and current item, so the change of day has to
        // come as inserted and removed rows.
        QCOMPARE(resets.count(), 0);
        QVERIFY(inserted.count() + removed.count() > 0);
        // And the day after that as well.
        clock.advance(24 * 3600);
        // The clock now stands at 00:00:10 on 19 May. The night meeting of 18 May is no longer
        // today's, but the week of 13 to 19 May still has it.
        QCOMPARE(titles(*model.listing()).contains(QStringLiteral("Ночью")),
                 period == MeetingPeriod::week);
    }

    // The listing announces every change of its entries itself, whoever makes it: after the
    // rows have followed, once per change or per batch (the meetings before the drafts), also
    // for an entry that no row shows, and not at all when nothing changed.
    void changesAreAnnounced_data() {
        // The key picks the branch to run in changesAreAnnounced(), so a new row needs a branch
        // there with the same text.
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("meetings"); // announcements expected of each
        QTest::addColumn<int>("drafts");
        QTest::newRow("meeting added") << "add" << 1 << 0;
        // The entry gets no row under today's period, yet the set of meetings has changed, and
        // that is what is announced.
        QTest::newRow("meeting added out of view") << "add hidden" << 1 << 0;
        QTest::newRow("meeting changed") << "change" << 1 << 0;
        QTest::newRow("meeting put as it is") << "put same" << 0 << 0;
        QTest::newRow("meeting removed") << "remove" << 1 << 0;
        QTest::newRow("meeting out of view removed") << "remove hidden" << 1 << 0;
        QTest::newRow("unlisted meeting removed") << "remove unlisted" << 0 << 0;
        // Two meetings lose their group here, the purchases one and the one with goneID, and still
        // there is a single announcement.
        QTest::newRow("groups left") << "resolve" << 1 << 0;
        // The ids include goneID, so each group used by a meeting is kept and nothing changes.
        QTest::newRow("groups resolved, none left") << "resolve same" << 0 << 0;
        QTest::newRow("meetings replaced") << "install" << 1 << 0;
        QTest::newRow("draft added") << "add draft" << 0 << 1;
        QTest::newRow("draft failed") << "fail draft" << 0 << 1;
        QTest::newRow("draft put as it is") << "put same draft" << 0 << 0;
        QTest::newRow("draft removed") << "remove draft" << 0 << 1;
        QTest::newRow("drafts replaced") << "set drafts" << 0 << 1;
        QTest::newRow("drafts set as they are") << "set same drafts" << 0 << 0;
        // Four edits, two of meetings and two of drafts, come down to one announcement of each
        // kind.
        QTest::newRow("nested batches") << "batch" << 1 << 1;
        QTest::newRow("batch without a change") << "empty batch" << 0 << 0;
    }
    void changesAreAnnounced() {
        QFETCH(QString, change);
        LibraryListing rows;
        fill(rows);
        // Today's period: the meeting of a month ago and the draft have no row.
        rows.setPeriod(MeetingPeriod::today);
        // Copies and not references, because the branches below change or remove these very
        // entries.
        const Meeting shown = *rows.at(0).meeting;
        const Meeting hidden = *rows.meeting(rows.meetings().first().id);
        QVERIFY(rows.rowOf(hidden.id) < 0);
        const Meeting added = meeting(QStringLiteral("Новая"), day(0, QTime(12, 0)));
        const ImportDraft newDraft = draft(QStringLiteral("Импорт"), day(0, QTime(11, 0)),
                                           std::nullopt, day(0, QTime(0, 2)));
        // Each announcement with what the listing held when it came.
        QStringList heard;
        // These keep the state seen at the latest announcement, for comparison with the final
        // state at the end.
        QList<Meeting> meetingsHeard;
        QStringList rowsHeard;
        QList<ImportDraft> draftsHeard;
        // The listing lives in this thread, so the handler runs inside the emitting call. It sees
        // just what the listing holds at that moment.
        connect(&rows, &LibraryListing::meetingsChanged, &rows, [&] {
            heard << QStringLiteral("meetings");
            meetingsHeard = rows.meetings();
            rowsHeard = titles(rows);
        });
        connect(&rows, &LibraryListing::importDraftsChanged, &rows, [&] {
            heard << QStringLiteral("drafts");
            draftsHeard = rows.importDrafts();
            rowsHeard = titles(rows);
        });

        // Keeps the id and alters the title, so putting it is a change and not an addition. The
        // failed draft below is made in the same way.
        Meeting changed = shown;
        changed.title = QStringLiteral("Переименована");
        ImportDraft failed = rows.importDrafts().first();
        failed.failure = QStringLiteral("Не удалось");
        // Taken before any change, so the "as it is" branches can hand back equal values, and
        // removals can name a draft that is listed.
        const QList<ImportDraft> listedDrafts = rows.importDrafts();
        // The two batch cases stand apart below, because a batch ends with its scope.
        if (change == u"add")
            rows.putMeeting(added);
        else if (change == u"add hidden")
            rows.putMeeting(meeting(QStringLiteral("Давняя"), day(-100, QTime(12, 0))));
        else if (change == u"change")
            rows.putMeeting(changed);
        else if (change == u"put same")
            rows.putMeeting(shown);
        else if (change == u"remove")
            rows.removeMeeting(shown.id);
        else if (change == u"remove hidden")
            rows.removeMeeting(hidden.id);
        else if (change == u"remove unlisted")
            rows.removeMeeting(QUuid::createUuid());
        else if (change == u"resolve")
            rows.resolveGroups({salesID});
        else if (change == u"resolve same")
            rows.resolveGroups({salesID, purchasesID, goneID});
        else if (change == u"install")
            rows.setMeetings({added});
        else if (change == u"add draft")
            rows.putDraft(newDraft);
        else if (change == u"fail draft")
            rows.putDraft(failed);
        else if (change == u"put same draft")
            rows.putDraft(listedDrafts.first());
        else if (change == u"remove draft")
            rows.removeDraft(listedDrafts.first().id());
        else if (change == u"set drafts")
            rows.setDrafts({newDraft, failed});
        else if (change == u"set same drafts")
            rows.setDrafts(listedDrafts);
        if (change == u"batch") {
            // Announcements wait for the outermost batch. The inner one closes after two changes,
            // and nothing has been heard even after two further removals.
            const LibraryListing::Batch batch(rows);
            {
                const LibraryListing::Batch inner(rows);
                rows.putMeeting(added);
                rows.putDraft(newDraft);
            }
            rows.removeMeeting(shown.id);
            rows.removeDraft(listedDrafts.first().id());
            QVERIFY(heard.isEmpty());
        }
        // A batch remembers whether something changed. Putting back equal entries does not count,
        // so its end stays silent.
        if (change == u"empty batch") {
            const LibraryListing::Batch batch(rows);
            rows.putMeeting(shown);
            rows.putDraft(listedDrafts.first());
        }

        QFETCH(int, meetings);
        QFETCH(int, drafts);
        // Meetings are listed before drafts, so comparing with this list checks the order of the
        // signals as well as their number.
        QStringList expected;
        for (int i = 0; i < meetings; ++i)
            expected << QStringLiteral("meetings");
        for (int i = 0; i < drafts; ++i)
            expected << QStringLiteral("drafts");
        QCOMPARE(heard, expected);
        // Equality with the final state shows that the signal came when the change was complete.
        // With no signal expected there is nothing to compare.
        if (meetings)
            QVERIFY(meetingsHeard == rows.meetings());
        if (drafts)
            QVERIFY(draftsHeard == rows.importDrafts());
        // The rows seen at the last signal equal those at the end, so the rows had followed before
        // the announcement.
        if (!heard.isEmpty())
            QCOMPARE(rowsHeard, titles(rows));
    }

    // Every change reaches the rows by the rules of Qt's item models, as Qt's own tester checks
    // them: entries changed, moved, added and removed, filters switched, midnight passed, and a
    // refresh of a library that another program changed on disk.
    void rowsKeepTheItemModelRules() {
        TempFolder folder;
        const QString root = folder.filePath(QStringLiteral("Library"));
        const QDate today(2030, 5, 17);
        FakeClock clock(QDateTime(today, QTime(23, 59, 30)));
        // Days are counted back from the fixed day and not from the system date.
        const auto at = [&](int daysAgo, int hour) {
            return QDateTime(today.addDays(-daysAgo), QTime(hour, 0));
        };
        // One meeting a day at noon, the newest first; every third belongs to sales, which makes
        // 14 of the 40.
        QList<Meeting> meetings;
        for (int i = 0; i < 40; ++i)
            meetings << meeting(QStringLiteral("Встреча %1").arg(i), at(i, 12),
                                i % 3 == 0 ? std::optional(salesID) : std::nullopt);
        QVERIFY(writeLibrary(root, catalog(), meetings));
        QSettings settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        // reload() opens the library that this setting names, so it has to be there before the
        // model is asked to load.
        settings.setValue(QStringLiteral("activeLibraryPath"), root);
        LibraryModel model([] { return true; }, &settings);
        model.listing()->setClock(clock);
        LibraryListing *rows = model.listing();
        // Attached while the listing is still empty, so the arrival of the opened library is
        // checked too. The tester listens to the model's signals and fails the test when one
        // breaks the rules.
        QAbstractItemModelTester tester(rows,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.reload();
        QVERIFY(ControllerFixture::waitForOpening(model));
        QCOMPARE(rows->rowCount(), 40);

        // Steps through twelve pairs of section and period. Nothing is compared here; the tester
        // judges the way from one set of rows to the next.
        for (const LibrarySection &section :
             {LibrarySection::group(salesID), LibrarySection::ungrouped(), LibrarySection::all()})
            for (const MeetingPeriod period :
                 {MeetingPeriod(MeetingPeriod::today), MeetingPeriod(MeetingPeriod::week),
                  MeetingPeriod(MeetingPeriod::month), MeetingPeriod(MeetingPeriod::all)}) {
                model.listing()->setSection(section);
                model.listing()->setPeriod(period);
            }
        // The period is switched first and the bounds follow one by one, so the rows change under
        // a custom filter that is in force.
        model.listing()->setPeriod(MeetingPeriod::custom);
        model.listing()->setStartDate(Date::fromDateTime(at(20, 0)));
        model.listing()->setEndDate(Date::fromDateTime(at(3, 0)));
        model.listing()->setPeriod(MeetingPeriod::week);
        clock.advance(40);
        // It is now 18 May, and the week is 12 to 18 May. There is one meeting on each day from 12
        // to 17 May and none on the 18th, which makes six.
        QCOMPARE(rows->rowCount(), 6);
        model.listing()->setPeriod(MeetingPeriod::all);

        Meeting renamed = meetings.at(5);
        renamed.title = QStringLiteral("Переименована");
        rows->putMeeting(renamed);
        // Goes from 6 to 30 days back, so its row has to move a long way down and not just report
        // changed data.
        Meeting moved = meetings.at(6);
        moved.date = Date::fromDateTime(at(30, 8));
        rows->putMeeting(moved);
        rows->putMeeting(meeting(QStringLiteral("Новая"), at(2, 9)));
        rows->removeMeeting(meetings.at(7).id);
        ImportDraft imported = draft(QStringLiteral("Черновик"), at(1, 10), salesID, at(0, 1));
        rows->putDraft(imported);
        imported.failure = QStringLiteral("Не удалось");
        rows->putDraft(imported);
        // With no groups left, the sales meetings and the draft have to become ungrouped while
        // they are on show.
        rows->resolveGroups({});
        rows->removeDraft(imported.id());
        // One meeting came and one went, and the draft was added and removed again: 40 + 1 - 1 is
        // 40.
        QCOMPARE(rows->rowCount(), 40);

        QVERIFY(QDir(meetingFolder(root, meetings.at(10).id)).removeRecursively());
        Meeting outside = meetings.at(11);
        outside.title = QStringLiteral("Изменена снаружи");
        QVERIFY(writeFile(meetingFolder(root, outside.id) + QStringLiteral("/meeting.json"),
                          outside.encoded()));
        // Adds one meeting to the folder and keeps those already there, as the count after the
        // reload shows.
        QVERIFY(writeLibrary(root, catalog(), {meeting(QStringLiteral("С диска"), at(4, 9))}));
        model.reload();
        QVERIFY(ControllerFixture::waitForOpening(model));
        // On disk, one meeting folder was removed and one added, so the count is 40 again. It
        // could not reveal a missed refresh alone; the two checks after it do.
        QCOMPARE(rows->rowCount(), 40);
        QVERIFY(model.listing()->meeting(outside.id)->title == outside.title);
        QVERIFY(!model.listing()->meeting(meetings.at(10).id));
    }

    // A list of several thousand entries (kept in blocks of its own) shows exactly what a plain
    // sort and filter of its meetings gives, row by row and by the rules of Qt's item models,
    // through entries that enter, move and leave at the top, the end and the middle, a thousand
    // entries tied on date and time of adding, filter switches, groups that leave and a new
    // library as a whole.
    void largeListFollowsEveryChange() {
        // The same fixed day feeds the clock and the generated dates, so the periods below select
        // the same entries in each run.
        const QDate today(2030, 5, 17);
        NoonListing listing(today);
        LibraryListing &rows = listing.rows;
        // Qt's tester looks at every row after each change: it watches the single changes, and
        // the comparison after each step covers the runs of a thousand.
        const auto watch = [&] {
            // Held by pointer so that the test can drop the tester before a long run of changes
            // and attach a new one afterwards.
            return std::make_unique<QAbstractItemModelTester>(
                &rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        };
        auto tester = watch();
        ExpectedListing expected;
        // Two meetings an hour, and every fifth shares its date with the one before.
        const auto generated = [&](int count, const QString &prefix) {
            QList<Meeting> meetings;
            for (int i = 0; i < count; ++i) {
                // Groups repeat in fours: sales, purchases, goneID, none. As goneID is unknown to
                // the listing, half of the entries count as ungrouped.
                const std::optional<QUuid> group = i % 4 == 0   ? std::optional(salesID)
                                                   : i % 4 == 1 ? std::optional(purchasesID)
                                                   : i % 4 == 2 ? std::optional(goneID)
                                                                : std::nullopt;
                // Entry i lies i half-hours before 11:00. Where i % 5 is 4 it takes the place of
                // the one before: entries 3 and 4 are both at 9:30, and entry 5 is at 8:30.
                const QDateTime date(today, QTime(11, 0));
                meetings << meeting(prefix + QString::number(i),
                                    date.addSecs(-1800 * qint64(i - (i % 5 == 4 ? 1 : 0))), group);
            }
            return meetings;
        };
        // Names the step in the failure text, since one comparison serves the whole test.
        const auto check = [&](const char *step) { verifyShows(expected, rows, step); };
        // Edits go through put() and remove(), which change the listing and the plain model
        // together. An edit of just one of them would show up as a false mismatch in the next
        // check.
        const auto put = [&](const Meeting &meeting) {
            rows.putMeeting(meeting);
            expected.put(meeting);
        };
        const auto remove = [&](const QUuid &id) {
            rows.removeMeeting(id);
            expected.remove(id);
        };

        // At two an hour, 5000 meetings reach about 104 days back.
        const QList<Meeting> meetings = generated(5000, QStringLiteral("Встреча "));
        rows.setMeetings(meetings);
        expected.setMeetings(meetings);
        check("installed");

        // Later than the clock's noon, which does not matter while all dates are on show.
        put(meeting(QStringLiteral("Новейшая"), QDateTime(today, QTime(23, 0))));
        put(meeting(QStringLiteral("Древняя"), QDateTime(today.addYears(-5), QTime(9, 0))));
        // Shares date and time of adding with entry 2500 but enters later, so its row comes right
        // after that one.
        Meeting tie = meetings.at(2500);
        tie.id = QUuid::createUuid();
        tie.title = QStringLiteral("Ровня");
        put(tie);
        check("added at the top, the end and beside an equal one");

        // A thousand and more entries tied with one in the middle: they fill one block past its
        // size, in the order they enter.
        QList<QUuid> tied;
        // Dropped for the run of additions; a tester looks at all rows after each of them.
        tester.reset();
        for (int i = 0; i < 1100; ++i) {
            // Copied from the original list each time, so the date and the time of adding stay
            // equal and the order of entering alone decides.
            Meeting same = meetings.at(1200);
            same.id = QUuid::createUuid();
            same.title = QStringLiteral("Ровня %1").arg(i);
            put(same);
            tied << same.id;
        }
        check("ties added");
        // Takes the rows as they now stand for its starting point.
        tester = watch();

        // Entries are picked by order of entering: at(0) is the newest generated one, which now
        // goes to the end.
        Meeting moved = expected.at(0);
        moved.date = *Date::fromSecondsSinceReferenceDate(0);
        put(moved);
        // Tomorrow at 8:00 is later than the 23:00 entry added above, so this row goes to the top.
        moved = expected.at(4000);
        moved.date = Date::fromDateTime(QDateTime(today.addDays(1), QTime(8, 0)));
        put(moved);
        // Now ties with entry 3000 in both times. It entered earlier, as number 100, and so has to
        // come before it.
        moved = expected.at(100);
        moved.date = expected.at(3000).date;
        moved.addedAt = expected.at(3000).addedAt;
        put(moved);
        // No sort key changes, so the row has to stay where it is and show the new title.
        moved = expected.at(200);
        moved.title = QStringLiteral("Переименована");
        put(moved);
        check("moved to the end, the top and the middle, renamed in place");

        rows.setSection(LibrarySection::group(salesID));
        check("one group");
        // Goes into the group on show and gets a row; the purchases meeting after it is held
        // without one.
        put(meeting(QStringLiteral("Продажи новая"), QDateTime(today, QTime(10, 40)), salesID));
        put(meeting(QStringLiteral("Закупки новая"), QDateTime(today, QTime(10, 41)), purchasesID));
        // Entry 8 belongs to sales, as 8 % 4 is 0, so a row on show goes.
        remove(expected.at(8).id);
        // The removal above moved the later indexes down, so at(9) is generated entry 10. Its
        // group is goneID, so an entry without a row goes.
        remove(expected.at(9).id);
        check("changed while one group is on show");
        rows.setPeriod(MeetingPeriod::custom);
        // The entries reach about 104 days back, so this range lies inside the list and cuts off
        // rows at both ends.
        rows.setStartDate(Date::fromDateTime(QDateTime(today.addDays(-40), QTime(0, 0))));
        rows.setEndDate(Date::fromDateTime(QDateTime(today.addDays(-20), QTime(0, 0))));
        check("a group and a period");
        // The period stays in force while the section changes, so both parts of the filter are at
        // work.
        rows.setSection(LibrarySection::ungrouped());
        check("ungrouped and a period");
        rows.setPeriod(MeetingPeriod::all);
        check("ungrouped");
        rows.setSection(LibrarySection::all());
        check("all again");

        tester.reset();
        // First the even places, 550 of 1100, which leaves gaps all through the run of ties; then
        // the odd ones, which removes the run entirely.
        for (int i = 0; i < tied.size(); i += 2)
            remove(tied[i]);
        check("every other tie removed");
        for (int i = 1; i < tied.size(); i += 2)
            remove(tied[i]);
        tester = watch();
        // The row is looked up anew for each removal, because the one before it has shifted the
        // rows.
        remove(rows.at(0).id());
        remove(rows.at(rows.rowCount() - 1).id());
        remove(rows.at(rows.rowCount() / 2).id());
        check("removed from the top, the end and the middle");

        // Two separate steps: this one says which groups exist, and resolveGroups() takes the
        // group off the meetings whose group is not among them.
        rows.setGroupIDs({salesID});
        rows.resolveGroups({salesID});
        // put() replaces in place, so size and indexes hold still while the loop runs.
        for (qsizetype i = 0; i < expected.size(); ++i)
            if (expected.at(i).groupID && *expected.at(i).groupID != salesID) {
                Meeting resolved = expected.at(i);
                resolved.groupID.reset();
                expected.put(resolved);
            }
        // The former purchases meetings have to turn up here, together with those that were
        // ungrouped before.
        rows.setSection(LibrarySection::ungrouped());
        check("a group left");

        // Comes in while the ungrouped section is on show. Sales is the only known group now, so
        // three of every four entries pass: 2250 of 3000.
        const QList<Meeting> other = generated(3000, QStringLiteral("Другая "));
        rows.setMeetings(other);
        expected.setMeetings(other);
        check("another library");
        tester.reset();
        // Removes from a third of the way down, so the list shrinks from the inside. With one or
        // two rows left, this is row 0.
        while (rows.rowCount() > 0)
            remove(rows.at(rows.rowCount() / 3).id());
        // Brings back the 750 sales entries that were hidden so far; they are then removed from
        // the end.
        rows.setSection(LibrarySection::all());
        // Ends when the plain model has nothing left to show, so both sides are empty at the
        // check.
        while (!expected.rows(rows).isEmpty())
            remove(rows.at(rows.rowCount() - 1).id());
        check("emptied");
        tester = watch();
        // The first entry after the list has been emptied has no neighbour to be placed beside.
        put(meeting(QStringLiteral("Первая в пустом"), QDateTime(today, QTime(9, 0))));
        check("one in an empty list");
    }

    // A list too long to walk on the main thread works out a new filter's rows in the
    // background: until they come, the rows on show stay as they were while willShow() answers
    // for the filter asked for; then they come in one step. A filter asked for meanwhile wins
    // (the one before it never shows), entries that come, go and move meanwhile are walked
    // again, and a filter that returns to the rows on show ends the wait at once.
    void longListFiltersInTheBackground() {
        // The list spans 12000 half-hours, or 250 days, back from this day.
        const QDate today(2030, 5, 17);
        NoonListing listing(today);
        LibraryListing &rows = listing.rows;
        QList<Meeting> meetings;
        // Sections take turns entry by entry: 4000 each for sales, purchases and none, with no two
        // neighbours in the same one.
        for (int i = 0; i < 12000; ++i)
            meetings << meeting(QStringLiteral("Встреча %1").arg(i),
                                QDateTime(today, QTime(11, 0)).addSecs(-1800 * qint64(i)),
                                i % 3 == 0   ? std::optional(salesID)
                                : i % 3 == 1 ? std::optional(purchasesID)
                                             : std::nullopt);
        rows.setMeetings(meetings);
        ExpectedListing expected;
        expected.setMeetings(meetings);
        QAbstractItemModelTester tester(&rows,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Counts the filters that have reached the rows, as opposed to those asked for.
        QSignalSpy shown(&rows, &LibraryListing::filterShown);
        QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
        const auto check = [&](const char *step) { verifyShows(expected, rows, step); };
        // Waits until the rows match the filter asked for, and gives false when that takes longer
        // than patientWait.
        const auto rowsFollow = [&] {
            if (!QTest::qWaitFor([&] { return !rows.isFiltering(); }, patientWait))
                return false;
            // A walk of a filter no longer wanted comes back too, and changes nothing.
            BackgroundTasks::pool()->waitForDone();
            // A finished walk reports back through the event loop. Without this, the result of an
            // abandoned one could arrive during a later step and blur its counts.
            QCoreApplication::processEvents();
            return !rows.isFiltering();
        };

        rows.setSection(LibrarySection::group(salesID));
        // No event loop has run since the call, so the walk cannot have delivered yet and the old
        // rows are still complete.
        QVERIFY(rows.isFiltering());
        QCOMPARE(rows.rowCount(), 12000);
        QCOMPARE(shown.count(), 0);
        // Entry 3 is a sales one, as 3 % 3 is 0, and entry 4 belongs to purchases. The answers are
        // those of the coming filter, although both still have rows.
        QVERIFY(rows.willShow(meetings.at(3).id));
        QVERIFY(!rows.willShow(meetings.at(4).id));
        QVERIFY(rowsFollow());
        check("one group");
        // The rows that go are spread in thousands of short runs between those that stay, so the
        // change comes as one reset and not as a removal for each run.
        QCOMPARE(resets.count(), 1);
        QCOMPARE(shown.count(), 1);

        // One group's rows go and the other's come, each as one run of rows.
        rows.setSection(LibrarySection::group(purchasesID));
        // Asked for before the walk for purchases could deliver, so that section is passed over.
        rows.setSection(LibrarySection::ungrouped());
        QVERIFY(rows.willShow(meetings.at(5).id));
        QVERIFY(!rows.willShow(meetings.at(4).id));
        QVERIFY(rowsFollow());
        check("the later of two sections");
        // Still the reset of the first step. The two sections have no entry in common, so all old
        // rows leave and all new ones enter.
        QCOMPARE(resets.count(), 1);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(inserted.count(), 1);
        // Two filters shown for three asked for: the purchases section did not get through.
        QCOMPARE(shown.count(), 2);

        rows.setSection(LibrarySection::group(salesID));
        // At 10:45 it falls between the two newest entries, at 11:00 and 10:30.
        const Meeting added =
            meeting(QStringLiteral("Новая"), QDateTime(today, QTime(10, 45)), salesID);
        rows.putMeeting(added);
        expected.put(added);
        // Entry 300 belongs to sales, so it would be among the rows being worked out.
        rows.removeMeeting(meetings.at(300).id);
        expected.remove(meetings.at(300).id);
        // Entry 600 stays in sales, but three years back it is older than all the others and goes
        // to the end.
        Meeting moved = meetings.at(600);
        moved.date = Date::fromDateTime(QDateTime(today.addYears(-3), QTime(9, 0)));
        rows.putMeeting(moved);
        expected.put(moved);
        // Entry 602 was ungrouped and so is on show until the walk ends. In purchases it belongs
        // neither to the old rows nor to the new ones.
        moved = meetings.at(602);
        moved.groupID = purchasesID;
        rows.putMeeting(moved);
        expected.put(moved);
        // The changes do not end the wait: the rows asked for are still to come.
        QVERIFY(rows.isFiltering());
        QVERIFY(rowsFollow());
        check("entries changed while the rows were worked out");

        rows.setSection(LibrarySection::all());
        rows.setSection(LibrarySection::group(salesID));
        // The sales rows never left the view, so there is nothing to wait for.
        QVERIFY(!rows.isFiltering());
        // Sales, ungrouped, sales and this return make four. A filter that ends its wait at once
        // is announced as shown too, while the section in between is not.
        QCOMPARE(shown.count(), 4);
        // Taken before the wait, in which the abandoned walk for all entries comes back. An equal
        // count afterwards shows that its result was dropped.
        const int resetsBefore = int(resets.count());
        QVERIFY(rowsFollow());
        check("back to the rows on show");
        QCOMPARE(resets.count(), resetsBefore);

        // A period in the middle of the list: the rows before and after it go, by rows.
        rows.setSection(LibrarySection::all());
        QVERIFY(rowsFollow());
        // Forgets the removals of the earlier steps.
        removed.clear();
        // The bounds have no effect until the period turns custom, so setting that last asks for
        // one filter and not three.
        rows.setStartDate(Date::fromDateTime(QDateTime(today.addDays(-200), QTime(0, 0))));
        rows.setEndDate(Date::fromDateTime(QDateTime(today.addDays(-100), QTime(0, 0))));
        rows.setPeriod(MeetingPeriod::custom);
        QVERIFY(rowsFollow());
        check("a period");
        // The range from 200 to 100 days back lies inside the 250 days of the list, so one run of
        // newer rows goes and one of older rows.
        QCOMPARE(removed.count(), 2);
        rows.setPeriod(MeetingPeriod::all);
        QVERIFY(rowsFollow());
        check("every date again");

        // A group that leaves the catalog: its entries are ungrouped, whatever the filter.
        rows.setSection(LibrarySection::ungrouped());
        QVERIFY(rowsFollow());
        // Taken with the ungrouped rows in place, so it leaves out resets from reaching this
        // section.
        const int resetsBeforeResolving = int(resets.count());
        rows.setGroupIDs({salesID});
        rows.resolveGroups({salesID});
        // The filter is the same as before, but about 4000 purchases entries now pass it, so the
        // rows have to be worked out again.
        QVERIFY(rows.isFiltering());
        QVERIFY(rowsFollow());
        // The plain model is brought to the same state by hand before the comparison. Each put()
        // replaces in place, so the indexes stay valid.
        for (qsizetype i = 0; i < expected.size(); ++i)
            if (expected.at(i).groupID && *expected.at(i).groupID != salesID) {
                Meeting resolved = expected.at(i);
                resolved.groupID.reset();
                expected.put(resolved);
            }
        check("a group left");
        // The entries that join lie scattered between those on show, so they come with a reset.
        QVERIFY(resets.count() > resetsBeforeResolving);
    }
};

// An event loop without a GUI is enough here, as the rows are read from the model and no view is
// built.
QTEST_GUILESS_MAIN(LibraryListingTest)
#include "tst_librarylisting.moc"
