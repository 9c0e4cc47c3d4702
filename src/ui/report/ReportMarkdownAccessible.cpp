/*
 * Presents a report, its tables and their links to assistive tools as a tree of Qt accessibility
 * interfaces. The factory makes a ReportMarkdownAccessible for a report or table widget; its
 * children are parts, one for each entry or cell, and the children of a part are its links. Parts
 * and links are made when first asked for, registered with Qt and remembered by id, and each
 * parent deletes the ones it made. Parts read the current document or layout at every call. The
 * text functions serve the report alone and translate between Qt's flat character offsets and the
 * document's pairs of entry and offset.
 */
#include "ReportMarkdownAccessible.h"

#include "ReportMarkdownTable.h"
#include "ReportMarkdownView.h"
#include "analysis/ReportMarkdownDocument.h"

#include <QPointer>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QWidget>

#include <algorithm>

namespace {

using Position = ReportMarkdownSelection::Position;

// How far around an offset words and sentences are looked for.
constexpr int boundaryReach = 1024;

// Starts with the widget itself and climbs through its parents, so it finds the report both from
// the report view and from a table widget inside one. Null when the widget is null or has no
// report above it.
ReportMarkdownView *reportOf(QWidget *widget) {
    for (; widget; widget = widget->parentWidget()) {
        if (auto *view = qobject_cast<ReportMarkdownView *>(widget))
            return view;
    }
    return nullptr;
}

// One link of a paragraph or a cell. Pressing it selects it: links in a report open nothing.
class LinkAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Keeps the parent's id and not its pointer: looking up the id of a deleted interface gives
    // null, where a pointer would dangle.
    LinkAccessible(QAccessibleInterface *parent, QWidget *owner, Position from, Position to,
                   QString text, QString url)
        : m_parent(QAccessible::uniqueId(parent))
        , m_owner(owner)
        , m_from(from)
        , m_to(to)
        , m_text(std::move(text))
        , m_url(std::move(url)) {}

