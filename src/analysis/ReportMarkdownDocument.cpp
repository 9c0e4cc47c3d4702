/*
 * Builds the drawable entries of a report and translates between offsets in its plain text, its
 * entries and its table cells. Blocks are parsed, grouped into elements, rendered and then
 * measured one by one. The joined text is not stored: text(), placeAt() and the cell lookups work
 * it out from the recorded entry and row starts and the cell sizes. An entry changed after it was
 * measured would therefore put the places after it wrong.
 */
#include "ReportMarkdownDocument.h"

#include "ReportMarkdownElement.h"

#include <algorithm>

ReportMarkdownDocument ReportMarkdownDocument::build(const QString &markdown) {
    return build(markdown, std::atomic<bool>(false));
}

ReportMarkdownDocument ReportMarkdownDocument::build(const QString &markdown,
                                                     const std::atomic<bool> &cancelled) {
    QList<ReportMarkdownBlock> blocks = ReportMarkdownBlock::parse(markdown, cancelled);
    ReportMarkdownDocument document;
    // Counted before the blocks are moved into the grouping.
    document.blockCount = blocks.size();
    QList<ReportMarkdownElement> elements = ReportMarkdownElement::group(std::move(blocks));
    document.entries.reserve(elements.size());
    document.entryStarts.reserve(elements.size());
    for (ReportMarkdownElement &element : elements) {
        // Stops with the entries built so far.
        if (cancelled.load(std::memory_order_relaxed))
            break;
        Entry entry;
        if (element.tableID) {
            entry.isTable = true;
            entry.rows = ReportMarkdownRow::rows(element.blocks);
            entry.columnCount = ReportMarkdownRow::columnCount(entry.rows);
        } else {
            // An element without a table identity holds exactly one block.
            entry.paragraph = ReportMarkdownParagraph::render(element.blocks.first());
        }
        // Released as we go: the blocks of a large table would otherwise stay twice.
        element = {};
        // Must run before the append: measure() takes the last entry in the list to be the one
        // before this.
        document.measure(entry);
        document.entries.append(std::move(entry));
    }
    return document;
}

ReportMarkdownDocument ReportMarkdownDocument::plain(const QString &markdown) {
    ReportMarkdownDocument document;
    Entry entry;
    entry.paragraph.text = ReportMarkdownText(markdown);
    document.measure(entry);
    document.entries.append(entry);
    document.blockCount = 1;
    return document;
}

void ReportMarkdownDocument::measure(Entry &entry) {
    // The 1 is the line break between entries. Entries of 5 and 3 characters start at 0 and 6, and
    // the report's length is 9.
    entryStarts.append(entries.isEmpty() ? 0 : entryStarts.last() + entries.last().length + 1);
    if (!entry.isTable) {
        entry.length = entry.paragraph.text.size();
        return;
    }
    entry.rowStarts.reserve(entry.rows.size());
    qsizetype at = 0;
    for (const ReportMarkdownRow &row : std::as_const(entry.rows)) {
        if (!entry.rowStarts.isEmpty())
            ++at; // the line break after the row above
        entry.rowStarts.append(at);
        // The tabs of a full row, counted even where cells are missing. With two columns, the rows
        // "ab", "c" and "d", (empty) give "ab", tab, "c", line break, "d", tab: the rows start at
        // 0 and 5 and the length is 7.
        at += std::max(entry.columnCount - 1, 0);
        for (const ReportMarkdownText &cell : row.cells)
            at += cell.size();
    }
    entry.length = at;
}

qsizetype ReportMarkdownDocument::length() const {
    return entries.isEmpty() ? 0 : entryStarts.last() + entries.last().length;
}

QString ReportMarkdownDocument::entryText(qsizetype entry) const {
    return text(entry, 0, entry, entries[entry].length);
}

// Offsets are clamped to their entry, and a reversed range within one entry gives an empty string.
// With the entries "Hello" and "abc", going from (0, 3) to (1, 2) gives "lo", a line break and
// "ab".
QString ReportMarkdownDocument::text(qsizetype fromEntry, qsizetype fromOffset, qsizetype toEntry,
                                     qsizetype toOffset) const {
    QString result;
    fromEntry = std::max<qsizetype>(fromEntry, 0);
    toEntry = std::min(toEntry, entries.size() - 1);
    for (qsizetype index = fromEntry; index <= toEntry; ++index) {
        const Entry &entry = entries[index];
        const qsizetype from =
            index == fromEntry ? std::clamp<qsizetype>(fromOffset, 0, entry.length) : 0;
        const qsizetype to =
            index == toEntry ? std::clamp<qsizetype>(toOffset, 0, entry.length) : entry.length;
        // Added before the empty check, so that an entry without selected characters still keeps
        // its line break.
        if (index > fromEntry)
            result += u'\n';
        if (from >= to)
            continue;
        if (!entry.isTable) {
            result += entry.paragraph.text.toPlainText().mid(from, to - from);
            continue;
        }
        result += tableText(index, from, to);
    }
    return result;
}

