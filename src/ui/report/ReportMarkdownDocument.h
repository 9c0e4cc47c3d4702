#pragma once

#include "analysis/ReportMarkdownParagraph.h"
#include "ui/report/ReportMarkdownTable.h"

#include <QList>
#include <QString>

// A report's Markdown made ready to draw: parsed, grouped into elements, and each element given
// its drawn form. Built without widgets, so it can be built away from the main thread.
class ReportMarkdownDocument {
public:
    struct Entry {
        bool isTable = false;
        ReportMarkdownParagraph paragraph;    // an element of one block
        QList<ReportMarkdownTable::Row> rows; // a table
        int columnCount = 0;                  // a table

        bool operator==(const Entry &other) const = default;
    };

    QList<Entry> entries; // one per element, in order; never empty
    qsizetype blockCount = 0;

    static ReportMarkdownDocument build(const QString &markdown);
    // The same, given up as soon as `cancelled` is set (the result is then of no use).
    static ReportMarkdownDocument build(const QString &markdown,
                                        const std::atomic<bool> &cancelled);
};
