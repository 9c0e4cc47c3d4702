#include "ReportMarkdownElement.h"

namespace {

std::optional<int> tableKey(const ReportMarkdownBlock &block) {
    if (!block.intent)
        return std::nullopt;
    const auto table = block.intent->first(ReportMarkdownIntent::Component::Kind::table);
    return table ? std::optional<int>(table->identity) : std::nullopt;
}

} // namespace

QList<ReportMarkdownElement> ReportMarkdownElement::group(QList<ReportMarkdownBlock> blocks) {
    // First where each element starts, then the elements at their final sizes: a table of many
    // cells is not moved again and again while it grows.
    QList<qsizetype> starts;
    QList<std::optional<int>> keys;
    for (qsizetype index = 0; index < blocks.size(); ++index) {
        const std::optional<int> key = tableKey(blocks[index]);
        if (!key || keys.isEmpty() || keys.last() != key) {
            starts.append(index);
            keys.append(key);
        }
    }
    starts.append(blocks.size());
    QList<ReportMarkdownElement> elements;
    elements.reserve(keys.size());
    for (qsizetype element = 0; element < keys.size(); ++element) {
        ReportMarkdownElement grouped{keys[element], {}};
        grouped.blocks.reserve(starts[element + 1] - starts[element]);
        for (qsizetype index = starts[element]; index < starts[element + 1]; ++index)
            grouped.blocks.append(std::move(blocks[index]));
        elements.append(std::move(grouped));
    }
    return elements;
}
