#pragma once

#include "ReportMarkdownBlock.h"

#include <QList>

#include <optional>

// One entry of a drawn report: a whole table (all its cell blocks) or a single other block.
class ReportMarkdownElement {
public:
    std::optional<int> tableID; // identity of the table; absent for a single block
    QList<ReportMarkdownBlock> blocks;

    // Gathers the consecutive cell blocks of each table; every other block stays on its own.
    static QList<ReportMarkdownElement> group(QList<ReportMarkdownBlock> blocks);

    bool operator==(const ReportMarkdownElement &other) const = default;
};

Q_DECLARE_TYPEINFO(ReportMarkdownElement, Q_RELOCATABLE_TYPE);
