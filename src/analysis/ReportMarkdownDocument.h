#pragma once

#include "ReportMarkdownParagraph.h"
#include "ReportMarkdownRow.h"

#include <QList>
#include <QString>

#include <atomic>

// A report's Markdown made ready to draw: parsed, grouped into elements, and each element given
// its drawn form, with its plain text measured. Built without widgets, so it can be built away
// from the main thread.
//
// The report's plain text is its entries' texts joined by line breaks; a table's text is its
// rows joined by line breaks, each row its cells (all columns, empty ones too) joined by tabs.
// Places in it are an entry and an offset in that entry's text.
class ReportMarkdownDocument {
public:
    struct Entry {
        bool isTable = false;
        ReportMarkdownParagraph paragraph; // an element of one block
        QList<ReportMarkdownRow> rows;     // a table
        int columnCount = 0;               // a table
        QList<qsizetype> rowStarts;        // a table: where each row starts in its text
        qsizetype length = 0;              // of the entry's text

        bool operator==(const Entry &other) const = default;
    };

    // A cell of a table entry, and an offset in its text.
    struct CellPlace {
        qsizetype row = 0;
        int column = 0;
        qsizetype offset = 0;
    };

    QList<Entry> entries;         // one per element, in order; never empty
    QList<qsizetype> entryStarts; // where each entry starts in the report's text
    qsizetype blockCount = 0;

    static ReportMarkdownDocument build(const QString &markdown);
    // The same, given up as soon as `cancelled` is set (the result is then of no use).
    static ReportMarkdownDocument build(const QString &markdown,
                                        const std::atomic<bool> &cancelled);
    // The report as one plain paragraph: what is shown when parsing could not be done at all.
    static ReportMarkdownDocument plain(const QString &markdown);

    // The length of the report's plain text.
    qsizetype length() const;
    // The characters of the report's text from (entry, offset) to (entry, offset).
    QString text(qsizetype fromEntry, qsizetype fromOffset, qsizetype toEntry,
                 qsizetype toOffset) const;
    // An entry's whole text.
    QString entryText(qsizetype entry) const;
    // The place in the report's text of an offset into it, and back.
    std::pair<qsizetype, qsizetype> placeAt(qsizetype offset) const;
    qsizetype offsetOf(qsizetype entry, qsizetype offset) const;

    // Where cell (row, column) of a table entry starts in the entry's text.
    qsizetype cellStart(qsizetype entry, qsizetype row, int column) const;
    // The cell of a table entry that an offset in the entry's text falls in: a tab or line break
    // after a cell counts as the end of that cell.
    CellPlace cellAt(qsizetype entry, qsizetype offset) const;
    // The text of cell (row, column) of a table entry; empty for an empty cell.
    const ReportMarkdownText &cellText(qsizetype entry, qsizetype row, int column) const;

private:
    void measure(Entry &entry);
    QString tableText(qsizetype entry, qsizetype from, qsizetype to) const;
};