QString ReportMarkdownDocument::tableText(qsizetype entry, qsizetype from, qsizetype to) const {
    QString result;
    // Starts at the cell that holds `from`, so earlier rows are not visited.
    const CellPlace first = cellAt(entry, from);
    for (qsizetype row = first.row; row < entries[entry].rows.size(); ++row) {
        for (int column = row == first.row ? first.column : 0; column < entries[entry].columnCount;
             ++column) {
            // In the table "ab", "c" / "d", (empty), the range 1 to 6 takes "b" from the cell at
            // 0, a tab and "c" at 3, a line break and "d" at 5, then stops at the cell at 7.
            const qsizetype start = cellStart(entry, row, column);
            if (start > to)
                return result;
            // The tab or line break before the cell.
            if (start > from)
                result += column == 0 ? u'\n' : u'\t';
            const QString &characters = cellText(entry, row, column).toPlainText();
            // Negative for cells that start after `from`, which are taken from their beginning.
            const qsizetype cellFrom = std::max<qsizetype>(from - start, 0);
            const qsizetype cellTo = std::min(to - start, characters.size());
            if (cellFrom < cellTo)
                result += characters.mid(cellFrom, cellTo - cellFrom);
        }
    }
    return result;
}

std::pair<qsizetype, qsizetype> ReportMarkdownDocument::placeAt(qsizetype offset) const {
    // The entry is the one before the first that starts beyond the offset. With starts 0 and 6 and
    // a first entry of 5 characters, offset 5, the line break, is the end of entry 0, and offset 6
    // the start of entry 1. There must be at least one entry.
    const auto after = std::upper_bound(entryStarts.cbegin(), entryStarts.cend(), offset);
    const qsizetype entry = std::max<qsizetype>(after - entryStarts.cbegin() - 1, 0);
    return {entry, std::clamp<qsizetype>(offset - entryStarts[entry], 0, entries[entry].length)};
}

qsizetype ReportMarkdownDocument::offsetOf(qsizetype entry, qsizetype offset) const {
    return entryStarts[entry] + offset;
}

qsizetype ReportMarkdownDocument::cellStart(qsizetype entry, qsizetype row, int column) const {
    const Entry &table = entries[entry];
    // One tab for each column to the left; the loop adds the characters of those cells. The map is
    // sorted by column, so it can stop at the first key that is not smaller.
    qsizetype at = table.rowStarts[row] + column;
    const QMap<int, ReportMarkdownText> &cells = table.rows[row].cells;
    for (auto cell = cells.cbegin(); cell != cells.cend() && cell.key() < column; ++cell)
        at += cell->size();
    return at;
}

ReportMarkdownDocument::CellPlace ReportMarkdownDocument::cellAt(qsizetype entry,
                                                                 qsizetype offset) const {
    const Entry &table = entries[entry];
    if (table.rows.isEmpty() || table.columnCount == 0)
        return {};
    const auto after = std::upper_bound(table.rowStarts.cbegin(), table.rowStarts.cend(), offset);
    const qsizetype row = std::max<qsizetype>(after - table.rowStarts.cbegin() - 1, 0);
    qsizetype at = table.rowStarts[row];
    for (int column = 0; column < table.columnCount; ++column) {
        const qsizetype size = table.rows[row].cells.value(column).size();
        // "Not greater" puts the tab after a cell at that cell's end: after "ab" at 0, offset 2 is
        // still column 0 and offset 3 is column 1. The last column takes whatever remains, the
        // line break included.
        if (offset <= at + size || column + 1 == table.columnCount)
            return {row, column, std::clamp<qsizetype>(offset - at, 0, size)};
        at += size + 1;
    }
    return {};
}

const ReportMarkdownText &ReportMarkdownDocument::cellText(qsizetype entry, qsizetype row,
                                                           int column) const {
    // Static, so that the reference returned for a missing cell stays valid; one to a real cell
    // lasts as long as the entry is unchanged.
    static const ReportMarkdownText empty;
    const QMap<int, ReportMarkdownText> &cells = entries[entry].rows[row].cells;
    const auto found = cells.constFind(column);
    return found == cells.cend() ? empty : found.value();
}
