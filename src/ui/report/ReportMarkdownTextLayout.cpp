/*
 * Turns a slice of a text into wrapped, positioned lines and answers where its characters are.
 * pieceEnd chooses where a slice stops, Pieces::next lays out the following slice and records its
 * end and bottom, and the constructor breaks the lines with QTextLayout. Offsets passed in and
 * handed out count from the start of the whole text, whereas QTextLayout counts from the start of
 * the slice, so that start is added or subtracted at each crossing. Points and rectangles in the
 * lookups are relative to the slice's own top left.
 */
#include "ReportMarkdownTextLayout.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {

QTextCharFormat formatOf(const ReportMarkdownText::Span &span,
                         const ReportMarkdownTextLayout::Style &style) {
    // Looked up once, on the first call, and reused from then on. When families() is empty, the
    // single family name stands in.
    static const QStringList fixedFamilies = [] {
        const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        return fixed.families().isEmpty() ? QStringList{fixed.family()} : fixed.families();
    }();
    QTextCharFormat format;
    // A font that is already DemiBold or heavier goes to Black, so that strong text still stands
    // out in it.
    if (span.styles & ReportMarkdownText::strong)
        format.setFontWeight(style.font.weight() >= QFont::DemiBold ? QFont::Black : QFont::Bold);
    if (span.styles & ReportMarkdownText::emphasis)
        format.setFontItalic(true);
    if (span.styles & ReportMarkdownText::strikethrough)
        format.setFontStrikeOut(true);
    if (span.styles & ReportMarkdownText::code)
        format.setFontFamilies(fixedFamilies);
    if (!span.link.isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(span.link);
        format.setFontUnderline(true);
        format.setForeground(style.link);
    }
    return format;
}

} // namespace

// The gap between pieces is the line spacing rounded up: after a bottom of 40 with a spacing of
// 2.5, the next piece starts at 43.
int ReportMarkdownTextLayout::Pieces::top(qsizetype index, const Style &style) const {
    return index == 0 ? 0 : bottoms[index - 1] + int(std::ceil(style.lineSpacing));
}

std::unique_ptr<ReportMarkdownTextLayout>
ReportMarkdownTextLayout::Pieces::next(const ReportMarkdownText &text, const Style &style,
                                       qreal width) {
    const qsizetype start = laidOut();
    // Taken before the lists grow, because top(index) needs the bottom of the piece before this
    // one.
    const qsizetype index = ends.size();
    auto layout = std::make_unique<ReportMarkdownTextLayout>(text, start, pieceEnd(text, start),
                                                             style, width);
    ends.append(layout->end());
    bottoms.append(top(index, style) + layout->height());
    return layout;
}

