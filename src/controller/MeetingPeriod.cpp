/*
 * Turns a period into a half-open range of milliseconds and tests dates against it. contains()
 * relies on span(), which first reduces the period to a first and last calendar day in the zone,
 * then to the instants those days start. The labels from rawValue() are also the lookup keys of
 * fromRawValue(), so text kept under an old label stops matching once that label changes.
 */
#include "MeetingPeriod.h"

namespace {

// The calendar day of an instant in the zone; invalid for an invalid instant.
QDate dayOf(const QDateTime &instant, const QTimeZone &zone) {
    if (!instant.isValid())
        return {};
    return instant.toTimeZone(zone).date();
}

} // namespace

std::optional<MeetingPeriod> MeetingPeriod::fromRawValue(const QString &rawValue) {
    for (const MeetingPeriod &period : allCases()) {
        if (period.rawValue() == rawValue)
            return period;
    }
    return std::nullopt;
}

const QList<MeetingPeriod> &MeetingPeriod::allCases() {
    static const QList<MeetingPeriod> cases{all, today, week, month, custom};
    return cases;
}

QString MeetingPeriod::rawValue() const {
    switch (m_value) {
    case all:
        return QStringLiteral("Все даты");
    case today:
        return QStringLiteral("Сегодня");
    case week:
        return QStringLiteral("Последние 7 дней");
    case month:
        return QStringLiteral("Последние 30 дней");
    case custom:
        return QStringLiteral("Свой период");
    }
    return {};
}

bool MeetingPeriod::contains(const QDateTime &date, const QDateTime &start, const QDateTime &end,
                             const QDateTime &now, const QTimeZone &zone) const {
    const std::optional<Span> days = span(start, end, now, zone);
    if (!days)
        return true;
    // An invalid date belongs to no bounded period, although `all` has already accepted it above.
    return date.isValid() && days->contains(date.toMSecsSinceEpoch());
}

std::optional<MeetingPeriod::Span> MeetingPeriod::span(const QDateTime &start, const QDateTime &end,
                                                       const QDateTime &now,
                                                       const QTimeZone &zone) const {
    QDate first;
    QDate last;
    switch (m_value) {
    case all:
        return std::nullopt;
    case today:
        first = last = dayOf(now, zone);
        break;
    case week:
    case month:
        last = dayOf(now, zone);
        // Today counts as the first of the 7 or 30 days.
        if (last.isValid())
            first = last.addDays(m_value == week ? -6 : -29);
        break;
    case custom:
        first = dayOf(start, zone);
        last = dayOf(end, zone);
        break;
    }
    // A missing day or a custom start after its end gives the empty span 0 to 0, which contains
    // nothing; nullopt would mean no limit.
    if (!first.isValid() || !last.isValid() || first > last)
        return Span{};
    const QDateTime from = first.startOfDay(zone);
    // Taking the next day's start instead of adding 24 hours keeps days of 23 or 25 hours whole. A
    // custom period of 3 to 5 May ends just before 6 May begins.
    const QDateTime until = last.addDays(1).startOfDay(zone);
    if (!from.isValid() || !until.isValid())
        return Span{};
    return Span{from.toMSecsSinceEpoch(), until.toMSecsSinceEpoch()};
}
