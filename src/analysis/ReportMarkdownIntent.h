#pragma once

#include <QList>
#include <QSharedPointer>
#include <QString>

#include <iterator>
#include <optional>

// The chain of block components that contain one run of parsed Markdown, innermost first. Every
// component carries an identity that is shared by all runs of the same block and differs between
// blocks, so blocks are told apart by their intents alone.
//
// All chains of one parse live in one shared tree of components, and a chain is a reference to
// its innermost component: copying an intent costs the same however deep the text is nested.
class ReportMarkdownIntent {
public:
    struct Component {
        enum class Kind {
            paragraph,
            header,
            orderedList,
            unorderedList,
            listItem,
            codeBlock,
            blockQuote,
            thematicBreak,
            table,
            tableHeaderRow,
            tableRow,
            tableCell,
        };
        enum class Alignment { none, left, center, right };

        Kind kind = Kind::paragraph;
        int identity = 0;
        int level = 0;               // header: 1 to 6
        qint64 ordinal = 0;          // list item: its number in its list
        int rowIndex = 0;            // table row: counted from 1 below the header row
        int column = 0;              // table cell: counted from 0
        QString languageHint;        // code block: the fence's info word
        QList<Alignment> alignments; // table: one per column, as the delimiter row asks

        bool operator==(const Component &other) const = default;
    };

    // The components of one parse, each with the index of the one around it.
    class Tree {
    public:
        struct Node {
            Component component;
            int parent = -1;
            int table = -1; // the nearest table at or around this component
        };

        // Adds `component` inside the component at `parent` (-1: at the top) and returns its index.
        int add(Component component, int parent);
        void reserve(qsizetype size) { m_nodes.reserve(size); }
        Component &at(int index) { return m_nodes[index].component; }

    private:
        friend class ReportMarkdownIntent;
        QList<Node> m_nodes;
    };

    // The components of one chain, innermost first, read like a list.
    class Components {
    public:
        class const_iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = Component;
            using difference_type = std::ptrdiff_t;
            using pointer = const Component *;
            using reference = const Component &;

            const_iterator() = default;
            reference operator*() const { return m_tree->m_nodes[m_index].component; }
            pointer operator->() const { return &**this; }
            const_iterator &operator++() {
                m_index = m_tree->m_nodes[m_index].parent;
                return *this;
            }
            const_iterator operator++(int) {
                const_iterator old = *this;
                ++*this;
                return old;
            }
            bool operator==(const const_iterator &other) const { return m_index == other.m_index; }

        private:
            friend class Components;
            const_iterator(const Tree *tree, int index)
                : m_tree(tree)
                , m_index(index) {}
            const Tree *m_tree = nullptr;
            int m_index = -1;
        };

        const_iterator begin() const { return {m_tree.data(), m_index}; }
        const_iterator end() const { return {m_tree.data(), -1}; }
        bool isEmpty() const { return m_index < 0; }
        qsizetype size() const { return std::distance(begin(), end()); }
        // The innermost component; the chain must not be empty.
        const Component &first() const { return *begin(); }

        bool operator==(const Components &other) const;

    private:
        friend class ReportMarkdownIntent;
        QSharedPointer<const Tree> m_tree;
        int m_index = -1;
    };

    ReportMarkdownIntent() = default;
    // The chain from the component at `innermost` of `tree` outward.
    ReportMarkdownIntent(QSharedPointer<const Tree> tree, int innermost);

    Components components; // innermost first

    // The first component of `kind`, searching from the innermost outward.
    std::optional<Component> first(Component::Kind kind) const;

    bool operator==(const ReportMarkdownIntent &other) const = default;
};

// Moved in memory as they are: a parse's lists grow without copying their items one by one.
Q_DECLARE_TYPEINFO(ReportMarkdownIntent::Component, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(ReportMarkdownIntent::Tree::Node, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(ReportMarkdownIntent, Q_RELOCATABLE_TYPE);
