/*
 * Lays out one table of a report step by step, draws it and lets its text be selected.
 * Layout::layoutPiece measures one cell or one piece of a cell per call and records a row's bottom
 * once the row is done; painting and hit-testing look rows up among those bottoms. The text
 * layouts sit in a cache limited by characters and are built again on demand, while the
 * measurements of long cells stay in m_pieces. Cells are numbered row times column count plus
 * column, and the selection uses the same numbers.
 */
#include "ReportMarkdownTable.h"

#include "analysis/ReportMarkdownAccessible.h"
#include "analysis/ReportMarkdownDocument.h"
#include "analysis/ReportMarkdownStyle.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>

namespace {

using Kind = ReportMarkdownIntent::Component::Kind;

// How many characters of cell layouts a table keeps for drawing.
constexpr int cachedCharacters = 64 * 1024;

} // namespace

// The rows are a pointer into the document, which stays alive through the shared pointer held
// beside it. `entry` must be a valid index.
ReportMarkdownTable::Layout::Layout(std::shared_ptr<const ReportMarkdownDocument> document,
                                    qsizetype entry)
    : m_document(std::move(document))
    , m_rows(&m_document->entries[entry].rows)
    , m_widths(columnWidths(m_document->entries[entry].columnCount))
    , m_cache(cachedCharacters) {
    // Holds one entry more than there are columns: widths 114 and 220 give 0, 114 and 334, the
    // last being the table's right edge.
    m_lefts.append(0);
    for (int width : std::as_const(m_widths))
        m_lefts.append(m_lefts.last() + width);
}

int ReportMarkdownTable::Layout::columnAt(int x) const {
    if (columnCount() == 0)
        return 0;
    // Looks for the first right edge beyond x. With lefts 0, 114 and 334, x = 114 falls in column
    // 1; x left of the table gives column 0, and x past its right edge gives the last column.
    const auto right = std::upper_bound(m_lefts.cbegin() + 1, m_lefts.cend(), x);
    return int(std::min<qsizetype>(right - m_lefts.cbegin() - 1, columnCount() - 1));
}

qsizetype ReportMarkdownTable::Layout::rowAt(int y) const {
    if (m_rowBottoms.isEmpty())
        return -1;
    // A y equal to a row's bottom belongs to the next row. Above the table this gives row 0, and
    // below the finished rows the last of them.
    const auto below = std::upper_bound(m_rowBottoms.cbegin(), m_rowBottoms.cend(), y);
    return std::min<qsizetype>(below - m_rowBottoms.cbegin(), m_rowBottoms.size() - 1);
}

// Does one step of the layout. m_nextColumn and m_rowTextHeight carry the unfinished row from call
// to call, and a row without cells is closed in a single step with its padding alone.
void ReportMarkdownTable::Layout::layoutPiece() {
    if (isComplete())
        return;
    const qsizetype row = m_rowBottoms.size();
    const Row &current = rows()[row];
    // Empty cells have no entry and are jumped over: with cells at 0 and 3, a next column of 1
    // finds column 3.
    const auto cell = current.cells.lowerBound(m_nextColumn);
    if (cell != current.cells.cend()) {
        const int column = cell.key();
        const ReportMarkdownText &text = cell.value();
        const ReportMarkdownTextLayout::Style &textStyle = style(current.isHeading);
        const qreal width = columnWidth(column) - 2 * cellHorizontalPadding;
        const qint64 key = cellKey(row, column);
        int height = 0;
        bool done = true;
        std::unique_ptr<ReportMarkdownTextLayout> piece;
        // A text that fits in one piece gets no entry in m_pieces, so pieces() returns null for it
        // and callers use the piece that starts at 0.
        if (ReportMarkdownTextLayout::pieceEnd(text, 0) == text.size()) {
            piece =
                std::make_unique<ReportMarkdownTextLayout>(text, 0, text.size(), textStyle, width);
            height = piece->height();
        } else {
            // A long text: a piece per step, the pieces kept to draw them again.
            ReportMarkdownTextLayout::Pieces &cellPieces = m_pieces[key];
            piece = cellPieces.next(text, textStyle, width);
            height = cellPieces.height();
            done = cellPieces.isComplete(text);
        }
        // With the start in the key, the pieces of one cell can be dropped and rebuilt separately.
        const auto pieceKey = std::pair{key, piece->start()};
        const int cost = int(std::max<qsizetype>(piece->end() - piece->start(), 1));
        // The cache owns the piece from here and may delete it when room runs out, so the height,
        // start and end are read beforehand.
        m_cache.insert(pieceKey, piece.release(), cost);
        // m_nextColumn has not moved, so the next call goes on with the same cell.
        if (!done)
            return;
        m_rowTextHeight = std::max(m_rowTextHeight, height);
        m_nextColumn = column + 1;
        // More cells follow, and the row's height is not known until the tallest has been
        // measured.
        if (std::next(cell) != current.cells.cend())
            return;
    }
    m_rowBottoms.append(rowTop(row) + m_rowTextHeight + 2 * cellVerticalPadding);
    m_nextColumn = 0;
    m_rowTextHeight = 0;
}

