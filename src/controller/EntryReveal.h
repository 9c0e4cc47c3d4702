#pragma once

#include <QUuid>

// A request to scroll the list to one entry. Every value is a new request: two made for
// the same entry differ.
class EntryReveal {
public:
    explicit EntryReveal(const QUuid &id);

    QUuid id() const { return m_id; }

    friend bool operator==(const EntryReveal &a, const EntryReveal &b) {
        return a.m_id == b.m_id && a.m_requestID == b.m_requestID;
    }

private:
    QUuid m_id;
    QUuid m_requestID;
};
