/*
 * Keeps the null id of the other two kinds from callers.
 */
#include "LibrarySection.h"

std::optional<QUuid> LibrarySection::groupID() const {
    if (m_kind != Kind::group)
        return std::nullopt;
    return m_groupID;
}
