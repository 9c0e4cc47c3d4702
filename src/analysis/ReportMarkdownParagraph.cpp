/*
 * Turns one block into its drawn form in a single walk along its chain of components. A header as
 * the innermost component settles the result at once; otherwise the walk gathers the nearest list
 * item, the nearest list and the number of lists around the block.
 */
#include "ReportMarkdownParagraph.h"

#include <algorithm>
#include <optional>

ReportMarkdownParagraph ReportMarkdownParagraph::render(const ReportMarkdownBlock &block) {
    using Component = ReportMarkdownIntent::Component;
    using ComponentKind = Component::Kind;
    ReportMarkdownParagraph paragraph;
    paragraph.text = block.text;
    if (!block.intent || block.intent->components.isEmpty())
        return paragraph;
    const Component &innermost = block.intent->components.first();
    if (innermost.kind == ComponentKind::header) {
        paragraph.kind = Kind::heading;
        paragraph.level = std::clamp(innermost.level, 1, 6);
        return paragraph;
    }
    std::optional<Component> item;
    std::optional<ComponentKind> innermostList;
    int depth = 0;
    for (const Component &component : block.intent->components) {
        // The chain runs outward, so the first item and the first list met are the nearest; lists
        // further out just add to the depth.
        if (component.kind == ComponentKind::listItem && !item)
            item = component;
        if (component.kind != ComponentKind::orderedList &&
            component.kind != ComponentKind::unorderedList)
            continue;
        if (!innermostList)
            innermostList = component.kind;
        ++depth;
    }
    if (!item)
        return paragraph;
    paragraph.kind = Kind::listItem;
    if (innermostList == ComponentKind::orderedList)
        paragraph.marker = QString::asprintf("%lld", static_cast<long long>(item->ordinal)) + u'.';
    else
        paragraph.marker = depth < 2 ? QStringLiteral("•") : QStringLiteral("◦");
    // Depth 1 gives 0, depth 2 gives 20, and depth 5 or more stays at 80.
    paragraph.indent = 20 * std::clamp(depth - 1, 0, 4);
    return paragraph;
}
