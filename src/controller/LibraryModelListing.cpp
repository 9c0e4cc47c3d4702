// Listing, filtering and selection of LibraryModel.
#include "LibraryModel.h"
#include "NameCollation.h"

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

QList<LibraryModel::MeetingEntry> LibraryModel::visibleEntries() const {
    // One reading of the clock and the zone for the whole list.
    const QDateTime now = QDateTime::currentDateTime();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime start = m_startDate.toDateTime();
    const QDateTime end = m_endDate.toDateTime();
    const QSet<QUuid> groupIDs = m_catalog.groupIDs();

    const auto passes = [&](const MeetingEntry::Summary &summary) {
        if (m_section && m_section->kind() != LibrarySection::Kind::all) {
            std::optional<QUuid> effective;
            if (summary.groupID && groupIDs.contains(*summary.groupID))
                effective = summary.groupID;
            if (m_section->kind() == LibrarySection::Kind::ungrouped
                    ? effective.has_value()
                    : effective != m_section->groupID())
                return false;
        }
        return m_period.contains(summary.date.toDateTime(), start, end, now, zone);
    };

    struct Candidate {
        MeetingEntry entry;
        MeetingEntry::Summary summary;
    };
    QList<Candidate> kept;
    kept.reserve(m_meetings.size() + m_importDrafts.size());
    for (const Meeting &meeting : m_meetings) {
        MeetingEntry entry = MeetingEntry::saved(meeting);
        MeetingEntry::Summary summary = entry.summary();
        if (passes(summary))
            kept.append({std::move(entry), std::move(summary)});
    }
    for (const ImportDraft &draft : m_importDrafts) {
        MeetingEntry entry = MeetingEntry::draft(draft);
        MeetingEntry::Summary summary = entry.summary();
        if (passes(summary))
            kept.append({std::move(entry), std::move(summary)});
    }
    // Newest first, exactly (not by day); ties keep meetings before drafts and array order.
    std::stable_sort(kept.begin(), kept.end(), [](const Candidate &a, const Candidate &b) {
        if (a.summary.date != b.summary.date)
            return a.summary.date > b.summary.date;
        return a.summary.addedAt > b.summary.addedAt;
    });

    QList<MeetingEntry> entries;
    entries.reserve(kept.size());
    for (Candidate &candidate : kept)
        entries.append(std::move(candidate.entry));
    return entries;
}

void LibraryModel::selectEntry(const QUuid &id, std::optional<QUuid> groupID) {
    const QList<MeetingEntry> visible = visibleEntries();
    const bool shown = std::any_of(visible.begin(), visible.end(),
                                   [&](const MeetingEntry &entry) { return entry.id() == id; });
    if (!shown) {
        setSection(groupID ? LibrarySection::group(*groupID) : LibrarySection::ungrouped());
        setPeriod(MeetingPeriod::all);
    }
    setSelection(id);
    setEntryReveal(EntryReveal(id));
}
