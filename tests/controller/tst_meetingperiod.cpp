/*
 * Checks which dates MeetingPeriod accepts, how its labels map to values, and how LibrarySection
 * compares and hashes. Each _data slot fills a table, and the slot of the same name runs once per
 * row with the columns fetched by name. The rows sit on the edges of days, a millisecond or less
 * from where the answer flips. "Now" and the time zone are passed into contains(), so the results
 * do not depend on the machine's clock or zone.
 */
#include "TestEnvironment.h"
#include "controller/LibrarySection.h"
#include "controller/MeetingPeriod.h"

#include <QtTest>

namespace {

// For text that carries its own offset: the instant is kept and only the zone it is read in
// changes. "2026-03-14T22:30:00Z" in Europe/Moscow becomes 01:30 on 15 March.
QDateTime at(const char *text, const char *zone) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs)
        .toTimeZone(QTimeZone(zone));
}

// For text without an offset: setTimeZone() keeps the date and the clock reading and changes the
// instant. Using toTimeZone() here would shift the rows by the machine's own offset.
QDateTime local(const char *text, const char *zone) {
    QDateTime value = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
    value.setTimeZone(QTimeZone(zone));
    return value;
}

} // namespace

class MeetingPeriodTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void labels() {
        QStringList labels;
        for (const MeetingPeriod &period : MeetingPeriod::allCases())
            labels << period.rawValue();
        // The order of allCases() is checked as well as the texts, because the two lists are
        // compared element by element.
        QCOMPARE(labels,
                 (QStringList{QStringLiteral("Все даты"), QStringLiteral("Сегодня"),
                              QStringLiteral("Последние 7 дней"),
                              QStringLiteral("Последние 30 дней"), QStringLiteral("Свой период")}));
        for (const MeetingPeriod &period : MeetingPeriod::allCases())
            QCOMPARE(MeetingPeriod::fromRawValue(period.rawValue()), period);
        // Labels match exactly: a lower-case first letter, a trailing space and a null string each
        // give no period.
        QVERIFY(!MeetingPeriod::fromRawValue(QStringLiteral("сегодня")));
        QVERIFY(!MeetingPeriod::fromRawValue(QStringLiteral("Сегодня ")));
        QVERIFY(!MeetingPeriod::fromRawValue(QString()));
        // Equal values must hash equally, whether built from the enumerator or from the label, or
        // lookups in a QSet or QHash would miss.
        QVERIFY(qHash(MeetingPeriod(MeetingPeriod::week)) ==
                qHash(*MeetingPeriod::fromRawValue(QStringLiteral("Последние 7 дней"))));
    }

    // Rolling periods against "now" = 15 March 2026, 10:00 in the zone of the row.
    void rollingPeriods_data() {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<bool>("today");
        QTest::addColumn<bool>("week");
        QTest::addColumn<bool>("month");

        const char *msk = "Europe/Moscow";
        QTest::newRow("later today")
            << msk << local("2026-03-15T23:59:59.999", msk) << true << true << true;
        QTest::newRow("exactly midnight today")
            << msk << local("2026-03-15T00:00:00.000", msk) << true << true << true;
        QTest::newRow("a moment before midnight")
            << msk << local("2026-03-14T23:59:59.999", msk) << false << true << true;
        QTest::newRow("tomorrow at midnight")
            << msk << local("2026-03-16T00:00:00.000", msk) << false << false << false;
        QTest::newRow("next year")
            << msk << local("2027-03-15T10:00:00", msk) << false << false << false;
        // The week is today and the six days before it: 15 March minus 6 is 9 March, counted from
        // its midnight whatever the time of "now". 8 March at 23:59:59.999 is already outside.
        QTest::newRow("six days back, late")
            << msk << local("2026-03-09T23:00:00", msk) << false << true << true;
        QTest::newRow("six days back, midnight")
            << msk << local("2026-03-09T00:00:00", msk) << false << true << true;
        QTest::newRow("seven days back, last moment")
            << msk << local("2026-03-08T23:59:59.999", msk) << false << false << true;
        // The month is today and the 29 days before it. February 2026 has 28 days, so 15 March
        // minus 29 is 14 February, and the last moment of 13 February is outside.
        QTest::newRow("29 days back, midnight")
            << msk << local("2026-02-14T00:00:00", msk) << false << false << true;
        QTest::newRow("30 days back, last moment")
            << msk << local("2026-02-13T23:59:59.999", msk) << false << false << false;
        // The same instants fall on other days in UTC: the zone decides the day.
        QTest::newRow("utc instant on the next day in Moscow")
            << msk << at("2026-03-14T22:30:00Z", msk) << true << true << true;
        QTest::newRow("same instant read in UTC")
            << "UTC" << at("2026-03-14T22:30:00Z", "UTC") << false << true << true;
        // Across the spring change of clocks (29 March 2026 in Berlin), "now" 1 April.
        QTest::newRow("week across a clock change")
            << "Europe/Berlin" << local("2026-03-26T00:30:00", "Europe/Berlin") << false << true
            << true;
        // A null date belongs to none of the rolling periods, yet `all` still accepts it, as the
        // first comparison in rollingPeriods() shows for each row.
        QTest::newRow("invalid date") << msk << QDateTime() << false << false << false;
    }
    void rollingPeriods() {
        QFETCH(QString, zone);
        QFETCH(QDateTime, date);
        QFETCH(bool, today);
        QFETCH(bool, week);
        QFETCH(bool, month);
        const QTimeZone tz(zone.toLatin1());
        QVERIFY(tz.isValid());
        QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-15T10:00:00"), Qt::ISODate);
        // With "now" on 1 April the week begins on 26 March, six calendar days back. One of the
        // days between has 23 hours, so counting in blocks of 24 hours would not land on a
        // midnight.
        if (zone == QLatin1String("Europe/Berlin"))
            now = QDateTime::fromString(QStringLiteral("2026-04-01T12:00:00"), Qt::ISODate);
        // The parsed text has no zone; this keeps the clock reading, so "now" is 10:00 in the zone
        // of the row.
        now.setTimeZone(tz);
        // A null bound stands for both ends, which shows that the rolling periods work without
        // them.
        const QDateTime unused;
        QCOMPARE(MeetingPeriod(MeetingPeriod::all).contains(date, unused, unused, now, tz), true);
        QCOMPARE(MeetingPeriod(MeetingPeriod::today).contains(date, unused, unused, now, tz),
                 today);
        QCOMPARE(MeetingPeriod(MeetingPeriod::week).contains(date, unused, unused, now, tz), week);
        QCOMPARE(MeetingPeriod(MeetingPeriod::month).contains(date, unused, unused, now, tz),
                 month);
    }

    void customPeriod_data() {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<bool>("contained");

        const char *msk = "Europe/Moscow";
        // Start and end keep their time of day; only their days count.
        const QDateTime evening = local("2026-05-10T18:00:00", msk);
        // By the clock the start (18:00) is later than the end (09:00), but both fall on 10 May,
        // so the period is that whole day and not an empty range.
        const QDateTime morning = local("2026-05-10T09:00:00", msk);
        QTest::newRow("same day, early entry")
            << evening << morning << local("2026-05-10T00:00:00", msk) << true;
        QTest::newRow("same day, late entry")
            << evening << morning << local("2026-05-10T23:59:59.999", msk) << true;
        QTest::newRow("same day, day before")
            << evening << morning << local("2026-05-09T23:59:59.999", msk) << false;
        QTest::newRow("same day, day after")
            << evening << morning << local("2026-05-11T00:00:00", msk) << false;
        const QDateTime first = local("2026-05-01T12:00:00", msk);
        const QDateTime last = local("2026-05-31T12:00:00", msk);
        QTest::newRow("range, first day")
            << first << last << local("2026-05-01T00:00:00", msk) << true;
        QTest::newRow("range, last day late")
            << first << last << local("2026-05-31T23:59:00", msk) << true;
        QTest::newRow("range, after")
            << first << last << local("2026-06-01T00:00:00", msk) << false;
        // When the day of the start is after the day of the end, nothing is contained, not even
        // the start's own day; the bounds are not swapped.
        QTest::newRow("start after end")
            << last << first << local("2026-05-15T12:00:00", msk) << false;
        QTest::newRow("start after end, on start")
            << last << first << local("2026-05-31T12:00:00", msk) << false;
    }
    void customPeriod() {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(QDateTime, date);
        QFETCH(bool, contained);
        const QTimeZone tz("Europe/Moscow");
        // Years away from the rows, so a custom period that looked at "now" would give itself
        // away.
        const QDateTime now = local("2030-01-01T00:00:00", "Europe/Moscow");
        QCOMPARE(MeetingPeriod(MeetingPeriod::custom).contains(date, start, end, now, tz),
                 contained);
        // Only `custom` reads the bounds.
        QVERIFY(MeetingPeriod(MeetingPeriod::all).contains(date, start, end, now, tz));
    }

    void sections() {
        const QUuid id = QUuid::createUuid();
        QCOMPARE(LibrarySection::group(id).groupID(), id);
        QVERIFY(!LibrarySection::all().groupID());
        QVERIFY(!LibrarySection::ungrouped().groupID());
        QVERIFY(LibrarySection::group(id) == LibrarySection::group(id));
        QVERIFY(!(LibrarySection::group(id) == LibrarySection::group(QUuid::createUuid())));
        QVERIFY(!(LibrarySection::all() == LibrarySection::ungrouped()));
        // Four entries hold one duplicate group. The set shrinks to 3 only if equality and hash
        // agree on both the kind of section and the group's id.
        QSet<LibrarySection> tags{LibrarySection::all(), LibrarySection::ungrouped(),
                                  LibrarySection::group(id), LibrarySection::group(id)};
        QCOMPARE(tags.size(), 3);
    }
};

QTEST_GUILESS_MAIN(MeetingPeriodTest)
#include "tst_meetingperiod.moc"
