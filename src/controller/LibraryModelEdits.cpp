// Meeting edits of LibraryModel.
#include "LibraryModel.h"

#include "WriteKeys.h"
#include "WriteQueue.h"
#include "platform/BackgroundTasks.h"
#include "platform/LocalizedError.h"

#include <QPromise>
#include <QRegularExpression>

#include <limits>

namespace {

const QString unavailable = QStringLiteral("Запись недоступна.");

// The promise behind an answer still to come, and the answer it gives.
using Promise = std::shared_ptr<QPromise<std::optional<QString>>>;

Promise startedPromise() {
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    return promise;
}

// Answers the promise and, on the spot, the controller's own follow-up.
void answer(const Promise &promise, const std::function<void(std::optional<QString>)> &answered,
            std::optional<QString> message) {
    if (answered)
        answered(message);
    promise->addResult(std::move(message));
    promise->finish();
}

} // namespace

EditAnswer
LibraryModel::editMeeting(const QUuid &id, ChangeMeeting change,
                          std::function<void(const Meeting &shown, const Shown &before)> shown,
                          std::function<void(std::optional<QString>)> answered) {
    // Access counts when the edit is asked for: one asked for before a sign-out is still written.
    if (!hasAccess()) {
        if (answered)
            answered(unavailable);
        return unavailable;
    }
    const Promise promise = startedPromise();
    const quint64 library = m_libraryGeneration;
    // Shown at once, on top of the edits of this meeting still under way.
    std::optional<quint64> serial;
    if (const Meeting *listed = m_listing->meeting(id)) {
        serial =
            m_pendingEdits.add(*listed, [change](const Meeting &meeting) -> std::optional<Meeting> {
                MeetingChange outcome = change(meeting);
                return outcome.refusal ? std::nullopt : std::move(outcome.changed);
            });
        showEdited(*m_pendingEdits.shown(id), shown);
    }
    // The write ended, having stored `written` or nothing: the list shows the stored meeting
    // with the edits still under way.
    const auto ended = [=, this](const std::optional<Meeting> &written) {
        if (!serial || library != m_libraryGeneration)
            return;
        if (const std::optional<Meeting> now = m_pendingEdits.end(id, *serial, written))
            showEdited(*now, shown);
    };
    m_writes->enqueue(WriteKeys::meeting(id), [=, this]() -> std::optional<WriteQueue::Plan> {
        const Meeting *listed = m_listing->meeting(id);
        // Another library opened meanwhile has nothing of this one.
        if (!m_store || !listed || library != m_libraryGeneration) {
            ended(std::nullopt);
            answer(promise, answered, unavailable);
            return std::nullopt;
        }
        const Meeting *stored = m_pendingEdits.stored(id);
        const MeetingChange outcome = change(stored ? *stored : *listed);
        if (outcome.refusal || !outcome.changed) {
            ended(std::nullopt);
            answer(promise, answered, outcome.refusal);
            return std::nullopt;
        }
        const Meeting changed = *outcome.changed;
        const LibraryStore store = *m_store;
        return WriteQueue::Plan{
            [store, changed] { store.save(changed); },
            [=, this](std::exception_ptr error) {
                if (error) {
                    // The stored meeting comes back before the message is shown.
                    ended(std::nullopt);
                    answer(promise, answered,
                           LocalizedError::compose(QStringLiteral("Не удалось изменить запись. "),
                                                   BackgroundTasks::describe(error)));
                    return;
                }
                noteLibraryEdited();
                ended(changed);
                answer(promise, answered, std::nullopt);
            }};
    });
    return EditAnswer(promise->future());
}

void LibraryModel::showEdited(
    const Meeting &meeting,
    const std::function<void(const Meeting &shown, const Shown &before)> &shown) {
    const Meeting *listed = m_listing->meeting(meeting.id);
    if (!listed || *listed == meeting)
        return;
    // Taken first: the window keeps its selection on a listed entry, so a meeting that leaves
    // the list takes the selection with it.
    const Shown before = this->shown();
    m_listing->putMeeting(meeting);
    if (shown)
        shown(meeting, before);
}

