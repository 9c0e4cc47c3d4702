#pragma once

#include "LibrarySection.h"
#include "MeetingPeriod.h"
#include "platform/Date.h"

#include <QDateTime>
#include <QSet>
#include <QTimeZone>
#include <QUuid>

#include <optional>

// The meeting list's filter: the sidebar's section and the period, as they stand at one reading
// of the clock. Days are worked out once, when the filter is made, so testing an entry is a few
// comparisons. A list left open over midnight needs a new filter for the new day.
class ListFilter {
public:
    // Passes every entry.
    ListFilter() = default;
    // `groupIDs`: the catalog's groups; an entry whose group is not among them counts as
    // ungrouped. `start` and `end` count only for the custom period.
    ListFilter(const std::optional<LibrarySection> &section, MeetingPeriod period,
               const Date &start, const Date &end, QSet<QUuid> groupIDs, const QDateTime &now,
               const QTimeZone &zone);

    // Whether an entry of this group, dated at these milliseconds since 1970, is on show.
    bool passes(const std::optional<QUuid> &groupID, qint64 dateMilliseconds) const;

    friend bool operator==(const ListFilter &, const ListFilter &) = default;

private:
    LibrarySection::Kind m_kind = LibrarySection::Kind::all;
    QUuid m_group;              // for a group section
    bool m_groupExists = false; // the section's group is in the catalog
    QSet<QUuid> m_groupIDs;     // for the ungrouped section
    std::optional<MeetingPeriod::Span> m_days;
};
