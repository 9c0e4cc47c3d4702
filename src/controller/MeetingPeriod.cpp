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
    if (m_value == all)
        return true;
    const QDate day = dayOf(date, zone);
    if (!day.isValid())
        return false;
    switch (m_value) {
    case all:
        return true;
    case today:
        return day == dayOf(now, zone);
    case week:
    case month: {
        const QDate last = dayOf(now, zone);
        if (!last.isValid())
            return false;
        // Today counts as the first of the 7 or 30 days.
        const QDate first = last.addDays(m_value == week ? -6 : -29);
        if (!first.isValid())
            return false;
        return first <= day && day <= last;
    }
    case custom: {
        const QDate first = dayOf(start, zone);
        const QDate last = dayOf(end, zone);
        if (!first.isValid() || !last.isValid())
            return false;
        return first <= day && day <= last;
    }
    }
    return false;
}
