#pragma once

#include "AnalysisReport.h"

#include "platform/BeneathPath.h"

#include <QList>
#include <QString>

// The reports stored in one meeting's "Analysis" folder: one JSON file per report, named after
// its id. Reports of several users share the folder; each user lists only their own.
struct ReportFiles {
    // Created and written without following a link below its base (the library root).
    BeneathPath folder;

    // The largest report file that is read.
    static constexpr qint64 maximumFileSize = 1024 * 1024;

    // A directory that is not a symbolic link; false when it cannot be examined or is missing.
    bool validFolder() const;

    // The report's file: its id in lower case, then ".json".
    QString filePath(const AnalysisReport &report) const;

    // Writes the report atomically under a new name. A file of that name is replaced only when
    // it is a report of the same owner and issuer. Creates the folder (0700, its parent must
    // exist) when nothing is there. Throws AnalysisFailure::storage when the folder is not a
    // real directory or the name is taken by something else (another user's report, a file that
    // is no report); SystemError otherwise (an item of that name that cannot be read included).
    void save(const AnalysisReport &report) const;

    // The valid reports of that owner and issuer, newest first by `created_at` text (equal ones
    // in folder order). Never throws: a damaged, foreign, oversized or misnamed file is left
    // out, an unusable folder gives an empty list. Safe in a background task.
    QList<AnalysisReport> list(const QString &owner, const QString &issuer) const;
};
