// A report's Markdown parsed into blocks (md4c underneath) and grouped into the elements the
// report view draws.
#include "FuzzSupport.h"

#include "analysis/ReportMarkdownBlock.h"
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
    return 0;
}
