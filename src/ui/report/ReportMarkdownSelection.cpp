/*
 * Keeps an anchor and a caret, and changes them from key and mouse events caught by an event
 * filter. Keys go through moveByKey and moved to a new place; mouse events go through handleMouse,
 * which asks the widget's own mapping for the place under the pointer. Both end in select(), the
 * one function that writes the two places and emits changed(). Text, lengths and geometry come
 * from the Owner's callbacks, so nothing here knows how the texts are laid out.
 */
#include "ReportMarkdownSelection.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTextBoundaryFinder>
#include <QWidget>

#include <algorithm>

namespace {

// How far around a place words and characters are looked for: a word longer than that is cut
// there.
constexpr qsizetype wordReach = 256;

} // namespace

ReportMarkdownSelection::ReportMarkdownSelection(QWidget *keyWidget, Owner owner)
    : QObject(keyWidget)
    , m_keyWidget(keyWidget)
    , m_owner(std::move(owner)) {
    // Installed here because addMouseWidget leaves the key widget out: its filter must be in place
    // for keys as well as for the mouse.
    keyWidget->installEventFilter(this);
    // Reached with Tab like any text view, so the keyboard alone can read and select.
    keyWidget->setFocusPolicy(Qt::StrongFocus);
    addMouseWidget(keyWidget, m_owner.positionAt);
}

// Each widget brings its own mapping, since its mouse events carry points in its own coordinates.
void ReportMarkdownSelection::addMouseWidget(
    QWidget *widget, std::function<std::optional<Position>(QPoint)> positionAt) {
    if (widget != m_keyWidget) {
        widget->installEventFilter(this);
        // The pointer is a key of the hash, so it must go with the widget: a later widget at the
        // same address would otherwise find the old mapping. The key widget needs no such care,
        // being the parent of this object.
        connect(widget, &QObject::destroyed, this,
                [this, widget] { m_mouseWidgets.remove(widget); });
    }
    widget->setCursor(Qt::IBeamCursor);
    m_mouseWidgets.insert(widget, std::move(positionAt));
}

// With a selection from {2, 5} to {4, 3}, text 2 of length 10 gives [5, 10), text 3 gives all of
// itself and text 4 gives [0, 3). Offsets are clamped to `length`, and an empty part, as when the
// selection starts at the very end of a text, counts as none.
std::optional<std::pair<qsizetype, qsizetype>>
ReportMarkdownSelection::within(qint64 text, qsizetype length) const {
    if (isEmpty())
        return std::nullopt;
    const Position first = start();
    const Position last = end();
    if (text < first.text || text > last.text)
        return std::nullopt;
    const qsizetype from = text == first.text ? std::clamp(first.offset, qsizetype(0), length) : 0;
    const qsizetype to = text == last.text ? std::clamp(last.offset, qsizetype(0), length) : length;
    if (from >= to)
        return std::nullopt;
    return std::pair{from, to};
}

// Setting the same two places again emits nothing, so listeners do not repaint for mouse moves
// within one character.
void ReportMarkdownSelection::select(Position anchor, Position cursor) {
    if (anchor == m_anchor && cursor == m_cursor)
        return;
    m_anchor = anchor;
    m_cursor = cursor;
    emit changed();
}

// The caret ends up after the last character, but the view is not scrolled to it.
void ReportMarkdownSelection::selectAll() {
    select(Position{}, m_owner.end());
}

// Collapses the selection onto the caret, which stays where it is.
void ReportMarkdownSelection::clear() {
    select(m_cursor, m_cursor);
}

QString ReportMarkdownSelection::selectedText() const {
    return isEmpty() ? QString() : m_owner.textBetween(start(), end());
}

void ReportMarkdownSelection::copy() const {
    if (!isEmpty())
        QApplication::clipboard()->setText(selectedText());
}

// The selecting variant of each key is tried along with the plain one. Selecting keeps the anchor;
// a plain move brings the anchor along and so drops the selection. True is returned even if the
// caret could not move, so that the key is still used up here.
bool ReportMarkdownSelection::moveByKey(const QKeyEvent *key) {
    struct Binding {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
        Step step;
    };
    static const Binding bindings[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Step::right},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Step::left},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, Step::wordRight},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, Step::wordLeft},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Step::down},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Step::up},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Step::lineStart},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Step::lineEnd},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Step::pageDown},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Step::pageUp},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, Step::start},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Step::end},
    };
    for (const Binding &binding : bindings) {
        const bool extend = key->matches(binding.select);
        if (!extend && !key->matches(binding.move))
            continue;
        const bool vertical = binding.step == Step::up || binding.step == Step::down ||
                              binding.step == Step::pageUp || binding.step == Step::pageDown;
        // Up, down and the page keys share one remembered x; a sideways move makes it stale. It is
        // dropped before moved() runs, which may set it again.
        if (!vertical)
            m_goalX.reset();
        const Position to = moved(m_cursor, binding.step);
        select(extend ? m_anchor : to, to);
        m_owner.ensureVisible(m_owner.caretRect(m_cursor));
        return true;
    }
    return false;
}