ReportMarkdownTextLayout::ReportMarkdownTextLayout(const ReportMarkdownText &text, qsizetype start,
                                                   qsizetype end, const Style &style, qreal width)
    : m_start(start) {
    QString characters = text.toPlainText().mid(start, end - start);
    // A line break inside a block (a hard break, a line of code) ends the line here too.
    characters.replace(u'\n', QChar::LineSeparator);
    m_layout = std::make_unique<QTextLayout>(characters, style.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_layout->setTextOption(option);
    m_layout->setFormats(formats(text, start, end, style));
    m_layout->setCacheEnabled(true);
    // An empty slice keeps a layout without lines; firstBaseline, offsetAt and characterRect each
    // handle that case.
    if (characters.isEmpty())
        return;
    qreal y = 0;
    m_layout->beginLayout();
    for (QTextLine line = m_layout->createLine(); line.isValid(); line = m_layout->createLine()) {
        line.setLineWidth(std::max<qreal>(width, 1));
        // Spacing goes between lines only: two lines of 15.3 with a spacing of 3 reach 33.6, which
        // is rounded up to a height of 34.
        if (line.lineNumber() > 0)
            y += style.lineSpacing;
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    m_layout->endLayout();
    m_height = int(std::ceil(y));
}

qsizetype ReportMarkdownTextLayout::pieceEnd(const ReportMarkdownText &text, qsizetype start) {
    const QString &characters = text.toPlainText();
    qsizetype limit = std::min(characters.size(), start + maximumPieceLength);
    const QList<ReportMarkdownText::Span> &spans = text.spans();
    // Skips the spans that end at or before start by binary search, which needs the spans in text
    // order.
    const auto first = std::partition_point(spans.cbegin(), spans.cend(),
                                            [start](const auto &s) { return s.end() <= start; });
    // Limits the spans in a piece by stopping where the first surplus one starts, but at least one
    // character on, so that the piece is not empty and the layout advances.
    if (spans.cend() - first > maximumPieceSpans)
        limit = std::min(limit, std::max(first[maximumPieceSpans].start, start + 1));
    if (limit == characters.size())
        return limit;
    // Only the second half is searched for a space, so that a piece does not become very short,
    // and the space stays with the earlier piece. From start 0 and limit 100, the ends 100 down to
    // 51 are tried.
    for (qsizetype at = limit; at > start + (limit - start) / 2; --at) {
        if (characters[at - 1].isSpace())
            return at;
    }
    // No space near the end: cut between two characters, never inside one or before a mark.
    qsizetype end = limit;
    while (end > start + 1 && (characters[end].isLowSurrogate() || characters[end].isMark()))
        --end;
    return end;
}

QList<QTextLayout::FormatRange> ReportMarkdownTextLayout::formats(const ReportMarkdownText &text,
                                                                  qsizetype start, qsizetype end,
                                                                  const Style &style) {
    QList<QTextLayout::FormatRange> ranges;
    const QList<ReportMarkdownText::Span> &spans = text.spans();
    auto span = std::partition_point(spans.cbegin(), spans.cend(),
                                     [start](const auto &s) { return s.end() <= start; });
    for (; span != spans.cend() && span->start < end; ++span) {
        // Clipped to the piece and counted from its start: in a piece from 100 to 200, a span from
        // 90 to 120 becomes start 0, length 20.
        const qsizetype from = std::max(span->start, start);
        const qsizetype to = std::min(span->end(), end);
        ranges.append({int(from - start), int(to - from), formatOf(*span, style)});
    }
    return ranges;
}

qreal ReportMarkdownTextLayout::firstBaseline() const {
    if (m_layout->lineCount() == 0)
        return QFontMetricsF(m_layout->font()).ascent();
    const QTextLine line = m_layout->lineAt(0);
    return line.y() + line.ascent();
}

void ReportMarkdownTextLayout::draw(QPainter *painter, QPointF origin, qsizetype selectionStart,
                                    qsizetype selectionEnd, const QPalette &palette) const {
    QList<QTextLayout::FormatRange> selections;
    // The selection covers the whole text, so each piece highlights its own share: for a piece
    // from 100 to 200, a selection from 150 to 300 becomes start 50, length 50. A selection that
    // misses the piece leaves from at or past to.
    const qsizetype from = std::max(selectionStart, m_start);
    const qsizetype to = std::min(selectionEnd, end());
    if (from < to) {
        QTextCharFormat selected;
        selected.setBackground(palette.highlight());
        selected.setForeground(palette.highlightedText());
        selections.append({int(from - m_start), int(to - from), selected});
    }
    m_layout->draw(painter, origin, selections);
}

qsizetype ReportMarkdownTextLayout::offsetAt(QPointF point) const {
    const int count = m_layout->lineCount();
    if (count == 0)
        return m_start;
    // The last line that starts above the point; the first when none does.
    int low = 0;
    int high = count - 1;
    while (low < high) {
        // Rounded up, since with high at low + 1 a middle equal to low would leave the range
        // unchanged and the loop would not end.
        const int middle = (low + high + 1) / 2;
        if (m_layout->lineAt(middle).y() <= point.y())
            low = middle;
        else
            high = middle - 1;
    }
    return m_start + m_layout->lineAt(low).xToCursor(point.x());
}

QRectF ReportMarkdownTextLayout::characterRect(qsizetype offset) const {
    // An offset outside the piece is moved to its nearer end.
    const int position = int(std::clamp(offset - m_start, qsizetype(0), end() - m_start));
    const QTextLine line = m_layout->lineForTextPosition(position);
    if (!line.isValid())
        return {};
    int next = position + 1;
    const qreal left = line.cursorToX(position);
    // At the end of the line's text there is no character to measure, so the rectangle is 1 wide
    // there.
    const qreal right =
        position < line.textStart() + line.textLength() ? line.cursorToX(&next) : left + 1;
    return QRectF(left, line.y(), std::max<qreal>(right - left, 1), line.height());
}
