// Listing, filtering and selection of LibraryModel.
#include "LibraryModel.h"
#include "NameCollation.h"

#include "platform/ContinuousClock.h"

#include <QTimeZone>

#include <algorithm>

QList<MeetingGroup> LibraryModel::sortedGroups() const {
    QList<MeetingGroup> groups = m_catalog.groups;
    const NameCollation collation(NameCollation::standard);
    std::stable_sort(groups.begin(), groups.end(),
                     [&](const MeetingGroup &a, const MeetingGroup &b) {
                         return collation.compare(a.name, b.name) < 0;
                     });
    return groups;
}

QString LibraryModel::sectionTitle() const {
    const QString all = QStringLiteral("Все встречи");
    if (!m_section)
        return all;
    switch (m_section->kind()) {
    case LibrarySection::Kind::all:
        return all;
    case LibrarySection::Kind::ungrouped:
        return QStringLiteral("Без группы");
    case LibrarySection::Kind::group:
        for (const MeetingGroup &group : m_catalog.groups) {
            if (group.id == m_section->groupID())
                return group.name;
        }
        return all;
    }
    return all;
}

void LibraryModel::applyFilter() {
    // One reading of the clock and the zone for the whole list.
    m_listing->setFilter(ListFilter(m_section, m_period, m_startDate, m_endDate,
                                    m_catalog.groupIDs(), m_clock->now(),
                                    QTimeZone::systemTimeZone()));
}

void LibraryModel::scheduleMidnight() {
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime now = m_clock->now();
    const QDateTime midnight = now.toTimeZone(zone).date().addDays(1).startOfDay(zone);
    // A day that never starts in this zone (a jump past midnight) is looked at again in an hour.
    const double seconds =
        midnight.isValid() ? std::max<qint64>(now.msecsTo(midnight), 0) / 1000.0 : 3600.0;
    // The wait runs on through sleep, so a computer woken the next day finds the new day at
    // once.
    m_midnight = m_clock->wait(seconds, this, [this] {
        applyFilter();
        scheduleMidnight();
    });
}

QList<LibraryModel::MeetingEntry> LibraryModel::visibleEntries() const {
    QList<MeetingEntry> entries;
    const int rows = m_listing->rowCount();
    entries.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        const LibraryListing::EntryView entry = m_listing->at(row);
        entries.append(entry.meeting ? MeetingEntry::saved(*entry.meeting)
                                     : MeetingEntry::draft(*entry.draft));
    }
    return entries;
}

std::optional<LibraryModel::MeetingEntry> LibraryModel::visibleEntry(const QUuid &id) const {
    const int row = m_listing->rowOf(id);
    if (row < 0)
        return std::nullopt;
    const LibraryListing::EntryView entry = m_listing->at(row);
    return entry.meeting ? MeetingEntry::saved(*entry.meeting) : MeetingEntry::draft(*entry.draft);
}

void LibraryModel::selectEntry(const QUuid &id, std::optional<QUuid> groupID) {
    if (!visibleEntry(id)) {
        setSection(groupID ? LibrarySection::group(*groupID) : LibrarySection::ungrouped());
        setPeriod(MeetingPeriod::all);
    }
    setSelection(id);
    setEntryReveal(EntryReveal(id));
}
