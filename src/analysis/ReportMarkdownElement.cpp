#include "ReportMarkdownElement.h"

QList<ReportMarkdownElement>
ReportMarkdownElement::group(const QList<ReportMarkdownBlock> &blocks) {
    QList<ReportMarkdownElement> elements;
    for (const ReportMarkdownBlock &block : blocks) {
        std::optional<int> tableKey;
        if (block.intent) {
            if (const auto table =
                    block.intent->first(ReportMarkdownIntent::Component::Kind::table))
                tableKey = table->identity;
        }
        if (tableKey && !elements.isEmpty() && elements.last().tableID == tableKey) {
            elements.last().blocks.append(block);
            continue;
        }
        elements.append(ReportMarkdownElement{tableKey, {block}});
    }
    return elements;
}
