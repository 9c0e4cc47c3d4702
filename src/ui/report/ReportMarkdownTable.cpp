/*
 * Lays out, draws and hit-tests one table of a report. Layout holds the geometry: column edges are
 * fixed at construction, and row bottoms are added one by one as layoutPiece measures the cells.
 * The widget draws the rows measured so far and turns points into offsets of the table's text,
 * which is how the shared selection addresses it. After more rows are laid out, rowsChanged must
 * be called to renew the scroll range and repaint.
 */
#include "ReportMarkdownTable.h"

#include "ReportMarkdownAccessible.h"
#include "ReportMarkdownStyle.h"
#include "analysis/ReportMarkdownDocument.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>

namespace {

// How many characters of cell layouts a table keeps for drawing.
constexpr int cachedCharacters = 64 * 1024;

} // namespace

// m_rows points into the document, which the shared pointer keeps alive for as long as the layout.
ReportMarkdownTable::Layout::Layout(std::shared_ptr<const ReportMarkdownDocument> document,
                                    qsizetype entry)
    : m_document(std::move(document))
    , m_entry(entry)
    , m_rows(&m_document->entries[entry].rows)
    , m_widths(columnWidths(m_document->entries[entry].columnCount))
    , m_texts(cachedCharacters) {
    // One more edge than there are columns: widths 114, 220 and 112 give 0, 114, 334 and 446.
    m_lefts.append(0);
    for (int width : std::as_const(m_widths))
        m_lefts.append(m_lefts.last() + width);
}

// Searches the right edges for the first one beyond x. With edges 0, 114 and 334, x 113 is in
// column 0 and x 114 in column 1. Points left or right of the table go to its first or last
// column.
int ReportMarkdownTable::Layout::columnAt(int x) const {
    if (columnCount() == 0)
        return 0;
    const auto right = std::upper_bound(m_lefts.cbegin() + 1, m_lefts.cend(), x);
    return int(std::min<qsizetype>(right - m_lefts.cbegin() - 1, columnCount() - 1));
}

// With bottoms 30 and 60, y 29 is in row 0 and y 30 in row 1. A point below the last laid-out row
// counts as in that row, and -1 means no row is laid out yet.
qsizetype ReportMarkdownTable::Layout::rowAt(int y) const {
    if (m_rowBottoms.isEmpty())
        return -1;
    const auto below = std::upper_bound(m_rowBottoms.cbegin(), m_rowBottoms.cend(), y);
    return std::min<qsizetype>(below - m_rowBottoms.cbegin(), m_rowBottoms.size() - 1);
}

// Does one small step and returns, so a caller can spread a large table over many turns. The row
// in progress is the one after the last recorded bottom; m_nextColumn and m_rowTextHeight carry
// its state between calls.
void ReportMarkdownTable::Layout::layoutPiece() {
    if (isComplete())
        return;
    const qsizetype row = m_rowBottoms.size();
    const Row &current = rows()[row];
    // Rows need not have a cell in every column: the search goes on to the next column that has
    // one.
    const auto cell = current.cells.lowerBound(m_nextColumn);
    if (cell != current.cells.cend()) {
        const int column = cell.key();
        bool complete = false;
        const int height =
            m_texts.layoutNext(cellKey(row, column), cell.value(), style(current.isHeading),
                               textWidth(column), &complete);
        // m_nextColumn is unchanged, so the next call goes on with the same cell.
        if (!complete)
            return;
        // The tallest cell decides the row's height.
        m_rowTextHeight = std::max(m_rowTextHeight, height);
        m_nextColumn = column + 1;
        if (std::next(cell) != current.cells.cend())
            return;
    }
    // Reached once the row's last cell is measured, or at once for a row without cells, which gets
    // the padding alone. A tallest text of 40 makes the row 40 plus the padding above and below.
    m_rowBottoms.append(rowTop(row) + m_rowTextHeight + 2 * cellVerticalPadding);
    m_nextColumn = 0;
    m_rowTextHeight = 0;
}

// Key, style and width are the same as in layoutPiece, so the text wraps as it did when the row's
// height was measured.
void ReportMarkdownTable::Layout::drawCell(QPainter *painter, qsizetype row, int column,
                                           QPoint origin, const QRect &exposed,
                                           std::pair<qsizetype, qsizetype> selected,
                                           const QPalette &palette) {
    m_texts.draw(painter, cellKey(row, column), cellText(row, column), style(rows()[row].isHeading),
                 textWidth(column), origin, exposed, selected, palette);
}

