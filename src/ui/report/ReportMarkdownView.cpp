/*
 * Turns Markdown into a growing column of placed entries and keeps that column in step with
 * scrolling, resizing and style changes. setMarkdown parses off the main flow and hands the
 * document to install, which resets all layout state. From then on everything goes through
 * schedule and step: step extends m_places piece by piece until needsMore is satisfied, then
 * settles the height hint, the scroll position and the table widgets, in that order. Painting, hit
 * testing and caret placement only read m_places, so they cover just what has been laid out.
 */
#include "ReportMarkdownView.h"

#include "ReportMarkdownAccessible.h"
#include "ReportMarkdownStyle.h"
#include "analysis/ReportMarkdownDocument.h"

#include "platform/BackgroundTasks.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// How many characters of laid-out text the view keeps for drawing.
constexpr int cachedCharacters = 256 * 1024;
// How long one step of laying out may take before the window gets its turn again.
constexpr qint64 stepNanoseconds = 8 * 1000 * 1000;
// A report of more blocks than this is freed in the background: that takes a while.
constexpr qsizetype blocksFreedInPlace = 4096;

// The deleter decides where the document is freed when the last reference goes: 4096 blocks are
// deleted on the spot, 4097 go to the pool. Table layouts are given the document as well, so
// dropping m_document need not be the moment it dies.
std::shared_ptr<const ReportMarkdownDocument> shared(ReportMarkdownDocument document) {
    return std::shared_ptr<const ReportMarkdownDocument>(
        new ReportMarkdownDocument(std::move(document)), [](const ReportMarkdownDocument *done) {
            if (done->blockCount <= blocksFreedInPlace)
                delete done;
            else
                BackgroundTasks::pool()->start([done] { delete done; });
        });
}

} // namespace

// The order matters at the end: setMarkdown calls install, which uses m_selection, so the
// selection has to exist first, and the styles are filled in before any layout can ask for them.
ReportMarkdownView::ReportMarkdownView(const QString &markdown, QWidget *parent)
    : QWidget(parent)
    , m_texts(cachedCharacters) {
    ReportMarkdownAccessible::installFactory();
    // The vertical policy is Fixed, so a surrounding layout takes the height from sizeHint, which
    // updateHint raises as more of the report is laid out.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_stepTimer.setSingleShot(true);
    // A zero interval fires once the event loop has handled what is already waiting, so input and
    // painting get in between two steps.
    m_stepTimer.setInterval(0);
    connect(&m_stepTimer, &QTimer::timeout, this, &ReportMarkdownView::step);

    using Position = ReportMarkdownSelection::Position;
    ReportMarkdownSelection::Owner owner;
    // These callbacks can run while no document is installed, between setMarkdown and the return
    // of its parse, hence the null checks.
    owner.textBetween = [this](Position from, Position to) {
        return m_document ? m_document->text(from.text, from.offset, to.text, to.offset)
                          : QString();
    };
    owner.length = [this](qint64 entry) {
        return m_document && entry >= 0 && entry < m_document->entries.size()
                   ? m_document->entries[entry].length
                   : 0;
    };
    owner.end = [this] {
        if (!m_document)
            return Position{};
        const qsizetype last = m_document->entries.size() - 1;
        return Position{last, m_document->entries[last].length};
    };
    owner.positionAt = [this](QPoint point) { return positionAt(point); };
    owner.caretRect = [this](Position at) { return caretRect(at.text, at.offset); };
    // A hidden view has an empty area of height 0; the lower bound keeps a page at least one pixel
    // tall.
    owner.pageHeight = [this] {
        const QRect area = viewArea();
        return std::max(area.height(), 1);
    };
    owner.ensureVisible = [this](QRect rect) { ensureVisible(rect); };
    m_selection = new ReportMarkdownSelection(this, std::move(owner));
    connect(m_selection, &ReportMarkdownSelection::changed, this,
            &ReportMarkdownView::selectionChanged);

    updateStyles();
    setMarkdown(markdown);
}

// Only raises the flag and does not wait. The parse holds its own reference to the flag, so it can
// go on reading it after this widget is gone.
ReportMarkdownView::~ReportMarkdownView() {
    *m_cancelParse = true;
}