// The result belongs to the cache and may be deleted by a later insertion, so use it at once and
// don't keep it. `start` must be where a piece begins, or the key and the cut would not match
// those made by layoutPiece().
const ReportMarkdownTextLayout *ReportMarkdownTable::Layout::piece(qsizetype row, int column,
                                                                   qsizetype start) {
    const auto key = std::pair{cellKey(row, column), start};
    if (const ReportMarkdownTextLayout *cached = m_cache.object(key))
        return cached;
    const Row &current = rows()[row];
    const ReportMarkdownText text = current.cells.value(column);
    const qsizetype end = ReportMarkdownTextLayout::pieceEnd(text, start);
    auto *layout = new ReportMarkdownTextLayout(text, start, end, style(current.isHeading),
                                                columnWidth(column) - 2 * cellHorizontalPadding);
    m_cache.insert(key, layout, int(std::max<qsizetype>(end - start, 1)));
    return layout;
}

// Null means that the cell was laid out as one piece or that the layout has not come to it yet.
const ReportMarkdownTextLayout::Pieces *ReportMarkdownTable::Layout::pieces(qsizetype row,
                                                                            int column) const {
    const auto found = m_pieces.constFind(cellKey(row, column));
    return found == m_pieces.cend() ? nullptr : &found.value();
}

void ReportMarkdownTable::Layout::setStyles(const ReportMarkdownTextLayout::Style &heading,
                                            const ReportMarkdownTextLayout::Style &body) {
    m_headingStyle = heading;
    m_bodyStyle = body;
    // Cached layouts were made with the old styles; piece() builds them again when they are next
    // needed. The row bottoms and m_pieces are kept, which suits styles that measure the same,
    // such as a new link colour.
    m_cache.clear();
}

// Joins the cells from `fromCell` to `toCell`, both included. With 3 columns, cells 2 to 4 give
// cell 2, a line break, cell 3, a tab and cell 4.
QString ReportMarkdownTable::Layout::text(qint64 fromCell, qsizetype fromOffset, qint64 toCell,
                                          qsizetype toOffset) const {
    QString text;
    const int count = columnCount();
    if (count == 0)
        return text;
    // The row check lets `toCell` be the position just past the last cell, which adds nothing.
    for (qint64 cell = fromCell; cell <= toCell && cell / count < rows().size(); ++cell) {
        if (cell > fromCell)
            text += cell % count == 0 ? u'\n' : u'\t';
        // The separator is already written, so an empty cell still keeps its place among the
        // columns.
        const auto found = rows()[cell / count].cells.constFind(int(cell % count));
        if (found == rows()[cell / count].cells.cend())
            continue;
        const QString &characters = found->toPlainText();
        // Only the first and last cells are cut by the offsets, which are held to the length of
        // the text.
        const qsizetype from = cell == fromCell ? std::min(fromOffset, characters.size()) : 0;
        const qsizetype to =
            cell == toCell ? std::min(toOffset, characters.size()) : characters.size();
        if (from < to)
            text += characters.mid(from, to - from);
    }
    return text;
}

ReportMarkdownTable::ReportMarkdownTable(std::shared_ptr<Layout> layout, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_layout(std::move(layout)) {
    ReportMarkdownAccessible::installFactory();
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    horizontalScrollBar()->setSingleStep(20);

    // The selection reaches the table's text through these callbacks. In its positions, `text` is
    // a cell number and `offset` counts characters in that cell.
    ReportMarkdownSelection::Owner owner;
    owner.positionAt = [this](QPoint point) { return positionAt(point); };
    owner.textBetween = [this](ReportMarkdownSelection::Position from,
                               ReportMarkdownSelection::Position to) {
        return m_layout->text(from.text, from.offset, to.text, to.offset);
    };
    owner.textAt = [this](qint64 cell) {
        // At least 1, so that a table without columns does not divide by zero; value() then yields
        // an empty text for a missing row or cell.
        const int count = std::max(m_layout->columnCount(), 1);
        return m_layout->rows().value(cell / count).cells.value(int(cell % count)).toPlainText();
    };
    owner.end = [this] {
        // The end is one past the last cell: 3 rows of 4 columns give cell 12, offset 0.
        const qint64 cells = qint64(m_layout->rows().size()) * m_layout->columnCount();
        return ReportMarkdownSelection::Position{cells, 0};
    };
    m_selection = new ReportMarkdownSelection(viewport(), this, std::move(owner));
    connect(m_selection, &ReportMarkdownSelection::changed, viewport(),
            qOverload<>(&QWidget::update));
    // The range has to be set before the value, because a scroll bar holds its value within its
    // range. The offset comes from the shared layout, so a new widget for the same layout starts
    // where it was last scrolled.
    updateScrollRange();
    horizontalScrollBar()->setValue(m_layout->horizontalOffset);
}

QList<ReportMarkdownTable::Row>
ReportMarkdownTable::rows(const QList<ReportMarkdownBlock> &blocks) {
    QList<Row> result;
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
        // Compares with the last row alone, so cells of one row have to follow each other in
        // `blocks`.
        if (result.isEmpty() || result.last().id != rowComponent->identity)
            result.append(
                Row{rowComponent->identity, rowComponent->kind == Kind::tableHeaderRow, {}});
        result.last().cells.insert(cell.column, block.text);
    }
    return result;
}

