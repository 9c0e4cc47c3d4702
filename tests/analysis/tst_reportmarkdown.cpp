/*
 * Follows a report's Markdown from source text to what is drawn and copied.
 * ReportMarkdownBlock::parse gives a flat list of blocks, each with styled text and the chain of
 * structures around it. ReportMarkdownElement, ReportMarkdownRow and ReportMarkdownParagraph are
 * then checked on those blocks, and ReportMarkdownDocument, built straight from the source, is
 * checked for its entries and its plain-text offsets. Overloaded describe helpers turn these
 * objects into short strings, so that a data row can show the input next to the expected shape.
 */
#include "TestEnvironment.h"
#include "analysis/ReportMarkdownBlock.h"
#include "analysis/ReportMarkdownDocument.h"
#include "analysis/ReportMarkdownElement.h"
#include "analysis/ReportMarkdownParagraph.h"
#include "analysis/ReportMarkdownRow.h"

#include <QtTest>

#include <QSet>

namespace {

using Kind = ReportMarkdownIntent::Component::Kind;

// Plain runs as they are; styled runs as {letters:text}, e for emphasis, s strong, c code,
// d strikethrough, and ">url" for a link.
QString describe(const ReportMarkdownText &text) {
    // Flags are added in a fixed order with the link last, so bold italic text always reads
    // {es:...} and a bold link {s>url:...}, however the source nested them.
    QString out;
    for (const auto &run : text.runs()) {
        QString flags;
        if (run.styles & ReportMarkdownText::emphasis)
            flags += u'e';
        if (run.styles & ReportMarkdownText::strong)
            flags += u's';
        if (run.styles & ReportMarkdownText::code)
            flags += u'c';
        if (run.styles & ReportMarkdownText::strikethrough)
            flags += u'd';
        if (!run.link.isEmpty())
            flags += u'>' + run.link;
        // Braces in the text are not escaped, so test data should avoid them where they could be
        // taken for a styled run.
        out += flags.isEmpty() ? run.text : u'{' + flags + u':' + run.text + u'}';
    }
    return out;
}

// A kind that carries a value prints it after its name: the heading level, the item's ordinal, the
// row index, the column or the code language. The others are bare words.
QString describe(const ReportMarkdownIntent::Component &component) {
    switch (component.kind) {
    case Kind::paragraph:
        return "p";
    case Kind::header:
        return "h" + QString::number(component.level);
    case Kind::orderedList:
        return "ol";
    case Kind::unorderedList:
        return "ul";
    case Kind::listItem:
        return "li" + QString::number(component.ordinal);
    case Kind::codeBlock:
        return "code(" + component.languageHint + ")";
    case Kind::blockQuote:
        return "quote";
    case Kind::thematicBreak:
        return "hr";
    case Kind::table:
        return "table";
    case Kind::tableHeaderRow:
        return "headrow";
    case Kind::tableRow:
        return "row" + QString::number(component.rowIndex);
    case Kind::tableCell:
        return "cell" + QString::number(component.column);
    }
    // The switch has no default, so a compiler that checks enum switches can point out a new kind.
    // This is reached only by a value that none of the cases handles.
    return "?";
}

// "chain, innermost first | text"; "-" for a block without an intent.
QString describe(const ReportMarkdownBlock &block) {
    // An intent without components would print "-" just like a missing one, so identities checks
    // has_value() itself.
    QStringList chain;
    if (block.intent) {
        for (const auto &component : block.intent->components)
            chain << describe(component);
    }
    return (chain.isEmpty() ? QStringLiteral("-") : chain.join(" < ")) + " | " +
           describe(block.text);
}

QStringList describe(const QList<ReportMarkdownBlock> &blocks) {
    QStringList out;
    for (const auto &block : blocks)
        out << describe(block);
    return out;
}

} // namespace

class ReportMarkdownTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void parse_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("blocks");
        QTest::newRow("headings") << "# Итоги\n\n## Решения\n\n#### Детали"
                                  << QStringList{"h1 | Итоги", "h2 | Решения", "h4 | Детали"};
        QTest::newRow("paragraphs apart") << "Первый абзац.\n\nВторой абзац."
                                          << QStringList{"p | Первый абзац.", "p | Второй абзац."};
        // A single newline is a soft break and becomes a space. Two spaces before the newline make
        // a hard break, which stays as a newline within the same block.
        QTest::newRow("soft and hard line breaks")
            << "раз\nдва  \nтри" << QStringList{"p | раз два\nтри"};
        QTest::newRow("bold word and link in one block")
            << "Срок **пятница**, см. [план](https://example.com/plan)."
            << QStringList{"p | Срок {s:пятница}, см. {>https://example.com/plan:план}."};
        QTest::newRow("emphasis runs")
            << "*курсив* **жирный** `код` ~~старое~~ ***оба***"
            << QStringList{"p | {e:курсив} {s:жирный} {c:код} {d:старое} {es:оба}"};
        // The address is repeated on every run inside the link, so the bold and the plain part
        // each lead to it.
        QTest::newRow("styles inside a link")
            << "[**важно** тут](https://e.example)"
            << QStringList{"p | {s>https://e.example:важно}{>https://e.example: тут}"};
        // Ordinals go on from the list's own start, so the items are li3 and li4 and not li1 and
        // li2.
        QTest::newRow("ordered list keeps its start")
            << "3. три\n4. четыре" << QStringList{"p < li3 < ol | три", "p < li4 < ol | четыре"};
        QTest::newRow("ordered list with a paren delimiter")
            << "7) семь\n8) восемь" << QStringList{"p < li7 < ol | семь", "p < li8 < ol | восемь"};
        // Bullet items are numbered too. The inner list counts from 1 again, and the outer one
        // goes on with li2 after it.
        QTest::newRow("nested bullets")
            << "- внешний\n  - внутренний\n- снова"
            << QStringList{"p < li1 < ul | внешний", "p < li1 < ul < li1 < ul | внутренний",
                           "p < li2 < ul | снова"};
        // The blank line is needed: in CommonMark an ordered list can interrupt a paragraph only
        // when it starts with 1, and this one starts with 2.
        QTest::newRow("ordered inside bullets")
            << "- пункт\n\n  2. второй"
            << QStringList{"p < li1 < ul | пункт", "p < li2 < ol < li1 < ul | второй"};
        // The indented paragraph repeats the chain of the first one, li1 included, which is how a
        // second paragraph of an item differs from a new item.
        QTest::newRow("list item with two paragraphs")
            << "1. первый\n\n   продолжение\n2. второй"
            << QStringList{"p < li1 < ol | первый", "p < li1 < ol | продолжение",
                           "p < li2 < ol | второй"};
        QTest::newRow("heading inside a list item")
            << "- # Раздел" << QStringList{"h1 < li1 < ul | Раздел"};
        QTest::newRow("quote inside a list item")
            << "- > цитата" << QStringList{"p < quote < li1 < ul | цитата"};
        QTest::newRow("block quote")
            << "> сказано\n> дважды" << QStringList{"p < quote | сказано дважды"};
        // Inside code the asterisks and the inner indentation stay as written, and the newline
        // before the closing fence is not part of the text.
        QTest::newRow("fenced code block keeps its lines")
            << "```swift\nlet a = 1\n  let b = **2**\n```"
            << QStringList{"code(swift) | let a = 1\n  let b = **2**"};
        // The language hint is empty here, and the four columns of indentation that mark the code
        // are removed.
        QTest::newRow("indented code block")
            << "    x = 1\n    y = 2" << QStringList{"code() | x = 1\ny = 2"};
        // Columns count from 0. The header has a kind of its own without an index, and the body
        // rows are numbered from 1.
        QTest::newRow("table") << "| Имя | Срок |\n|---|---:|\n| Анна | пн |\n| Борис | вт |"
                               << QStringList{"cell0 < headrow < table | Имя",
                                              "cell1 < headrow < table | Срок",
                                              "cell0 < row1 < table | Анна",
                                              "cell1 < row1 < table | пн",
                                              "cell0 < row2 < table | Борис",
                                              "cell1 < row2 < table | вт"};
        // The gap shows in the numbering: the body row goes from cell0 to cell2, so code reading
        // the blocks must use the column and never the position in the list.
        QTest::newRow("empty table cell yields no block")
            << "| A | B | C |\n|---|---|---|\n| 1 |  | 3 |"
            << QStringList{"cell0 < headrow < table | A", "cell1 < headrow < table | B",
                           "cell2 < headrow < table | C", "cell0 < row1 < table | 1",
                           "cell2 < row1 < table | 3"};
        QTest::newRow("inline HTML stays text")
            << "до <b onclick=\"x()\">жирно</b> после"
            << QStringList{"p | до <b onclick=\"x()\">жирно</b> после"};
        // The lines of an HTML block keep their newlines, unlike the soft breaks of a paragraph,
        // yet the block is reported as an ordinary paragraph.
        QTest::newRow("HTML block stays text")
            << "<div>\n<script>alert(1)</script>\n</div>\n\nдальше"
            << QStringList{"p | <div>\n<script>alert(1)</script>\n</div>", "p | дальше"};
        // Decimal 1046 and hexadecimal 416 are the same letter. Code point 0 turns into U+FFFD,
        // written here as its three UTF-8 bytes, and an unknown entity name stays as typed.
        QTest::newRow("entities") << "&amp; &lt;b&gt; &#1046; &#x416; &copy; &#0; &nosuchname;"
                                  << QStringList{QString::fromUtf8(
                                         "p | & <b> Ж Ж © \xEF\xBF\xBD &nosuchname;")};
        QTest::newRow("escaped characters") << "\\*не курсив\\*" << QStringList{"p | *не курсив*"};
        QTest::newRow("image shows its description")
            << "![схема](https://e.example/a.png)" << QStringList{"p | схема"};
        // The rule itself has no text and gives no block, although describe has a word for its
        // kind.
        QTest::newRow("text after a thematic break")
            << "раз\n\n---\n\nдва" << QStringList{"p | раз", "p | два"};
        // From here on nothing parsed has any text. The result is then one block without an intent
        // that holds the source unchanged, so parse does not return an empty list.
        QTest::newRow("empty text") << "" << QStringList{"- | "};
        QTest::newRow("only blank lines") << "  \n\n \n" << QStringList{"- |   \n\n \n"};
        QTest::newRow("no characters after parsing")
            << "---\n\n***" << QStringList{"- | ---\n\n***"};
        QTest::newRow("empty heading only") << "#" << QStringList{"- | #"};
    }
    void parse() {
        QFETCH(QString, markdown);
        QFETCH(QStringList, blocks);
        QCOMPARE(describe(ReportMarkdownBlock::parse(markdown)), blocks);
    }

    // Blocks are told apart by identity alone: no two blocks share one, and the plain fallback
    // has none at all.
    void identities_data() {
        QTest::addColumn<QString>("markdown");
        // Mixes headings, styled text, nested lists, a table and a quote, so ids are compared
        // across different kinds of block.
        QTest::newRow("mixed document")
            << "# A\n\nb **c**\n\n- d\n  - e\n\n| f | g |\n|---|---|\n| h | i |\n\n> j";
        QTest::newRow("fallback") << "";
    }
    void identities() {
        QFETCH(QString, markdown);
        const auto blocks = ReportMarkdownBlock::parse(markdown);
        QSet<int> seen;
        for (const auto &block : blocks) {
            // An id of 0 is reserved for the fallback block and goes together with a missing
            // intent, in both directions.
            QCOMPARE(block.id == 0, !block.intent.has_value());
            // A block takes its id from the innermost component around it, the first in the chain.
            if (block.intent)
                QCOMPARE(block.intent->components.first().identity, block.id);
            QVERIFY2(!seen.contains(block.id), qPrintable(describe(block)));
            seen.insert(block.id);
        }
    }

    void group_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("elements"); // "table:<cells>" or "block"
        const QString table = "| a | b |\n|---|---|\n| 1 | 2 |\n";
        QTest::newRow("paragraphs") << "x\n\ny" << QStringList{"block", "block"};
        QTest::newRow("tables around a paragraph")
            << table + "\nмежду\n\n" + table << QStringList{"table:4", "block", "table:4"};
        // The tables touch in the block list, with nothing between their cells. They stay two
        // elements, so being neighbours is not enough to be grouped.
        QTest::newRow("tables one after the other")
            << table + "\n" + table << QStringList{"table:4", "table:4"};
        // Every line of the table is indented by two spaces to keep it inside the item. The last
        // replacement leaves a line of spaces only, and the unindented text after it falls outside
        // the list.
        QTest::newRow("table inside a list item")
            << "- пункт\n\n  " + QString(table).replace("\n", "\n  ") + "\nпосле"
            << QStringList{"block", "table:4", "block"};
        QTest::newRow("fallback") << "" << QStringList{"block"};
    }
    void group() {
        QFETCH(QString, markdown);
        QFETCH(QStringList, elements);
        QStringList shapes;
        for (const auto &element :
             ReportMarkdownElement::group(ReportMarkdownBlock::parse(markdown))) {
            // Four blocks mean two header cells and two body cells. Empty cells have no block and
            // would not be counted.
            if (element.tableID)
                shapes << "table:" + QString::number(element.blocks.size());
            else
                shapes << "block";
            // Outside a table, grouping joins nothing: each block becomes its own element.
            if (!element.tableID)
                QCOMPARE(element.blocks.size(), 1);
        }
        QCOMPARE(shapes, elements);
    }

    void rows_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("columns");
        // H marks the heading row and R a body row. Each cell is written as its column, an equals
        // sign and its described text.
        QTest::newRow("header and rows")
            << "| Кто | Что |\n|---|---|\n| Анна | **отчёт** |\n| Борис | план |"
            << QStringList{"H 0=Кто 1=Что", "R 0=Анна 1={s:отчёт}", "R 0=Борис 1=план"} << 2;
        // The column count stays 3 although the body row has only two cells, because the last of
        // them is in column 2.
        QTest::newRow("empty cell in the middle") << "| A | B | C |\n|---|---|---|\n| 1 |  | 3 |"
                                                  << QStringList{"H 0=A 1=B 2=C", "R 0=1 2=3"} << 3;
        // The source has three columns, but nothing in the third has text, so no block tells of it
        // and the count is 2.
        QTest::newRow("last column empty everywhere") << "| A | B |  |\n|---|---|---|\n| 1 | 2 |  |"
                                                      << QStringList{"H 0=A 1=B", "R 0=1 1=2"} << 2;
        // The blank row disappears altogether, so a position in the result need not match the
        // row's position in the source.
        QTest::newRow("row with no text at all") << "| A | B |\n|---|---|\n|  |  |\n| 1 | 2 |"
                                                 << QStringList{"H 0=A 1=B", "R 0=1 1=2"} << 2;
        QTest::newRow("body row wider than the header is cut to it")
            << "| A |\n|---|\n| 1 | 2 |" << QStringList{"H 0=A", "R 0=1"} << 1;
        QTest::newRow("no table") << "просто текст" << QStringList{} << 0;
    }
    void rows() {
        QFETCH(QString, markdown);
        QFETCH(QStringList, rows);
        QFETCH(int, columns);
        // The rows are made from the block list alone; for text without a table both the rows and
        // the column count come out empty or 0.
        const auto tableRows = ReportMarkdownRow::rows(ReportMarkdownBlock::parse(markdown));
        QStringList shapes;
        QSet<int> ids;
        for (const auto &row : tableRows) {
            QString shape = row.isHeading ? "H" : "R";
            for (auto it = row.cells.cbegin(); it != row.cells.cend(); ++it)
                shape += " " + QString::number(it.key()) + "=" + describe(it.value());
            shapes << shape;
            // Row ids must differ within a table, the heading row included.
            QVERIFY(!ids.contains(row.id));
            ids.insert(row.id);
        }
        QCOMPARE(shapes, rows);
        QCOMPARE(ReportMarkdownRow::columnCount(tableRows), columns);
    }

    // The delimiter row's alignments are kept with the table, one per column.
    void tableAlignments() {
        const auto blocks = ReportMarkdownBlock::parse(
            "| a | b | c | d |\n|---|:---|:---:|---:|\n| 1 | 2 | 3 | 4 |");
        // Looks along the chain of the first cell for the table component, which is where the
        // alignments are stored.
        const auto table = blocks.first().intent->first(Kind::table);
        QVERIFY(table);
        using Alignment = ReportMarkdownIntent::Component::Alignment;
        QCOMPARE(table->alignments, (QList<Alignment>{Alignment::none, Alignment::left,
                                                      Alignment::center, Alignment::right}));
        // All eight cells must lead to the same table identity.
        for (const auto &block : blocks)
            QCOMPARE(block.intent->first(Kind::table)->identity, table->identity);
    }

    // A parse that is given up stops at once and keeps nothing of the structure.
    void cancelledParse() {
        // The flag is already set when parse starts. The result has the same form as the fallback
        // for text without structure: the source, unchanged, in one block.
        const std::atomic<bool> cancelled(true);
        QCOMPARE(describe(ReportMarkdownBlock::parse("# Итоги\n\nтекст", cancelled)),
                 QStringList{"- | # Итоги\n\nтекст"});
        // The bound leaves open whether a cancelled build has one entry or none, so callers should
        // not count on entries[0] here.
        QVERIFY(ReportMarkdownDocument::build("# Итоги\n\nтекст", cancelled).entries.size() <= 1);
        // A flag that is present but false must not alter the result.
        const std::atomic<bool> running(false);
        QCOMPARE(describe(ReportMarkdownBlock::parse("# Итоги", running)),
                 QStringList{"h1 | Итоги"});
    }

    // Text nested thousands deep with thousands of style changes: every run shares the one chain
    // of components around it, however deep, instead of a copy of its own.
    void deepNestingSharesTheChain() {
        // Each > opens one more block quote without needing a space, so 3000 of them are 3000
        // levels deep.
        const int depth = 3000;
        QString markdown(depth, u'>');
        markdown += u' ';
        QString expected;
        for (int i = 0; i < 3000; ++i) {
            // Each round adds an emphasised a and a plain b, with the style changing at every
            // letter.
            markdown += "*a*b";
            expected += "ab";
        }
        const auto blocks = ReportMarkdownBlock::parse(markdown);
        QCOMPARE(blocks.size(), 1);
        QCOMPARE(blocks[0].text.toPlainText(), expected);
        // There are 6000 stretches of alternating style but only 3000 spans: plain text takes up
        // no span.
        QCOMPARE(blocks[0].text.spans().size(), 3000);
        const auto &components = blocks[0].intent->components;
        // The extra component is the paragraph. It is innermost and therefore first, and the rest
        // of the chain is quotes.
        QCOMPARE(components.size(), depth + 1);
        QCOMPARE(components.first().kind, Kind::paragraph);
        for (auto it = std::next(components.begin()); it != components.end(); ++it)
            QCOMPARE(it->kind, Kind::blockQuote);
        // Equal to a chain read again from the same parse, and to one of another parse.
        QCOMPARE(*blocks[0].intent, *ReportMarkdownBlock::parse(markdown)[0].intent);
        // Dropping one > leaves 2999 quotes. A chain one level shorter must not compare equal,
        // even though the text is the same.
        QVERIFY(!(*blocks[0].intent == *ReportMarkdownBlock::parse(markdown.mid(1))[0].intent));
    }

    // Styled text is equal however it was put together, and reads back as the runs it was made of.
    void textRuns() {
        ReportMarkdownText pieces;
        pieces.append("раз ");
        // Two neighbouring pieces of the same style have to merge into one run, or pieces would
        // differ from whole, where they are added at once.
        pieces.append("два", ReportMarkdownText::strong);
        pieces.append("три", ReportMarkdownText::strong);
        pieces.append(" ");
        pieces.append("ссылка", {}, "https://e.example");
        pieces.append("\n");
        ReportMarkdownText whole;
        whole.append("раз ");
        whole.append("дватри", ReportMarkdownText::strong);
        ReportMarkdownText rest;
        rest.append(" ");
        rest.append("ссылка", {}, "https://e.example");
        rest.append("\n");
        // Appending a whole text has to move its styles along: the link starts at 1 in rest and at
        // 11 in whole, after the ten characters already there.
        whole.append(rest);
        QCOMPARE(pieces, whole);
        QCOMPARE(describe(whole), QString("раз {s:дватри} {>https://e.example:ссылка}\n"));
        whole.chopFinalLineBreak();
        QCOMPARE(whole.toPlainText(), QString("раз дватри ссылка"));
        // whole has lost its final break while pieces still has it, so comparison must take a
        // difference in plain characters into account too.
        QVERIFY(!(whole == pieces));
        ReportMarkdownText linkAtEnd;
        // Here the break is inside the link, so the link's run has to shrink from two characters
        // to one along with the text.
        linkAtEnd.append("x\n", {}, "https://e.example");
        linkAtEnd.chopFinalLineBreak();
        QCOMPARE(describe(linkAtEnd), QString("{>https://e.example:x}"));
        ReportMarkdownText onlyBreak;
        // Once the only character is gone its style must go too, without leaving a span of length
        // zero.
        onlyBreak.append("\n", ReportMarkdownText::code);
        onlyBreak.chopFinalLineBreak();
        QVERIFY(onlyBreak.isEmpty());
        QVERIFY(onlyBreak.spans().isEmpty());
    }

    void render_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("drawn"); // kind[level]/marker@indent text
        QTest::newRow("headings") << "# А\n\n## Б\n\n#### В" << QStringList{"h1 А", "h2 Б", "h4 В"};
        // The marker changes from • to ◦ below the first level, and each level adds 20 to the
        // indent.
        QTest::newRow("bullets nested")
            << "- внешний\n  - внутренний" << QStringList{"•@0 внешний", "◦@20 внутренний"};
        QTest::newRow("ordered from 9")
            << "9. девять\n10. десять" << QStringList{"9.@0 девять", "10.@0 десять"};
        QTest::newRow("big ordinal") << "123456789. много" << QStringList{"123456789.@0 много"};
        // The marker belongs to every paragraph of the item, so the second one carries "3." as
        // well.
        QTest::newRow("two paragraphs of one item")
            << "3. начало\n\n   конец" << QStringList{"3.@0 начало", "3.@0 конец"};
        // The innermost list decides the marker, while the indent counts the lists of both kinds.
        QTest::newRow("ordered inside bullets")
            << "- пункт\n\n  1. вложенный" << QStringList{"•@0 пункт", "1.@20 вложенный"};
        // The heading wins over the item around it: neither marker nor indent is expected.
        QTest::newRow("heading inside an item") << "- ## Итоги" << QStringList{"h2 Итоги"};
        QTest::newRow("quote inside an item") << "- > цитата" << QStringList{"•@0 цитата"};
        // The indent stops growing at 80. The fifth level reaches it with 4 times 20, and the
        // sixth, which would be at 100, stays there.
        QTest::newRow("six deep") << "- 1\n  - 2\n    - 3\n      - 4\n        - 5\n          - 6"
                                  << QStringList{"•@0 1",  "◦@20 2", "◦@40 3",
                                                 "◦@60 4", "◦@80 5", "◦@80 6"};
        // Quotes, code and plain paragraphs are all of kind body, so the shape does not tell them
        // apart.
        QTest::newRow("quote, code and plain text")
            << "> цитата\n\n```\nкод\n```\n\nтекст"
            << QStringList{"body цитата", "body код", "body текст"};
        QTest::newRow("nothing parsed") << "---" << QStringList{"body ---"};
    }
    void render() {
        QFETCH(QString, markdown);
        QFETCH(QStringList, drawn);
        QStringList shapes;
        for (const auto &block : ReportMarkdownBlock::parse(markdown)) {
            const ReportMarkdownParagraph paragraph = ReportMarkdownParagraph::render(block);
            // Rendering adds the kind, the marker and the indent but must leave the text and its
            // styles alone.
            QCOMPARE(paragraph.text, block.text);
            switch (paragraph.kind) {
            case ReportMarkdownParagraph::Kind::heading:
                shapes << "h" + QString::number(paragraph.level) + " " + describe(paragraph.text);
                break;
            case ReportMarkdownParagraph::Kind::listItem:
                shapes << paragraph.marker + "@" + QString::number(paragraph.indent) + " " +
                              describe(paragraph.text);
                break;
            case ReportMarkdownParagraph::Kind::body:
                shapes << "body " + describe(paragraph.text);
                break;
            }
        }
        QCOMPARE(shapes, drawn);
    }

    // The document the view draws: one entry per element, tables with their rows; an empty cell
    // has no entry at all, so a wide table of mostly empty cells costs what its text costs.
    void document() {
        // Builds a table with 50 header cells and 200 body rows that fill only their first cell,
        // x0 to x199.
        QString sparse = "|";
        for (int column = 0; column < 50; ++column)
            sparse += "h|";
        sparse += "\n|";
        for (int column = 0; column < 50; ++column)
            sparse += "---|";
        sparse += "\n";
        for (int row = 0; row < 200; ++row)
            sparse += "|x" + QString::number(row) + "\n";
        const ReportMarkdownDocument document =
            ReportMarkdownDocument::build("# Итоги\n\n" + sparse + "\nпосле");
        // The heading, the whole table and the closing paragraph make one entry each, however many
        // cells the table has.
        QCOMPARE(document.entries.size(), 3);
        QCOMPARE(document.entries[0].isTable, false);
        QCOMPARE(document.entries[0].paragraph.kind, ReportMarkdownParagraph::Kind::heading);
        QCOMPARE(document.entries[2].paragraph.text.toPlainText(), QString("после"));
        const auto &table = document.entries[1];
        QVERIFY(table.isTable);
        QCOMPARE(table.columnCount, 50);
        QCOMPARE(table.rows.size(), 201);
        QCOMPARE(table.rows[0].cells.size(), 50);
        // Row 0 is the header, so row 1 holds x0 and each text is one behind its row. One stored
        // cell per row means 200 in the body instead of 10,000.
        for (qsizetype row = 1; row < table.rows.size(); ++row) {
            QCOMPARE(table.rows[row].cells.size(), 1);
            QCOMPARE(table.rows[row].cells.value(0).toPlainText(), "x" + QString::number(row - 1));
        }
        // Counts the heading and the last paragraph, 50 header cells and 200 filled body cells,
        // 252 in all. The empty cells add nothing.
        QCOMPARE(document.blockCount, 2 + 50 + 200);

        const ReportMarkdownDocument empty = ReportMarkdownDocument::build("");
        // Even an empty report has one entry, with empty text, so looking up the last entry works
        // without a special case.
        QCOMPARE(empty.entries.size(), 1);
        QCOMPARE(empty.entries[0].paragraph.text, ReportMarkdownText());
    }

    // The report's plain text, as it is copied and read out: entries joined by line breaks, a
    // table's cells by tabs and its rows by line breaks, empty cells included; any stretch of it
    // from one place to another.
    void plainText_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("text");
        // The text leaves out list markers and link addresses and keeps only the words.
        QTest::newRow("paragraphs") << "**один** [два](https://e.example)\n\n- три"
                                    << "один два\nтри";
        // The empty cell still takes its place: two tabs in a row stand between 1 and 3, so pasted
        // columns line up.
        QTest::newRow("table with an empty cell")
            << "до\n\n| a | b | c |\n|---|---|---|\n| 1 |  | 3 |\n\nпосле"
            << "до\na\tb\tc\n1\t\t3\nпосле";
        QTest::newRow("empty") << ""
                               << "";
    }
    void plainText() {
        QFETCH(QString, markdown);
        QFETCH(QString, text);
        const ReportMarkdownDocument document = ReportMarkdownDocument::build(markdown);
        QCOMPARE(document.length(), text.size());
        const qsizetype last = document.entries.size() - 1;
        // From the start of the first entry to the end of the last has to give exactly the whole
        // text, including the breaks between entries.
        QCOMPARE(document.text(0, 0, last, document.entries[last].length), text);
        // Every stretch, by places in the whole text.
        for (qsizetype from = 0; from <= text.size(); ++from) {
            for (qsizetype to = from; to <= text.size(); ++to) {
                const auto [fromEntry, fromOffset] = document.placeAt(from);
                const auto [toEntry, toOffset] = document.placeAt(to);
                // offsetOf must undo placeAt at every position, the separators between cells and
                // entries included.
                QCOMPARE(document.offsetOf(fromEntry, fromOffset), from);
                QCOMPARE(document.text(fromEntry, fromOffset, toEntry, toOffset),
                         text.mid(from, to - from));
            }
        }
    }

    // A place in a table's text names its cell: each cell starts where its text does, and the
    // tab or line break after a cell counts as that cell's end.
    void tableCells() {
        const ReportMarkdownDocument document =
            ReportMarkdownDocument::build("| ab | c |\n|---|---|\n|  | defg |");
        // The offsets below count in this string: ab is 0 to 1, the tab 2, c 3, the line break 4,
        // the second row's tab 5, and defg runs from 6 to 9.
        QCOMPARE(document.entryText(0), QString("ab\tc\n\tdefg"));
        QCOMPARE(document.cellStart(0, 0, 0), 0);
        QCOMPARE(document.cellStart(0, 0, 1), 3);
        // The empty cell starts at 5, where its own tab stands, and the cell after it at 6.
        QCOMPARE(document.cellStart(0, 1, 0), 5);
        QCOMPARE(document.cellStart(0, 1, 1), 6);
        const auto place = [&](qsizetype offset) {
            const auto cell = document.cellAt(0, offset);
            return QList<qsizetype>{cell.row, cell.column, cell.offset};
        };
        QCOMPARE(place(1), (QList<qsizetype>{0, 0, 1}));
        // Offset 2 is the tab after ab and gives offset 2 in that cell, just past its last letter.
        QCOMPARE(place(2), (QList<qsizetype>{0, 0, 2}));
        QCOMPARE(place(3), (QList<qsizetype>{0, 1, 0}));
        // Offset 5 is both the start and the end of the empty cell, so it gives offset 0 there and
        // not a place in the next cell.
        QCOMPARE(place(5), (QList<qsizetype>{1, 0, 0}));
        // The cell defg starts at 6, so 8 lies 2 characters into it.
        QCOMPARE(place(8), (QList<qsizetype>{1, 1, 2}));
        // Offset 10 is the end of the whole text, where no separator follows, and still gives the
        // end of the last cell.
        QCOMPARE(place(10), (QList<qsizetype>{1, 1, 4}));
        // An empty cell can be asked for like any other and answers with empty text, although the
        // rows hold no entry for it.
        QCOMPARE(document.cellText(0, 1, 0), ReportMarkdownText());
    }
};

QTEST_MAIN(ReportMarkdownTest)
#include "tst_reportmarkdown.moc"