void ReportMarkdownView::setMarkdown(const QString &markdown) {
    m_markdown = markdown;
    const quint64 generation = ++m_generation;
    // Clears the old report at once, so nothing of it is painted or selectable while the new text
    // is parsed. With a null document install neither emits documentChanged nor schedules a step.
    install(nullptr);
    // A parse still running for the previous text stops: its result would be dropped anyway.
    *m_cancelParse = true;
    // A fresh flag instead of resetting the old one: the earlier parse shares the old flag and has
    // to go on seeing true.
    m_cancelParse = std::make_shared<std::atomic<bool>>(false);
    BackgroundTasks::run(
        this,
        [markdown, cancelled = m_cancelParse] {
            // Works on copies of the text and the flag and touches no member, since this part runs
            // in the background.
            return shared(ReportMarkdownDocument::build(markdown, *cancelled));
        },
        [this, generation](std::exception_ptr error,
                           std::shared_ptr<const ReportMarkdownDocument> document) {
            // A newer text has replaced the one this parse was for.
            if (generation != m_generation)
                return;
            // A parse that throws still gives a readable report, built by plain from the same
            // text. m_markdown is that text, because the generation check above has just passed.
            install(error ? shared(ReportMarkdownDocument::plain(m_markdown))
                          : std::move(document));
        });
}

// `entry` has to be below laidOutEntries(); there is no range check. The height of the last entry
// can still grow with the next step.
QRect ReportMarkdownView::entryRect(qsizetype entry) const {
    const Place &place = m_places[entry];
    return QRect(0, place.top, m_width, place.height);
}

QPoint ReportMarkdownView::textOrigin(qsizetype entry) const {
    const ReportMarkdownParagraph &paragraph = m_document->entries[entry].paragraph;
    return QPoint(textLeft(paragraph), paddingAbove(paragraph));
}

// A linear search is enough here: syncTables keeps widgets only for tables near the part in view.
qsizetype ReportMarkdownView::entryOf(const ReportMarkdownTable *table) const {
    for (auto it = m_tableViews.cbegin(); it != m_tableViews.cend(); ++it) {
        if (it.value() == table)
            return it.key();
    }
    return -1;
}

// QRect's bottom() is the last row inside, so only the padding is taken off. A level 2 heading at
// top 100 and 40 tall has its text from 112 to 139 - 4 = 135, which is 24 rows: 40 less 12 above
// and 4 below.
QRect ReportMarkdownView::textRect(qsizetype entry) const {
    const ReportMarkdownParagraph &paragraph = m_document->entries[entry].paragraph;
    const QRect rect = entryRect(entry);
    const QPoint origin = rect.topLeft() + textOrigin(entry);
    return QRect(origin, QPoint(rect.right(), rect.bottom() - paddingBelow(paragraph)));
}

// Levels are clamped to 1 to 3 and then used as an index from 0, so a level 5 heading takes
// m_headingStyles[2].
ReportMarkdownTextLayout::Style
ReportMarkdownView::textStyle(const ReportMarkdownParagraph &paragraph) const {
    if (paragraph.kind != ReportMarkdownParagraph::Kind::heading)
        return m_bodyStyle;
    return m_headingStyles[std::clamp(paragraph.level, 1, 3) - 1];
}

// The cache answers relative to the text's top left; the origin moves that into this widget.
// Rounding goes outwards to whole pixels, so a span from 10.3 to 15.6 becomes 10 to 16 and no part
// of the character is cut off.
QRect ReportMarkdownView::characterRect(qsizetype entry, qsizetype offset) {
    const ReportMarkdownParagraph &paragraph = m_document->entries[entry].paragraph;
    const QPoint origin = entryRect(entry).topLeft() + textOrigin(entry);
    return m_texts
        .characterRect(entry, paragraph.text, textStyle(paragraph), textWidth(paragraph), offset)
        .translated(origin)
        .toAlignedRect();
}

