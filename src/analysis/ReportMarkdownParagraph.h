#pragma once

#include "ReportMarkdownBlock.h"
#include "ReportMarkdownText.h"

#include <QString>

// How one block outside a table is drawn: its text and the look its components give it.
struct ReportMarkdownParagraph {
    enum class Kind { body, heading, listItem };

    Kind kind = Kind::body;
    int level = 0;  // heading: 1 to 6
    QString marker; // list item: "1.", "•", "◦"
    int indent = 0; // list item: from the leading edge, in points
    ReportMarkdownText text;

    // The drawn form of one block that is not part of a table: its innermost component decides a
    // heading, else any list item around it a list item, else plain text.
    static ReportMarkdownParagraph render(const ReportMarkdownBlock &block);

    bool operator==(const ReportMarkdownParagraph &other) const = default;
};
