/*
 * Parses Markdown with md4c and turns its stream of callbacks into a flat list of styled text
 * blocks. The callbacks all forward to one collector, which keeps a stack of the open components
 * in a shared tree; text goes to the last block when that belongs to the innermost component, and
 * otherwise starts a new one. Enter and leave events have to arrive properly nested, because each
 * leave undoes what its enter pushed. A nonzero return from a callback ends the parse, and the
 * source then comes back as one plain block.
 */
#include "ReportMarkdownBlock.h"

#include <md4c.h>

#include <QHash>

#include <climits>

namespace {

using Component = ReportMarkdownIntent::Component;
using Kind = Component::Kind;

// The character an entity stands for; the entity's own text when it names nothing we know.
QString entityText(const QString &entity) {
    // Keyed by the bare name, without "&" and ";", and case-sensitive. A name that is not here
    // stays in the text as it was written.
    static const QHash<QString, QString> named = {
        {"amp", "&"},         {"lt", "<"},         {"gt", ">"},         {"quot", "\""},
        {"apos", "'"},        {"nbsp", "\u00A0"},  {"copy", "\u00A9"},  {"reg", "\u00AE"},
        {"trade", "\u2122"},  {"mdash", "\u2014"}, {"ndash", "\u2013"}, {"hellip", "\u2026"},
        {"laquo", "\u00AB"},  {"raquo", "\u00BB"}, {"bdquo", "\u201E"}, {"ldquo", "\u201C"},
        {"rdquo", "\u201D"},  {"lsquo", "\u2018"}, {"rsquo", "\u2019"}, {"times", "\u00D7"},
        {"minus", "\u2212"},  {"deg", "\u00B0"},   {"euro", "\u20AC"},  {"sect", "\u00A7"},
        {"middot", "\u00B7"}, {"bull", "\u2022"},  {"larr", "\u2190"},  {"rarr", "\u2192"},
    };
    if (entity.size() < 3 || !entity.startsWith(u'&') || !entity.endsWith(u';'))
        return entity;
    // "&#x20AC;" gives the body "#x20AC", read as hexadecimal from its third character; "&#8364;"
    // gives "#8364", read as decimal from its second. Both yield U+20AC.
    const QString body = entity.mid(1, entity.size() - 2);
    if (body.startsWith(u'#')) {
        bool ok = false;
        const bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
        // A number too large for uint, or one with no digits, clears `ok` and so ends as the
        // replacement character.
        const uint code = body.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        // Zero, surrogates and values beyond Unicode stand for the replacement character.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return QString(QChar(0xFFFD));
        const char32_t character = code;
        // Converted from UCS-4 because a character above U+FFFF needs two QChars: U+1F600 becomes
        // a surrogate pair.
        return QString::fromUcs4(&character, 1);
    }
    return named.value(body, entity);
}

// Turns md4c's events into blocks: each run of text goes to the block of its innermost
// component, with the chain of components around it shared, not copied.
class BlockCollector {
public:
    QList<ReportMarkdownBlock> blocks;

    // Two tree nodes per block, since a block often brings a container along: an item of a tight
    // list adds a listItem and a paragraph node for one block of text.
    void reserve(qsizetype blockCount) {
        blocks.reserve(blockCount);
        m_tree->reserve(2 * blockCount);
    }

    explicit BlockCollector(const std::atomic<bool> *cancelled)
        : m_cancelled(cancelled) {}

