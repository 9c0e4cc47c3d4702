#pragma once

#include "LocalizedError.h"

// A JSON file that does not hold what its reader requires: malformed text, a required member
// missing, or a member of the wrong type or value. The whole file counts as unreadable.
class JsonDecodingError : public LocalizedError {
public:
    enum Kind { corrupted, valueMissing };

    // `detail` names the member for whoever debugs it; the user sees only the fixed text.
    explicit JsonDecodingError(Kind kind, QString detail = {})
        : m_kind(kind)
        , m_detail(std::move(detail)) {}

    Kind kind() const { return m_kind; }
    QString detail() const { return m_detail; }
    QString localizedDescription() const override;

private:
    Kind m_kind;
    QString m_detail;
};