int ReportMarkdownTable::columnCount(const QList<Row> &rows) {
    int count = 0;
    for (const Row &row : rows) {
        // Rows without cells are left out, since lastKey() needs a map that is not empty.
        if (!row.cells.isEmpty())
            count = std::max(count, row.cells.lastKey() + 1);
    }
    return count;
}

QList<int> ReportMarkdownTable::columnWidths(int columnCount) {
    // Six columns have their own set of widths. Other counts read the second list from its start,
    // and columns beyond its five get 140: seven columns end in 140 and 140.
    const QList<int> known = columnCount == 6 ? QList<int>{112, 168, 90, 102, 116, 132}
                                              : QList<int>{114, 220, 112, 132, 142};
    QList<int> widths;
    for (int column = 0; column < columnCount; ++column)
        widths.append(column < known.size() ? known[column] : 140);
    return widths;
}

ReportMarkdownTextLayout::Style ReportMarkdownTable::cellStyle(bool heading,
                                                               const QWidget *widget) {
    QFont font = ReportMarkdownStyle::calloutFont();
    if (heading)
        font.setWeight(QFont::DemiBold);
    return {font, 3, widget->palette().link().color()};
}

int ReportMarkdownTable::heightFor(const Layout &layout, int width) {
    int height = layout.height();
    // The scroll bar takes its room below the rows, and just when the table is wider than `width`.
    // Its height is measured once and reused.
    if (layout.width() > width) {
        static const int barHeight = QScrollBar(Qt::Horizontal).sizeHint().height();
        height += barHeight;
    }
    return height;
}

// The rectangle is in the table's own coordinates, not the viewport's.
QRect ReportMarkdownTable::characterRect(qsizetype row, int column, qsizetype offset) {
    QPoint origin = cellOrigin(row, column);
    qsizetype start = 0;
    if (const auto *pieces = m_layout->pieces(row, column)) {
        qsizetype index = 0;
        // An offset equal to a piece's end belongs to the next piece: with ends 1000 and 1800,
        // offset 1000 gives index 1. The last piece takes whatever lies beyond.
        while (index + 1 < pieces->ends.size() && pieces->ends[index] <= offset)
            ++index;
        start = pieces->start(index);
        origin.ry() += pieces->top(index, m_layout->style(m_layout->rows()[row].isHeading));
    }
    const QRectF rect = m_layout->piece(row, column, start)->characterRect(offset);
    return rect.translated(viewport()->mapTo(this, origin)).toAlignedRect();
}

void ReportMarkdownTable::rowsChanged() {
    updateScrollRange();
    viewport()->update();
}