    int enterBlock(MD_BLOCKTYPE type, void *detail) {
        if (isCancelled())
            return 1;
        // A list nested in a tight item has to become a child of the item, not of the paragraph
        // that addText() opened for the item's text.
        closeImplicitParagraph();
        switch (type) {
        // Nothing is pushed for these three, so leaveBlock() must return for them before it pops
        // the stack.
        case MD_BLOCK_DOC:
        case MD_BLOCK_THEAD:
        case MD_BLOCK_TBODY:
            // No component of their own: a row says itself whether it is the header row.
            if (type == MD_BLOCK_THEAD)
                m_inTableHead = true;
            if (type == MD_BLOCK_TBODY)
                m_inTableHead = false;
            return 0;
        case MD_BLOCK_QUOTE:
            push(Kind::blockQuote);
            break;
        case MD_BLOCK_UL:
            push(Kind::unorderedList);
            // Each open list has its own counter, so an outer list goes on with its numbers after
            // an inner one ends. Unordered items are counted too, from 1.
            m_listCounters.append(1);
            break;
        case MD_BLOCK_OL:
            push(Kind::orderedList);
            // The number the source starts with: a list that begins with "3." gives its items the
            // ordinals 3, 4 and so on.
            m_listCounters.append(static_cast<MD_BLOCK_OL_DETAIL *>(detail)->start);
            break;
        case MD_BLOCK_LI: {
            // The reference is used before the next push(), which may move the tree's nodes.
            Component &item = push(Kind::listItem);
            if (!m_listCounters.isEmpty())
                item.ordinal = m_listCounters.last()++;
            break;
        }
        case MD_BLOCK_HR:
            push(Kind::thematicBreak);
            break;
        case MD_BLOCK_H:
            push(Kind::header).level =
                static_cast<int>(static_cast<MD_BLOCK_H_DETAIL *>(detail)->level);
            break;
        case MD_BLOCK_CODE: {
            // The language is empty for an indented code block, which has no info string: its size
            // is then zero.
            const MD_ATTRIBUTE &lang = static_cast<MD_BLOCK_CODE_DETAIL *>(detail)->lang;
            push(Kind::codeBlock).languageHint = QString::fromUtf8(lang.text, lang.size);
            break;
        }
        case MD_BLOCK_HTML:
            // Raw HTML is never interpreted: it stays a paragraph of its source text.
        case MD_BLOCK_P:
            push(Kind::paragraph);
            break;
        case MD_BLOCK_TABLE:
            push(Kind::table);
            m_tableRows.append(0);
            // Kept as an index into the tree, because a reference would not survive the nodes
            // added for rows and cells.
            m_tables.append(m_stack.last());
            break;
        case MD_BLOCK_TR:
            if (m_inTableHead) {
                push(Kind::tableHeaderRow);
            } else {
                // Body rows are numbered from 1 within their table; a header row is given no
                // index.
                Component &row = push(Kind::tableRow);
                if (!m_tableRows.isEmpty())
                    row.rowIndex = ++m_tableRows.last();
            }
            m_cellColumn = 0;
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD: {
            // Columns count from 0 and start again with each row.
            const int column = m_cellColumn++;
            push(Kind::tableCell).column = column;
            // The delimiter row's alignments reach us with the header's cells.
            if (type == MD_BLOCK_TH && !m_tables.isEmpty()) {
                auto &alignments = m_tree->at(m_tables.last()).alignments;
                // Appends only the next column in sequence, so the list has no gaps or duplicates:
                // column 0 needs an empty list, column 1 a list of one.
                if (alignments.size() == column)
                    alignments.append(alignment(static_cast<MD_BLOCK_TD_DETAIL *>(detail)->align));
            }
            break;
        }
        }
        return 0;
    }

    // Does not look at the cancel flag; the next enterBlock() or text() does.
    int leaveBlock(MD_BLOCKTYPE type) {
        // Has to come before the pop below: otherwise that would remove the implicit paragraph and
        // leave the list item open.
        closeImplicitParagraph();
        switch (type) {
        case MD_BLOCK_DOC:
        case MD_BLOCK_THEAD:
        case MD_BLOCK_TBODY:
            m_inTableHead = false;
            return 0;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
            if (!m_listCounters.isEmpty())
                m_listCounters.removeLast();
            break;
        case MD_BLOCK_TABLE:
            if (!m_tableRows.isEmpty())
                m_tableRows.removeLast();
            if (!m_tables.isEmpty())
                m_tables.removeLast();
            break;
        // The identity check matters for a block without any text: the last collected block then
        // belongs to something earlier and must keep its ending.
        case MD_BLOCK_CODE:
        case MD_BLOCK_HTML:
            // The source's line break after the last line is no text of the block.
            if (!blocks.isEmpty() && !m_stack.isEmpty() &&
                blocks.last().id == m_tree->at(m_stack.last()).identity) {
                blocks.last().text.chopFinalLineBreak();
                // A fence around one blank line holds just a line break, so nothing is left of it
                // and it yields no block.
                if (blocks.last().text.isEmpty())
                    blocks.removeLast();
            }
            break;
        default:
            break;
        }
        // Takes off the component that the matching enterBlock() pushed.
        if (!m_stack.isEmpty())
            m_stack.removeLast();
        return 0;
    }

    int enterSpan(MD_SPANTYPE type, void *detail) {
        // Styles are counted, not switched, so that the end of an inner strong span leaves the
        // outer one in force. A span that is neither a style nor a link, such as an image, changes
        // nothing here, and its alternative text is collected as ordinary text.
        if (int *depth = styleDepth(type))
            ++*depth;
        else if (type == MD_SPAN_A)
            m_links.append(attributeText(static_cast<MD_SPAN_A_DETAIL *>(detail)->href));
        return 0;
    }

