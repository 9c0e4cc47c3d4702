/*
 * Reads the listed fields from whichever alternative the entry holds, so callers need not ask
 * which one it is.
 */
#include "MeetingEntry.h"

MeetingEntry::Summary MeetingEntry::summary() const {
    if (const Meeting *meeting = std::get_if<Meeting>(&m_value))
        return {meeting->id, meeting->title, meeting->date, meeting->addedAt, meeting->groupID};
    // The variant has only two alternatives, so an entry without a Meeting holds a draft.
    const ImportDraft &draft = std::get<ImportDraft>(m_value);
    return {draft.request.id, draft.request.title, draft.request.date, draft.addedAt,
            draft.request.groupID};
}

QUuid MeetingEntry::id() const {
    if (const Meeting *meeting = std::get_if<Meeting>(&m_value))
        return meeting->id;
    return std::get<ImportDraft>(m_value).request.id;
}
