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
    const std::optional<LibrarySection> section = m_listing->section();
    if (!section)
        return all;
    switch (section->kind()) {
    case LibrarySection::Kind::all:
        return all;
    case LibrarySection::Kind::ungrouped:
        return QStringLiteral("Без группы");
    case LibrarySection::Kind::group:
        for (const MeetingGroup &group : m_catalog.groups) {
            if (group.id == section->groupID())
                return group.name;
        }
        return all;
    }
    return all;
}

std::optional<MeetingEntry> LibraryModel::visibleEntry(const QUuid &id) const {
    // Also while a long list works out the rows of a new filter: what the window shows of an
    // entry follows the filter asked for, not the rows of the one before.
    if (!m_listing->willShow(id))
        return std::nullopt;
    if (const Meeting *meeting = m_listing->meeting(id))
        return MeetingEntry::saved(*meeting);
    return MeetingEntry::draft(*m_listing->draft(id));
}

void LibraryModel::selectEntry(const QUuid &id, std::optional<QUuid> groupID) {
    if (!visibleEntry(id)) {
        m_listing->setSection(groupID ? LibrarySection::group(*groupID)
                                      : LibrarySection::ungrouped());
        m_listing->setPeriod(MeetingPeriod::all);
    }
    setSelection(id);
    setEntryReveal(EntryReveal(id));
}