void LibraryModel::showPendingEdits() {
    for (const QUuid &id : m_pendingEdits.ids()) {
        if (const Meeting *listed = m_listing->meeting(id))
            m_listing->putMeeting(m_pendingEdits.showing(*listed));
        else
            m_pendingEdits.remove(id);
    }
}

std::function<void(std::optional<QString>)> LibraryModel::reportingTo() {
    return [this](std::optional<QString> message) {
        if (message)
            setError(*message);
    };
}

EditAnswer LibraryModel::renameMeeting(const QUuid &id, const QString &typed) {
    if (!m_listing->meeting(id))
        return unavailable;
    const QString title = typed.trimmed();
    if (title.isEmpty())
        return QStringLiteral("Введите название записи.");
    // Compared with the title stored when the turn comes: an earlier rename may be waiting.
    return editMeeting(id, [title](const Meeting &current) {
        if (current.title == title)
            return MeetingChange{};
        Meeting changed = current;
        changed.title = title;
        return MeetingChange{std::nullopt, changed};
    });
}

EditAnswer LibraryModel::nameSpeakers(const QUuid &id, const QMap<int, QString> &names) {
    if (!m_listing->meeting(id))
        return unavailable;
    // Every kind of line break, the pair CR LF counting as one.
    static const QRegularExpression lineBreaks(
        QStringLiteral("[\\n\\x{000B}\\f\\r\\x{0085}\\x{2028}\\x{2029}]+"));
    QMap<int, QString> kept;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (it.key() < 1)
            continue;
        const QString name = it.value().split(lineBreaks, Qt::SkipEmptyParts).join(u' ').trimmed();
        if (!name.isEmpty())
            kept.insert(it.key(), name);
    }
    return editMeeting(id, [kept](const Meeting &current) {
        Meeting changed = current;
        changed.speakerNames = kept.isEmpty() ? std::nullopt : std::optional(kept);
        return MeetingChange{std::nullopt, changed};
    });
}

EditAnswer LibraryModel::correctSpeaker(const QUuid &id,
                                        const SpeakerTranscript::Utterance &utterance,
                                        qint64 speaker) {
    if (!m_listing->meeting(id))
        return unavailable;
    if (speaker < 0)
        return QStringLiteral("Выберите спикера.");
    if (m_jobs->progress() && m_jobs->progress()->id == id)
        return QStringLiteral("Дождитесь завершения расшифровки.");
    // Line indexes and speaker numbers are stored as JSON integers of the meeting file.
    constexpr qint64 largest = std::numeric_limits<int>::max();
    if (utterance.line < 0 || utterance.line > largest || speaker > largest)
        return QStringLiteral("Выберите спикера.");
    return editMeeting(id, [this, id, utterance, speaker](const Meeting &current) {
        // A job of this meeting that started meanwhile rewrites its transcript.
        if (m_jobs->progress() && m_jobs->progress()->id == id)
            return MeetingChange{QStringLiteral("Дождитесь завершения расшифровки."), {}};
        Meeting changed = current;
        QMap<int, int> assignments = changed.speakerAssignments.value_or(QMap<int, int>());
        if (speaker == utterance.originalSpeaker)
            assignments.remove(int(utterance.line));
        else
            assignments.insert(int(utterance.line), int(speaker));
        changed.speakerAssignments =
            assignments.isEmpty() ? std::nullopt : std::optional(assignments);
        return MeetingChange{std::nullopt, changed};
    });
}

