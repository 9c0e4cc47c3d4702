/*
 * Turns a report's Markdown into drawable entries: the text is parsed into blocks, the blocks are
 * grouped into elements, and each element becomes table rows or one rendered paragraph. The
 * one-argument build runs the other with a flag that stays false. Once the flag is set, the result
 * holds just the entries finished so far.
 */
#include "ReportMarkdownDocument.h"

#include "analysis/ReportMarkdownElement.h"
#include "ui/report/ReportMarkdownView.h"

ReportMarkdownDocument ReportMarkdownDocument::build(const QString &markdown) {
    return build(markdown, std::atomic<bool>(false));
}

ReportMarkdownDocument ReportMarkdownDocument::build(const QString &markdown,
                                                     const std::atomic<bool> &cancelled) {
    QList<ReportMarkdownBlock> blocks = ReportMarkdownBlock::parse(markdown, cancelled);
    ReportMarkdownDocument document;
    // Counted before the blocks are moved into group(), which takes the list over.
    document.blockCount = blocks.size();
    QList<ReportMarkdownElement> elements = ReportMarkdownElement::group(std::move(blocks));
    document.entries.reserve(elements.size());
    for (ReportMarkdownElement &element : elements) {
        if (cancelled.load(std::memory_order_relaxed))
            break;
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
