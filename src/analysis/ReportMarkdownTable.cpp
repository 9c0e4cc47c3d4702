#include "ReportMarkdownTable.h"

#include "analysis/ReportMarkdownStyle.h"
#include "analysis/ReportMarkdownTextView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

using Kind = ReportMarkdownIntent::Component::Kind;

constexpr qreal cornerRadius = 6;

QPainterPath outline(const QRectF &rect) {
    QPainterPath path;
    path.addRoundedRect(rect, cornerRadius, cornerRadius);
    return path;
}

// The table's rounded border, drawn over the rows and letting every click through.
class TableBorder : public QWidget {
public:
    explicit TableBorder(QWidget *parent)
        : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ReportMarkdownStyle::separatorColor(this), 1));
        painter.setBrush(Qt::NoBrush);
        // Inside the shape: half the pen's width in from the edge.
        painter.drawPath(outline(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
    }
};

// The rows, clipped to the rounded rectangle.
class TableFrame : public QWidget {
public:
    explicit TableFrame(QWidget *parent = nullptr)
        : QWidget(parent)
        , m_border(new TableBorder(this)) {}

    void finish() {
        setFixedSize(sizeHint());
        setMask(QRegion(outline(QRectF(rect())).toFillPolygon().toPolygon()));
        m_border->setGeometry(rect());
        m_border->raise();
    }

private:
    TableBorder *m_border;
};

QWidget *divider(QWidget *parent) {
    auto *line = new QWidget(parent);
    line->setObjectName(QStringLiteral("divider"));
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, ReportMarkdownStyle::separatorColor(parent));
    line->setPalette(palette);
    return line;
}

} // namespace

ReportMarkdownTable::ReportMarkdownTable(const QList<ReportMarkdownBlock> &blocks, QWidget *parent)
    : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    const QList<Row> tableRows = rows(blocks);
    const int count = columnCount(tableRows);
    const QList<int> widths = columnWidths(count);

    auto *frame = new TableFrame;
    m_frame = frame;
    auto *rowsLayout = new QVBoxLayout(frame);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    rowsLayout->setSizeConstraint(QLayout::SetFixedSize);
    for (int r = 0; r < tableRows.size(); ++r) {
        const Row &row = tableRows[r];
        if (r > 0)
            rowsLayout->addWidget(divider(frame));
        auto *rowWidget = new QWidget(frame);
        rowWidget->setObjectName(row.isHeading ? QStringLiteral("headerRow")
                                               : QStringLiteral("row"));
        if (row.isHeading) {
            rowWidget->setAutoFillBackground(true);
            QPalette palette = rowWidget->palette();
            palette.setColor(QPalette::Window, ReportMarkdownStyle::controlBackgroundColor(this));
            rowWidget->setPalette(palette);
        }
        auto *cellsLayout = new QHBoxLayout(rowWidget);
        cellsLayout->setContentsMargins(0, 0, 0, 0);
        cellsLayout->setSpacing(0);
        QFont font = ReportMarkdownStyle::calloutFont();
        if (row.isHeading)
            font.setWeight(QFont::DemiBold);
        for (int column = 0; column < count; ++column) {
            auto *cell = new QWidget(rowWidget);
            cell->setObjectName(QStringLiteral("cell"));
            cell->setFixedWidth(widths[column]);
            auto *cellLayout = new QVBoxLayout(cell);
            cellLayout->setContentsMargins(10, 8, 10, 8);
            auto *text =
                new ReportMarkdownTextView(row.cells.value(column), font, 3, row.isHeading, cell);
            text->setFixedTextWidth(widths[column] - 20);
            cellLayout->addWidget(text, 0, Qt::AlignTop | Qt::AlignLeft);
            cellLayout->addStretch(1);
            cellsLayout->addWidget(cell, 0, Qt::AlignTop);
        }
        rowsLayout->addWidget(rowWidget);
    }
    frame->adjustSize();
    frame->finish();

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setWidgetResizable(false);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_scrollArea->setWidget(frame);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_scrollArea);
    fitScrollArea();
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

void ReportMarkdownTable::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    fitScrollArea();
}

void ReportMarkdownTable::fitScrollArea() {
    // As tall as the table, plus the scroll bar when the table is wider than the report.
    int height = m_frame->height();
    if (m_frame->width() > m_scrollArea->width())
        height += m_scrollArea->horizontalScrollBar()->sizeHint().height();
    if (m_scrollArea->height() != height || m_scrollArea->minimumHeight() != height)
        m_scrollArea->setFixedHeight(height);
}
