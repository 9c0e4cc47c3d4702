#pragma once

#include <QListView>
#include <QTimer>

#include <vector>

class MeetingRowDelegate;

// The rows of the meeting list, laid out by the view itself. A stock list view lays every row
// out again whenever one is inserted, removed or moved, which at a hundred thousand meetings
// takes longer than a window may stall. This one keeps each row's height and top, so a change
// costs the view the rows it touches. Rows in view are always measured; when many rows need it
// at once (a reset, a new width or font, many rows arriving) the others keep their height, or
// an estimate for new ones, and are measured afterwards in short slices between events. Rows
// that come, go, move or change height above the top of the view leave the rows in view where
// they are. It stays a QListView for everything else a stock list gives: selection, the
// keyboard, accessibility. One column, rows from top to bottom, scrolled by pixel; its delegate
// is the meeting rows' own.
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
    // Gives every row its place: measured rows keep their height, new ones take an estimate.
    void layoutAll();
    // Lays the rows out now when they are not yet (the layout is delayed otherwise).
    void layOutIfNeeded() const;
    // The tops from `row` on, after heights changed there.
    void retop(int row);
    int measure(int row, bool now = true) const;
    // Measures `row` unless it is measured at this width already; whether its height changed.
    bool measureOnce(int row, bool now = true);
    // New tops from `row` on, after heights changed there; when that is above the top of the
    // view (`top`, taken before the change), the view stays where it was.
    void placeFrom(int row, const Anchor &top);
    // Measures the rows first..last that need it; rows above the top of the view that change
    // height leave the view where it was. Whether any height changed.
    bool measureRows(int first, int last);
    // Measures the rows in view until all of them are; whether any height changed.
    bool measureShown();
    // The same while the view draws or scrolls: when heights changed, the view is drawn anew
    // and the scroll bar follows after the event under way. Whether any changed.
    bool measureShownWhileDrawing();
    // Measures rows around `row` as far as a viewport reaches above and below it.
    void measureAround(int row);
    // Every row needs measuring again (a new width, titles measured in the background).
    void remeasureAll();
    // Rows from `row` on may need measuring: measured in slices between events.
    void measureLater(int row);
    void measureSlice();
    void rowsMoved(const QModelIndex &parent, int start, int end, const QModelIndex &destination,
                   int row);
    // The row at content height `y`; -1 above the first or below the last.
    int rowAtContent(qint64 y) const;
    int rowCount() const { return int(m_heights.size()); }

    MeetingRowDelegate *m_delegate;
    std::vector<int> m_heights;
    std::vector<qint64> m_tops; // one more than the rows: the last is the height of them all
    std::vector<char>
        m_current;        // beside m_heights: measured at this width since the titles last changed
    int m_unmeasured = 0; // rows before it are all measured
    QTimer m_slices;      // measures rows between events
    bool m_laidOut = false; // there is a height for every row
    int m_laidOutWidth = -1;
};