ReportMarkdownSelection::Position ReportMarkdownSelection::moved(Position from, Step step) {
    switch (step) {
    case Step::left:
        return movedAcross(from, false, false);
    case Step::right:
        return movedAcross(from, true, false);
    case Step::wordLeft:
        return movedAcross(from, false, true);
    case Step::wordRight:
        return movedAcross(from, true, true);
    case Step::up:
    case Step::down: {
        // One line is taken to be as high as the caret. The sign of the distance carries the
        // direction to movedVertically.
        const QRect caret = m_owner.caretRect(from);
        return movedVertically(from, step == Step::up ? -std::max(caret.height(), 1)
                                                      : std::max(caret.height(), 1));
    }
    case Step::pageUp:
        return movedVertically(from, -m_owner.pageHeight());
    case Step::pageDown:
        return movedVertically(from, m_owner.pageHeight());
    case Step::lineStart:
    case Step::lineEnd: {
        const QRect caret = m_owner.caretRect(from);
        // An empty rectangle means the place is not laid out yet, so there is no line to search.
        if (caret.isEmpty())
            return from;
        // An x far beyond either side, at the caret's height, lets positionAt answer with the
        // nearest place, which is the line's first or last. An answer from another text is refused
        // below.
        const int x = step == Step::lineStart ? -QWIDGETSIZE_MAX / 2 : QWIDGETSIZE_MAX / 2;
        const auto at = m_owner.positionAt(QPoint(x, caret.center().y()));
        // The line's end of a text that goes on: the next line starts at the same offset.
        return at && at->text == from.text ? *at : from;
    }
    case Step::start:
        return Position{};
    case Step::end:
        return m_owner.end();
    }
    return from;
}

// Moves by one character as the reader sees it, or by one word. At the edge of a text a step only
// crosses into the neighbour: from the end of text 3 forward to {4, 0}, from {3, 0} back to the
// end of text 2. At the report's own ends the place stays.
ReportMarkdownSelection::Position ReportMarkdownSelection::movedAcross(Position from, bool forward,
                                                                       bool byWord) const {
    const qsizetype length = m_owner.length(from.text);
    if (forward && from.offset >= length) {
        const Position last = m_owner.end();
        return from.text < last.text ? Position{from.text + 1, 0} : from;
    }
    if (!forward && from.offset <= 0)
        return from.text > 0 ? Position{from.text - 1, m_owner.length(from.text - 1)} : from;
    // Only the characters around the place: a table's text may be long.
    const qsizetype windowStart = std::max<qsizetype>(from.offset - wordReach, 0);
    // For offset 1000 in a text of 5000 characters the window is [744, 1256), and the finder
    // starts at 256 within it.
    const qsizetype windowEnd = std::min(from.offset + wordReach, length);
    const QString window =
        m_owner.textBetween(Position{from.text, windowStart}, Position{from.text, windowEnd});
    QTextBoundaryFinder finder(byWord ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Grapheme,
                               window);
    // Grapheme boundaries keep the caret from stopping inside a surrogate pair or between a letter
    // and its combining mark.
    finder.setPosition(from.offset - windowStart);
    qsizetype next = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
    // Words are gone over to their far end, as text views do: spaces between them are skipped.
    while (byWord && next > 0 && next < window.size()) {
        // In "one two", going forward from 3, the boundary at 4 only starts a word and is passed
        // over; the move ends at 7. Backwards the stop is at a word's start instead.
        const bool atWordEdge =
            forward ? bool(finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem)
                    : bool(finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem);
        if (atWordEdge)
            break;
        next = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
    }
    // The finder answers -1 when no boundary is left, and the move then ends at the window's edge.
    if (next < 0)
        next = forward ? window.size() : 0;
    return Position{from.text, windowStart + next};
}

// Aims at a point above or below the caret and takes the place nearest to it. The x of the first
// vertical move is kept in m_goalX, so passing through a short line does not pull the caret left
// for good.
ReportMarkdownSelection::Position ReportMarkdownSelection::movedVertically(Position from,
                                                                           int distance) {
    const QRect caret = m_owner.caretRect(from);
    if (caret.isEmpty())
        return from;
    if (!m_goalX)
        m_goalX = caret.left();
    // Measured from the caret's near edge: with a top of 100 and a height of 20 the bottom is 119,
    // so one line down looks at y 139 and one line up at 80. A y above the widget is clamped to 0.
    const int y = distance < 0 ? caret.top() + distance : caret.bottom() + distance;
    const auto at = m_owner.positionAt(QPoint(*m_goalX, std::max(y, 0)));
    if (!at)
        return from;
    // Up from the first line goes to the start, down from the last one to the end.
    if (*at == from)
        return distance < 0 ? Position{} : m_owner.end();
    return *at;
}

