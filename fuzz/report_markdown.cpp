// A report's Markdown parsed into blocks (md4c underneath), grouped into the elements the
// report view draws, and made into the document it draws with its plain text.
#include "FuzzSupport.h"

#include "analysis/ReportMarkdownBlock.h"
#include "analysis/ReportMarkdownDocument.h"
#include "analysis/ReportMarkdownElement.h"

using Kind = ReportMarkdownIntent::Component::Kind;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString markdown =
        QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<ReportMarkdownBlock> blocks = ReportMarkdownBlock::parse(markdown);
    FUZZ_CHECK(!blocks.isEmpty());
    for (const ReportMarkdownBlock &block : blocks) {
        if (!block.intent)
            continue;
        FUZZ_CHECK(!block.intent->components.isEmpty());
        FUZZ_CHECK(block.id == block.intent->components.first().identity);
        if (const auto header = block.intent->first(Kind::header))
            FUZZ_CHECK(header->level >= 1 && header->level <= 6);
    }

    // Grouping only gathers: the blocks stay all there, in order, and a table element holds
    // the cells of one table.
    const QList<ReportMarkdownElement> elements = ReportMarkdownElement::group(blocks);
    QList<ReportMarkdownBlock> gathered;
    for (const ReportMarkdownElement &element : elements) {
        FUZZ_CHECK(!element.blocks.isEmpty());
        FUZZ_CHECK(element.tableID || element.blocks.size() == 1);
        for (const ReportMarkdownBlock &block : element.blocks) {
            if (element.tableID) {
                const auto table = block.intent ? block.intent->first(Kind::table) : std::nullopt;
                FUZZ_CHECK(table && table->identity == *element.tableID);
            }
            gathered.append(block);
        }
    }
    FUZZ_CHECK(gathered == blocks);

    // The document's plain text is as long as it says, and every place in it maps there and back.
    const ReportMarkdownDocument document = ReportMarkdownDocument::build(markdown);
    FUZZ_CHECK(document.entries.size() == elements.size());
    const qsizetype last = document.entries.size() - 1;
    const QString text = document.text(0, 0, last, document.entries[last].length);
    FUZZ_CHECK(text.size() == document.length());
    for (qsizetype offset = 0; offset <= text.size();
         offset += std::max<qsizetype>(text.size() / 64, 1)) {
        const auto [entry, inEntry] = document.placeAt(offset);
        FUZZ_CHECK(document.offsetOf(entry, inEntry) == offset);
        if (document.entries[entry].isTable && document.entries[entry].columnCount > 0) {
            const auto cell = document.cellAt(entry, inEntry);
            FUZZ_CHECK(document.cellStart(entry, cell.row, cell.column) + cell.offset == inEntry);
        }
    }
    return 0;
}
