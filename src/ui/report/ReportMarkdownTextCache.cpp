/*
 * Lays texts out one bounded piece at a time, then draws them and maps between points and offsets.
 * layoutNext comes first for a text: when the text needs several pieces, it records in m_pieces
 * where each one ends and its bottom. Drawing and the lookups choose a piece from those records
 * and fetch its layout through piece, which rebuilds one that the cache has dropped. Giving up
 * layouts therefore loses no heights, while clear makes a longer text start over from layoutNext.
 */
#include "ReportMarkdownTextCache.h"

#include "ReportMarkdownDisposal.h"

#include <algorithm>

namespace {

// How many characters of layouts one step of freeing deletes before it looks at the time again.
constexpr int charactersFreedAtOnce = 512;

} // namespace

ReportMarkdownTextCache::ReportMarkdownTextCache(int characters)
    : m_characters(characters)
    , m_layouts(std::make_unique<Layouts>(characters)) {}

ReportMarkdownTextCache::~ReportMarkdownTextCache() {
    clear();
}

void ReportMarkdownTextCache::clearLayouts() {
    if (m_layouts->isEmpty())
        return;
    // Freed from the least recently used on, a bounded number of characters at a time.
    std::shared_ptr<Layouts> layouts =
        std::exchange(m_layouts, std::make_unique<Layouts>(m_characters));
    // QCache evicts whole layouts until the total fits the lowered limit, so a total of 1300 is
    // brought to at most 788, then 276, then 0. The lambda keeps the old cache alive through its
    // shared_ptr, and returns true once nothing is left to free.
    ReportMarkdownDisposal::dispose([layouts] {
        layouts->setMaxCost(std::max<qsizetype>(layouts->totalCost() - charactersFreedAtOnce, 0));
        return layouts->isEmpty();
    });
}

int ReportMarkdownTextCache::layoutNext(qint64 key, const ReportMarkdownText &text,
                                        const Style &style, qreal width, bool *complete) {
    // A text that fits in one piece gets no entry in m_pieces; from the missing entry the other
    // methods take it to start at offset 0 and top 0.
    if (ReportMarkdownTextLayout::pieceEnd(text, 0) == text.size()) {
        auto layout =
            std::make_unique<ReportMarkdownTextLayout>(text, 0, text.size(), style, width);
        const int height = layout->height();
        keep(key, std::move(layout));
        *complete = true;
        return height;
    }
    Pieces &textPieces = m_pieces[key];
    keep(key, textPieces.next(text, style, width));
    *complete = textPieces.isComplete(text);
    return textPieces.height();
}

const ReportMarkdownTextLayout *
ReportMarkdownTextCache::draw(QPainter *painter, qint64 key, const ReportMarkdownText &text,
                              const Style &style, qreal width, QPoint origin, const QRect &exposed,
                              std::pair<qsizetype, qsizetype> selected, const QPalette &palette) {
    const Pieces *all = pieces(key);
    const qsizetype count = all ? all->ends.size() : 1;
    const ReportMarkdownTextLayout *first = nullptr;
    for (qsizetype index = 0; index < count; ++index) {
        const int top = origin.y() + (all ? all->top(index, style) : 0);
        // Pieces run downwards, so the first one that starts below the exposed area ends the loop,
        // while those wholly above it are skipped without building their layouts.
        if (top > exposed.bottom())
            break;
        if (all && origin.y() + all->bottoms[index] < exposed.top())
            continue;
        const ReportMarkdownTextLayout *layout =
            piece(key, text, all ? all->start(index) : 0, style, width);
        layout->draw(painter, QPointF(origin.x(), top), selected.first, selected.second, palette);
        if (index == 0)
            first = layout;
    }
    return first;
}

qsizetype ReportMarkdownTextCache::offsetAt(qint64 key, const ReportMarkdownText &text,
                                            const Style &style, qreal width, QPoint point) {
    // With bottoms of 100 and 205 and a spacing of 5, the second piece starts at 105: y 103 still
    // falls to the first piece, and y 110 is looked up at 5 in the second.
    const auto [start, top] = pieceWhere(key, style, [&](const Pieces &all, qsizetype next) {
        return all.top(next, style) <= point.y();
    });
    return piece(key, text, start, style, width)->offsetAt(point - QPoint(0, top));
}

QRectF ReportMarkdownTextCache::characterRect(qint64 key, const ReportMarkdownText &text,
                                              const Style &style, qreal width, qsizetype offset) {
    const auto [start, top] = pieceWhere(
        key, style, [&](const Pieces &all, qsizetype next) { return all.start(next) <= offset; });
    return piece(key, text, start, style, width)->characterRect(offset).translated(0, top);
}

template <typename Reached>
std::pair<qsizetype, int> ReportMarkdownTextCache::pieceWhere(qint64 key, const Style &style,
                                                              Reached reached) const {
    const Pieces *all = pieces(key);
    if (!all)
        return {0, 0};
    // The search stops at the first refusal, so reached must not accept a later piece after
    // refusing an earlier one.
    qsizetype index = 0;
    while (index + 1 < all->ends.size() && reached(*all, index + 1))
        ++index;
    return {all->start(index), all->top(index, style)};
}

void ReportMarkdownTextCache::clear() {
    clearLayouts();
    if (m_pieces.isEmpty())
        return;
    auto pieces = std::make_shared<QHash<qint64, Pieces>>(std::exchange(m_pieces, {}));
    ReportMarkdownDisposal::dispose([pieces] { return true; });
}

const ReportMarkdownTextCache::Pieces *ReportMarkdownTextCache::pieces(qint64 key) const {
    const auto found = m_pieces.constFind(key);
    return found == m_pieces.cend() ? nullptr : &found.value();
}

// The cache owns the returned layout; a later keep can evict and delete it.
const ReportMarkdownTextLayout *ReportMarkdownTextCache::piece(qint64 key,
                                                               const ReportMarkdownText &text,
                                                               qsizetype start, const Style &style,
                                                               qreal width) {
    if (const ReportMarkdownTextLayout *kept = m_layouts->object(std::pair{key, start}))
        return kept;
    auto layout = std::make_unique<ReportMarkdownTextLayout>(
        text, start, ReportMarkdownTextLayout::pieceEnd(text, start), style, width);
    const ReportMarkdownTextLayout *made = layout.get();
    keep(key, std::move(layout));
    return made;
}

void ReportMarkdownTextCache::keep(qint64 key, std::unique_ptr<ReportMarkdownTextLayout> layout) {
    const auto pieceKey = std::pair{key, layout->start()};
    // At least 1, so that an empty text counts too: a layout of cost 0 could outlast the limit of
    // 0 in clearLayouts, and isEmpty would then not come true.
    const int cost = int(std::max<qsizetype>(layout->end() - layout->start(), 1));
    // Never more than the cache holds: a piece is at most the greatest piece length.
    m_layouts->insert(pieceKey, layout.release(), cost);
}