qsizetype ReportMarkdownTable::Layout::offsetAt(qsizetype row, int column, QPoint point) {
    return m_texts.offsetAt(cellKey(row, column), cellText(row, column),
                            style(rows()[row].isHeading), textWidth(column), point);
}

QRectF ReportMarkdownTable::Layout::characterRect(qsizetype row, int column, qsizetype offset) {
    return m_texts.characterRect(cellKey(row, column), cellText(row, column),
                                 style(rows()[row].isHeading), textWidth(column), offset);
}

const ReportMarkdownText &ReportMarkdownTable::Layout::cellText(qsizetype row, int column) const {
    return m_document->cellText(m_entry, row, column);
}

// Layouts made with the former styles are dropped; row bottoms already measured are kept.
void ReportMarkdownTable::Layout::setStyles(const ReportMarkdownTextLayout::Style &heading,
                                            const ReportMarkdownTextLayout::Style &body) {
    m_headingStyle = heading;
    m_bodyStyle = body;
    m_texts.clearLayouts();
}

ReportMarkdownTable::ReportMarkdownTable(std::shared_ptr<Layout> layout,
                                         ReportMarkdownSelection *selection, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_layout(std::move(layout))
    , m_selection(selection) {
    ReportMarkdownAccessible::installFactory();
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The report keeps the keyboard: its caret and selection run through the tables too.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    horizontalScrollBar()->setSingleStep(20);
    const qint64 entry = m_layout->entry();
    // Mouse events of a scroll area arrive at its viewport, so that is the widget to add. The
    // entry's index serves as the text number of the places.
    m_selection->addMouseWidget(viewport(), [this, entry](QPoint point) {
        return std::optional(ReportMarkdownSelection::Position{entry, viewportOffsetAt(point)});
    });
    connect(m_selection, &ReportMarkdownSelection::changed, viewport(),
            qOverload<>(&QWidget::update));
    // The range has to come first, since a scroll bar clamps its value to the range. The offset is
    // kept in the layout, so another widget made for the same layout starts where this one was
    // scrolled to.
    updateScrollRange();
    horizontalScrollBar()->setValue(m_layout->horizontalOffset);
}

// Six columns have widths of their own; other counts take from the second list and go on with 140.
// Three columns give 114, 220, 112, and seven end with 142, 140, 140.
QList<int> ReportMarkdownTable::columnWidths(int columnCount) {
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

// Room for the scroll bar is added only when the columns do not fit. The six known widths add up
// to 720: at a width of 720 there is no bar, at 700 there is.
int ReportMarkdownTable::heightFor(const Layout &layout, int width) {
    int height = layout.height();
    if (layout.width() > width) {
        static const int barHeight = QScrollBar(Qt::Horizontal).sizeHint().height();
        height += barHeight;
    }
    return height;
}

// The result is in the coordinates of this widget, not of its viewport, and is rounded outwards to
// whole pixels.
QRect ReportMarkdownTable::characterRect(qsizetype row, int column, qsizetype offset) {
    const QPoint origin = viewport()->mapTo(this, cellOrigin(row, column));
    return m_layout->characterRect(row, column, offset).translated(origin).toAlignedRect();
}

// Takes an offset in the whole table's text. The rectangle is empty while the row holding it is
// not laid out, as its top is not known yet.
QRect ReportMarkdownTable::characterRect(qsizetype offset) {
    if (m_layout->rows().isEmpty() || m_layout->columnCount() == 0)
        return {};
    const auto place = m_layout->document().cellAt(m_layout->entry(), offset);
    if (place.row >= m_layout->laidOutRows())
        return {};
    return characterRect(place.row, place.column, place.offset);
}

qsizetype ReportMarkdownTable::offsetAt(QPoint point) {
    return viewportOffsetAt(viewport()->mapFrom(this, point));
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
    // Heading fills and row lines are plain rectangles; the clip gives them the rounded corners.
    painter.setClipPath(shape);
    painter.setPen(palette().color(QPalette::Text));

    const ReportMarkdownDocument &document = m_layout->document();
    const qsizetype entry = m_layout->entry();
    const auto selection = m_selection->within(entry, document.entries[entry].length);
    // Only rows touching the exposed area are drawn. With nothing laid out both are -1 and the
    // loop does not run.
    const qsizetype first = m_layout->rowAt(exposed.top());
    const qsizetype last = m_layout->rowAt(exposed.bottom());
    for (qsizetype row = first; row >= 0 && row <= last; ++row) {
        const Row &current = m_layout->rows()[row];
        const int top = m_layout->rowTop(row);
        if (current.isHeading)
            painter.fillRect(QRect(left, top, m_layout->width(), m_layout->rowBottom(row) - top),
                             ReportMarkdownStyle::controlBackgroundColor(this));
        if (row > 0)
            painter.fillRect(QRect(left, top - 1, m_layout->width(), 1), separator);
        for (auto cell = current.cells.cbegin(); cell != current.cells.cend(); ++cell) {
            const int column = cell.key();
            const int cellLeft = left + m_layout->columnLeft(column);
            // Cells come in column order, so nothing further right can be visible either.
            if (cellLeft > exposed.right())
                break;
            if (cellLeft + m_layout->columnWidth(column) < exposed.left())
                continue;
            std::pair<qsizetype, qsizetype> selected{0, 0};
            if (selection) {
                const qsizetype start = document.cellStart(entry, row, column);
                // The selection counts from the table's start, the cell from its own. For [10,
                // 25), a cell of 8 characters starting at 20 gets [0, 5), and one starting at 30
                // gets the empty [0, 0).
                selected = {std::clamp(selection->first - start, qsizetype(0), cell->size()),
                            std::clamp(selection->second - start, qsizetype(0), cell->size())};
            }
            m_layout->drawCell(&painter, row, column, cellOrigin(row, column), exposed, selected,
                               palette());
        }
    }

    // The caret, while the report has the keyboard and it stands in this table.
    auto *report = static_cast<QWidget *>(m_selection->parent());
    // The selection's parent is its key widget, the one that takes the keyboard for the tables
    // too.
    if (m_selection->cursor().text == entry && report->hasFocus()) {
        // characterRect answers in this widget's coordinates while the painter works in the
        // viewport's, hence the mapping back.
        const QRect at = characterRect(m_selection->cursor().offset);
        if (!at.isEmpty())
            painter.fillRect(QRect(viewport()->mapFrom(this, at.topLeft()), QSize(1, at.height())),
                             palette().color(QPalette::Text));
    }

    // The border is drawn last and unclipped, so that fills do not cover it and the clip does not
    // cut its smoothed edge.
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

// Replaces the base class's handling: the offset is saved in the layout and the viewport redrawn,
// as painting reads the scroll bar itself.
void ReportMarkdownTable::scrollContentsBy(int, int) {
    m_layout->horizontalOffset = horizontalScrollBar()->value();
    viewport()->update();
}

void ReportMarkdownTable::updateScrollRange() {
    QScrollBar *bar = horizontalScrollBar();
    // A table 720 wide in a viewport of 500 scrolls from 0 to 220; one that fits gets an empty
    // range.
    bar->setRange(0, std::max(0, m_layout->width() - viewport()->width()));
    bar->setPageStep(viewport()->width());
}

// The top left of a cell's text in the viewport, with padding and horizontal scrolling already
// counted in. Painting and hit-testing both use it, so they agree.
QPoint ReportMarkdownTable::cellOrigin(qsizetype row, int column) const {
    return QPoint(m_layout->columnLeft(column) + cellHorizontalPadding -
                      horizontalScrollBar()->value(),
                  m_layout->rowTop(row) + cellVerticalPadding);
}

qsizetype ReportMarkdownTable::viewportOffsetAt(QPoint point) {
    const qsizetype row = m_layout->rowAt(point.y());
    if (row < 0 || m_layout->columnCount() == 0)
        return 0;
    // Column edges are unscrolled, so the scroll value is added here; cellOrigin has already taken
    // it off for the point passed on below.
    const int column = m_layout->columnAt(point.x() + horizontalScrollBar()->value());
    const qsizetype start = m_layout->document().cellStart(m_layout->entry(), row, column);
    // A column without a cell in this row has no text to search, so the place where its text would
    // start is given.
    if (!m_layout->rows()[row].cells.contains(column))
        return start;
    return start + m_layout->offsetAt(row, column, point - cellOrigin(row, column));
}
