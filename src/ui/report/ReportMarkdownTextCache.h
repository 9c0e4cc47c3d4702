#pragma once

#include "ReportMarkdownTextLayout.h"

#include <QCache>
#include <QHash>

#include <memory>
#include <utility>

class QPainter;
class QPalette;

// The texts of a report (or of a table) laid out a piece at a time, each known by a key. A text
// that takes several pieces keeps where each piece ends and its height; the layouts of the pieces
// laid out or drawn last are kept for drawing, up to a number of characters, and made again when
// they are needed after that. Every call names the text, its style and its width again: the owner
// keeps those.
class ReportMarkdownTextCache {
public:
    using Style = ReportMarkdownTextLayout::Style;

    explicit ReportMarkdownTextCache(int characters);
    ~ReportMarkdownTextCache();
    ReportMarkdownTextCache(const ReportMarkdownTextCache &) = delete;
    ReportMarkdownTextCache &operator=(const ReportMarkdownTextCache &) = delete;

    // Lays out the next piece of text `key` and gives its height so far; `complete` tells whether
    // that was its last piece.
    int layoutNext(qint64 key, const ReportMarkdownText &text, const Style &style, qreal width,
                   bool *complete);

    // Draws the pieces of text `key` that meet `exposed`, with the text's top left at `origin`,
    // the characters in `selected` highlighted. Gives the first piece's layout when it was drawn.
    const ReportMarkdownTextLayout *draw(QPainter *painter, qint64 key,
                                         const ReportMarkdownText &text, const Style &style,
                                         qreal width, QPoint origin, const QRect &exposed,
                                         std::pair<qsizetype, qsizetype> selected,
                                         const QPalette &palette);
    // The offset nearest to `point`, relative to the text's top left.
    qsizetype offsetAt(qint64 key, const ReportMarkdownText &text, const Style &style, qreal width,
                       QPoint point);
    // Where the character at `offset` is drawn, relative to the text's top left.
    QRectF characterRect(qint64 key, const ReportMarkdownText &text, const Style &style,
                         qreal width, qsizetype offset);

    // Forgets the layouts kept for drawing (after a change of look), or everything (after a
    // change of width). What they held is freed a slice at a time on later turns.
    void clearLayouts();
    void clear();

private:
    using Pieces = ReportMarkdownTextLayout::Pieces;

    const Pieces *pieces(qint64 key) const;
    // The last laid-out piece of text `key` that `reached(pieces, index)` accepts, or the first:
    // where it starts and its top.
    template <typename Reached>
    std::pair<qsizetype, int> pieceWhere(qint64 key, const Style &style, Reached reached) const;
    const ReportMarkdownTextLayout *piece(qint64 key, const ReportMarkdownText &text,
                                          qsizetype start, const Style &style, qreal width);
    void keep(qint64 key, std::unique_ptr<ReportMarkdownTextLayout> layout);

    using Layouts = QCache<std::pair<qint64, qsizetype>, ReportMarkdownTextLayout>;

    int m_characters;
    // Held by pointer: given up whole, in one move, however many layouts it holds.
    std::unique_ptr<Layouts> m_layouts;
    QHash<qint64, Pieces> m_pieces; // texts of more than one piece
};
