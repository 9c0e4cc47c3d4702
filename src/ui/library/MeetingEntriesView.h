#pragma once

#include <QListView>

#include <vector>

class MeetingRowDelegate;

// The rows of the meeting list, laid out by the view itself. A stock list view lays every row
// out again whenever one is inserted, removed or moved, which at a hundred thousand meetings
// takes longer than a window may stall. This one keeps each row's height and top, so a change
// costs the view the rows it touches; only a reset, a new width or a new font measure them all.
// Rows that come, go or move above the top of the view leave the rows in view where they are.
// It stays a QListView for everything else a stock list gives: selection, the keyboard,
// accessibility. One column, rows from top to bottom, scrolled by pixel; its delegate is the
// meeting rows' own.
class MeetingEntriesView : public QListView {
    Q_OBJECT

public:
    explicit MeetingEntriesView(QWidget *parent = nullptr);

    MeetingRowDelegate *rowDelegate() const { return m_delegate; }

    void setModel(QAbstractItemModel *model) override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void doItemsLayout() override;
    void reset() override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void scrollContentsBy(int dx, int dy) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    QSize viewportSizeHint() const override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

protected slots:
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;

private:
    // The row at the top of the view and how far it is scrolled past, so that rows coming,
    // going or moving above it leave it where it is (none at the very top).
    struct Anchor {
        int row = -1;
        qint64 within = 0;
    };
    Anchor anchor() const;
    // Shows the anchored row, now at `row`, where it was.
    void keep(const Anchor &anchor, int row);
    // Every row measured afresh.
    void layoutAll();
    // Measures the rows now when they are not yet (the layout is delayed otherwise).
    void layOutIfNeeded() const;
    // The tops from `row` on, after heights changed there.
    void retop(int row);
    int measure(int row) const;
    void rowsMoved(const QModelIndex &parent, int start, int end, const QModelIndex &destination,
                   int row);
    // The row at content height `y`; -1 above the first or below the last.
    int rowAtContent(qint64 y) const;
    int rowCount() const { return int(m_heights.size()); }

    MeetingRowDelegate *m_delegate;
    std::vector<int> m_heights;
    std::vector<qint64> m_tops; // one more than the rows: the last is the height of them all
    bool m_laidOut = false;     // the heights are those of the rows now
    int m_laidOutWidth = -1;
};
