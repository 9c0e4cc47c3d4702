/*
 * Keeps a stored value and a list of edit functions per meeting, and works out the shown value by
 * replaying those functions on the stored one. An entry lives from its first add() until end()
 * takes out its last edit, or until remove() or clear(). The replayed result is not kept, so a
 * stored value replaced by end(), showing() or change() counts from the next replay.
 */
#include "PendingMeetingEdits.h"

#include <algorithm>

quint64 PendingMeetingEdits::add(const Meeting &listed, Apply apply) {
    auto found = m_entries.find(listed.id);
    if (found == m_entries.end())
        found = m_entries.insert(listed.id, Entry{listed, {}});
    // The counter is shared by all meetings and survives clear(), so the late end of a dropped
    // edit cannot take out a newer one.
    found->edits.push_back(Edit{++m_serial, std::move(apply)});
    return m_serial;
}

std::optional<Meeting> PendingMeetingEdits::end(const QUuid &id, quint64 serial,
                                                const std::optional<Meeting> &written) {
    const auto found = m_entries.find(id);
    if (found == m_entries.end())
        return std::nullopt;
    std::vector<Edit> &edits = found->edits;
    edits.erase(std::remove_if(edits.begin(), edits.end(),
                               [serial](const Edit &edit) { return edit.serial == serial; }),
                edits.end());
    if (written)
        found->stored = *written;
    // Worked out before the erase below, which destroys the entry.
    const Meeting now = applied(*found);
    if (edits.empty())
        m_entries.erase(found);
    return now;
}

std::optional<Meeting> PendingMeetingEdits::shown(const QUuid &id) const {
    const auto found = m_entries.constFind(id);
    return found == m_entries.cend() ? std::nullopt : std::optional(applied(*found));
}

const Meeting *PendingMeetingEdits::stored(const QUuid &id) const {
    const auto found = m_entries.constFind(id);
    // The pointer leads into the hash, so use it before entries are added or removed.
    return found == m_entries.cend() ? nullptr : &found->stored;
}

Meeting PendingMeetingEdits::showing(const Meeting &stored) {
    const auto found = m_entries.find(stored.id);
    if (found == m_entries.end())
        return stored;
    found->stored = stored;
    return applied(*found);
}

void PendingMeetingEdits::change(const QUuid &id, const std::function<void(Meeting &)> &change) {
    const auto found = m_entries.find(id);
    if (found != m_entries.end())
        change(found->stored);
}

Meeting PendingMeetingEdits::applied(const Entry &entry) {
    Meeting meeting = entry.stored;
    // Each edit builds on the result of those before it; one that answers none is skipped.
    for (const Edit &edit : entry.edits)
        if (std::optional<Meeting> changed = edit.apply(meeting))
            meeting = std::move(*changed);
    return meeting;
}
