/*
 * Gathers a table's cell blocks into rows and works out how many columns those rows need. Blocks
 * without a cell as innermost component, or without a row around it, are passed over.
 */
#include "ReportMarkdownRow.h"

#include <algorithm>
#include <optional>

QList<ReportMarkdownRow> ReportMarkdownRow::rows(const QList<ReportMarkdownBlock> &blocks) {
    using Kind = ReportMarkdownIntent::Component::Kind;
    QList<ReportMarkdownRow> result;
    for (const ReportMarkdownBlock &block : blocks) {
        if (!block.intent || block.intent->components.isEmpty())
            continue;
        const auto &cell = block.intent->components.first();
        if (cell.kind != Kind::tableCell)
            continue;
        std::optional<ReportMarkdownIntent::Component> rowComponent;
        for (const auto &component : block.intent->components) {
            if (component.kind == Kind::tableRow || component.kind == Kind::tableHeaderRow) {
                rowComponent = component;
                break;
            }
        }
        if (!rowComponent)
            continue;
        // Just the last row is compared, so the blocks of one row must be adjacent; an identity
        // that came back later would start a second row.
        if (result.isEmpty() || result.last().id != rowComponent->identity)
            result.append(ReportMarkdownRow{
                rowComponent->identity, rowComponent->kind == Kind::tableHeaderRow, {}});
        // A second block for the same column replaces the first.
        result.last().cells.insert(cell.column, block.text);
    }
    return result;
}

int ReportMarkdownRow::columnCount(const QList<ReportMarkdownRow> &rows) {
    int count = 0;
    for (const ReportMarkdownRow &row : rows) {
        // The map is sorted by column: cells at 0 and 3 give a count of 4.
        if (!row.cells.isEmpty())
            count = std::max(count, row.cells.lastKey() + 1);
    }
    return count;
}
