#pragma once

#include "analysis/ReportMarkdownText.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QTextLayout>

#include <memory>

class QPainter;
class QPalette;

// One piece of a report's styled text laid out at a given width. Texts are laid out in pieces of
// bounded length, so no single step of laying out or drawing handles more than a bounded amount
// of text however long a paragraph or a word is; lines break between words, and anywhere inside
// a word too long for a line.
class ReportMarkdownTextLayout {
public:
    static constexpr qsizetype maximumPieceLength = 2048;
    // Laying out grows faster than the number of style changes: a piece holds this many at most.
    static constexpr qsizetype maximumPieceSpans = 128;

    struct Style {
        QFont font;
        qreal lineSpacing = 0; // extra space between two lines
        QColor link;
    };

    // Where each piece of a text laid out so far ends, and its bottom edge: a text laid out in
    // several steps, and what drawing it needs to find its pieces again.
    struct Pieces {
        QList<qsizetype> ends;
        QList<int> bottoms;

        int height() const { return bottoms.isEmpty() ? 0 : bottoms.last(); }
        qsizetype laidOut() const { return ends.isEmpty() ? 0 : ends.last(); }
        bool isComplete(const ReportMarkdownText &text) const {
            return !ends.isEmpty() && ends.last() == text.size();
        }
        // The piece `index`'s start and top edge.
        qsizetype start(qsizetype index) const { return index == 0 ? 0 : ends[index - 1]; }
        int top(qsizetype index, const Style &style) const;
        // Lays out the next piece of `text` and adds it.
        std::unique_ptr<ReportMarkdownTextLayout> next(const ReportMarkdownText &text,
                                                       const Style &style, qreal width);
    };

    // Lays out [start, end) of `text` `width` wide; an empty stretch is 0 tall.
    ReportMarkdownTextLayout(const ReportMarkdownText &text, qsizetype start, qsizetype end,
                             const Style &style, qreal width);

    // Where the piece of `text` that starts at `start` ends: at the end when the rest is short
    // enough, else after a space near the greatest length, else at the greatest length (never
    // inside a character).
    static qsizetype pieceEnd(const ReportMarkdownText &text, qsizetype start);
    // The formats of the inline styles of [start, end) of `text`, relative to `start`.
    static QList<QTextLayout::FormatRange> formats(const ReportMarkdownText &text, qsizetype start,
                                                   qsizetype end, const Style &style);

    qsizetype start() const { return m_start; }
    qsizetype end() const { return m_start + m_layout->text().size(); }
    int height() const { return m_height; }
    // The baseline of the first line, from the top.
    qreal firstBaseline() const;

    // Draws the piece with its top left at `origin`; characters in [selectionStart,
    // selectionEnd) of the whole text are highlighted.
    void draw(QPainter *painter, QPointF origin, qsizetype selectionStart, qsizetype selectionEnd,
              const QPalette &palette) const;
    // The offset in the whole text nearest to `point`, relative to the piece's top left.
    qsizetype offsetAt(QPointF point) const;
    // Where the character at `offset` of the whole text is drawn, relative to the top left.
    QRectF characterRect(qsizetype offset) const;

private:
    std::unique_ptr<QTextLayout> m_layout;
    qsizetype m_start = 0;
    int m_height = 0;
};