    // The QPointer turns null with its widget, so a link that a tool still holds becomes invalid
    // once the owner is gone.
    bool isValid() const override { return m_owner; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override {
        return m_owner ? m_owner->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface *parent() const override {
        return QAccessible::accessibleInterface(m_parent);
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        switch (kind) {
        case QAccessible::Name:
            return m_text;
        case QAccessible::Value:
            return m_url;
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}
    // Marks the place where the link begins, not its whole extent: it is the caret rectangle at
    // m_from, moved to screen coordinates. It is empty when there is no report or no such
    // rectangle, and state() then reports the link as off screen.
    QRect rect() const override {
        ReportMarkdownView *view = reportOf(m_owner);
        if (!view)
            return {};
        const QRect at = view->caretRect(m_from.text, m_from.offset);
        return at.isEmpty() ? at : QRect(view->mapToGlobal(at.topLeft()), at.size());
    }
    QAccessible::Role role() const override { return QAccessible::Link; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.readOnly = true;
        state.linked = true;
        state.focusable = true;
        state.offscreen = rect().isEmpty();
        if (ReportMarkdownView *view = reportOf(m_owner)) {
            // A link has no keyboard focus of its own. It counts as focused while the report has
            // the focus and the selection covers exactly this link, which is what doAction() sets
            // up.
            const ReportMarkdownSelection *selection = view->selection();
            state.focused =
                view->hasFocus() && selection->start() == m_from && selection->end() == m_to;
        }
        return state;
    }
    // The cast matters because the result travels as void*: the action interface is the second
    // base class, so its address differs from that of the QAccessibleInterface part.
    void *interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface
                   ? static_cast<QAccessibleActionInterface *>(this)
                   : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &actionName) override {
        ReportMarkdownView *view = reportOf(m_owner);
        if (actionName != pressAction() || !view)
            return;
        // Focus and selection together make state() report this link as focused; the scroll then
        // brings the end of the link into view.
        view->setFocus(Qt::OtherFocusReason);
        view->selection()->select(m_from, m_to);
        view->scrollToPlace(m_to.text, m_to.offset);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QAccessible::Id m_parent;
    QPointer<QWidget> m_owner;
    Position m_from;
    Position m_to;
    QString m_text;
    QString m_url;
};

// One element of a report, or one cell of a table, for assistive tools; its links are its
// children.
class PartAccessible : public QAccessibleInterface {
public:
    PartAccessible(QWidget *owner, int index)
        : m_owner(owner)
        , m_index(index) {}
    // Registered interfaces belong to Qt's cache, so they are deleted through their ids and not
    // with delete.
    ~PartAccessible() override {
        for (QAccessible::Id id : std::as_const(m_links))
            QAccessible::deleteAccessibleInterface(id);
    }

    bool isValid() const override { return describe().valid; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override {
        return m_owner ? m_owner->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface *parent() const override {
        return m_owner ? QAccessible::queryAccessibleInterface(m_owner) : nullptr;
    }
    // The index counts only the spans that carry a link, in the order of the text. The link is
    // made at the first request and later requests get the same object, so a tool sees a stable
    // identity.
    QAccessibleInterface *child(int index) const override {
        const Description description = describe();
        const QList<ReportMarkdownText::Span> links = linksOf(description);
        if (index < 0 || index >= links.size())
            return nullptr;
        if (const auto found = m_links.constFind(index); found != m_links.cend())
            return QAccessible::accessibleInterface(found.value());
        const ReportMarkdownText::Span &span = links[index];
        // Positions count from the start of the entry, spans from the start of this part's own
        // text. In a cell whose base is 12, a span from 3 to 8 becomes the positions 15 to 20,
        // while its text is cut with the span's own start.
        auto *link = new LinkAccessible(
            const_cast<PartAccessible *>(this), m_owner,
            Position{description.entry, description.base + span.start},
            Position{description.entry, description.base + span.end()},
            description.styled->toPlainText().mid(span.start, span.length), span.link);
        m_links.insert(index, QAccessible::registerAccessibleInterface(link));
        return link;
    }
    int childCount() const override { return int(linksOf(describe()).size()); }
    // Finds only links that child() has already made; for anything else the answer is -1.
    int indexOfChild(const QAccessibleInterface *child) const override {
        const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface *>(child));
        for (auto it = m_links.cbegin(); it != m_links.cend(); ++it) {
            if (it.value() == id)
                return it.key();
        }
        return -1;
    }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    // A table entry has no styled text of its own, so its name is empty; its cells carry the text.
    QString text(QAccessible::Text kind) const override {
        const Description description = describe();
        return kind == QAccessible::Name && description.styled ? description.styled->toPlainText()
                                                               : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override {
        const Description description = describe();
        // A valid rectangle is only set while the owner exists, so past this test m_owner can be
        // used without a check of its own.
        if (!description.rect.isValid())
            return {};
        return QRect(m_owner->mapToGlobal(description.rect.topLeft()), description.rect.size());
    }
    QAccessible::Role role() const override { return describe().role; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.readOnly = true;
        state.selectableText = true;
        state.offscreen = !describe().rect.isValid();
        return state;
    }

private:
    // A snapshot for a single call. styled points into the document or the layout's document, so a
    // Description must not be kept across a change of either.
    struct Description {
        bool valid = false;
        QAccessible::Role role = QAccessible::StaticText;
        const ReportMarkdownText *styled = nullptr;
        qint64 entry = 0;   // of the report
        qsizetype base = 0; // where the text starts in the entry's text
        QRect rect;         // in the owner; invalid while not laid out
    };

    static QList<ReportMarkdownText::Span> linksOf(const Description &description) {
        QList<ReportMarkdownText::Span> links;
        if (!description.styled)
            return links;
        for (const ReportMarkdownText::Span &span : description.styled->spans()) {
            if (!span.link.isEmpty())
                links.append(span);
        }
        return links;
    }

    // Works out afresh what the index stands for: an entry when the owner is a report, a cell when
    // it is a table. An index beyond the present content leaves valid false, so a part does not
    // outlast the text it was made for.
    Description describe() const {
        Description description;
        if (auto *view = qobject_cast<ReportMarkdownView *>(m_owner.data())) {
            const ReportMarkdownDocument *document = view->document();
            if (!document || m_index >= document->entries.size())
                return description;
            const ReportMarkdownDocument::Entry &entry = document->entries[m_index];
            description.valid = true;
            description.entry = m_index;
            if (entry.isTable) {
                description.role = QAccessible::Table;
            } else {
                description.styled = &entry.paragraph.text;
                if (entry.paragraph.kind == ReportMarkdownParagraph::Kind::heading)
                    description.role = QAccessible::Heading;
            }
            // Entries from laidOutEntries() onwards have no place yet; their rectangle stays
            // invalid, which state() turns into off screen.
            if (m_index < view->laidOutEntries())
                description.rect = view->entryRect(m_index);
        } else if (auto *table = qobject_cast<ReportMarkdownTable *>(m_owner.data())) {
            const ReportMarkdownTable::Layout &layout = *table->layout();
            const int columns = layout.columnCount();
            // Cells are numbered row by row, as childCount() counts them: with 3 columns, index 7
            // is row 2, column 1, both counted from 0. The test for no columns has to come first,
            // as it guards the division.
            if (columns == 0 || m_index / columns >= layout.rows().size())
                return description;
            const qsizetype row = m_index / columns;
            const int column = m_index % columns;
            description.valid = true;
            description.role =
                layout.rows()[row].isHeading ? QAccessible::Heading : QAccessible::Cell;
            description.styled = &layout.document().cellText(layout.entry(), row, column);
            description.entry = layout.entry();
            // The text of a table entry runs through all its cells, so links in this cell need the
            // cell's start added to their offsets.
            description.base = layout.document().cellStart(layout.entry(), row, column);
            // Column positions are shifted by the horizontal scroll: a column at 300 in a table
            // scrolled by 120 is reported at 180. Rows need no such shift here.
            if (row < layout.laidOutRows())
                description.rect =
                    QRect(layout.columnLeft(column) - table->horizontalScrollBar()->value(),
                          layout.rowTop(row), layout.columnWidth(column),
                          layout.rowBottom(row) - layout.rowTop(row));
        }
        return description;
    }

    QPointer<QWidget> m_owner;
    int m_index;
    // Link ids by link index. Mutable because child() is const in Qt's interface and yet fills it.
    mutable QHash<int, QAccessible::Id> m_links;
};

// Null for other class names lets Qt go on looking for an interface elsewhere.
QAccessibleInterface *factory(const QString &className, QObject *object) {
    if (className != QLatin1String("ReportMarkdownView") &&
        className != QLatin1String("ReportMarkdownTable"))
        return nullptr;
    auto *widget = qobject_cast<QWidget *>(object);
    return widget ? new ReportMarkdownAccessible(widget) : nullptr;
}

} // namespace

void ReportMarkdownAccessible::installFactory() {
    // The initialiser of a function's static runs once, so repeated calls do not register the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

ReportMarkdownAccessible::ReportMarkdownAccessible(QWidget *widget)
    : DrawnTextAccessible(widget, qobject_cast<ReportMarkdownTable *>(widget)
                                      ? QAccessible::Table
                                      : QAccessible::Document) {}

// Deleting a part also deletes its links, through the part's destructor. Interfaces of table
// widgets never enter m_children and are not deleted here.
ReportMarkdownAccessible::~ReportMarkdownAccessible() {
    for (QAccessible::Id id : std::as_const(m_children))
        QAccessible::deleteAccessibleInterface(id);
}

int ReportMarkdownAccessible::childCount() const {
    if (auto *view = qobject_cast<ReportMarkdownView *>(widget()))
        return view->document() ? int(view->document()->entries.size()) : 0;
    // The number of cells, row by row; PartAccessible::describe() relies on the same numbering to
    // turn an index back into a row and a column.
    if (auto *table = qobject_cast<ReportMarkdownTable *>(widget()))
        return int(table->layout()->rows().size()) * table->layout()->columnCount();
    return 0;
}

QAccessibleInterface *ReportMarkdownAccessible::child(int index) const {
    if (index < 0 || index >= childCount())
        return nullptr;
    if (auto *view = qobject_cast<ReportMarkdownView *>(widget())) {
        // A table near the part in view has its widget, which speaks for itself.
        if (ReportMarkdownTable *table = view->tableView(index))
            return QAccessible::queryAccessibleInterface(table);
    }
    // Entries without a table widget, and the cells of a table, get a part. A table entry can
    // therefore answer with its widget's interface at one time and with a part at another, under
    // the same index.
    if (const auto found = m_children.constFind(index); found != m_children.cend())
        return QAccessible::accessibleInterface(found.value());
    auto *part = new PartAccessible(widget(), index);
    m_children.insert(index, QAccessible::registerAccessibleInterface(part));
    return part;
}

int ReportMarkdownAccessible::indexOfChild(const QAccessibleInterface *child) const {
    if (!child)
        return -1;
    // Only a table widget's interface passes this cast. Parts return a null object() and go on to
    // the search by id below.
    if (auto *table = qobject_cast<ReportMarkdownTable *>(child->object())) {
        auto *view = qobject_cast<ReportMarkdownView *>(widget());
        return view ? int(view->entryOf(table)) : -1;
    }
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface *>(child));
    // Knows only the parts that child() has made so far; a part not yet asked for has no id to
    // match.
    for (auto it = m_children.cbegin(); it != m_children.cend(); ++it) {
        if (it.value() == id)
            return it.key();
    }
    return -1;
}

// A table widget is refused the text interface of DrawnTextAccessible: the text functions here go
// through documentOf(), which is null for a table, so it would pass for an empty text.
void *ReportMarkdownAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface && !qobject_cast<ReportMarkdownView *>(widget()))
        return QAccessibleWidget::interface_cast(type);
    return DrawnTextAccessible::interface_cast(type);
}

namespace {

// Unlike reportOf(), does not climb to the parents, so a table widget inside a report gives null.
ReportMarkdownView *viewOf(QWidget *widget) {
    return qobject_cast<ReportMarkdownView *>(widget);
}

// The report view's document, when there is one.
const ReportMarkdownDocument *documentOf(QWidget *widget) {
    ReportMarkdownView *view = viewOf(widget);
    return view ? view->document() : nullptr;
}

// Qt's text interface counts in int, hence the narrowing here and in characterCount().
int offsetOf(const ReportMarkdownDocument &document, Position at) {
    return int(document.offsetOf(at.text, at.offset));
}

// The inverse of offsetOf(). A negative offset is taken as 0 before the document is asked.
Position positionOf(const ReportMarkdownDocument &document, int offset) {
    const auto [entry, inEntry] = document.placeAt(std::max(offset, 0));
    return Position{entry, inEntry};
}

} // namespace

// The range in flat offsets, or nothing when there is no document or the selection is empty; a
// bare cursor is told by cursorPosition() instead.
std::optional<std::pair<int, int>> ReportMarkdownAccessible::selectedRange() const {
    const ReportMarkdownDocument *document = documentOf(widget());
    if (!document || viewOf(widget())->selection()->isEmpty())
        return std::nullopt;
    const ReportMarkdownSelection *selection = viewOf(widget())->selection();
    return std::pair(offsetOf(*document, selection->start()),
                     offsetOf(*document, selection->end()));
}

void ReportMarkdownAccessible::select(int start, int end) {
    if (const ReportMarkdownDocument *document = documentOf(widget()))
        viewOf(widget())->selection()->select(positionOf(*document, start),
                                              positionOf(*document, end));
}

void ReportMarkdownAccessible::clearSelection() {
    if (ReportMarkdownView *view = viewOf(widget()))
        view->selection()->clear();
}

int ReportMarkdownAccessible::cursorPosition() const {
    const ReportMarkdownDocument *document = documentOf(widget());
    return document ? offsetOf(*document, viewOf(widget())->selection()->cursor()) : 0;
}

// An empty or reversed range gives an empty string. stretchAt() also uses this to fetch the text
// around an offset.
QString ReportMarkdownAccessible::text(int startOffset, int endOffset) const {
    const ReportMarkdownDocument *document = documentOf(widget());
    if (!document || endOffset <= startOffset)
        return {};
    const Position from = positionOf(*document, startOffset);
    const Position to = positionOf(*document, endOffset);
    return document->text(from.text, from.offset, to.text, to.offset);
}

int ReportMarkdownAccessible::characterCount() const {
    const ReportMarkdownDocument *document = documentOf(widget());
    return document ? int(document->length()) : 0;
}

QRect ReportMarkdownAccessible::characterRect(int offset) const {
    const ReportMarkdownDocument *document = documentOf(widget());
    if (!document)
        return {};
    ReportMarkdownView *view = viewOf(widget());
    const Position at = positionOf(*document, offset);
    // Stays empty when the entry is not laid out yet, or when it is a table that has no widget at
    // the moment.
    QRect rect;
    if (!document->entries[at.text].isTable) {
        if (at.text < view->laidOutEntries())
            rect = view->characterRect(at.text, at.offset);
    } else if (ReportMarkdownTable *table = view->tableView(at.text)) {
        rect = table->characterRect(at.offset);
        // The table answers in its own coordinates, so the corner is moved into the view's before
        // the common step to the screen. The size is kept, so an empty rectangle is still
        // recognised as empty below.
        rect.moveTopLeft(table->mapTo(view, rect.topLeft()));
    }
    return rect.isEmpty() ? QRect() : QRect(view->mapToGlobal(rect.topLeft()), rect.size());
}

int ReportMarkdownAccessible::offsetAtPoint(const QPoint &point) const {
    const ReportMarkdownDocument *document = documentOf(widget());
    if (!document)
        return -1;
    ReportMarkdownView *view = viewOf(widget());
    // A point that hits no text gives -1, not the nearest offset.
    const auto at = view->positionAt(view->mapFromGlobal(point));
    return at ? offsetOf(*document, *at) : -1;
}

// Only the start of the substring is brought into view; its end is ignored.
void ReportMarkdownAccessible::scrollToSubstring(int startIndex, int) {
    const ReportMarkdownDocument *document = documentOf(widget());
    if (!document)
        return;
    const Position at = positionOf(*document, startIndex);
    viewOf(widget())->scrollToPlace(at.text, at.offset);
}

// No attributes are reported: the string is empty and the range is the empty one at the offset.
QString ReportMarkdownAccessible::attributes(int offset, int *startOffset, int *endOffset) const {
    *startOffset = *endOffset = offset;
    return {};
}

// The stretch around an offset as a half-open range, so the second number is the first offset
// after it. The offset is first brought between 0 and the length. stretch() builds the
// neighbouring stretches from this.
std::pair<int, int>
ReportMarkdownAccessible::stretchAt(int offset, QAccessible::TextBoundaryType boundary) const {
    const ReportMarkdownDocument *document = documentOf(widget());
    if (!document)
        return {0, 0};
    const int length = int(document->length());
    offset = std::clamp(offset, 0, length);
    if (boundary == QAccessible::NoBoundary)
        return {0, length};
    // Lines are not the wrapped lines on screen: a line and a paragraph are the same stretch here.
    if (boundary == QAccessible::LineBoundary || boundary == QAccessible::ParagraphBoundary) {
        // A paragraph, or one row of a table.
        const Position at = positionOf(*document, offset);
        const ReportMarkdownDocument::Entry &entry = document->entries[at.text];
        qsizetype from = 0;
        qsizetype to = entry.length;
        if (entry.isTable && !entry.rowStarts.isEmpty()) {
            const auto place = document->cellAt(at.text, at.offset);
            from = entry.rowStarts[place.row];
            // The next row's start less one leaves out the break between the rows. With row starts
            // 0, 10 and 25, row 1 runs from 10 to 24; in an entry that begins at offset 100 this
            // is 110 to 124, and the break added below makes it 125.
            to = place.row + 1 < entry.rowStarts.size() ? entry.rowStarts[place.row + 1] - 1
                                                        : entry.length;
        }
        const int start = int(document->offsetOf(at.text, from));
        const int end = int(document->offsetOf(at.text, to));
        // With its line break, as a text view gives a line.
        return {start, end < length ? end + 1 : end};
    }
    // Only this window is searched, however long the report is. At offset 5000 of 5500 it runs
    // from 3976 to 5500, and the offset is 1024 within it. A word or sentence reaching beyond the
    // window is cut at its edge.
    const int windowStart = std::max(offset - boundaryReach, 0);
    const int windowEnd = std::min(offset + boundaryReach, length);
    const QString window = text(windowStart, windowEnd);
    const auto kind = boundary == QAccessible::CharBoundary   ? QTextBoundaryFinder::Grapheme
                      : boundary == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                              : QTextBoundaryFinder::Sentence;
    QTextBoundaryFinder finder(kind, window);
    finder.setPosition(offset - windowStart);
    // An offset already on a boundary begins its own stretch. In "ab cd" offset 4 gives 3 to 5,
    // while offset 2 gives the space alone, 2 to 3. The finder returns -1 when nothing lies
    // before, hence the lower limit.
    int start = offset - windowStart;
    if (!finder.isAtBoundary())
        start = std::max(int(finder.toPreviousBoundary()), 0);
    // The search backwards may have moved the finder, so it is put back before the search
    // forwards.
    finder.setPosition(offset - windowStart);
    int end = int(finder.toNextBoundary());
    // No boundary ahead, as at the very end of the text: the stretch ends with the window.
    if (end < 0)
        end = int(window.size());
    return {windowStart + start, windowStart + end};
}

// Neighbours are found by stepping just over the edge of the stretch at the offset. For words in
// "ab cd" at offset 4, that stretch is 3 to 5; the one before is the stretch at 2, the space, and
// after it there is only the empty range at 5.
std::pair<int, int> ReportMarkdownAccessible::stretch(int offset,
                                                      QAccessible::TextBoundaryType boundary,
                                                      Side side) const {
    switch (side) {
    case Side::at:
        break;
    case Side::before:
        // A stretch that begins at 0 has nothing before it, so the empty range at the start is
        // returned.
        if (const int start = stretchAt(offset, boundary).first; start > 0)
            return stretchAt(start - 1, boundary);
        return {0, 0};
    case Side::after:
        if (const int end = stretchAt(offset, boundary).second; end < characterCount())
            return stretchAt(end, boundary);
        return {characterCount(), characterCount()};
    }
    return stretchAt(offset, boundary);
}
