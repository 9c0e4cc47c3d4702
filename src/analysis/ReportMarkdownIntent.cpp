/*
 * Keeps Markdown components as nodes linked to their parents, so that an intent is just a shared
 * tree and the index of its innermost node. Each node also records its nearest enclosing table,
 * which lets first() find a table directly.
 */
#include "ReportMarkdownIntent.h"

int ReportMarkdownIntent::Tree::add(Component component, int parent) {
    const int index = int(m_nodes.size());
    // Inherited from the parent, which must already be in the tree; a table records itself. A
    // table at 2 with its row at 3 and cell at 4 gives all three the value 2.
    int table = parent >= 0 ? m_nodes[parent].table : -1;
    if (component.kind == Component::Kind::table)
        table = index;
    m_nodes.append(Node{std::move(component), parent, table});
    return index;
}

bool ReportMarkdownIntent::Components::operator==(const Components &other) const {
    // Chains from different parses fall through to the comparison by value.
    if (m_tree == other.m_tree && m_index == other.m_index)
        return true;
    auto mine = begin();
    auto theirs = other.begin();
    for (; mine != end() && theirs != other.end(); ++mine, ++theirs) {
        if (!(*mine == *theirs))
            return false;
    }
    return mine == end() && theirs == other.end();
}

ReportMarkdownIntent::ReportMarkdownIntent(QSharedPointer<const Tree> tree, int innermost) {
    components.m_tree = std::move(tree);
    components.m_index = components.m_tree ? innermost : -1;
}

std::optional<ReportMarkdownIntent::Component>
ReportMarkdownIntent::first(Component::Kind kind) const {
    if (kind == Component::Kind::table) {
        // Looked up without a walk: cells of tables deep in quotes are many.
        if (components.isEmpty())
            return std::nullopt;
        const int table = components.m_tree->m_nodes[components.m_index].table;
        if (table < 0)
            return std::nullopt;
        return components.m_tree->m_nodes[table].component;
    }
    for (const Component &component : components) {
        if (component.kind == kind)
            return component;
    }
    return std::nullopt;
}
