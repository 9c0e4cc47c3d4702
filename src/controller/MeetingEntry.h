#pragma once

#include "ImportDraft.h"
#include "platform/Date.h"
#include "store/Meeting.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

// One entry of the meeting list: a saved meeting or an import draft.
class MeetingEntry {
public:
    struct Summary {
        QUuid id;
        QString title;
        Date date;
        Date addedAt;
        std::optional<QUuid> groupID;
    };

    static MeetingEntry saved(const Meeting &meeting) { return MeetingEntry(meeting); }
    static MeetingEntry draft(const ImportDraft &draft) { return MeetingEntry(draft); }

    bool isSaved() const { return std::holds_alternative<Meeting>(m_value); }
    // The meeting of a saved entry, the draft of a draft entry; null otherwise.
    const Meeting *meeting() const { return std::get_if<Meeting>(&m_value); }
    const ImportDraft *importDraft() const { return std::get_if<ImportDraft>(&m_value); }

    Summary summary() const;
    QUuid id() const;

private:
    explicit MeetingEntry(std::variant<Meeting, ImportDraft> value)
        : m_value(std::move(value)) {}

    std::variant<Meeting, ImportDraft> m_value;
};
