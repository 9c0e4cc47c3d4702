#pragma once

#include "ReportMarkdownSelection.h"
#include "ReportMarkdownTextCache.h"
#include "analysis/ReportMarkdownRow.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QMap>

#include <memory>

class ReportMarkdownDocument;

// One table of a report, drawn by one widget: rows of cells at fixed column widths inside a
// rounded border, scrolling sideways when it is wider than the report. Only the rows in view are
// drawn, and empty cells cost nothing. Its text is selected with the rest of the report.
class ReportMarkdownTable : public QAbstractScrollArea {
    Q_OBJECT

public:
    using Row = ReportMarkdownRow;

    // The rows of one table laid out a piece of a cell at a time, top to bottom. Row heights do
    // not depend on the report's width, so the layout outlives the widget and width changes.
    class Layout {
    public:
        Layout(std::shared_ptr<const ReportMarkdownDocument> document, qsizetype entry);

        const ReportMarkdownDocument &document() const { return *m_document; }
        qsizetype entry() const { return m_entry; }
        const QList<Row> &rows() const { return *m_rows; }
        int columnCount() const { return int(m_widths.size()); }
        int columnWidth(int column) const { return m_widths[column]; }
        int columnLeft(int column) const { return m_lefts[column]; }
        int width() const { return m_lefts.isEmpty() ? 0 : m_lefts.last(); }
        // The column at `x`, the nearest one beside the table.
        int columnAt(int x) const;

        qsizetype laidOutRows() const { return m_rowBottoms.size(); }
        bool isComplete() const { return laidOutRows() == rows().size(); }
        // The height of the rows laid out so far.
        int height() const { return m_rowBottoms.isEmpty() ? 0 : m_rowBottoms.last(); }
        // A row's top below the divider above it, and its bottom.
        int rowTop(qsizetype row) const { return row == 0 ? 0 : m_rowBottoms[row - 1] + 1; }
        int rowBottom(qsizetype row) const { return m_rowBottoms[row]; }
        // The laid-out row at `y`, the nearest one above or below the rows; -1 when none.
        qsizetype rowAt(int y) const;

        // Lays out the next piece of the table: one piece of one cell's text, and the row when
        // that was its last.
        void layoutPiece();
        // Draws a laid-out cell's text where it meets `exposed`, its top left at `origin`.
        void drawCell(QPainter *painter, qsizetype row, int column, QPoint origin,
                      const QRect &exposed, std::pair<qsizetype, qsizetype> selected,
                      const QPalette &palette);
        // The offset in a cell's text nearest to `point`, relative to the text's top left.
        qsizetype offsetAt(qsizetype row, int column, QPoint point);
        // Where a character of a cell's text is drawn, relative to the text's top left.
        QRectF characterRect(qsizetype row, int column, qsizetype offset);
        // The cell's text style; the fonts and colours come from `widget`.
        void setStyles(const ReportMarkdownTextLayout::Style &heading,
                       const ReportMarkdownTextLayout::Style &body);
        const ReportMarkdownTextLayout::Style &style(bool heading) const {
            return heading ? m_headingStyle : m_bodyStyle;
        }
        // Drops the layouts kept for drawing, for a table out of view.
        void releaseCache() { m_texts.clearLayouts(); }

        int horizontalOffset = 0; // kept while the table's widget is away

    private:
        qint64 cellKey(qsizetype row, int column) const {
            return qint64(row) * columnCount() + column;
        }
        qreal textWidth(int column) const {
            return columnWidth(column) - 2 * cellHorizontalPadding;
        }
        const ReportMarkdownText &cellText(qsizetype row, int column) const;

        std::shared_ptr<const ReportMarkdownDocument> m_document;
        qsizetype m_entry = 0;
        const QList<Row> *m_rows = nullptr;
        QList<int> m_widths;
        QList<int> m_lefts; // one more than the columns: the last is the table's width
        QList<int> m_rowBottoms;
        int m_nextColumn = 0;    // of the row being laid out
        int m_rowTextHeight = 0; // of the row being laid out
        ReportMarkdownTextLayout::Style m_headingStyle;
        ReportMarkdownTextLayout::Style m_bodyStyle;
        ReportMarkdownTextCache m_texts; // by cell, row by row
    };

    // Selects through the report's `selection`, whose texts are the report's entries.
    ReportMarkdownTable(std::shared_ptr<Layout> layout, ReportMarkdownSelection *selection,
                        QWidget *parent = nullptr);

    static QList<int> columnWidths(int columnCount);
    // The text style of a cell in a heading row or another row, with `widget`'s colours.
    static ReportMarkdownTextLayout::Style cellStyle(bool heading, const QWidget *widget);

    static constexpr int cellHorizontalPadding = 10;
    static constexpr int cellVerticalPadding = 8;
    static constexpr int bottomPadding = 4;
    static constexpr qreal cornerRadius = 6;

    const std::shared_ptr<Layout> &layout() const { return m_layout; }
    // How tall the widget is for the rows laid out so far when it is `width` wide: with the
    // scroll bar when the table is wider.
    static int heightFor(const Layout &layout, int width);
    // Where the character at `offset` of cell (row, column) is drawn, in the widget.
    QRect characterRect(qsizetype row, int column, qsizetype offset);
    // Where the character at `offset` of the table's text is drawn, in the widget.
    QRect characterRect(qsizetype offset);
    // The place in the table's text nearest to a point of the widget.
    qsizetype offsetAt(QPoint point);
    // Called when more rows are laid out.
    void rowsChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateScrollRange();
    // Where a cell's text starts, in the viewport.
    QPoint cellOrigin(qsizetype row, int column) const;
    // The place in the table's text nearest to a point of the viewport.
    qsizetype viewportOffsetAt(QPoint point);

    std::shared_ptr<Layout> m_layout;
    ReportMarkdownSelection *m_selection = nullptr;
};
