#include "MeetingEntriesView.h"

#include "MeetingRowDelegate.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {

// How long one slice of measuring rows may keep the main thread.
constexpr qint64 sliceNanoseconds = 4 * 1000 * 1000;
// Rows arriving or changing together up to this many are measured at once; more are measured
// in slices, those in view first.
constexpr int measuredAtOnce = 64;

} // namespace

MeetingEntriesView::MeetingEntriesView(QWidget *parent)
    : QListView(parent)
    , m_delegate(new MeetingRowDelegate(this)) {
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(false);
    m_slices.setSingleShot(true);
    m_slices.setInterval(0);
    connect(&m_slices, &QTimer::timeout, this, &MeetingEntriesView::measureSlice);
    // Titles measured in the background change many heights at once: all are measured again
    // (connected before the delegate is set, so this runs before the base view's layout).
    connect(m_delegate, &QAbstractItemDelegate::sizeHintChanged, this, [this] {
        if (m_laidOut)
            remeasureAll();
    });
    setItemDelegate(m_delegate);
}

void MeetingEntriesView::setModel(QAbstractItemModel *model) {
    if (QAbstractItemModel *old = this->model())
        disconnect(old, &QAbstractItemModel::rowsMoved, this, nullptr);
    m_laidOut = false;
    QListView::setModel(model);
    if (model)
        connect(model, &QAbstractItemModel::rowsMoved, this, &MeetingEntriesView::rowsMoved);
}

int MeetingEntriesView::measure(int row, bool now) const {
    return std::max(1, m_delegate->rowHeight(model()->index(row, 0, rootIndex()), now));
}

void MeetingEntriesView::retop(int row) {
    m_tops.resize(m_heights.size() + 1);
    if (row <= 0) {
        m_tops[0] = 0;
        row = 0;
    }
    for (size_t i = size_t(row); i < m_heights.size(); ++i)
        m_tops[i + 1] = m_tops[i] + m_heights[i];
}

void MeetingEntriesView::layoutAll() {
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    m_delegate->reserveRows(model());
    // Every row is new here: the usual height until it is measured.
    m_heights.assign(size_t(rows), m_delegate->plainRowHeight());
    m_current.assign(size_t(rows), 0);
    retop(0);
    m_laidOut = true;
    m_laidOutWidth = viewport()->width();
    m_unmeasured = 0;
    measureShown();
    measureLater(0);
}

void MeetingEntriesView::layOutIfNeeded() const {
    // A question about places asked before the delayed layout ran (rows just set, a click at
    // once) is answered from the rows as they are, as a stock list view does.
    if (!m_laidOut && model()) {
        auto *self = const_cast<MeetingEntriesView *>(this);
        self->layoutAll();
        self->updateGeometries();
    }
}

void MeetingEntriesView::doItemsLayout() {
    if (!m_laidOut)
        layoutAll();
    else if (m_laidOutWidth != viewport()->width())
        remeasureAll();
    // Not the list view's own layout: the base view only updates the scroll bars and redraws.
    QAbstractItemView::doItemsLayout();
}

void MeetingEntriesView::reset() {
    m_laidOut = false;
    QAbstractItemView::reset();
}

bool MeetingEntriesView::measureOnce(int row, bool now) {
    if (m_current[size_t(row)])
        return false;
    m_current[size_t(row)] = 1;
    const int height = measure(row, now);
    if (height == m_heights[size_t(row)])
        return false;
    m_heights[size_t(row)] = height;
    return true;
}

void MeetingEntriesView::placeFrom(int row, const Anchor &top) {
    retop(row);
    if (top.row >= 0 && row < top.row)
        keep(top, top.row);
}

bool MeetingEntriesView::measureRows(int first, int last) {
    const Anchor top = anchor();
    int changedFrom = -1;
    for (int row = std::max(first, 0); row <= last && row < rowCount(); ++row)
        if (measureOnce(row) && changedFrom < 0)
            changedFrom = row;
    if (changedFrom < 0)
        return false;
    placeFrom(changedFrom, top);
    return true;
}

