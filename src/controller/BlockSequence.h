#pragma once

#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

// A sequence kept in blocks of at most a few thousand items, each item marked or not, found
// both by its position among all items and by its rank among the marked ones. Inserting or
// erasing one item moves the items of its block and a number per block, never the whole
// sequence, so a change costs little however long the sequence grows; finding a position or a
// rank is a binary search over the blocks.
template <typename T>
class BlockSequence {
public:
    static constexpr qsizetype blockSize = 1024; // a block is split above twice this

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    qsizetype markedCount() const { return m_marked; }

    // Replaces the items, all unmarked.
    void assign(std::vector<T> items) {
        m_blocks.clear();
        for (size_t first = 0; first < items.size(); first += size_t(blockSize)) {
            const size_t last = std::min(items.size(), first + size_t(blockSize));
            Block block;
            block.items.reserve(last - first);
            for (size_t i = first; i < last; ++i)
                block.items.push_back({std::move(items[i]), false});
            m_blocks.push_back(std::move(block));
        }
        recount(0);
    }

    const T &at(qsizetype position) const {
        const auto [block, offset] = locate(position);
        return m_blocks[block].items[size_t(offset)].value;
    }
    T &at(qsizetype position) {
        const auto [block, offset] = locate(position);
        return m_blocks[block].items[size_t(offset)].value;
    }
    bool isMarked(qsizetype position) const {
        const auto [block, offset] = locate(position);
        return m_blocks[block].items[size_t(offset)].marked;
    }

    // The position of the first item that `before` does not place before `value` (the items
    // are in the order of `before`).
    template <typename Value, typename Before>
    qsizetype lowerBound(const Value &value, Before before) const {
        // The first block whose last item is not before the value holds the bound.
        const auto block =
            std::partition_point(m_blocks.begin(), m_blocks.end(), [&](const Block &candidate) {
                return before(candidate.items.back().value, value);
            });
        if (block == m_blocks.end())
            return m_size;
        const auto item = std::partition_point(
            block->items.begin(), block->items.end(),
            [&](const Item &candidate) { return before(candidate.value, value); });
        const size_t index = size_t(block - m_blocks.begin());
        return m_firstPosition[index] + (item - block->items.begin());
    }

    // Marked items before a position (0 to size()).
    qsizetype rankBefore(qsizetype position) const {
        if (position >= m_size)
            return m_marked;
        const auto [block, offset] = locate(position);
        const std::vector<quint16> &marked = m_blocks[block].marked;
        return m_firstRank[block] +
               (std::lower_bound(marked.begin(), marked.end(), quint16(offset)) - marked.begin());
    }
    // The position of the marked item of this rank (0 to markedCount() - 1).
    qsizetype positionOfRank(qsizetype rank) const {
        // The last block whose marked items start at or before the rank: blocks without any
        // share their start with the next one, so the last of equals is the one that has it.
        const size_t block = size_t(std::upper_bound(m_firstRank.begin(), m_firstRank.end(), rank) -
                                    m_firstRank.begin() - 1);
        return m_firstPosition[block] + m_blocks[block].marked[size_t(rank - m_firstRank[block])];
    }

    void insert(qsizetype position, T value, bool marked) {
        if (m_blocks.empty())
            m_blocks.emplace_back();
        size_t block = 0;
        qsizetype offset = 0;
        if (position >= m_size) {
            block = m_blocks.size() - 1;
            offset = qsizetype(m_blocks[block].items.size());
        } else {
            std::tie(block, offset) = locate(position);
        }
        Block &target = m_blocks[block];
        target.items.insert(target.items.begin() + offset, Item{std::move(value), marked});
        if (target.items.size() > size_t(2 * blockSize)) {
            // Split in halves: the later half becomes a block of its own.
            Block later;
            later.items.assign(std::make_move_iterator(target.items.begin() + blockSize),
                               std::make_move_iterator(target.items.end()));
            target.items.erase(target.items.begin() + blockSize, target.items.end());
            m_blocks.insert(m_blocks.begin() + qsizetype(block) + 1, std::move(later));
            reindex(m_blocks[block + 1]);
        }
        reindex(m_blocks[block]);
        recount(block);
    }