    int leaveSpan(MD_SPANTYPE type) {
        if (int *depth = styleDepth(type))
            --*depth;
        else if (type == MD_SPAN_A && !m_links.isEmpty())
            m_links.removeLast();
        return 0;
    }

    // One paragraph arrives in several calls: "a &amp; b" comes as "a ", "&amp;" and " b", which
    // addText() joins in the same block. The characters are not null-terminated, so the size is
    // needed.
    int text(MD_TEXTTYPE type, const MD_CHAR *characters, MD_SIZE size) {
        if (isCancelled())
            return 1;
        const QString source = QString::fromUtf8(characters, qsizetype(size));
        switch (type) {
        case MD_TEXT_NULLCHAR:
            addText(QString(QChar(0xFFFD)));
            break;
        case MD_TEXT_BR:
            addText(QStringLiteral("\n"));
            break;
        // A line break that is mere source layout becomes a space, so the paragraph can be wrapped
        // anew; a hard break above stays a line break.
        case MD_TEXT_SOFTBR:
            addText(QStringLiteral(" "));
            break;
        case MD_TEXT_ENTITY:
            addText(entityText(source));
            break;
        default:
            // Normal text, code, and raw HTML, which is shown as the text it is.
            addText(source);
            break;
        }
        return 0;
    }

private:
    // Relaxed order is enough, since the flag stands alone and no other data is read on the
    // strength of it.
    bool isCancelled() const { return m_cancelled && m_cancelled->load(std::memory_order_relaxed); }

    // How many spans of an inline style enclose the text; null for spans that are no style.
    int *styleDepth(MD_SPANTYPE type) {
        switch (type) {
        case MD_SPAN_EM:
            return &m_emphasis;
        case MD_SPAN_STRONG:
            return &m_strong;
        case MD_SPAN_CODE:
            return &m_code;
        case MD_SPAN_DEL:
            return &m_strikethrough;
        default:
            return nullptr;
        }
    }

    // Opens a component inside the innermost open one, or as a root (parent -1) when none is open.
    // Identities start at 1, which leaves 0 for text outside any block.
    Component &push(Kind kind) {
        Component component;
        component.kind = kind;
        component.identity = ++m_lastIdentity;
        m_stack.append(m_tree->add(std::move(component), m_stack.isEmpty() ? -1 : m_stack.last()));
        return m_tree->at(m_stack.last());
    }

    static Component::Alignment alignment(MD_ALIGN align) {
        switch (align) {
        case MD_ALIGN_LEFT:
            return Component::Alignment::left;
        case MD_ALIGN_CENTER:
            return Component::Alignment::center;
        case MD_ALIGN_RIGHT:
            return Component::Alignment::right;
        default:
            return Component::Alignment::none;
        }
    }

    // Text straight inside a list item (a tight list) is a paragraph of that item all the same.
    void closeImplicitParagraph() {
        // md4c sends no event for this paragraph, so the flag is the one sign that the top of the
        // stack is ours to remove.
        if (m_implicitParagraph) {
            m_stack.removeLast();
            m_implicitParagraph = false;
        }
    }

    void addText(const QString &text) {
        // An empty run must not open a paragraph or a block.
        if (text.isEmpty())
            return;
        // For "- a" with "- b" nested below it, the outer list is 1, its item 2 and the implicit
        // paragraph 3; the inner ones are 4, 5 and 6. The two blocks get the ids 3 and 6.
        if (!m_stack.isEmpty() && m_tree->at(m_stack.last()).kind == Kind::listItem) {
            push(Kind::paragraph);
            m_implicitParagraph = true;
        }
        ReportMarkdownText::Styles styles;
        if (m_emphasis > 0)
            styles |= ReportMarkdownText::emphasis;
        if (m_strong > 0)
            styles |= ReportMarkdownText::strong;
        if (m_code > 0)
            styles |= ReportMarkdownText::code;
        if (m_strikethrough > 0)
            styles |= ReportMarkdownText::strikethrough;
        const QString link = m_links.isEmpty() ? QString() : m_links.last();
        const int key = m_stack.isEmpty() ? 0 : m_tree->at(m_stack.last()).identity;
        // Comparing with the last block is enough: identities are not reused, and the runs of one
        // component arrive together.
        if (blocks.isEmpty() || blocks.last().id != key) {
            ReportMarkdownBlock block;
            block.id = key;
            // The intent shares ownership of the tree, which therefore outlives the collector.
            if (!m_stack.isEmpty())
                block.intent = ReportMarkdownIntent(m_tree, m_stack.last());
            blocks.append(std::move(block));
        }
        blocks.last().text.append(text, styles, link);
    }

