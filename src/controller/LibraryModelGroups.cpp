// Groups and retention settings of LibraryModel.
#include "LibraryModel.h"
#include "NameCollation.h"

#include "WriteQueue.h"
#include "platform/BackgroundTasks.h"
#include "platform/LocalizedError.h"

#include <QPromise>

#include <algorithm>

namespace {

// Shared by both checks in renameGroup: the one made at once and the one made when its queued
// write gets its turn.
const QString groupUnavailable = QStringLiteral("Группа недоступна.");

// The result points into the list of the given catalog, so it holds only while that catalog lives
// and its groups stay unmodified; null means no group has the id.
const MeetingGroup *findGroup(const LibraryCatalog &catalog, const QUuid &id) {
    const auto found = std::find_if(catalog.groups.cbegin(), catalog.groups.cend(),
                                    [&](const MeetingGroup &group) { return group.id == id; });
    return found == catalog.groups.cend() ? nullptr : &*found;
}

} // namespace

// Returns the message to show, or nullopt when the name can be used. The name is compared as
// given, so callers trim it first: three spaces count as empty only after trimming. Names are
// checked against m_catalog, thus also against groups whose writes have finished since the user
// typed.
std::optional<QString> LibraryModel::groupNameIssue(const QString &name,
                                                    std::optional<QUuid> excluding) const {
    if (name.isEmpty())
        return QStringLiteral("Введите название группы.");
    const NameCollation collation(NameCollation::caseInsensitive);
    for (const MeetingGroup &group : m_catalog.groups) {
        // A group being renamed must not clash with itself, or changing "work" to "Work" would be
        // refused as a duplicate.
        if (excluding && group.id == *excluding)
            continue;
        if (collation.compare(group.name, name) == 0)
            return QStringLiteral("Группа с таким названием уже есть.");
    }
    return std::nullopt;
}

// Queues one change of the catalog file and returns a future for its outcome: nullopt for success
// or nothing to do, otherwise a message. The change runs at its turn in the queue, the result is
// saved, and only after a successful save does m_catalog take it, so a failed write leaves memory
// as it was. The callback "stored" runs after that, and "answered" gets the same message as the
// future.
EditAnswer LibraryModel::editCatalog(ChangeCatalog change, const QString &failurePrefix,
                                     std::function<void(const LibraryCatalog &stored)> stored,
                                     std::optional<QString> unavailable,
                                     std::function<void(std::optional<QString>)> answered) {
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    // Each path through editCatalog ends in one call of this, since the promise takes a single
    // result and is then finished. The callback goes first because the message is moved into the
    // promise afterwards.
    const auto answer = [promise, answered](std::optional<QString> message) {
        if (answered)
            answered(message);
        promise->addResult(std::move(message));
        promise->finish();
    };
    // Access counts when the change is asked for: one asked for before a sign-out is still
    // written.
    if (!hasAccess()) {
        answer(unavailable);
        return EditAnswer(promise->future());
    }
    // Remembered now and compared twice, before planning and after the write, because another
    // library may be opened in between.
    const quint64 library = m_libraryGeneration;
    m_writes->enqueue(LibraryStore::catalogFile, [=, this]() -> std::optional<WriteQueue::Plan> {
        // Planned from the catalog as the writes before this one left it.
        if (!m_store || library != m_libraryGeneration) {
            answer(unavailable);
            return std::nullopt;
        }
        const CatalogChange outcome = change(m_catalog);
        // A refusal carries its message to the caller; an empty CatalogChange answers nullopt,
        // which counts as success without writing the file.
        if (outcome.refusal || !outcome.changed) {
            answer(outcome.refusal);
            return std::nullopt;
        }
        // The write gets its own copies of the store and the catalog, so it does not depend on
        // members that may change before it is done.
        const LibraryCatalog changed = *outcome.changed;
        const LibraryStore store = *m_store;
        return WriteQueue::Plan{[store, changed] { store.save(changed); },
                                [=, this](std::exception_ptr error) {
                                    if (error) {
                                        answer(LocalizedError::compose(
                                            failurePrefix, BackgroundTasks::describe(error)));
                                        return;
                                    }
                                    noteLibraryEdited();
                                    // The save went to the library the change was planned for. If
                                    // another one is open by now, its catalog must not be
                                    // replaced, yet the answer is still success.
                                    if (library == m_libraryGeneration) {
                                        setCatalog(changed);
                                        if (stored)
                                            stored(changed);
                                    }
                                    answer(std::nullopt);
                                }};
    });
    return EditAnswer(promise->future());
}

