#pragma once

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

// A sequence kept in blocks of at most a few thousand items, each item marked or not, found
// both by its position among all items and by its rank among the marked ones. Inserting or
// erasing one item moves the items of its block and a number per block, never the whole
// sequence, so a change costs little however long the sequence grows; finding a position or a
// rank is a binary search over the blocks.
//
// A snapshot shares the blocks as they are, so another thread can read every item while the
// sequence goes on changing: a block that a snapshot shares is copied before it changes. Marks
// worked out from a snapshot are taken back block by block, without visiting the items.
template <typename T>
class BlockSequence {
    struct Block {
        std::vector<T> items;
        std::vector<quint16> marked; // offsets of the marked items, ascending
    };

public:
    static constexpr qsizetype blockSize = 1024; // a block is split above twice this

    // The items and their marks at one moment; any thread may read it.
    class Snapshot {
    public:
        qsizetype size() const { return m_size; }
        // Calls `visit(position, item, marked)` for every item in order.
        template <typename Visit>
        void forEach(Visit visit) const {
            visitAll(m_blocks, visit);
        }

    private:
        friend class BlockSequence;
        std::vector<std::shared_ptr<const Block>> m_blocks;
        qsizetype m_size = 0;
        quint64 m_version = 0;
        quint64 m_layout = 0;
    };

    // New marks for the items of a snapshot, laid out as its blocks; made on any thread.
    class Marks {
    public:
        qsizetype count() const { return m_count; }

    private:
        friend class BlockSequence;
        std::vector<std::vector<quint16>> m_blocks;
        qsizetype m_count = 0;
        quint64 m_version = 0;
        quint64 m_layout = 0;
    };

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    qsizetype markedCount() const { return m_marked; }

    // Replaces the items, all unmarked.
    void assign(std::vector<T> items) {
        m_blocks.clear();
        for (size_t first = 0; first < items.size(); first += size_t(blockSize)) {
            const size_t last = std::min(items.size(), first + size_t(blockSize));
            auto block = std::make_shared<Block>();
            block->items.reserve(last - first);
            for (size_t i = first; i < last; ++i)
                block->items.push_back(std::move(items[i]));
            m_blocks.push_back(std::move(block));
        }
        changed(true);
        recount(0);
    }

    const T &at(qsizetype position) const {
        const auto [block, offset] = locate(position);
        return m_blocks[block]->items[size_t(offset)];
    }
    bool isMarked(qsizetype position) const {
        const auto [block, offset] = locate(position);
        const std::vector<quint16> &marked = m_blocks[block]->marked;
        return std::binary_search(marked.begin(), marked.end(), quint16(offset));
    }

    // The position of the first item that `before` does not place before `value` (the items
    // are in the order of `before`).
    template <typename Value, typename Before>
    qsizetype lowerBound(const Value &value, Before before) const {
        // The first block whose last item is not before the value holds the bound.
        const auto block = std::partition_point(m_blocks.begin(), m_blocks.end(),
                                                [&](const std::shared_ptr<Block> &candidate) {
                                                    return before(candidate->items.back(), value);
                                                });
        if (block == m_blocks.end())
            return m_size;
        const std::vector<T> &items = (*block)->items;
        const auto item = std::partition_point(items.begin(), items.end(), [&](const T &candidate) {
            return before(candidate, value);
        });
        const size_t index = size_t(block - m_blocks.begin());
        return m_firstPosition[index] + (item - items.begin());
    }

    // Marked items before a position (0 to size()).
    qsizetype rankBefore(qsizetype position) const {
        if (position >= m_size)
            return m_marked;
        const auto [block, offset] = locate(position);
        const std::vector<quint16> &marked = m_blocks[block]->marked;
        return m_firstRank[block] +
               (std::lower_bound(marked.begin(), marked.end(), quint16(offset)) - marked.begin());
    }
    // The position of the marked item of this rank (0 to markedCount() - 1).
    qsizetype positionOfRank(qsizetype rank) const {
        // The last block whose marked items start at or before the rank: blocks without any
        // share their start with the next one, so the last of equals is the one that has it.
        const size_t block = size_t(std::upper_bound(m_firstRank.begin(), m_firstRank.end(), rank) -
                                    m_firstRank.begin() - 1);
        return m_firstPosition[block] + m_blocks[block]->marked[size_t(rank - m_firstRank[block])];
    }