    static QString attributeText(const MD_ATTRIBUTE &attribute) {
        QString text;
        // The offsets hold one more entry than there are parts, and the last equals the size. For
        // "a?x=1&amp;y=2" they are 0, 5, 10 and 13; the parts "a?x=1", "&amp;" and "y=2" give
        // "a?x=1&y=2". An absent attribute has no offsets and gives an empty string.
        for (int i = 0; attribute.substr_offsets && attribute.substr_offsets[i] < attribute.size;
             ++i) {
            const MD_OFFSET begin = attribute.substr_offsets[i];
            const MD_OFFSET end = attribute.substr_offsets[i + 1];
            const QString part = QString::fromUtf8(attribute.text + begin, qsizetype(end - begin));
            switch (attribute.substr_types[i]) {
            case MD_TEXT_NULLCHAR:
                text += QChar(0xFFFD);
                break;
            case MD_TEXT_ENTITY:
                text += entityText(part);
                break;
            default:
                text += part;
                break;
            }
        }
        return text;
    }

    // Not owned: the flag has to outlive the parse. Null means that the parse cannot be cancelled.
    const std::atomic<bool> *m_cancelled = nullptr;
    QSharedPointer<ReportMarkdownIntent::Tree> m_tree =
        QSharedPointer<ReportMarkdownIntent::Tree>::create();
    QList<int> m_stack;  // the open components in the tree, outermost first
    QList<int> m_tables; // the open tables in the tree
    // The next item's ordinal for each open list, innermost last.
    QList<qint64> m_listCounters;
    // The number of body rows seen so far in each open table.
    QList<int> m_tableRows;
    // The targets of the open links; the innermost applies to the text.
    QStringList m_links;
    bool m_implicitParagraph = false;
    bool m_inTableHead = false;
    int m_cellColumn = 0;
    int m_lastIdentity = 0;
    int m_emphasis = 0;
    int m_strong = 0;
    int m_code = 0;
    int m_strikethrough = 0;
};

QList<ReportMarkdownBlock> plainBlock(const QString &markdown) {
    ReportMarkdownBlock block;
    block.text.append(markdown);
    return {block};
}

} // namespace

QList<ReportMarkdownBlock> ReportMarkdownBlock::parse(const QString &markdown) {
    // The temporary flag lives until the call returns, which is as long as the collector needs it.
    return parse(markdown, std::atomic<bool>(false));
}

QList<ReportMarkdownBlock> ReportMarkdownBlock::parse(const QString &markdown,
                                                      const std::atomic<bool> &cancelled) {
    // md4c reads these bytes in place, so they must stay alive throughout md_parse().
    const QByteArray source = markdown.toUtf8();
    // MD_SIZE is an unsigned 32-bit count; the cast below would cut a larger size short.
    if (quint64(source.size()) > UINT_MAX)
        return plainBlock(markdown);

    BlockCollector collector(&cancelled);
    // Room for about as many blocks as the text has lines and cell borders, so that the lists
    // do not move while they grow: room that is never written costs no memory.
    const qsizetype expected = source.count('\n') + source.count('|') + 1;
    collector.reserve(expected);
    MD_PARSER parser{};
    parser.abi_version = 0;
    // CommonMark with tables and strikethrough; links only where the source writes them.
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH;
    // Lambdas without captures convert to the C function pointers md4c expects; the collector
    // comes back through the user data pointer.
    parser.enter_block = [](MD_BLOCKTYPE type, void *detail, void *data) {
        return static_cast<BlockCollector *>(data)->enterBlock(type, detail);
    };
    parser.leave_block = [](MD_BLOCKTYPE type, void *, void *data) {
        return static_cast<BlockCollector *>(data)->leaveBlock(type);
    };
    parser.enter_span = [](MD_SPANTYPE type, void *detail, void *data) {
        return static_cast<BlockCollector *>(data)->enterSpan(type, detail);
    };
    parser.leave_span = [](MD_SPANTYPE type, void *, void *data) {
        return static_cast<BlockCollector *>(data)->leaveSpan(type);
    };
    parser.text = [](MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size, void *data) {
        return static_cast<BlockCollector *>(data)->text(type, text, size);
    };
    if (md_parse(source.constData(), MD_SIZE(source.size()), &parser, &collector) != 0)
        return plainBlock(markdown);

    // Source such as "---" parses well but has no text, so it is shown as written.
    if (collector.blocks.isEmpty())
        return plainBlock(markdown);
    // A member is not moved implicitly on return; without this the list would be returned as a
    // copy.
    return std::move(collector.blocks);
}
