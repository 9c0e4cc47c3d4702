#include "ReportMarkdownDocument.h"

#include "analysis/ReportMarkdownElement.h"
#include "analysis/ReportMarkdownView.h"

ReportMarkdownDocument ReportMarkdownDocument::build(const QString &markdown) {
    QList<ReportMarkdownBlock> blocks = ReportMarkdownBlock::parse(markdown);
    ReportMarkdownDocument document;
    document.blockCount = blocks.size();
    QList<ReportMarkdownElement> elements = ReportMarkdownElement::group(std::move(blocks));
    document.entries.reserve(elements.size());
    for (ReportMarkdownElement &element : elements) {
        Entry entry;
        if (element.tableID) {
            entry.isTable = true;
            entry.rows = ReportMarkdownTable::rows(element.blocks);
            entry.columnCount = ReportMarkdownTable::columnCount(entry.rows);
        } else {
            entry.paragraph = ReportMarkdownView::render(element.blocks.first());
        }
        // Released as we go: the blocks of a large table would otherwise stay twice.
        element = {};
        document.entries.append(std::move(entry));
    }
    return document;
}
