/*
 * Lays items out from left to right in as many lines as the width needs, with the trailing ones at
 * the right edge. arrange() both measures and places: heightForWidth() runs it without applying,
 * setGeometry() with, so the height promised and the height used come from the same rules. It
 * relies on m_items holding all leading items before the trailing ones, which both ways of adding
 * keep up.
 */
#include "FlowRow.h"

#include <QWidget>

FlowRow::FlowRow(QWidget *parent)
    : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, but deleting a widget's item leaves the widget itself to its parent.
FlowRow::~FlowRow() {
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowRow::addItem(QLayoutItem *item) {
    // Leading items stay ahead of the trailing ones.
    qsizetype at = 0;
    // Adding c to a, b and a trailing t gives a, b, c, t.
    while (at < m_items.size() && !m_items[at].trailing)
        ++at;
    m_items.insert(at, Entry{item, false});
    invalidate();
}

// Doesn't go through addItem(), which would file the widget as leading.
void FlowRow::addTrailingWidget(QWidget *widget) {
    addChildWidget(widget);
    m_items.append(Entry{new QWidgetItem(widget), true});
    invalidate();
}

QLayoutItem *FlowRow::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items[index].item : nullptr;
}

// The caller owns the item from here on.
QLayoutItem *FlowRow::takeAt(int index) {
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index).item;
    invalidate();
    return item;
}

int FlowRow::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowRow::sizeHint() const {
    int width = 0;
    int height = 0;
    // The preferred width is that of all items on one line; empty items, such as hidden widgets,
    // take neither width nor spacing.
    for (const Entry &entry : m_items) {
        if (entry.item->isEmpty())
            continue;
        const QSize hint = entry.item->sizeHint();
        width += (width > 0 ? m_horizontal : 0) + hint.width();
        height = qMax(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(),
                 height + margins.top() + margins.bottom());
}

QSize FlowRow::minimumSize() const {
    // As narrow as the widest single item; the height then follows heightForWidth.
    int width = 0;
    for (const Entry &entry : m_items)
        if (!entry.item->isEmpty())
            width = qMax(width, entry.item->sizeHint().width());
    const QMargins margins = contentsMargins();
    const int outer = width + margins.left() + margins.right();
    return QSize(outer, heightForWidth(outer));
}

void FlowRow::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowRow::arrange(const QRect &rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    struct Line {
        QList<QLayoutItem *> items;
        int width = 0;
        int height = 0;
        bool trailing = false;
        // On a shared line: the first trailing item and the width from it to the end.
        qsizetype trailingFrom = -1;
        int trailingWidth = 0;
    };
    QList<Line> lines;
    for (const Entry &entry : m_items) {
        if (entry.item->isEmpty())
            continue;
        const QSize hint = entry.item->sizeHint();
        // With a spacing of 6 and an area 100 wide, items of 40, 40 and 20 break after the second:
        // 86 fits, 112 doesn't. An item wider than the area gets a line to itself.
        if (lines.isEmpty() || lines.last().trailing != entry.trailing ||
            lines.last().width + m_horizontal + hint.width() > area.width())
            lines.append(Line{{}, 0, 0, entry.trailing});
        Line &line = lines.last();
        line.width += (line.items.isEmpty() ? 0 : m_horizontal) + hint.width();
        line.height = qMax(line.height, hint.height());
        line.items << entry.item;
    }
    // The leading and the trailing items share one line when they fit side by side.
    if (lines.size() == 2 && !lines[0].trailing && lines[1].trailing &&
        lines[0].width + m_horizontal + lines[1].width <= area.width()) {
        // The joined line still counts as leading and so starts at the left; trailingFrom marks
        // where it jumps to the right. If the leading items alone need two lines, nothing is
        // joined.
        Line joined = lines[0];
        joined.trailingFrom = joined.items.size();
        joined.trailingWidth = lines[1].width;
        joined.items << lines[1].items;
        joined.height = qMax(joined.height, lines[1].height);
        lines = {joined};
    }
    int y = area.top();
    for (const Line &line : std::as_const(lines)) {
        if (apply) {
            // Trailing items keep to the right edge.
            int x = line.trailing ? qMax(area.left(), area.right() + 1 - line.width) : area.left();
            for (qsizetype i = 0; i < line.items.size(); ++i) {
                // QRect::right() is the last column inside, hence the 1: in an area from 0 to 99,
                // trailing items 30 wide start at 70.
                if (i == line.trailingFrom)
                    x = area.right() + 1 - line.trailingWidth;
                QSize size = line.items[i]->sizeHint();
                // An item wider than the area is narrowed to it rather than left to stick out.
                size.setWidth(qMin(size.width(), area.width()));
                line.items[i]->setGeometry(
                    QRect(QPoint(x, y + (line.height - size.height()) / 2), size));
                x += size.width() + m_horizontal;
            }
        }
        y += line.height + m_vertical;
    }
    // The loop adds a spacing after the last line too, which is taken off here: two lines of 20
    // with a spacing of 6 make 46, not 52.
    const int height = lines.isEmpty() ? 0 : y - m_vertical - area.top();
    return height + contentsMargins().top() + contentsMargins().bottom();
}
