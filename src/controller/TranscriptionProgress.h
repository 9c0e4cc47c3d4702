#pragma once

#include <QString>
#include <QUuid>

#include <optional>

// The one import or transcription running, as the window shows it.
struct TranscriptionProgress {
    QUuid id; // the meeting's id, or the import request's id
    QString title;
    std::optional<int> percent; // none until the first report, then 0 to 100
};