    void insert(qsizetype position, T value, bool marked) {
        if (m_blocks.empty())
            m_blocks.push_back(std::make_shared<Block>());
        size_t block = 0;
        qsizetype offset = 0;
        if (position >= m_size) {
            block = m_blocks.size() - 1;
            offset = qsizetype(m_blocks[block]->items.size());
        } else {
            std::tie(block, offset) = locate(position);
        }
        Block &target = writable(block);
        target.items.insert(target.items.begin() + offset, std::move(value));
        // The marks from the new item on move one place on.
        auto mark = std::lower_bound(target.marked.begin(), target.marked.end(), quint16(offset));
        for (auto later = mark; later != target.marked.end(); ++later)
            ++*later;
        if (marked)
            target.marked.insert(mark, quint16(offset));
        if (target.items.size() > size_t(2 * blockSize)) {
            // Split in halves: the later half becomes a block of its own, with its marks.
            auto later = std::make_shared<Block>();
            later->items.assign(std::make_move_iterator(target.items.begin() + blockSize),
                                std::make_move_iterator(target.items.end()));
            target.items.erase(target.items.begin() + blockSize, target.items.end());
            const auto split =
                std::lower_bound(target.marked.begin(), target.marked.end(), quint16(blockSize));
            for (auto moved = split; moved != target.marked.end(); ++moved)
                later->marked.push_back(quint16(*moved - blockSize));
            target.marked.erase(split, target.marked.end());
            m_blocks.insert(m_blocks.begin() + qsizetype(block) + 1, std::move(later));
        }
        changed(true);
        recount(block);
    }

    void erase(qsizetype position) {
        const auto [block, offset] = locate(position);
        Block &target = writable(block);
        target.items.erase(target.items.begin() + offset);
        auto mark = std::lower_bound(target.marked.begin(), target.marked.end(), quint16(offset));
        if (mark != target.marked.end() && *mark == offset)
            mark = target.marked.erase(mark);
        for (; mark != target.marked.end(); ++mark)
            --*mark;
        if (target.items.empty())
            m_blocks.erase(m_blocks.begin() + qsizetype(block));
        changed(true);
        recount(block);
    }

    // Marks the items from `first` to `last` (positions, inclusive) as `marking` says of each.
    void mark(qsizetype first, qsizetype last, const std::function<bool(const T &)> &marking) {
        markRange(
            first, last,
            [&](size_t, const Block &block, size_t from, size_t to, std::vector<quint16> &marks) {
                for (size_t i = from; i < to; ++i)
                    if (marking(block.items[i]))
                        marks.push_back(quint16(i));
            });
    }
    // Unmarks the items from `first` to `last` without visiting them.
    void unmark(qsizetype first, qsizetype last) {
        markRange(first, last,
                  [](size_t, const Block &, size_t, size_t, std::vector<quint16> &) {});
    }
    void markAll(const std::function<bool(const T &)> &marking) {
        if (m_size > 0)
            mark(0, m_size - 1, marking);
    }

    Snapshot snapshot() const {
        Snapshot snapshot;
        snapshot.m_blocks.assign(m_blocks.begin(), m_blocks.end());
        snapshot.m_size = m_size;
        snapshot.m_version = m_version;
        snapshot.m_layout = m_layout;
        return snapshot;
    }
    // Marks for the items of `snapshot` as `marking(item)` says of each; `visit(position, was,
    // is)` sees each item's mark in the snapshot and its new one, in order. Any thread.
    template <typename Marking, typename Visit>
    static Marks marksFor(const Snapshot &snapshot, Marking marking, Visit visit) {
        Marks marks;
        marks.m_version = snapshot.m_version;
        marks.m_layout = snapshot.m_layout;
        marks.m_blocks.reserve(snapshot.m_blocks.size());
        qsizetype position = 0;
        for (const auto &block : snapshot.m_blocks) {
            std::vector<quint16> &now = marks.m_blocks.emplace_back();
            auto was = block->marked.cbegin();
            for (size_t i = 0; i < block->items.size(); ++i) {
                const bool wasMarked = was != block->marked.cend() && *was == i;
                if (wasMarked)
                    ++was;
                const bool isMarked = marking(block->items[i]);
                if (isMarked)
                    now.push_back(quint16(i));
                visit(position++, wasMarked, isMarked);
            }
            marks.m_count += qsizetype(now.size());
        }
        return marks;
    }
    // Whether `marks` were made from a snapshot of the sequence as it stands, items and marks.
    bool fits(const Marks &marks) const { return marks.m_version == m_version; }
    // Gives the items from `first` to `last` (positions, inclusive) their marks in `marks`, made
    // from a snapshot of the same items: only marks changed since.
    void takeMarks(qsizetype first, qsizetype last, const Marks &marks) {
        Q_ASSERT(marks.m_layout == m_layout);
        markRange(
            first, last,
            [&](size_t block, const Block &, size_t from, size_t to, std::vector<quint16> &taken) {
                const std::vector<quint16> &given = marks.m_blocks[block];
                taken.assign(std::lower_bound(given.begin(), given.end(), quint16(from)),
                             std::lower_bound(given.begin(), given.end(), quint16(to)));
            });
    }
    // The same for every item, block by block: the items are not visited.
    void takeMarks(Marks marks) {
        Q_ASSERT(marks.m_layout == m_layout);
        for (size_t block = 0; block < m_blocks.size(); ++block)
            writable(block).marked = std::move(marks.m_blocks[block]);
        changed(false);
        recount(0);
    }