bool MeetingEntriesView::measureShown() {
    if (!m_laidOut || m_heights.empty() || !model())
        return false;
    bool changed = false;
    // Rows shorter than their estimate bring more rows into view: those are measured too.
    for (int pass = 0; pass < 8; ++pass) {
        const qint64 offset = std::clamp<qint64>(verticalOffset(), 0, m_tops.back() - 1);
        const int first = rowAtContent(offset);
        const int last =
            rowAtContent(std::min<qint64>(offset + viewport()->height(), m_tops.back() - 1));
        if (first < 0 || last < first ||
            std::all_of(m_current.begin() + first, m_current.begin() + last + 1,
                        [](char current) { return current; }))
            break;
        changed = measureRows(first, last) || changed;
    }
    return changed;
}

bool MeetingEntriesView::measureShownWhileDrawing() {
    if (!measureShown())
        return false;
    // Drawn anew; the scroll bar follows after the event under way.
    viewport()->update();
    QTimer::singleShot(0, this, [this] { updateGeometries(); });
    return true;
}

void MeetingEntriesView::measureAround(int row) {
    // No row is lower than a plain one, so this many rows reach a viewport's height.
    const int reach = viewport()->height() / std::max(1, m_delegate->plainRowHeight()) + 1;
    if (measureRows(row - reach, row + reach))
        updateGeometries();
}

void MeetingEntriesView::remeasureAll() {
    std::fill(m_current.begin(), m_current.end(), 0);
    m_laidOutWidth = viewport()->width();
    m_unmeasured = 0;
    if (measureShown()) {
        updateGeometries();
        viewport()->update();
    }
    measureLater(0);
}

void MeetingEntriesView::measureLater(int row) {
    m_unmeasured = std::min(m_unmeasured, row);
    if (m_unmeasured < rowCount())
        m_slices.start();
}

void MeetingEntriesView::measureSlice() {
    if (!m_laidOut || !model())
        return;
    // The rows in view before any other.
    bool changed = measureShown();
    QElapsedTimer clock;
    clock.start();
    const Anchor top = anchor();
    const int rows = rowCount();
    int changedFrom = -1;
    int row = m_unmeasured;
    for (; row < rows; ++row) {
        if (row % 64 == 0 && clock.nsecsElapsed() > sliceNanoseconds)
            break;
        // Titles not measured yet are left to the background, which tells when it is done.
        if (measureOnce(row, false) && changedFrom < 0)
            changedFrom = row;
    }
    m_unmeasured = row;
    if (changedFrom >= 0) {
        placeFrom(changedFrom, top);
        changed = true;
    }
    if (changed) {
        updateGeometries();
        viewport()->update();
    }
    if (m_unmeasured < rows)
        m_slices.start();
}

MeetingEntriesView::Anchor MeetingEntriesView::anchor() const {
    const qint64 offset = verticalOffset();
    // At the very top the list shows what arrives there; further down it stays where it is.
    if (offset <= 0)
        return {};
    const int row = rowAtContent(offset);
    return row >= 0 ? Anchor{row, offset - m_tops[size_t(row)]} : Anchor{};
}

void MeetingEntriesView::keep(const Anchor &anchor, int row) {
    updateGeometries();
    if (anchor.row >= 0 && row >= 0 && size_t(row) < m_heights.size())
        verticalScrollBar()->setValue(int(std::clamp<qint64>(m_tops[size_t(row)] + anchor.within, 0,
                                                             verticalScrollBar()->maximum())));
    viewport()->update();
}

