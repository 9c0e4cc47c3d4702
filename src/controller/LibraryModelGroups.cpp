// Groups and retention settings of LibraryModel.
#include "LibraryModel.h"
#include "NameCollation.h"

#include "platform/BackgroundTasks.h"
#include "platform/LocalizedError.h"

#include <algorithm>

std::optional<QString> LibraryModel::groupNameIssue(const QString &name,
                                                    std::optional<QUuid> excluding) const {
    if (name.isEmpty())
        return QStringLiteral("Введите название группы.");
    const NameCollation collation(NameCollation::caseInsensitive);
    for (const MeetingGroup &group : m_catalog.groups) {
        if (excluding && group.id == *excluding)
            continue;
        if (collation.compare(group.name, name) == 0)
            return QStringLiteral("Группа с таким названием уже есть.");
    }
    return std::nullopt;
}

std::optional<QString> LibraryModel::saveCatalog(LibraryCatalog changed,
                                                 const QString &failurePrefix) {
    try {
        m_store->save(changed);
    } catch (...) {
        return LocalizedError::compose(failurePrefix,
                                       BackgroundTasks::describe(std::current_exception()));
    }
    noteLibraryEdited();
    setCatalog(std::move(changed));
    return std::nullopt;
}

std::optional<QString> LibraryModel::createGroup(const QString &typed) {
    if (!hasAccess() || !m_store)
        return QStringLiteral("Сначала откройте библиотеку.");
    const QString name = typed.trimmed();
    if (std::optional<QString> issue = groupNameIssue(name, std::nullopt))
        return issue;
    LibraryCatalog changed = m_catalog;
    const MeetingGroup group{QUuid::createUuid(), name};
    changed.groups.append(group);
    if (std::optional<QString> message =
            saveCatalog(std::move(changed), QStringLiteral("Не удалось создать группу. ")))
        return message;
    setSection(LibrarySection::group(group.id));
    setSelection(std::nullopt);
    return std::nullopt;
}

std::optional<QString> LibraryModel::renameGroup(const QUuid &id, const QString &typed) {
    const auto found = std::find_if(m_catalog.groups.cbegin(), m_catalog.groups.cend(),
                                    [&](const MeetingGroup &group) { return group.id == id; });
    if (!hasAccess() || !m_store || found == m_catalog.groups.cend())
        return QStringLiteral("Группа недоступна.");
    const QString name = typed.trimmed();
    if (std::optional<QString> issue = groupNameIssue(name, id))
        return issue;
    if (found->name == name)
        return std::nullopt;
    LibraryCatalog changed = m_catalog;
    changed.groups[found - m_catalog.groups.cbegin()].name = name;
    return saveCatalog(std::move(changed), QStringLiteral("Не удалось переименовать группу. "));
}

void LibraryModel::deleteGroup(const QUuid &id) {
    if (!hasAccess() || !m_store || !m_catalog.groupIDs().contains(id))
        return;
    LibraryCatalog changed = m_catalog;
    changed.groups.removeIf([&](const MeetingGroup &group) { return group.id == id; });
    if (std::optional<QString> message =
            saveCatalog(std::move(changed), QStringLiteral("Не удалось удалить группу. "))) {
        setError(*message);
        return;
    }
    // On disk the meetings keep the old id, which loading treats as no group as well.
    const QSet<QUuid> groupIDs = m_catalog.groupIDs();
    QList<Meeting> resolved;
    resolved.reserve(m_meetings.size());
    for (const Meeting &meeting : m_meetings)
        resolved.append(meeting.resolvingGroup(groupIDs));
    setMeetings(std::move(resolved));
    if (m_section && m_section->groupID() == id)
        setSection(LibrarySection::ungrouped());
}

std::optional<QString> LibraryModel::setRetention(const RetentionSettings &retention) {
    if (!hasAccess() || !m_store)
        return QStringLiteral("Сначала откройте библиотеку.");
    LibraryCatalog changed = m_catalog;
    changed.retention = retention;
    return saveCatalog(std::move(changed), QStringLiteral("Не удалось сохранить настройки. "));
}
