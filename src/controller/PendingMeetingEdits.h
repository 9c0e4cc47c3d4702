#pragma once

#include "store/Meeting.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

// The meeting edits asked for whose writes have not ended, so that the list and the meeting's
// page show what the user set from the moment they set it, and a further edit builds on it. A
// meeting with edits under way keeps its stored value here; what it shows is that value with
// its edits applied in the order they were asked for. An edit leaves when its write ends: a
// stored one becomes the stored value, one that failed or wrote nothing drops out, which
// brings back what is stored.
class PendingMeetingEdits {
public:
    // What an edit makes of a meeting; none leaves it as it is (refused, or nothing to change).
    using Apply = std::function<std::optional<Meeting>(const Meeting &)>;

    // Adds an edit of `listed` (the meeting as the list shows it); returns the edit's number.
    // The meeting's stored value is the listed one unless an edit of it is already under way.
    quint64 add(const Meeting &listed, Apply apply);
    // The edit numbered `serial` ended, having stored `written` (none: it failed or wrote
    // nothing). Answers what the meeting shows now; none when it has no edits here (it was
    // removed meanwhile).
    std::optional<Meeting> end(const QUuid &id, quint64 serial,
                               const std::optional<Meeting> &written);
    // What a meeting with edits under way shows; none without.
    std::optional<Meeting> shown(const QUuid &id) const;
    // The stored value of a meeting with edits under way; null without.
    const Meeting *stored(const QUuid &id) const;
    // The meeting `stored` (as read from disk) with the edits of it still under way applied.
    Meeting showing(const Meeting &stored);
    // A meeting whose value changed in memory: the stored value takes the same change.
    void change(const QUuid &id, const std::function<void(Meeting &)> &change);

    QList<QUuid> ids() const { return m_entries.keys(); }
    // The meeting left the list, or another library opened: its edits no longer show.
    void remove(const QUuid &id) { m_entries.remove(id); }
    void clear() { m_entries.clear(); }

private:
    struct Edit {
        quint64 serial;
        Apply apply;
    };
    struct Entry {
        Meeting stored;
        std::vector<Edit> edits;
    };
    static Meeting applied(const Entry &entry);

    QHash<QUuid, Entry> m_entries;
    quint64 m_serial = 0;
};
