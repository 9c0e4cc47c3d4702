#pragma once

#include "ReportMarkdownIntent.h"
#include "ReportMarkdownText.h"

#include <QList>
#include <QString>

#include <atomic>
#include <optional>

// One block of a report's Markdown: a paragraph, a heading, one paragraph of a list item, one
// table cell, a code block and so on, with the styled text of all its runs.
class ReportMarkdownBlock {
public:
    int id = 0; // identity of the innermost component; 0 for text outside any block
    std::optional<ReportMarkdownIntent> intent; // that of the block's first run
    ReportMarkdownText text;

    // The blocks of `markdown`, never empty. Text the parser rejects or that yields no characters
    // comes back whole, as one plain block without an intent.
    static QList<ReportMarkdownBlock> parse(const QString &markdown);
    // The same, given up as soon as `cancelled` is set (the result is then the plain block).
    static QList<ReportMarkdownBlock> parse(const QString &markdown,
                                            const std::atomic<bool> &cancelled);

    bool operator==(const ReportMarkdownBlock &other) const = default;
};

Q_DECLARE_TYPEINFO(ReportMarkdownBlock, Q_RELOCATABLE_TYPE);
