#include "ListFilter.h"

ListFilter::ListFilter(const std::optional<LibrarySection> &section, MeetingPeriod period,
                       const Date &start, const Date &end, QSet<QUuid> groupIDs,
                       const QDateTime &now, const QTimeZone &zone)
    : m_kind(section ? section->kind() : LibrarySection::Kind::all)
    , m_days(period.span(start.toDateTime(), end.toDateTime(), now, zone)) {
    if (m_kind == LibrarySection::Kind::group) {
        m_group = *section->groupID();
        m_groupExists = groupIDs.contains(m_group);
    } else if (m_kind == LibrarySection::Kind::ungrouped) {
        m_groupIDs = std::move(groupIDs);
    }
}

bool ListFilter::passes(const std::optional<QUuid> &groupID, qint64 dateMilliseconds) const {
    switch (m_kind) {
    case LibrarySection::Kind::all:
        break;
    case LibrarySection::Kind::ungrouped:
        if (groupID && m_groupIDs.contains(*groupID))
            return false;
        break;
    case LibrarySection::Kind::group:
        // A group that left the catalog lists nothing; an entry whose group left it is
        // ungrouped, so it never equals an existing group.
        if (!m_groupExists || groupID != m_group)
            return false;
        break;
    }
    return !m_days || m_days->contains(dateMilliseconds);
}
