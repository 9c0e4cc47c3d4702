#pragma once

#include <QHashFunctions>
#include <QUuid>

#include <optional>

// The sidebar's choice: every meeting, the meetings without a group, or one group.
class LibrarySection {
public:
    enum class Kind { group, all, ungrouped };

    static LibrarySection all() { return LibrarySection(Kind::all, {}); }
    static LibrarySection ungrouped() { return LibrarySection(Kind::ungrouped, {}); }
    static LibrarySection group(const QUuid &id) { return LibrarySection(Kind::group, id); }

    Kind kind() const { return m_kind; }
    // The group's id for a group section; none for the other two.
    std::optional<QUuid> groupID() const;

    friend bool operator==(const LibrarySection &a, const LibrarySection &b) {
        return a.m_kind == b.m_kind && a.m_groupID == b.m_groupID;
    }
    friend size_t qHash(const LibrarySection &section, size_t seed = 0) {
        return qHashMulti(seed, int(section.m_kind), section.m_groupID);
    }

private:
    LibrarySection(Kind kind, const QUuid &groupID)
        : m_kind(kind)
        , m_groupID(groupID) {}

    Kind m_kind;
    QUuid m_groupID; // null unless kind is group
};