    void erase(qsizetype position) {
        const auto [block, offset] = locate(position);
        Block &target = m_blocks[block];
        target.items.erase(target.items.begin() + offset);
        if (target.items.empty()) {
            m_blocks.erase(m_blocks.begin() + qsizetype(block));
        } else {
            reindex(target);
        }
        recount(block);
    }

    // Marks the items from `first` to `last` (positions, inclusive) as `marking` says of each.
    void mark(qsizetype first, qsizetype last, const std::function<bool(const T &)> &marking) {
        if (first > last)
            return;
        auto [block, offset] = locate(first);
        const size_t firstBlock = block;
        for (qsizetype position = first; position <= last; ++block, offset = 0) {
            Block &target = m_blocks[block];
            for (; offset < qsizetype(target.items.size()) && position <= last;
                 ++offset, ++position)
                target.items[size_t(offset)].marked = marking(target.items[size_t(offset)].value);
            reindex(target);
        }
        recount(firstBlock);
    }
    void markAll(const std::function<bool(const T &)> &marking) {
        if (m_size > 0)
            mark(0, m_size - 1, marking);
    }

    // Calls `visit(position, item, marked)` for every item in order.
    template <typename Visit>
    void forEach(Visit visit) const {
        qsizetype position = 0;
        for (const Block &block : m_blocks)
            for (const Item &item : block.items)
                visit(position++, item.value, item.marked);
    }
    // The same, with the items open to change; their order must stay.
    template <typename Visit>
    void forEachChanging(Visit visit) {
        for (Block &block : m_blocks)
            for (Item &item : block.items)
                visit(item.value);
    }
    // Calls `visit(item)` for every marked item in order.
    template <typename Visit>
    void forEachMarked(Visit visit) const {
        for (const Block &block : m_blocks)
            for (const quint16 offset : block.marked)
                visit(block.items[offset].value);
    }
    // The positions of the marked items, ascending.
    std::vector<quint32> markedPositions() const {
        std::vector<quint32> positions;
        positions.reserve(size_t(m_marked));
        for (size_t block = 0; block < m_blocks.size(); ++block)
            for (const quint16 offset : m_blocks[block].marked)
                positions.push_back(quint32(m_firstPosition[block] + offset));
        return positions;
    }

private:
    struct Item {
        T value;
        bool marked;
    };
    struct Block {
        std::vector<Item> items;
        std::vector<quint16> marked; // offsets of the marked items, ascending
    };

    static void reindex(Block &block) {
        block.marked.clear();
        for (size_t i = 0; i < block.items.size(); ++i)
            if (block.items[i].marked)
                block.marked.push_back(quint16(i));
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
                ? m_firstPosition[block - 1] + qsizetype(m_blocks[block - 1].items.size())
                : 0;
        qsizetype rank = block > 0 && block <= m_blocks.size()
                             ? m_firstRank[block - 1] + qsizetype(m_blocks[block - 1].marked.size())
                             : 0;
        if (block > m_blocks.size())
            block = m_blocks.size();
        for (size_t i = block; i < m_blocks.size(); ++i) {
            m_firstPosition[i] = position;
            m_firstRank[i] = rank;
            position += qsizetype(m_blocks[i].items.size());
            rank += qsizetype(m_blocks[i].marked.size());
        }
        m_size = position;
        m_marked = rank;
    }

    std::vector<Block> m_blocks; // none empty
    std::vector<qsizetype> m_firstPosition;
    std::vector<qsizetype> m_firstRank;
    qsizetype m_size = 0;
    qsizetype m_marked = 0;
};
