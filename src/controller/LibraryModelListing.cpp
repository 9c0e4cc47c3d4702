// Listing, filtering and selection of LibraryModel.
#include "LibraryModel.h"
#include "NameCollation.h"

#include <algorithm>
#include <vector>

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

std::vector<qsizetype> LibraryModel::visiblePositions() const {
    // One reading of the clock and the zone for the whole list.
    const QDateTime now = QDateTime::currentDateTime();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // The period's days as instants, so that no date has to be turned into its day.
    const std::optional<MeetingPeriod::Span> days =
        m_period.span(m_startDate.toDateTime(), m_endDate.toDateTime(), now, zone);
    const Filter passes = filter(days);

    // Only the sort keys and a position move while sorting: meetings first, then drafts, each
    // in array order, which the stable sort keeps between equal keys.
    struct Candidate {
        Date date;
        Date addedAt;
        qsizetype index; // into m_meetings, then past its end into m_importDrafts
    };
    std::vector<Candidate> kept;
    kept.reserve(size_t(m_meetings.size() + m_importDrafts.size()));
    for (qsizetype i = 0; i < m_meetings.size(); ++i) {
        const Meeting &meeting = m_meetings[i];
        if (passes(meeting.groupID, meeting.date))
            kept.push_back({meeting.date, meeting.addedAt, i});
    }
    for (qsizetype i = 0; i < m_importDrafts.size(); ++i) {
        const ImportDraft &draft = m_importDrafts[i];
        if (passes(draft.request.groupID, draft.request.date))
            kept.push_back({draft.request.date, draft.addedAt, m_meetings.size() + i});
    }
    // Newest first, exactly (not by day).
    std::stable_sort(kept.begin(), kept.end(), [](const Candidate &a, const Candidate &b) {
        if (a.date != b.date)
            return a.date > b.date;
        return a.addedAt > b.addedAt;
    });
    std::vector<qsizetype> order;
    order.reserve(kept.size());
    for (const Candidate &candidate : kept)
        order.push_back(candidate.index);
    return order;
}

LibraryModel::Filter LibraryModel::filter(std::optional<MeetingPeriod::Span> days) const {
    const bool anyGroup = !m_section || m_section->kind() == LibrarySection::Kind::all;
    return [anyGroup, days, groupIDs = m_catalog.groupIDs(),
            section = m_section](const std::optional<QUuid> &groupID, const Date &date) {
        if (!anyGroup) {
            std::optional<QUuid> effective;
            if (groupID && groupIDs.contains(*groupID))
                effective = groupID;
            if (section->kind() == LibrarySection::Kind::ungrouped
                    ? effective.has_value()
                    : effective != section->groupID())
                return false;
        }
        return !days || days->contains(date.toUnixMilliseconds());
    };
}

LibraryModel::MeetingEntry LibraryModel::entryAt(qsizetype index) const {
    return index < m_meetings.size()
               ? MeetingEntry::saved(m_meetings[index])
               : MeetingEntry::draft(m_importDrafts[index - m_meetings.size()]);
}

QList<LibraryModel::MeetingEntry> LibraryModel::visibleEntries() const {
    const std::vector<qsizetype> order = visiblePositions();
    QList<MeetingEntry> entries;
    entries.reserve(qsizetype(order.size()));
    for (qsizetype index : order)
        entries.append(entryAt(index));
    return entries;
}

QList<QUuid> LibraryModel::visibleIDs() const {
    const std::vector<qsizetype> order = visiblePositions();
    QList<QUuid> ids;
    ids.reserve(qsizetype(order.size()));
    for (qsizetype index : order)
        ids.append(index < m_meetings.size() ? m_meetings[index].id
                                             : m_importDrafts[index - m_meetings.size()].id());
    return ids;
}

std::optional<LibraryModel::MeetingEntry> LibraryModel::visibleEntry(const QUuid &id) const {
    std::optional<MeetingEntry> entry;
    for (const Meeting &meeting : m_meetings)
        if (meeting.id == id) {
            entry = MeetingEntry::saved(meeting);
            break;
        }
    for (qsizetype i = 0; !entry && i < m_importDrafts.size(); ++i)
        if (m_importDrafts[i].id() == id)
            entry = MeetingEntry::draft(m_importDrafts[i]);
    if (!entry)
        return std::nullopt;
    const MeetingEntry::Summary summary = entry->summary();
    const std::optional<MeetingPeriod::Span> days =
        m_period.span(m_startDate.toDateTime(), m_endDate.toDateTime(),
                      QDateTime::currentDateTime(), QTimeZone::systemTimeZone());
    if (!filter(days)(summary.groupID, summary.date))
        return std::nullopt;
    return entry;
}

void LibraryModel::selectEntry(const QUuid &id, std::optional<QUuid> groupID) {
    if (!visibleEntry(id)) {
        setSection(groupID ? LibrarySection::group(*groupID) : LibrarySection::ungrouped());
        setPeriod(MeetingPeriod::all);
    }
    setSelection(id);
    setEntryReveal(EntryReveal(id));
}
