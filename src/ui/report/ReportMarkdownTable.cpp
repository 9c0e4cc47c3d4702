#include "ReportMarkdownTable.h"

#include "ui/report/ReportMarkdownAccessible.h"
#include "ui/report/ReportMarkdownDocument.h"
#include "ui/report/ReportMarkdownStyle.h"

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

ReportMarkdownTable::Layout::Layout(std::shared_ptr<const ReportMarkdownDocument> document,
                                    qsizetype entry)
    : m_document(std::move(document))
    , m_rows(&m_document->entries[entry].rows)
    , m_widths(columnWidths(m_document->entries[entry].columnCount))
    , m_texts(cachedCharacters) {
    m_lefts.append(0);
    for (int width : std::as_const(m_widths))
        m_lefts.append(m_lefts.last() + width);
}

int ReportMarkdownTable::Layout::columnAt(int x) const {
    if (columnCount() == 0)
        return 0;
    const auto right = std::upper_bound(m_lefts.cbegin() + 1, m_lefts.cend(), x);
    return int(std::min<qsizetype>(right - m_lefts.cbegin() - 1, columnCount() - 1));
}

qsizetype ReportMarkdownTable::Layout::rowAt(int y) const {
    if (m_rowBottoms.isEmpty())
        return -1;
    const auto below = std::upper_bound(m_rowBottoms.cbegin(), m_rowBottoms.cend(), y);
    return std::min<qsizetype>(below - m_rowBottoms.cbegin(), m_rowBottoms.size() - 1);
}

void ReportMarkdownTable::Layout::layoutPiece() {
    if (isComplete())
        return;
    const qsizetype row = m_rowBottoms.size();
    const Row &current = rows()[row];
    const auto cell = current.cells.lowerBound(m_nextColumn);
    if (cell != current.cells.cend()) {
        const int column = cell.key();
        bool complete = false;
        const int height =
            m_texts.layoutNext(cellKey(row, column), cell.value(), style(current.isHeading),
                               textWidth(column), &complete);
        if (!complete)
            return;
        m_rowTextHeight = std::max(m_rowTextHeight, height);
        m_nextColumn = column + 1;
        if (std::next(cell) != current.cells.cend())
            return;
    }
    m_rowBottoms.append(rowTop(row) + m_rowTextHeight + 2 * cellVerticalPadding);
    m_nextColumn = 0;
    m_rowTextHeight = 0;
}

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
    static const ReportMarkdownText empty;
    const auto found = rows()[row].cells.constFind(column);
    return found == rows()[row].cells.cend() ? empty : found.value();
}

void ReportMarkdownTable::Layout::setStyles(const ReportMarkdownTextLayout::Style &heading,
                                            const ReportMarkdownTextLayout::Style &body) {
    m_headingStyle = heading;
    m_bodyStyle = body;
    m_texts.clearLayouts();
}

QString ReportMarkdownTable::Layout::text(qint64 fromCell, qsizetype fromOffset, qint64 toCell,
                                          qsizetype toOffset) const {
    QString text;
    const int count = columnCount();
    if (count == 0)
        return text;
    for (qint64 cell = fromCell; cell <= toCell && cell / count < rows().size(); ++cell) {
        if (cell > fromCell)
            text += cell % count == 0 ? u'\n' : u'\t';
        const auto found = rows()[cell / count].cells.constFind(int(cell % count));
        if (found == rows()[cell / count].cells.cend())
            continue;
        const QString &characters = found->toPlainText();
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

    ReportMarkdownSelection::Owner owner;
    owner.positionAt = [this](QPoint point) { return positionAt(point); };
    owner.textBetween = [this](ReportMarkdownSelection::Position from,
                               ReportMarkdownSelection::Position to) {
        return m_layout->text(from.text, from.offset, to.text, to.offset);
    };
    owner.textAt = [this](qint64 cell) {
        const int count = std::max(m_layout->columnCount(), 1);
        return m_layout->rows().value(cell / count).cells.value(int(cell % count)).toPlainText();
    };
    owner.end = [this] {
        const qint64 cells = qint64(m_layout->rows().size()) * m_layout->columnCount();
        return ReportMarkdownSelection::Position{cells, 0};
    };
    m_selection = new ReportMarkdownSelection(viewport(), this, std::move(owner));
    connect(m_selection, &ReportMarkdownSelection::changed, viewport(),
            qOverload<>(&QWidget::update));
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
        if (!row.cells.isEmpty())
            count = std::max(count, row.cells.lastKey() + 1);
    }
    return count;
}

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

int ReportMarkdownTable::heightFor(const Layout &layout, int width) {
    int height = layout.height();
    if (layout.width() > width) {
        static const int barHeight = QScrollBar(Qt::Horizontal).sizeHint().height();
        height += barHeight;
    }
    return height;
}

QRect ReportMarkdownTable::characterRect(qsizetype row, int column, qsizetype offset) {
    const QPoint origin = viewport()->mapTo(this, cellOrigin(row, column));
    return m_layout->characterRect(row, column, offset).translated(origin).toAlignedRect();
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
    painter.setClipPath(shape);
    painter.setPen(palette().color(QPalette::Text));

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
            if (cellLeft > exposed.right())
                break;
            if (cellLeft + m_layout->columnWidth(column) < exposed.left())
                continue;
            const qint64 key = qint64(row) * m_layout->columnCount() + column;
            const auto selected = m_selection->within(key, cell->size());
            m_layout->drawCell(&painter, row, column, cellOrigin(row, column), exposed,
                               selected.value_or(std::pair<qsizetype, qsizetype>{0, 0}), palette());
        }
    }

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
    m_layout->horizontalOffset = horizontalScrollBar()->value();
    viewport()->update();
}

void ReportMarkdownTable::updateScrollRange() {
    QScrollBar *bar = horizontalScrollBar();
    bar->setRange(0, std::max(0, m_layout->width() - viewport()->width()));
    bar->setPageStep(viewport()->width());
}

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
    if (!m_layout->rows()[row].cells.contains(column))
        return ReportMarkdownSelection::Position{key, 0};
    return ReportMarkdownSelection::Position{
        key, m_layout->offsetAt(row, column, point - cellOrigin(row, column))};
}