void MeetingEntriesView::rowsInserted(const QModelIndex &parent, int start, int end) {
    if (parent == rootIndex() && m_laidOut) {
        const Anchor top = anchor();
        const int count = end - start + 1;
        m_delegate->reserveRows(model());
        // Many rows at once (a filter shows them again) are measured in slices.
        const bool now = count <= measuredAtOnce;
        std::vector<int> heights(size_t(count), m_delegate->plainRowHeight());
        if (now)
            for (int row = start; row <= end; ++row)
                heights[size_t(row - start)] = measure(row);
        m_heights.insert(m_heights.begin() + start, heights.begin(), heights.end());
        m_current.insert(m_current.begin() + start, size_t(count), char(now));
        if (start < m_unmeasured)
            m_unmeasured += count;
        retop(start);
        keep(top, top.row >= start ? top.row + count : top.row);
        if (!now)
            measureLater(start);
    }
    QAbstractItemView::rowsInserted(parent, start, end);
}

void MeetingEntriesView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) {
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    if (parent == rootIndex() && m_laidOut && end < rowCount()) {
        Anchor top = anchor();
        int row = top.row;
        if (row > end) {
            row -= end - start + 1;
        } else if (row >= start) {
            // The top row itself goes: the one after it takes its place.
            row = start;
            top.within = 0;
        }
        m_heights.erase(m_heights.begin() + start, m_heights.begin() + end + 1);
        m_current.erase(m_current.begin() + start, m_current.begin() + end + 1);
        if (m_unmeasured > end)
            m_unmeasured -= end - start + 1;
        else if (m_unmeasured > start)
            m_unmeasured = start;
        retop(start);
        keep(top, row);
    }
}

void MeetingEntriesView::rowsMoved(const QModelIndex &parent, int start, int end,
                                   const QModelIndex &destination, int row) {
    if (!m_laidOut || parent != rootIndex() || destination != rootIndex() || end >= rowCount())
        return;
    const Anchor top = anchor();
    // As the model moved them: the rows start..end now stand before the old row `row`.
    const int count = end - start + 1;
    const auto first = m_heights.begin() + start;
    const auto last = m_heights.begin() + end + 1;
    int topRow = top.row;
    const auto rotate = [&](auto &rows, int from, int middle, int to) {
        std::rotate(rows.begin() + from, rows.begin() + middle, rows.begin() + to);
    };
    if (row > end) {
        rotate(m_current, start, end + 1, row);
        std::rotate(first, last, m_heights.begin() + row);
        if (topRow >= start && topRow <= end)
            topRow += row - end - 1;
        else if (topRow > end && topRow < row)
            topRow -= count;
    } else {
        rotate(m_current, row, start, end + 1);
        std::rotate(m_heights.begin() + row, first, last);
        if (topRow >= start && topRow <= end)
            topRow -= start - row;
        else if (topRow >= row && topRow < start)
            topRow += count;
    }
    m_unmeasured = std::min(m_unmeasured, std::min(start, row));
    retop(std::min(start, row));
    keep(top, topRow);
}