// Takes the stretch between the word boundaries on both sides of the place. In "alpha beta" a
// double click at offset 8 finds 6 and 10 and selects "beta". In an empty text the selection is
// left alone.
void ReportMarkdownSelection::selectWord(Position at) {
    const qsizetype from = std::max(qsizetype(0), at.offset - wordReach);
    const qsizetype to = std::min(m_owner.length(at.text), at.offset + wordReach);
    if (from >= to)
        return;
    const QString text = m_owner.textBetween(Position{at.text, from}, Position{at.text, to});
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    const qsizetype local = at.offset - from;
    finder.setPosition(local);
    qsizetype wordStart = local;
    // On a word's first character the place is itself the start; stepping back from there would
    // take in what stands before the word.
    if (!(finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)) {
        wordStart = finder.toPreviousBoundary();
        if (wordStart < 0)
            wordStart = 0;
    }
    // The search backwards moved the finder, so it is put back before looking forward.
    finder.setPosition(local);
    qsizetype wordEnd = finder.toNextBoundary();
    if (wordEnd < 0)
        wordEnd = text.size();
    select(Position{at.text, from + wordStart}, Position{at.text, from + wordEnd});
}

// exec() returns only once the menu has closed, so the menu can live on the stack.
void ReportMarkdownSelection::showMenu(QPoint globalPosition) {
    // Not a child of the widget: a widget laid out anew while the menu is open may go away.
    QMenu menu;
    QAction *copyAction = menu.addAction(QStringLiteral("Копировать"), this, [this] { copy(); });
    // The menu exists only while open; at other times eventFilter answers these keys.
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(!isEmpty());
    menu.addAction(QStringLiteral("Выделить всё"), this, [this] { selectAll(); })
        ->setShortcut(QKeySequence::SelectAll);
    menu.exec(globalPosition);
}

// Gives none for a widget that was not added, and also when the widget's mapping has no text to
// offer.
std::optional<ReportMarkdownSelection::Position>
ReportMarkdownSelection::mousePosition(QWidget *widget, QPoint point) const {
    const auto found = m_mouseWidgets.constFind(widget);
    return found == m_mouseWidgets.cend() ? std::nullopt : found.value()(point);
}

// Returning true stops an event from reaching the widget. Keys are looked at on the key widget
// alone, while mouse events are taken from every widget in m_mouseWidgets.
bool ReportMarkdownSelection::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_keyWidget &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool copyKey = key->matches(QKeySequence::Copy);
        const bool selectAllKey = key->matches(QKeySequence::SelectAll);
        // Accepting ShortcutOverride keeps a window's shortcut with the same keys from taking
        // them; Qt then sends the press as a KeyPress. The work is done on that second event only,
        // or it would be done twice.
        if (copyKey || selectAllKey) {
            if (event->type() == QEvent::KeyPress) {
                if (copyKey)
                    copy();
                else
                    selectAll();
            }
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress && moveByKey(key)) {
            event->accept();
            return true;
        }
        return false;
    }
    auto *widget = qobject_cast<QWidget *>(watched);
    return widget && m_mouseWidgets.contains(widget) && handleMouse(widget, event);
}

bool ReportMarkdownSelection::handleMouse(QWidget *widget, QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // A press on any added widget gives the keyboard to the key widget, the one whose keys are
        // handled.
        m_keyWidget->setFocus(Qt::MouseFocusReason);
        m_goalX.reset();
        const auto at = mousePosition(widget, mouse->position().toPoint());
        // With no place to put the caret the selection is dropped and no drag begins.
        if (!at) {
            clear();
            return true;
        }
        // Shift keeps the anchor and extends from it. A plain press sets both ends to one place,
        // which becomes the anchor of the drag that may follow.
        if (mouse->modifiers() & Qt::ShiftModifier)
            select(m_anchor, *at);
        else
            select(*at, *at);
        m_dragging = true;
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Moves count only in a drag that began with a press here and whose button is still down.
        if (!m_dragging || !(mouse->buttons() & Qt::LeftButton))
            return false;
        if (const auto at = mousePosition(widget, mouse->position().toPoint()))
            select(m_anchor, *at);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        m_dragging = false;
        QClipboard *clipboard = QApplication::clipboard();
        // Where the platform has a separate selection clipboard, as X11 does, finished selections
        // go there for pasting with the middle button.
        if (!isEmpty() && clipboard->supportsSelection())
            clipboard->setText(selectedText(), QClipboard::Selection);
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // Moves made before the button is let go must not replace the selected word with a dragged
        // range.
        m_dragging = false;
        if (const auto at = mousePosition(widget, mouse->position().toPoint()))
            selectWord(*at);
        return true;
    }
    case QEvent::ContextMenu:
        showMenu(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    default:
        return false;
    }
}
