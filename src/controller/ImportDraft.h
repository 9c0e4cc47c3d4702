#pragma once

#include "platform/Date.h"
#include "store/MeetingImport.h"

#include <QString>
#include <QUuid>

#include <optional>

// A list entry for an import under way or failed.
struct ImportDraft {
    MeetingImport request;
    Date addedAt;
    std::optional<QString> failure;

    QUuid id() const { return request.id; }
    bool operator==(const ImportDraft &) const = default;
};