void MeetingEntriesView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                     const QList<int> &roles) {
    if (m_laidOut && topLeft.parent() == rootIndex() && bottomRight.row() < rowCount()) {
        const int first = topLeft.row();
        const int last = bottomRight.row();
        std::fill(m_current.begin() + first, m_current.begin() + last + 1, 0);
        bool changed = false;
        if (last - first < measuredAtOnce)
            changed = measureRows(first, last);
        else
            measureLater(first);
        changed = measureShown() || changed;
        if (changed) {
            updateGeometries();
            viewport()->update();
        }
    }
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

QRect MeetingEntriesView::visualRect(const QModelIndex &index) const {
    layOutIfNeeded();
    if (!index.isValid() || index.parent() != rootIndex() || index.row() >= rowCount())
        return {};
    const size_t row = size_t(index.row());
    return QRect(0, int(m_tops[row] - verticalOffset()), viewport()->width(), m_heights[row]);
}

int MeetingEntriesView::rowAtContent(qint64 y) const {
    if (m_heights.empty() || y < 0 || y >= m_tops.back())
        return -1;
    return int(std::upper_bound(m_tops.begin(), m_tops.end(), y) - m_tops.begin()) - 1;
}

QModelIndex MeetingEntriesView::indexAt(const QPoint &point) const {
    layOutIfNeeded();
    if (point.x() < 0 || point.x() >= viewport()->width())
        return {};
    const int row = rowAtContent(qint64(point.y()) + verticalOffset());
    return row >= 0 && model() ? model()->index(row, 0, rootIndex()) : QModelIndex();
}

void MeetingEntriesView::scrollTo(const QModelIndex &index, ScrollHint hint) {
    layOutIfNeeded();
    if (!index.isValid() || index.parent() != rootIndex() || index.row() >= rowCount())
        return;
    // The row and those that can share the view with it are placed as they will be shown.
    measureAround(index.row());
    const qint64 top = m_tops[size_t(index.row())];
    const qint64 bottom = top + m_heights[size_t(index.row())];
    const qint64 shown = viewport()->height();
    const qint64 now = verticalOffset();
    qint64 wanted = now;
    switch (hint) {
    case PositionAtTop:
        wanted = top;
        break;
    case PositionAtBottom:
        wanted = bottom - shown;
        break;
    case PositionAtCenter:
        wanted = top - (shown - (bottom - top)) / 2;
        break;
    case EnsureVisible:
        if (top < now)
            wanted = top;
        else if (bottom > now + shown)
            wanted = std::min(top, bottom - shown);
        break;
    }
    verticalScrollBar()->setValue(
        int(std::clamp<qint64>(wanted, 0, verticalScrollBar()->maximum())));
}

QModelIndex MeetingEntriesView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    layOutIfNeeded();
    const int rows = rowCount();
    if (rows == 0 || !model())
        return {};
    const QModelIndex current = currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    int target = row;
    switch (action) {
    case MoveUp:
    case MovePrevious:
        target = row < 0 ? 0 : row - 1;
        break;
    case MoveDown:
    case MoveNext:
        target = row + 1;
        break;
    case MoveHome:
        target = 0;
        break;
    case MoveEnd:
        target = rows - 1;
        break;
    case MovePageUp:
    case MovePageDown: {
        if (row < 0) {
            target = 0;
            break;
        }
        // The row a page away, as far as the viewport is high.
        const qint64 page = std::max(1, viewport()->height());
        const qint64 from = m_tops[size_t(row)];
        const qint64 y = action == MovePageUp ? std::max<qint64>(0, from - page)
                                              : std::min(m_tops.back() - 1, from + page);
        target = rowAtContent(y);
        break;
    }
    case MoveLeft:
    case MoveRight:
        target = row < 0 ? 0 : row;
        break;
    }
    target = std::clamp(target, 0, rows - 1);
    return model()->index(target, 0, rootIndex());
}

void MeetingEntriesView::scrollContentsBy(int dx, int dy) {
    // The rows are placed by this view alone: the stock list's own layout, empty here, has no
    // say in what a scroll shows. Rows coming into view are measured first; when that moves
    // rows, the view is drawn anew rather than shifted.
    if (!measureShownWhileDrawing())
        viewport()->scroll(dx, dy);
}

int MeetingEntriesView::horizontalOffset() const {
    return 0;
}

int MeetingEntriesView::verticalOffset() const {
    return verticalScrollBar()->value();
}

bool MeetingEntriesView::isIndexHidden(const QModelIndex &) const {
    return false;
}

void MeetingEntriesView::setSelection(const QRect &rect,
                                      QItemSelectionModel::SelectionFlags command) {
    if (!selectionModel() || !model())
        return;
    layOutIfNeeded();
    const QRect area = rect.normalized();
    const qint64 offset = verticalOffset();
    int first = rowAtContent(std::max<qint64>(0, area.top() + offset));
    int last = rowAtContent(area.bottom() + offset);
    if (last < 0 && area.bottom() + offset >= 0 && rowCount() > 0)
        last = rowCount() - 1;
    QItemSelection selection;
    if (first >= 0 && last >= first)
        selection.select(model()->index(first, 0, rootIndex()),
                         model()->index(last, 0, rootIndex()));
    selectionModel()->select(selection, command);
}