void LibraryModel::setMeetingDate(const QUuid &id, const Date &date) {
    if (!m_listing->meeting(id))
        return;
    editMeeting(
        id,
        [this, date](const Meeting &current) {
            // Saved also when the date stays the same.
            Meeting changed = current.resolvingGroup(m_catalog.groupIDs());
            changed.date = date;
            return MeetingChange{std::nullopt, changed};
        },
        [this](const Meeting &shown, const Shown &before) { keepInView(shown, before); },
        reportingTo());
}

void LibraryModel::moveMeeting(const QUuid &id, std::optional<QUuid> groupID) {
    const Meeting *meeting = m_listing->meeting(id);
    if (!meeting || meeting->groupID == groupID ||
        (groupID && !m_catalog.groupIDs().contains(*groupID)))
        return;
    editMeeting(
        id,
        [this, groupID](const Meeting &current) {
            // Looked at again: the meeting or the catalog may have changed meanwhile.
            if (current.groupID == groupID || (groupID && !m_catalog.groupIDs().contains(*groupID)))
                return MeetingChange{};
            Meeting changed = current;
            changed.groupID = groupID;
            return MeetingChange{std::nullopt, changed.resolvingGroup(m_catalog.groupIDs())};
        },
        // A meeting moved from the list's menu need not be the selected one.
        [this, asked = shown()](const Meeting &shown, const Shown &before) {
            keepInView(shown, before, asked);
        },
        reportingTo());
}

void LibraryModel::keepInView(const Meeting &meeting, const Shown &before,
                              const std::optional<Shown> &asked) {
    // A date is changed on the selected meeting's page: one that shows once the user had
    // picked another meeting (a failed write bringing back the stored date) leaves their
    // choice alone.
    if (before.selection != meeting.id && (!asked || *asked != before))
        return;
    if (!visibleEntry(meeting.id)) {
        m_listing->setSection(meeting.groupID ? LibrarySection::group(*meeting.groupID)
                                              : LibrarySection::ungrouped());
        if (!m_listing->period().contains(
                meeting.date.toDateTime(), m_listing->startDate().toDateTime(),
                m_listing->endDate().toDateTime(), m_listing->clock().now()))
            m_listing->setPeriod(MeetingPeriod::all);
    }
    setSelection(meeting.id);
    // Its row may have moved far from where the list is scrolled (a new date sorts it
    // elsewhere, another section shows it): the list follows it.
    setEntryReveal(EntryReveal(meeting.id, EntryReveal::Placement::inView));
}

void LibraryModel::deleteMeeting(const QUuid &id) {
    // Access counts when the deletion is asked for, as for the edits.
    const auto refused = [this, id] {
        return (m_jobs->progress() && m_jobs->progress()->id == id) || !m_store ||
               !m_listing->meeting(id);
    };
    if (!hasAccess() || refused())
        return;
    const quint64 library = m_libraryGeneration;
    // After the edits of this meeting queued before it.
    m_writes->enqueue(WriteKeys::meeting(id), [=, this]() -> std::optional<WriteQueue::Plan> {
        if (refused() || library != m_libraryGeneration)
            return std::nullopt;
        const LibraryStore store = *m_store;
        return WriteQueue::Plan{
            [store, id] { store.trashMeeting(id); },
            [=, this](std::exception_ptr error) {
                if (error) {
                    report(QStringLiteral("Не удалось переместить встречу в Корзину"), error);
                    return;
                }
                noteLibraryEdited();
                if (library != m_libraryGeneration || !m_listing->meeting(id))
                    return;
                // Taken first: the window moves its selection off an entry that leaves.
                const bool selected = m_selection == id;
                m_listing->removeMeeting(id);
                m_pendingEdits.remove(id);
                if (selected) {
                    const std::optional<QUuid> first = m_listing->rowCount() > 0
                                                           ? std::optional(m_listing->at(0).id())
                                                           : std::nullopt;
                    setSelection(first);
                    // The list shows the entry now selected, wherever it was scrolled to.
                    if (first)
                        setEntryReveal(EntryReveal(*first));
                }
            }};
    });
}
