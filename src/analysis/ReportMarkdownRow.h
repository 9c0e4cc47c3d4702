#pragma once

#include "ReportMarkdownBlock.h"
#include "ReportMarkdownText.h"

#include <QList>
#include <QMap>

// One row of a report's table: the text of each cell that has any, by column.
struct ReportMarkdownRow {
    int id = 0; // identity of the row
    bool isHeading = false;
    QMap<int, ReportMarkdownText> cells; // by column; an empty cell has no entry

    // The rows that the cell blocks of one table make.
    static QList<ReportMarkdownRow> rows(const QList<ReportMarkdownBlock> &blocks);
    // One more than the largest column with text in any row: empty columns at the end are dropped.
    static int columnCount(const QList<ReportMarkdownRow> &rows);

    bool operator==(const ReportMarkdownRow &other) const = default;
};
