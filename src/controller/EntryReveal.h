#pragma once

#include <QUuid>

// A request to scroll the list to one entry. Every value is a new request: two made for
// the same entry differ.
class EntryReveal {
public:
    // Where the entry's row goes: to the top of the list's view, or only as far as it takes to
    // be wholly in view (a row in view already stays where it is).
    enum class Placement { top, inView };

    explicit EntryReveal(const QUuid &id, Placement placement = Placement::top);

    QUuid id() const { return m_id; }
    Placement placement() const { return m_placement; }

    friend bool operator==(const EntryReveal &a, const EntryReveal &b) {
        return a.m_id == b.m_id && a.m_requestID == b.m_requestID;
    }

private:
    QUuid m_id;
    QUuid m_requestID;
    Placement m_placement;
};