    // Calls `visit(position, item, marked)` for every item in order.
    template <typename Visit>
    void forEach(Visit visit) const {
        visitAll(m_blocks, visit);
    }
    // The same, with the items open to change; their order must stay.
    template <typename Visit>
    void forEachChanging(Visit visit) {
        for (size_t block = 0; block < m_blocks.size(); ++block)
            for (T &item : writable(block).items)
                visit(item);
        changed(true);
    }
    // Calls `visit(item)` for every marked item in order.
    template <typename Visit>
    void forEachMarked(Visit visit) const {
        for (const auto &block : m_blocks)
            for (const quint16 offset : block->marked)
                visit(block->items[offset]);
    }
    // The positions of the marked items, ascending.
    std::vector<quint32> markedPositions() const {
        std::vector<quint32> positions;
        positions.reserve(size_t(m_marked));
        for (size_t block = 0; block < m_blocks.size(); ++block)
            for (const quint16 offset : m_blocks[block]->marked)
                positions.push_back(quint32(m_firstPosition[block] + offset));
        return positions;
    }

private:
    template <typename Blocks, typename Visit>
    static void visitAll(const Blocks &blocks, Visit &visit) {
        qsizetype position = 0;
        for (const auto &block : blocks) {
            auto marked = block->marked.cbegin();
            for (size_t i = 0; i < block->items.size(); ++i) {
                const bool isMarked = marked != block->marked.cend() && *marked == i;
                if (isMarked)
                    ++marked;
                visit(position++, block->items[i], isMarked);
            }
        }
    }

    // The block, copied first when a snapshot shares it.
    Block &writable(size_t block) {
        if (m_blocks[block].use_count() > 1)
            m_blocks[block] = std::make_shared<Block>(*m_blocks[block]);
        return *m_blocks[block];
    }

    // Every change counts: marks made from an earlier snapshot no longer fit. `items`: the
    // items changed, not only their marks. The counts are the process's, so that no two
    // sequences (one replacing the other) ever share one.
    void changed(bool items) {
        static std::atomic<quint64> changes{0};
        m_version = ++changes;
        if (items)
            m_layout = m_version;
    }

    // Marks anew the items from `first` to `last`: in each block they reach, `marking(block,
    // its items, from, to, marks)` gives the offsets from `from` up to `to` to mark, ascending.
    template <typename Marking>
    void markRange(qsizetype first, qsizetype last, Marking marking) {
        if (first > last)
            return;
        auto [block, offset] = locate(first);
        const size_t firstBlock = block;
        std::vector<quint16> within;
        for (qsizetype position = first; position <= last; ++block, offset = 0) {
            Block &target = writable(block);
            const qsizetype end =
                std::min(qsizetype(target.items.size()), offset + (last - position) + 1);
            // The marks before and after the range stay.
            const auto from =
                std::lower_bound(target.marked.begin(), target.marked.end(), quint16(offset));
            const auto to = std::lower_bound(from, target.marked.end(), quint16(end));
            within.clear();
            marking(block, std::as_const(target), size_t(offset), size_t(end), within);
            const auto at = target.marked.erase(from, to);
            target.marked.insert(at, within.begin(), within.end());
            position += end - offset;
        }
        changed(false);
        recount(firstBlock);
    }

    // The block and the offset in it of a position (0 to size() - 1).
    std::pair<size_t, qsizetype> locate(qsizetype position) const {
        const size_t block =
            size_t(std::upper_bound(m_firstPosition.begin(), m_firstPosition.end(), position) -
                   m_firstPosition.begin() - 1);
        return {block, position - m_firstPosition[block]};
    }

    // Counts the positions and ranks again from `block` on.
    void recount(size_t block) {
        m_firstPosition.resize(m_blocks.size());
        m_firstRank.resize(m_blocks.size());
        qsizetype position =
            block > 0 && block <= m_blocks.size()
                ? m_firstPosition[block - 1] + qsizetype(m_blocks[block - 1]->items.size())
                : 0;
        qsizetype rank =
            block > 0 && block <= m_blocks.size()
                ? m_firstRank[block - 1] + qsizetype(m_blocks[block - 1]->marked.size())
                : 0;
        if (block > m_blocks.size())
            block = m_blocks.size();
        for (size_t i = block; i < m_blocks.size(); ++i) {
            m_firstPosition[i] = position;
            m_firstRank[i] = rank;
            position += qsizetype(m_blocks[i]->items.size());
            rank += qsizetype(m_blocks[i]->marked.size());
        }
        m_size = position;
        m_marked = rank;
    }

    std::vector<std::shared_ptr<Block>> m_blocks; // none empty
    std::vector<qsizetype> m_firstPosition;
    std::vector<qsizetype> m_firstRank;
    qsizetype m_size = 0;
    qsizetype m_marked = 0;
    quint64 m_version = 0; // the last change
    quint64 m_layout = 0;  // the last change of the items
};