QRegion MeetingEntriesView::visualRegionForSelection(const QItemSelection &selection) const {
    QRegion region;
    const QRect shown = viewport()->rect();
    for (const QItemSelectionRange &range : selection) {
        if (range.parent() != rootIndex())
            continue;
        const QRect top = visualRect(model()->index(range.top(), 0, rootIndex()));
        const QRect bottom = visualRect(model()->index(range.bottom(), 0, rootIndex()));
        region += QRect(top.topLeft(), bottom.bottomRight()).intersected(shown);
    }
    return region;
}

void MeetingEntriesView::updateGeometries() {
    const qint64 total = m_tops.empty() ? 0 : m_tops.back();
    const int shown = viewport()->height();
    verticalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setPageStep(shown);
    verticalScrollBar()->setRange(0, int(std::max<qint64>(0, total - shown)));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

QSize MeetingEntriesView::viewportSizeHint() const {
    return QSize(viewport()->width(),
                 int(m_tops.empty() ? 0 : std::min<qint64>(m_tops.back(), QWIDGETSIZE_MAX)));
}

void MeetingEntriesView::paintEvent(QPaintEvent *event) {
    if (!model() || rowCount() == 0)
        return;
    // Rows in view not measured yet: measured now, below the top row, so the rows above stay.
    measureShownWhileDrawing();
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State state = option.state;
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
    const QModelIndex hover = viewport()->underMouse() ? indexAt(pointer) : QModelIndex();
    const QItemSelectionModel *selected = selectionModel();
    const QRect area = event->rect();
    const qint64 offset = verticalOffset();
    int row = rowAtContent(std::max<qint64>(0, area.top() + offset));
    for (; row >= 0 && row < rowCount() && m_tops[size_t(row)] - offset <= area.bottom(); ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        option.rect = visualRect(index);
        option.state = state;
        if (selected && selected->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (focus && index == current)
            option.state |= QStyle::State_HasFocus;
        if (index == hover)
            option.state |= QStyle::State_MouseOver;
        else
            option.state &= ~QStyle::State_MouseOver;
        const bool enabled =
            (state & QStyle::State_Enabled) && (model()->flags(index) & Qt::ItemIsEnabled);
        if (enabled)
            option.state |= QStyle::State_Enabled;
        else
            option.state &= ~QStyle::State_Enabled;
        option.palette.setCurrentColorGroup(!enabled                         ? QPalette::Disabled
                                            : (state & QStyle::State_Active) ? QPalette::Active
                                                                             : QPalette::Inactive);
        m_delegate->paint(&painter, option, index);
    }
}

void MeetingEntriesView::resizeEvent(QResizeEvent *event) {
    // The selected row, when it was wholly in view, stays so whatever the new size does to
    // the rows above it and to the room below.
    const QModelIndexList selected =
        selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    const int oldHeight =
        viewport()->height() - (event->size().height() - event->oldSize().height());
    bool keep = false;
    if (m_laidOut && !selected.isEmpty() && selected.first().row() < rowCount() &&
        event->oldSize().isValid()) {
        const size_t row = size_t(selected.first().row());
        const qint64 top = m_tops[row] - verticalOffset();
        keep = top >= 0 && top + m_heights[row] <= oldHeight;
    }
    // Titles wrap at the new width: the rows in view are measured again now, the others in
    // slices afterwards.
    QAbstractItemView::resizeEvent(event);
    if (!m_laidOut) {
        scheduleDelayedItemsLayout();
        return;
    }
    if (viewport()->width() != m_laidOutWidth)
        remeasureAll();
    else
        measureShown();
    updateGeometries();
    if (keep)
        scrollTo(selected.first(), EnsureVisible);
}

void MeetingEntriesView::changeEvent(QEvent *event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_laidOut = false;
    QListView::changeEvent(event);
}