void ReportMarkdownTable::paintEvent(QPaintEvent *event) {
    const QRect exposed = event->rect();
    const int left = -horizontalScrollBar()->value();
    const QRectF frame(left, 0, m_layout->width(), m_layout->height());
    const QColor separator = ReportMarkdownStyle::separatorColor(this);
    QPainter painter(viewport());
    QPainterPath shape;
    shape.addRoundedRect(frame, cornerRadius, cornerRadius);
    // Keeps the heading's fill and the separators inside the rounded corners.
    painter.setClipPath(shape);
    painter.setPen(palette().color(QPalette::Text));

    const qsizetype first = m_layout->rowAt(exposed.top());
    const qsizetype last = m_layout->rowAt(exposed.bottom());
    // rowAt() gives -1 while no row is finished, and the loop then draws nothing.
    for (qsizetype row = first; row >= 0 && row <= last; ++row) {
        const Row &current = m_layout->rows()[row];
        const int top = m_layout->rowTop(row);
        if (current.isHeading)
            painter.fillRect(QRect(left, top, m_layout->width(), m_layout->rowBottom(row) - top),
                             ReportMarkdownStyle::controlBackgroundColor(this));
        // The separator covers the last pixel of the row above; the first row has none above it.
        if (row > 0)
            painter.fillRect(QRect(left, top - 1, m_layout->width(), 1), separator);
        for (auto cell = current.cells.cbegin(); cell != current.cells.cend(); ++cell) {
            const int column = cell.key();
            const int cellLeft = left + m_layout->columnLeft(column);
            // Cells come in column order, so the rest lie further right and can be left out too. A
            // cell left of the exposed area is merely skipped, as later ones may still show.
            if (cellLeft > exposed.right())
                break;
            if (cellLeft + m_layout->columnWidth(column) < exposed.left())
                continue;
            const qint64 key = qint64(row) * m_layout->columnCount() + column;
            // The range counts in the whole cell's text, and each piece drawn gets the same pair;
            // equal ends mean that nothing is selected.
            const auto selected = m_selection->within(key, cell->size());
            const qsizetype from = selected ? selected->first : 0;
            const qsizetype to = selected ? selected->second : 0;
            const QPoint origin = cellOrigin(row, column);
            const auto *pieces = m_layout->pieces(row, column);
            const qsizetype count = pieces ? pieces->ends.size() : 1;
            for (qsizetype index = 0; index < count; ++index) {
                const int top =
                    origin.y() +
                    (pieces ? pieces->top(index, m_layout->style(current.isHeading)) : 0);
                if (top > exposed.bottom())
                    break;
                if (pieces && origin.y() + pieces->bottoms[index] < exposed.top())
                    continue;
                const qsizetype start = pieces ? pieces->start(index) : 0;
                m_layout->piece(row, column, start)
                    ->draw(&painter, QPointF(origin.x(), top), from, to, palette());
            }
        }
    }

    // The border comes last, so a heading's fill does not cover it.
    painter.setClipping(false);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(separator, 1));
    painter.setBrush(Qt::NoBrush);
    // Inside the shape: half the pen's width in from the edge.
    painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}

void ReportMarkdownTable::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void ReportMarkdownTable::scrollContentsBy(int, int) {
    // This also runs when a shrinking range pulls the value back, so the layout's offset follows
    // the bar.
    m_layout->horizontalOffset = horizontalScrollBar()->value();
    viewport()->update();
}

void ReportMarkdownTable::updateScrollRange() {
    QScrollBar *bar = horizontalScrollBar();
    // A table 720 wide in a viewport of 500 scrolls from 0 to 220; one that fits gets the range 0
    // to 0, which hides the bar.
    bar->setRange(0, std::max(0, m_layout->width() - viewport()->width()));
    bar->setPageStep(viewport()->width());
}

// Where the cell's text begins, in viewport coordinates. Only the sideways scroll is taken off,
// since rows are placed from the viewport's top.
QPoint ReportMarkdownTable::cellOrigin(qsizetype row, int column) const {
    return QPoint(m_layout->columnLeft(column) + cellHorizontalPadding -
                      horizontalScrollBar()->value(),
                  m_layout->rowTop(row) + cellVerticalPadding);
}

std::optional<ReportMarkdownSelection::Position> ReportMarkdownTable::positionAt(QPoint point) {
    const qsizetype row = m_layout->rowAt(point.y());
    if (row < 0 || m_layout->columnCount() == 0)
        return std::nullopt;
    const int column = m_layout->columnAt(point.x() + horizontalScrollBar()->value());
    const qint64 key = qint64(row) * m_layout->columnCount() + column;
    // A cell without text has nothing to hit, but its number still lets a selection start or end
    // there.
    if (!m_layout->rows()[row].cells.contains(column))
        return ReportMarkdownSelection::Position{key, 0};
    QPoint local = point - cellOrigin(row, column);
    qsizetype start = 0;
    if (const auto *pieces = m_layout->pieces(row, column)) {
        const auto &style = m_layout->style(m_layout->rows()[row].isHeading);
        qsizetype index = 0;
        // Stops at the last piece whose top is at or above the point, so a point below the text
        // lands in the final piece.
        while (index + 1 < pieces->ends.size() && pieces->top(index + 1, style) <= local.y())
            ++index;
        start = pieces->start(index);
        // From here the point is relative to the piece's top, as the piece knows nothing of those
        // above it.
        local.ry() -= pieces->top(index, style);
    }
    return ReportMarkdownSelection::Position{key,
                                             m_layout->piece(row, column, start)->offsetAt(local)};
}
