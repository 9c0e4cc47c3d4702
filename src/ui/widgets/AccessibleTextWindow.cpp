/*
 * Cuts a stretch out of the text around the offset, finds the item edges in it with
 * QTextBoundaryFinder and turns them back into offsets of the whole text. ItemBoundaries knows
 * only offsets within the stretch; text() subtracts `from` before asking it and adds `from` to
 * what it gets. An item that runs past a cut is answered only up to the cut.
 */
#include "AccessibleTextWindow.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// Boundaries of a stretch of text where an item (a character, a word, a sentence) starts or
// ends; the stretch's ends count as such boundaries.
class ItemBoundaries {
public:
    ItemBoundaries(QTextBoundaryFinder::BoundaryType type, QStringView text)
        : m_finder(type, text.constData(), text.size())
        , m_size(text.size()) {}

    bool isItemEdge(qsizetype position) {
        if (position <= 0 || position >= m_size)
            return true;
        // The finder holds a single position that each query moves, so it is set anew before it is
        // read or stepped.
        m_finder.setPosition(position);
        return m_finder.isAtBoundary() &&
               (m_finder.boundaryReasons() &
                (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem));
    }
    // The nearest item edge at or before `position`.
    qsizetype atOrBefore(qsizetype position) {
        if (isItemEdge(position))
            return position;
        m_finder.setPosition(position);
        // 0 and -1 (no boundary left) both end the loop and give the start of the stretch.
        for (qsizetype at = m_finder.toPreviousBoundary(); at > 0;
             at = m_finder.toPreviousBoundary())
            if (m_finder.boundaryReasons() &
                (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem))
                return at;
        return 0;
    }
    // The nearest item edge after `position`.
    qsizetype after(qsizetype position) {
        if (position >= m_size)
            return m_size;
        m_finder.setPosition(position);
        // Some boundaries are no item's edge and are skipped: by word in "a, b", after(1) passes
        // 2, between the comma and the space, and returns 3, where b starts.
        for (qsizetype at = m_finder.toNextBoundary(); at > 0 && at < m_size;
             at = m_finder.toNextBoundary())
            if (m_finder.boundaryReasons() &
                (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem))
                return at;
        return m_size;
    }

private:
    QTextBoundaryFinder m_finder;
    qsizetype m_size;
};

QTextBoundaryFinder::BoundaryType finderType(QAccessible::TextBoundaryType boundary) {
    switch (boundary) {
    case QAccessible::WordBoundary:
        return QTextBoundaryFinder::Word;
    case QAccessible::SentenceBoundary:
        return QTextBoundaryFinder::Sentence;
    default:
        return QTextBoundaryFinder::Grapheme;
    }
}

} // namespace

QString AccessibleTextWindow::text(QStringView text, int offset, Side side,
                                   QAccessible::TextBoundaryType boundary, int *start, int *end,
                                   qsizetype reach) {
    *start = *end = -1;
    if (offset == -1)
        offset = int(text.size());
    if (offset < 0 || offset > text.size() || text.isEmpty())
        return {};
    // At the very end there is no character, but a word or sentence asked for there is answered
    // with the empty stretch at the end.
    if ((side == Side::before && offset == 0) || (side == Side::after && offset == text.size()) ||
        (side == Side::at && offset == text.size() && boundary == QAccessible::CharBoundary))
        return {};

    // The stretch: cut at a line's start where one is near its edge, so that it holds whole
    // lines.
    qsizetype from = std::max<qsizetype>(0, offset - reach);
    if (from > 0) {
        // Only the half away from the offset is searched, so the cut can't pass the offset: with
        // offset 5000 and reach 2048, `from` starts at 2952 and ends at 3976 at most.
        const qsizetype newline = text.sliced(from, reach / 2).indexOf(u'\n');
        if (newline >= 0)
            from += newline + 1;
    }
    qsizetype to = std::min(text.size(), offset + reach);
    if (to < text.size()) {
        const qsizetype newline = text.sliced(to - reach / 2, reach / 2).lastIndexOf(u'\n');
        if (newline >= 0)
            to = to - reach / 2 + newline + 1;
    }
    ItemBoundaries edges(finderType(boundary), text.sliced(from, to - from));
    const qsizetype local = offset - from;
    qsizetype first = 0;
    qsizetype last = 0;
    // By word in "one two" the edges are 0, 3, 4 and 7. At offset 5 the answer is "two", 4 to 7;
    // before it comes the space, 3 to 4, as an item of its own.
    switch (side) {
    case Side::before:
        last = edges.atOrBefore(local);
        // One less than `last`, because atOrBefore() returns a position that is itself an edge.
        first = last > 0 ? edges.atOrBefore(last - 1) : 0;
        break;
    case Side::at:
        first = edges.atOrBefore(local);
        last = edges.after(first);
        break;
    case Side::after:
        first = edges.after(local);
        last = edges.after(first);
        break;
    }
    *start = int(from + first);
    *end = int(from + last);
    return text.sliced(*start, *end - *start).toString();
}