EditAnswer LibraryModel::createGroup(const QString &typed) {
    if (!hasAccess() || !m_store)
        return QStringLiteral("Сначала откройте библиотеку.");
    const QString name = typed.trimmed();
    // Checked here for an immediate answer and again in the queued change. Two quick requests for
    // "Work" can both pass here; the second is refused at its turn, once the first is in
    // m_catalog.
    if (std::optional<QString> issue = groupNameIssue(name, std::nullopt))
        return issue;
    // The id is made before queuing so that the change and the later selection of the section
    // refer to the same group.
    const MeetingGroup group{QUuid::createUuid(), name};
    return editCatalog(
        [this, group](const LibraryCatalog &current) {
            // Another sheet may have taken the name meanwhile.
            if (std::optional<QString> issue = groupNameIssue(group.name, std::nullopt))
                return CatalogChange{issue, {}};
            LibraryCatalog changed = current;
            changed.groups.append(group);
            return CatalogChange{std::nullopt, changed};
        },
        QStringLiteral("Не удалось создать группу. "),
        [this, id = group.id, asked = shown()](const LibraryCatalog &) {
            // The window shows the new, empty group, unless the user chose something else to
            // see while it was being written.
            if (shown() != asked)
                return;
            // The catalog already holds the group at this point, so sectionTitle can find its
            // name.
            m_listing->setSection(LibrarySection::group(id));
            setSelection(std::nullopt);
        });
}

EditAnswer LibraryModel::renameGroup(const QUuid &id, const QString &typed) {
    // This pointer is used only before the change is queued; the change looks the group up again
    // in the catalog it is given.
    const MeetingGroup *group = findGroup(m_catalog, id);
    if (!hasAccess() || !m_store || !group)
        return groupUnavailable;
    const QString name = typed.trimmed();
    if (std::optional<QString> issue = groupNameIssue(name, id))
        return issue;
    // An exact comparison, unlike the one for duplicates: a change of case alone goes on to be
    // written.
    if (group->name == name)
        return std::nullopt;
    return editCatalog(
        [this, id, name](const LibraryCatalog &current) {
            const MeetingGroup *found = findGroup(current, id);
            if (!found)
                return CatalogChange{groupUnavailable, {}};
            if (std::optional<QString> issue = groupNameIssue(name, id))
                return CatalogChange{issue, {}};
            if (found->name == name)
                return CatalogChange{};
            LibraryCatalog changed = current;
            // The copy has the same order as the current catalog, so the distance from the start
            // of the list is the index in both: a pointer to the third group gives 2.
            changed.groups[found - current.groups.constData()].name = name;
            return CatalogChange{std::nullopt, changed};
        },
        QStringLiteral("Не удалось переименовать группу. "), {}, groupUnavailable);
}

void LibraryModel::deleteGroup(const QUuid &id) {
    if (!hasAccess() || !m_store || !findGroup(m_catalog, id))
        return;
    editCatalog(
        [id](const LibraryCatalog &current) {
            // Already gone, for example after a second delete request queued behind the first:
            // nothing is written and no error is shown.
            if (!findGroup(current, id))
                return CatalogChange{};
            LibraryCatalog changed = current;
            changed.groups.removeIf([&](const MeetingGroup &group) { return group.id == id; });
            return CatalogChange{std::nullopt, changed};
        },
        QStringLiteral("Не удалось удалить группу. "),
        [this, id](const LibraryCatalog &stored) {
            // On disk the meetings keep the old id, which loading treats as no group as well.
            m_listing->resolveGroups(stored.groupIDs());
            // A section left on the deleted id would match no group, and sectionTitle would fall
            // back to the title for all meetings.
            if (m_listing->section() && m_listing->section()->groupID() == id)
                m_listing->setSection(LibrarySection::ungrouped());
        },
        // Without access or a library by the time its turn comes, nothing happens and nothing
        // is said: only a failed write is reported.
        std::nullopt, reportingTo());
}

EditAnswer LibraryModel::setRetention(const RetentionSettings &retention) {
    if (!hasAccess() || !m_store)
        return QStringLiteral("Сначала откройте библиотеку.");
    return editCatalog(
        [retention](const LibraryCatalog &current) {
            // Written also when the settings stay the same.
            LibraryCatalog changed = current;
            // Only this field is replaced, so group changes written earlier in the queue are kept.
            changed.retention = retention;
            return CatalogChange{std::nullopt, changed};
        },
        QStringLiteral("Не удалось сохранить настройки. "));
}