// The last entry is refused while it is still growing, because `offset` may lie in a piece that
// has no position yet. Callers take the empty rectangle as "nowhere to show": ensureVisible does
// not scroll and paintEvent draws no caret.
QRect ReportMarkdownView::caretRect(qsizetype entry, qsizetype offset) {
    if (!m_document || entry < 0 || entry >= m_places.size() ||
        (entry + 1 == m_places.size() && !m_lastComplete))
        return {};
    if (m_document->entries[entry].isTable) {
        ReportMarkdownTable *table = m_tableViews.value(entry);
        if (!table)
            return {};
        const QRect at = table->characterRect(offset);
        return at.isEmpty() ? at : QRect(table->mapTo(this, at.topLeft()), QSize(1, at.height()));
    }
    const QRect at = characterRect(entry, offset);
    return QRect(at.topLeft(), QSize(1, at.height()));
}

// The margin is measured from the centre, so a caret 20 tall gets 20 pixels above and below its
// middle, which leaves about 10 spare on either side. An empty rectangle, or a view outside a
// QScrollArea, changes nothing.
void ReportMarkdownView::ensureVisible(const QRect &rect) {
    auto *area = qobject_cast<QScrollArea *>(scrollArea());
    if (rect.isEmpty() || !area || !area->widget())
        return;
    const QPoint center = mapTo(area->widget(), rect.center());
    area->ensureVisible(center.x(), center.y(), 0, rect.height());
    schedule();
}

void ReportMarkdownView::scrollToPlace(qsizetype entry, qsizetype offset) {
    ensureVisible(caretRect(entry, offset));
}

// Assistive tools see the report as one long text, so entry and offset pairs are converted to
// offsets in the whole document before they are announced. That work is skipped while
// accessibility is inactive.
void ReportMarkdownView::selectionChanged() {
    update();
    if (m_document && QAccessible::isActive()) {
        const auto offset = [this](ReportMarkdownSelection::Position at) {
            return int(m_document->offsetOf(at.text, at.offset));
        };
        QAccessibleTextCursorEvent cursor(this, offset(m_selection->cursor()));
        QAccessible::updateAccessibility(&cursor);
        QAccessibleTextSelectionEvent selected(this, offset(m_selection->start()),
                                               offset(m_selection->end()));
        QAccessible::updateAccessibility(&selected);
    }
}

