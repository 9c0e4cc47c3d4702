// Meeting edits of LibraryModel.
#include "LibraryModel.h"

#include "platform/BackgroundTasks.h"
#include "platform/LocalizedError.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

int LibraryModel::meetingIndex(const QUuid &id) const {
    for (int i = 0; i < m_meetings.size(); ++i) {
        if (m_meetings[i].id == id)
            return i;
    }
    return -1;
}

void LibraryModel::replaceMeeting(int index, const Meeting &meeting) {
    QList<Meeting> changed = m_meetings;
    changed[index] = meeting;
    setMeetings(std::move(changed));
}

std::optional<QString> LibraryModel::saveMeeting(const Meeting &meeting) {
    const int index = meetingIndex(meeting.id);
    if (!hasAccess() || !m_store || index < 0)
        return QStringLiteral("Запись недоступна.");
    try {
        m_store->save(meeting);
    } catch (...) {
        return LocalizedError::compose(QStringLiteral("Не удалось изменить запись. "),
                                       BackgroundTasks::describe(std::current_exception()));
    }
    noteLibraryEdited();
    replaceMeeting(index, meeting);
    return std::nullopt;
}

std::optional<QString> LibraryModel::renameMeeting(const QUuid &id, const QString &typed) {
    const int index = meetingIndex(id);
    if (index < 0)
        return QStringLiteral("Запись недоступна.");
    const QString title = typed.trimmed();
    if (title.isEmpty())
        return QStringLiteral("Введите название записи.");
    Meeting meeting = m_meetings[index];
    if (meeting.title == title)
        return std::nullopt;
    meeting.title = title;
    return saveMeeting(meeting);
}

std::optional<QString> LibraryModel::nameSpeakers(const QUuid &id,
                                                  const QMap<int, QString> &names) {
    const int index = meetingIndex(id);
    if (index < 0)
        return QStringLiteral("Запись недоступна.");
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
    Meeting meeting = m_meetings[index];
    meeting.speakerNames = kept.isEmpty() ? std::nullopt : std::optional(kept);
    return saveMeeting(meeting);
}

std::optional<QString> LibraryModel::correctSpeaker(const QUuid &id,
                                                    const SpeakerTranscript::Utterance &utterance,
                                                    qint64 speaker) {
    const int index = meetingIndex(id);
    if (index < 0)
        return QStringLiteral("Запись недоступна.");
    if (speaker < 0)
        return QStringLiteral("Выберите спикера.");
    if (m_progress && m_progress->id == id)
        return QStringLiteral("Дождитесь завершения расшифровки.");
    // Line indexes and speaker numbers are stored as JSON integers of the meeting file.
    constexpr qint64 largest = std::numeric_limits<int>::max();
    if (utterance.line < 0 || utterance.line > largest || speaker > largest)
        return QStringLiteral("Выберите спикера.");
    Meeting meeting = m_meetings[index];
    QMap<int, int> assignments = meeting.speakerAssignments.value_or(QMap<int, int>());
    if (speaker == utterance.originalSpeaker)
        assignments.remove(int(utterance.line));
    else
        assignments.insert(int(utterance.line), int(speaker));
    meeting.speakerAssignments = assignments.isEmpty() ? std::nullopt : std::optional(assignments);
    return saveMeeting(meeting);
}

void LibraryModel::setMeetingDate(const QUuid &id, const Date &date) {
    const int index = meetingIndex(id);
    if (index < 0)
        return;
    Meeting meeting = m_meetings[index];
    meeting.date = date;
    updateMeeting(std::move(meeting));
}

void LibraryModel::moveMeeting(const QUuid &id, std::optional<QUuid> groupID) {
    const int index = meetingIndex(id);
    if (index < 0)
        return;
    Meeting meeting = m_meetings[index];
    if (meeting.groupID == groupID)
        return;
    if (groupID && !m_catalog.groupIDs().contains(*groupID))
        return;
    meeting.groupID = groupID;
    updateMeeting(std::move(meeting));
}

void LibraryModel::updateMeeting(Meeting meeting) {
    meeting = meeting.resolvingGroup(m_catalog.groupIDs());
    if (std::optional<QString> message = saveMeeting(meeting)) {
        setError(*message);
        return;
    }
    if (!visibleEntry(meeting.id)) {
        setSection(meeting.groupID ? LibrarySection::group(*meeting.groupID)
                                   : LibrarySection::ungrouped());
        if (!m_period.contains(meeting.date.toDateTime(), m_startDate.toDateTime(),
                               m_endDate.toDateTime()))
            setPeriod(MeetingPeriod::all);
    }
    setSelection(meeting.id);
}

void LibraryModel::deleteMeeting(const QUuid &id) {
    if (!hasAccess() || (m_progress && m_progress->id == id) || !m_store)
        return;
    const int index = meetingIndex(id);
    if (index < 0)
        return;
    try {
        m_store->trashMeeting(id);
    } catch (...) {
        report(QStringLiteral("Не удалось переместить встречу в Корзину"),
               std::current_exception());
        return;
    }
    noteLibraryEdited();
    QList<Meeting> remaining = m_meetings;
    remaining.removeAt(index);
    setMeetings(std::move(remaining));
    if (m_selection == id) {
        const QList<QUuid> visible = visibleIDs();
        setSelection(visible.isEmpty() ? std::nullopt : std::optional(visible.first()));
    }
}
