#pragma once

#include "analysis/ReportMarkdownBlock.h"

#include <QList>
#include <QMap>
#include <QWidget>

class QScrollArea;

// One table of a report: rows of cells at fixed column widths inside a rounded border, scrolling
// sideways when it is wider than the report.
class ReportMarkdownTable : public QWidget {
    Q_OBJECT

public:
    struct Row {
        int id = 0; // identity of the row
        bool isHeading = false;
        QMap<int, ReportMarkdownText> cells; // by column; an empty cell has no entry

        bool operator==(const Row &other) const = default;
    };

    explicit ReportMarkdownTable(const QList<ReportMarkdownBlock> &blocks,
                                 QWidget *parent = nullptr);

    // The rows that the cell blocks of one table make.
    static QList<Row> rows(const QList<ReportMarkdownBlock> &blocks);
    // One more than the largest column with text in any row: empty columns at the end are dropped.
    static int columnCount(const QList<Row> &rows);
    static QList<int> columnWidths(int columnCount);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitScrollArea();

    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_frame = nullptr;
};