// Returning true keeps the focus here. When linkAfter finds nothing more in that direction, the
// base class moves the focus on to another widget.
bool ReportMarkdownView::focusNextPrevChild(bool next) {
    // Tab goes from link to link, selecting each one, and on out of the report after the last.
    if (const auto link = linkAfter(m_selection->cursor(), next)) {
        const auto [from, to] = *link;
        m_selection->select(from, to);
        ensureVisible(caretRect(to.text, to.offset));
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

// Walks entry by entry from `from` and takes the first link starting at or after it, or going back
// the last one ending at or before it. With links at 5 to 10 and 20 to 25, the first selected and
// `from` at 10, forward gives 20 to 25. Backward, 5 to 10 would match by its end, but it is the
// selected one, so the search goes on to earlier entries.
std::optional<std::pair<ReportMarkdownSelection::Position, ReportMarkdownSelection::Position>>
ReportMarkdownView::linkAfter(ReportMarkdownSelection::Position from, bool forward) const {
    using Position = ReportMarkdownSelection::Position;
    if (!m_document)
        return std::nullopt;
    // The link the selection holds now is passed over.
    const Position start = m_selection->start();
    const Position end = m_selection->end();
    const auto links = [&](qsizetype entry) {
        QList<std::pair<Position, Position>> found;
        const ReportMarkdownDocument::Entry &current = m_document->entries[entry];
        // Spans count from the start of their own text, positions from the start of the entry. For
        // a cell starting at 40, a link at 3 to 8 is recorded as 43 to 48; a paragraph has base 0.
        const auto add = [&](const ReportMarkdownText &text, qsizetype base) {
            for (const ReportMarkdownText::Span &span : text.spans()) {
                if (!span.link.isEmpty())
                    found.append(
                        {Position{entry, base + span.start}, Position{entry, base + span.end()}});
            }
        };
        if (!current.isTable) {
            add(current.paragraph.text, 0);
            return found;
        }
        for (qsizetype row = 0; row < current.rows.size(); ++row) {
            for (auto cell = current.rows[row].cells.cbegin();
                 cell != current.rows[row].cells.cend(); ++cell)
                if (!cell->spans().isEmpty())
                    add(cell.value(), m_document->cellStart(entry, row, cell.key()));
        }
        return found;
    };
    const qsizetype count = m_document->entries.size();
    // Both bounds are tested whichever way the loop runs: going back ends at -1, going forward at
    // `count`.
    for (qsizetype entry = from.text; entry >= 0 && entry < count; entry += forward ? 1 : -1) {
        const QList<std::pair<Position, Position>> found = links(entry);
        if (forward) {
            for (const auto &link : found) {
                if (link.first >= from && !(link.first == start && link.second == end))
                    return link;
            }
        } else {
            for (auto link = found.crbegin(); link != found.crend(); ++link) {
                if (link->second <= from && !(link->first == start && link->second == end))
                    return *link;
            }
        }
    }
    return std::nullopt;
}

// A width of 0 asks for nothing: the text wraps to whatever width it is given, and only the height
// depends on the content.
QSize ReportMarkdownView::sizeHint() const {
    return QSize(0, m_hintHeight);
}

QSize ReportMarkdownView::minimumSizeHint() const {
    return QSize(0, m_hintHeight);
}

// Table widgets go before the layouts they show, and every cached place and text goes before the
// new document comes in, since all of them are keyed by entry number and would otherwise be
// applied to the wrong report. m_lastComplete is set to true so that the first layoutPiece opens
// entry 0.
void ReportMarkdownView::install(std::shared_ptr<const ReportMarkdownDocument> document) {
    qDeleteAll(m_tableViews);
    m_tableViews.clear();
    m_tables.clear();
    m_places.clear();
    m_texts.clear();
    m_lastComplete = true;
    m_anchor.reset();
    m_scrollTarget.reset();
    m_heldHeight = 0;
    m_document = std::move(document);
    m_selection->select({}, {});
    updateHint();
    update();
    setSettled(false);
    if (m_document) {
        emit documentChanged();
        schedule();
    }
}

// Rebuilds fonts and colours and drops what was made from the old ones, but leaves m_places alone.
// That is enough for a colour change; after a font change the caller also has to restart the
// layout, because the heights no longer hold.
void ReportMarkdownView::updateStyles() {
    const QColor link = palette().link().color();
    m_bodyStyle = {ReportMarkdownStyle::bodyFont(), bodyLineSpacing, link};
    m_headingStyles[0] = {ReportMarkdownStyle::titleFont(), 0, link};
    m_headingStyles[1] = {ReportMarkdownStyle::title2Font(), 0, link};
    m_headingStyles[2] = {ReportMarkdownStyle::headlineFont(), 0, link};
    m_cellStyles[0] = ReportMarkdownTable::cellStyle(true, this);
    m_cellStyles[1] = ReportMarkdownTable::cellStyle(false, this);
    // These widths were measured with the previous body font.
    m_markerWidths.clear();
    m_texts.clearLayouts();
    for (const auto &layout : std::as_const(m_tables))
        layout->setStyles(m_cellStyles[0], m_cellStyles[1]);
}

// Throws away all places but remembers where the reader was. An anchor that is already set is
// kept: during a run of quick resizes m_places holds only part of the report, and a new anchor
// taken from it would lose the original place.
void ReportMarkdownView::restartLayout() {
    if (!m_places.isEmpty() && !m_anchor) {
        // Keep the entry at the top of the view where it is once the layout is back there.
        const QRect area = viewArea();
        const qsizetype entry = area.isEmpty() ? 0 : entryAt(area.top());
        m_anchor = Anchor{entry, m_places[entry].top};
        // Without this the widget would shrink to the few entries laid out again, and the scroll
        // bar would be cut back to the shorter range.
        m_heldHeight = laidOutHeight();
    }
    m_places.clear();
    m_texts.clear();
    m_lastComplete = true;
    setSettled(false);
    schedule();
}

// The hint is the laid-out height or the held one, whichever is greater. With 5000 held and 1200
// laid out it stays 5000; if the report then completes at 4000, the hold is released and the hint
// becomes 4000. The hold stays as long as an anchor or a scroll target is waiting.
void ReportMarkdownView::updateHint() {
    if (!m_anchor && !m_scrollTarget && (laidOutHeight() >= m_heldHeight || isComplete()))
        m_heldHeight = 0;
    // Qt gives no widget more than QWIDGETSIZE_MAX of height.
    const int height = std::min(std::max(laidOutHeight(), m_heldHeight), QWIDGETSIZE_MAX);
    if (height == m_hintHeight)
        return;
    m_hintHeight = height;
    updateGeometry();
}

// Runs after each step and again whenever the scroll bar's range changes, because a larger hint
// reaches the scroll bar only after the surrounding layout has been redone.
void ReportMarkdownView::scrollToTarget() {
    if (!m_scrollTarget)
        return;
    QAbstractScrollArea *area = scrollArea();
    if (!area)
        return;
    // Once this widget has grown tall enough for it.
    QScrollBar *bar = area->verticalScrollBar();
    // With a target of 3000 and a maximum of 2500 this waits for the widget to grow. Once the
    // widget has its held height there is no more growth to wait for, and setValue limits the
    // target to the range.
    if (bar->maximum() < *m_scrollTarget && height() < m_heldHeight)
        return;
    bar->setValue(*m_scrollTarget);
    m_scrollTarget.reset();
    updateHint();
}

// Many triggers in a row, such as scroll events, lead to a single step, since a timer that is
// already running is left as it is.
void ReportMarkdownView::schedule() {
    if (m_document && !m_stepTimer.isActive())
        m_stepTimer.start();
}

// The time is checked between pieces, so a step can exceed its 8 ms by the length of one piece.
// The hint is updated before scrolling so that the range can grow first, and the tables are synced
// last, against the area that results from the scroll.
void ReportMarkdownView::step() {
    if (!m_document)
        return;
    // Recorded before any work, so that paintEvent notices a later change of the visible area.
    m_steppedArea = viewArea();
    QElapsedTimer timer;
    timer.start();
    while (needsMore() && timer.nsecsElapsed() < stepNanoseconds)
        layoutPiece();

    // The anchor is resolved once its entry is laid out in full: either a later entry has been
    // opened or it is the last one and complete.
    if (m_anchor && m_anchor->entry < m_places.size() &&
        (m_anchor->entry + 1 < m_places.size() || m_lastComplete)) {
        // If the entry was at 900 and is now at 1100, the shift is 200, and a scroll bar at 700 is
        // sent to 900. In a viewport 600 tall the held height becomes 1500, and needsMore keeps
        // the steps going until that much is laid out.
        const int shift = m_places[m_anchor->entry].top - m_anchor->top;
        m_anchor.reset();
        m_heldHeight = 0;
        if (QAbstractScrollArea *area = scrollArea(); area && shift != 0) {
            // Tall enough to scroll there, and laid out that far before the height goes.
            const int target = area->verticalScrollBar()->value() + shift;
            m_scrollTarget = target;
            m_heldHeight = target + area->viewport()->height();
        }
    }
    updateHint();
    scrollToTarget();
    syncTables();
    update();
    if (needsMore())
        schedule();
    else
        setSettled(true);
}

// Requires needsMore() to be true, so that a document and an unfinished entry exist. A finished
// last entry opens the next one 8 pixels below it, at height 0; after an entry from 0 to 20 the
// next starts at 28. Every call then extends the entry at the end by one piece.
void ReportMarkdownView::layoutPiece() {
    if (m_lastComplete) {
        const int top = m_places.isEmpty() ? 0 : m_places.last().bottom() + elementSpacing;
        m_places.append(Place{top, 0});
        m_lastComplete = false;
    }
    const qsizetype entry = m_places.size() - 1;
    const ReportMarkdownDocument::Entry &current = m_document->entries[entry];
    if (current.isTable) {
        const auto layout = tableLayout(entry);
        layout->layoutPiece();
        m_places.last().height = tableHeight(*layout);
        m_lastComplete = layout->isComplete();
        return;
    }
    const ReportMarkdownParagraph &paragraph = current.paragraph;
    bool complete = false;
    // This is the height of the whole text so far, not of the new piece alone, which is why the
    // place's height is assigned and not added to.
    const int textHeight = m_texts.layoutNext(entry, paragraph.text, textStyle(paragraph),
                                              textWidth(paragraph), &complete);
    m_lastComplete = complete;
    m_places.last().height = paddingAbove(paragraph) + textHeight + paddingBelow(paragraph);
}

bool ReportMarkdownView::isComplete() const {
    return m_document && m_places.size() == m_document->entries.size() && m_lastComplete;
}

// An anchor or a held height asks for more even outside the visible part, as the reader's place
// depends on it. Otherwise a visible area from 0 to 599 asks for layout until the height passes
// 599 + 600 = 1199. A hidden view asks for nothing further.
bool ReportMarkdownView::needsMore() const {
    if (!m_document || m_width <= 0 || isComplete())
        return false;
    if (m_anchor || laidOutHeight() < m_heldHeight)
        return true;
    const QRect area = viewArea();
    if (area.isEmpty())
        return false;
    // The part in view and one more screen below it.
    return laidOutHeight() <= area.bottom() + area.height();
}

int ReportMarkdownView::laidOutHeight() const {
    return m_places.isEmpty() ? 0 : m_places.last().bottom();
}

// Starts from a practically endless height because the widget's real height follows from what is
// laid out: clipping to it would leave an empty area at height 0, and layout would never begin.
// The result can therefore reach below the widget's current bottom edge.
QRect ReportMarkdownView::viewArea() const {
    if (!isVisible())
        return {};
    QRect area(0, -QWIDGETSIZE_MAX, std::max(width(), 1), 2 * QWIDGETSIZE_MAX);
    for (const QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        area &= QRect(mapFrom(ancestor, QPoint(0, 0)), ancestor->size());
        if (ancestor->isWindow())
            break;
    }
    return area;
}

QAbstractScrollArea *ReportMarkdownView::scrollArea() const {
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(ancestor))
            return area;
    }
    return nullptr;
}

