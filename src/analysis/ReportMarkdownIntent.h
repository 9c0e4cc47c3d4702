#pragma once

#include <QList>
#include <QString>

#include <optional>

// The chain of block components that contain one run of parsed Markdown, innermost first. Every
// component carries an identity that is shared by all runs of the same block and differs between
// blocks, so blocks are told apart by their intents alone.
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

        Kind kind = Kind::paragraph;
        int identity = 0;
        int level = 0;        // header: 1 to 6
        qint64 ordinal = 0;   // list item: its number in its list
        int rowIndex = 0;     // table row: counted from 1 below the header row
        int column = 0;       // table cell: counted from 0
        QString languageHint; // code block: the fence's info word

        bool operator==(const Component &other) const = default;
    };

    QList<Component> components; // innermost first

    // The first component of `kind`, searching from the innermost outward.
    std::optional<Component> first(Component::Kind kind) const;

    bool operator==(const ReportMarkdownIntent &other) const = default;
};