// Removes the widgets that are too far away, then creates or moves those in range. A table whose
// entry has no place, as just after restartLayout, also loses its widget until it is laid out
// again.
void ReportMarkdownView::syncTables() {
    const QRect area = viewArea();
    // Tables within a screen of the part in view have their widgets; others give theirs up.
    const int top = area.isEmpty() ? 0 : area.top() - area.height();
    // For an empty area the range is 0 to -1, which no place can meet, so all table widgets are
    // removed.
    const int bottom = area.isEmpty() ? -1 : area.bottom() + area.height();
    for (auto it = m_tableViews.begin(); it != m_tableViews.end();) {
        const qsizetype entry = it.key();
        if (entry < m_places.size() && m_places[entry].bottom() >= top &&
            m_places[entry].top <= bottom) {
            ++it;
            continue;
        }
        // The layout is reached through the widget, so its cache is released before the widget is
        // deleted. The layout itself stays in m_tables and keeps its progress for when the table
        // comes back.
        it.value()->layout()->releaseCache();
        delete it.value();
        it = m_tableViews.erase(it);
    }
    if (area.isEmpty())
        return;
    for (qsizetype entry = std::max<qsizetype>(entryAt(top), 0);
         entry < m_places.size() && m_places[entry].top <= bottom; ++entry) {
        if (!m_document->entries[entry].isTable)
            continue;
        ReportMarkdownTable *view = m_tableViews.value(entry);
        if (!view) {
            view = new ReportMarkdownTable(tableLayout(entry), m_selection, this);
            m_tableViews.insert(entry, view);
            view->show();
        }
        const Place &place = m_places[entry];
        // The place includes the padding below the table, the widget does not.
        const QRect geometry(0, place.top, m_width,
                             place.height - ReportMarkdownTable::bottomPadding);
        // A table that gained rows, moved or changed width has a different geometry here; an
        // unchanged one is left alone and not refreshed at every step.
        if (view->geometry() != geometry) {
            view->setGeometry(geometry);
            view->rowsChanged();
        }
    }
}

void ReportMarkdownView::setSettled(bool settled) {
    if (settled == m_settled)
        return;
    m_settled = settled;
    emit settledChanged();
}

// layoutPiece adds this to the entry's height and textOrigin moves the text down by it; both have
// to use the same value or text and place drift apart.
int ReportMarkdownView::paddingAbove(const ReportMarkdownParagraph &paragraph) const {
    if (paragraph.kind != ReportMarkdownParagraph::Kind::heading)
        return 0;
    return paragraph.level == 1 ? 0 : 12;
}

int ReportMarkdownView::paddingBelow(const ReportMarkdownParagraph &paragraph) const {
    return paragraph.kind == ReportMarkdownParagraph::Kind::heading ? 4 : 0;
}

// The marker width is rounded up to whole pixels: with an indent of 20 and a marker 6.4 wide, the
// text starts at 20 + 7 + 9 = 36. Widths are remembered by marker because this is asked for again
// at each layout, paint and hit test.
int ReportMarkdownView::textLeft(const ReportMarkdownParagraph &paragraph) const {
    if (paragraph.kind != ReportMarkdownParagraph::Kind::listItem)
        return 0;
    auto found = m_markerWidths.constFind(paragraph.marker);
    if (found == m_markerWidths.cend()) {
        const int width =
            int(std::ceil(QFontMetricsF(m_bodyStyle.font).horizontalAdvance(paragraph.marker)));
        found = m_markerWidths.insert(paragraph.marker, width);
    }
    return paragraph.indent + found.value() + markerSpacing;
}

qreal ReportMarkdownView::textWidth(const ReportMarkdownParagraph &paragraph) const {
    return m_width - textLeft(paragraph);
}

// `layout` refers to the slot in the hash, so assigning it also stores it. Later calls for the
// same entry get the same object, which carries the layout progress and is shared with the table's
// widget.
std::shared_ptr<ReportMarkdownTable::Layout> ReportMarkdownView::tableLayout(qsizetype entry) {
    auto &layout = m_tables[entry];
    if (!layout) {
        layout = std::make_shared<ReportMarkdownTable::Layout>(m_document, entry);
        layout->setStyles(m_cellStyles[0], m_cellStyles[1]);
    }
    return layout;
}

int ReportMarkdownView::tableHeight(const ReportMarkdownTable::Layout &layout) const {
    return ReportMarkdownTable::heightFor(layout, m_width) + ReportMarkdownTable::bottomPadding;
}

// Places are sorted from top to bottom, so a binary search finds the first one that does not end
// above `y`. With places 0 to 20 and 28 to 50, `y` 24 in the gap gives entry 1, and `y` 60 is
// limited to the last entry, also 1. Gives -1 only when nothing is laid out.
qsizetype ReportMarkdownView::entryAt(int y) const {
    if (m_places.isEmpty())
        return -1;
    const auto found = std::partition_point(m_places.cbegin(), m_places.cend(),
                                            [y](const Place &place) { return place.bottom() < y; });
    return std::min<qsizetype>(found - m_places.cbegin(), m_places.size() - 1);
}

// A point in the gap above an entry counts as its start, one below it as its end. A table without
// a widget cannot be asked for an exact offset, so its end is used.
std::optional<ReportMarkdownSelection::Position> ReportMarkdownView::positionAt(QPoint point) {
    const qsizetype entry = entryAt(point.y());
    if (entry < 0)
        return std::nullopt;
    const QRect rect = entryRect(entry);
    if (m_document->entries[entry].isTable) {
        const qsizetype length = m_document->entries[entry].length;
        if (point.y() < rect.top())
            return ReportMarkdownSelection::Position{entry, 0};
        ReportMarkdownTable *table = m_tableViews.value(entry);
        if (point.y() >= rect.bottom() + 1 || !table)
            return ReportMarkdownSelection::Position{entry, length};
        return ReportMarkdownSelection::Position{entry,
                                                 table->offsetAt(table->mapFrom(this, point))};
    }
    const ReportMarkdownText *text = textOf(entry);
    if (point.y() < rect.top())
        return ReportMarkdownSelection::Position{entry, 0};
    // Below a last entry that is still growing, the end of the text has no position yet, so the
    // point goes on to the cache instead of jumping to the full length.
    if (point.y() >= rect.bottom() + 1 && (entry + 1 < m_places.size() || m_lastComplete))
        return ReportMarkdownSelection::Position{entry, text->size()};
    const ReportMarkdownParagraph &paragraph = m_document->entries[entry].paragraph;
    const QPoint local = point - rect.topLeft() - textOrigin(entry);
    return ReportMarkdownSelection::Position{
        entry, m_texts.offsetAt(entry, *text, textStyle(paragraph), textWidth(paragraph), local)};
}

const ReportMarkdownText *ReportMarkdownView::textOf(qsizetype entry) const {
    if (!m_document || entry < 0 || entry >= m_document->entries.size() ||
        m_document->entries[entry].isTable)
        return nullptr;
    return &m_document->entries[entry].paragraph.text;
}

void ReportMarkdownView::paintEvent(QPaintEvent *event) {
    // Scrolling shows up here first: the next step lays out what came into view.
    if (viewArea() != m_steppedArea)
        schedule();
    if (!m_document)
        return;
    const QRect exposed = event->rect();
    QPainter painter(this);
    for (qsizetype entry = std::max<qsizetype>(entryAt(exposed.top()), 0);
         entry < m_places.size() && m_places[entry].top <= exposed.bottom(); ++entry) {
        const ReportMarkdownDocument::Entry &current = m_document->entries[entry];
        // Tables are child widgets and paint themselves.
        if (current.isTable)
            continue;
        const ReportMarkdownParagraph &paragraph = current.paragraph;
        const QPoint origin = entryRect(entry).topLeft() + textOrigin(entry);
        // Without a selection in this entry the range falls back to 0 to 0, which highlights
        // nothing.
        const auto selected = m_selection->within(entry, paragraph.text.size());
        painter.setPen(palette().color(QPalette::Text));
        const ReportMarkdownTextLayout *first = m_texts.draw(
            &painter, entry, paragraph.text, textStyle(paragraph), textWidth(paragraph), origin,
            exposed, selected.value_or(std::pair<qsizetype, qsizetype>{0, 0}), palette());
        if (hasFocus() && m_selection->cursor().text == entry) {
            const QRect caret = caretRect(entry, m_selection->cursor().offset);
            if (!caret.isEmpty())
                painter.fillRect(caret, palette().color(QPalette::Text));
        }
        if (first && paragraph.kind == ReportMarkdownParagraph::Kind::listItem) {
            // On the first line's baseline, in the secondary colour.
            painter.setFont(m_bodyStyle.font);
            painter.setPen(ReportMarkdownStyle::secondaryColor(this));
            painter.drawText(QPointF(paragraph.indent, origin.y() + first->firstBaseline()),
                             paragraph.marker);
        }
    }
}

// Only a new width restarts the layout. Height changes mostly come from this view's own hint, and
// restarting on them would undo the work that caused them. m_width begins at -1, so the first real
// width counts as a change.
void ReportMarkdownView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (width() != m_width) {
        m_width = width();
        restartLayout();
    }
    schedule();
}

// The scroll area is looked up when the view is shown, since the view may be placed in one after
// construction. Comparing the viewport keeps a second show from connecting the same signals twice.
void ReportMarkdownView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (QAbstractScrollArea *area = scrollArea(); area && area->viewport() != m_scrollViewport) {
        m_scrollViewport = area->viewport();
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this,
                &ReportMarkdownView::schedule);
        connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this,
                &ReportMarkdownView::scrollToTarget);
        area->viewport()->installEventFilter(this);
    }
    schedule();
}

// A font or style change alters heights, so the places have to be redone; restartLayout comes last
// and still finds the old places to take its anchor from. A palette change alters colours only, so
// the places stay and a repaint is enough.
void ReportMarkdownView::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
        updateStyles();
        // Cell heights follow the fonts: tables are laid out again too.
        qDeleteAll(m_tableViews);
        m_tableViews.clear();
        m_tables.clear();
        restartLayout();
        break;
    case QEvent::PaletteChange:
        updateStyles();
        update();
        break;
    default:
        break;
    }
}

// A viewport that becomes taller reveals more of the report without resizing this widget, so
// resizeEvent alone would miss it. The event is only observed and still reaches the viewport.
bool ReportMarkdownView::eventFilter(QObject *watched, QEvent *event) {
    // Compared, never used: the viewport's events go on while its scroll area is destroyed.
    if (watched == m_scrollViewport.data() && event->type() == QEvent::Resize)
        schedule();
    return QWidget::eventFilter(watched, event);
}
