/*
 * Shows a read-only transcript with a caret, selection and links, laying out only the lines that
 * are needed. Every line has a height, first guessed from its length and corrected when layout()
 * measures it, and a tree of partial sums turns lines into pixel tops and back. m_top is the
 * scroll position in pixels; whoever changes it follows with updateScrollBar and layoutVisible,
 * and m_adjusting keeps their scroll bar changes from coming back through scrollContentsBy. Mouse,
 * keys and assistive tools change the selection through setSelection, which also repaints and
 * announces. Activated links go to the correction or playback handler, or else to the desktop.
 */
#include "SpeakerTextView.h"

#include "SpeakerTextAccessible.h"
#include "audio/SpeakerTranscript.h"
#include "audio/TranscriptSyntax.h"
#include "platform/BackgroundTasks.h"
#include "ui/widgets/CaretMove.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QUrl>

#include <cmath>

namespace {

constexpr int sideInset = 24;
constexpr int verticalInset = 18;
// Space added below every line of text.
constexpr int lineSpacing = 5;
// Laid-out lines kept beyond the ones in view.
constexpr int keptLayouts = 600;
// How far from the caret the next character or word boundary is looked for: a longer word is
// passed in steps of this.
constexpr qsizetype boundaryReach = 256;

bool isEnterKey(const QKeyEvent *event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

SpeakerTextView::SpeakerTextView(QWidget *parent)
    : QAbstractScrollArea(parent) {
    SpeakerTextAccessible::installFactory();
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    QFont font = this->font();
    font.setPixelSize(15);
    setFont(font);
    // The page shows through.
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setAccessibleName(QStringLiteral("Расшифровка встречи"));
    resetHeights();
    updateScrollBar();
}

SpeakerTextView::~SpeakerTextView() {
    BackgroundTasks::dispose(std::move(m_document));
}

// --- content --------------------------------------------------------------------------------

void SpeakerTextView::setHandlers(LineHandler editSpeaker, LineHandler playUtterance) {
    m_editSpeaker = std::move(editSpeaker);
    m_playUtterance = std::move(playUtterance);
}

void SpeakerTextView::setDocument(std::shared_ptr<const TranscriptDocument> document) {
    const qsizetype before = m_document ? m_document->size() : 0;
    const qsizetype after = document ? document->size() : 0;
    // A full replacement is described as a change at 0 that removes the old length and inserts the
    // new one. Both sizes are read above, before the document is moved away.
    setDocument(std::move(document), {0, before, after});
}

void SpeakerTextView::setDocument(std::shared_ptr<const TranscriptDocument> document,
                                  const TranscriptDocument::Change &change) {
    // The reading place, the caret's line and the removed text all depend on the old document and
    // its heights, so they are taken before the exchange below.
    const Place kept = place();
    const int caretLine = m_document ? m_document->lineOf(m_cursor) : 0;
    // Only what changed is told to assistive tools, not the whole text again.
    QString removed;
    QString inserted;
    const bool announce = QAccessible::isActive();
    if (announce) {
        if (m_document)
            removed = m_document->text().mid(change.position, change.removed);
        if (document)
            inserted = document->text().mid(change.position, change.inserted);
    }
    // m_document already holds the new document when the old one is handed over. The layouts are
    // keyed by line number and would show old text, so they are dropped before anything is laid
    // out again.
    BackgroundTasks::dispose(std::exchange(m_document, std::move(document)));
    m_layouts.clear();
    m_pressedLink.clear();
    m_selecting = false;
    resetHeights();
    restore(kept);
    // The caret keeps its line number rather than its offset, and goes to the start of that line,
    // or of the last line if the new text is shorter. Any selection is dropped.
    m_anchor = m_cursor =
        lineCount() > 0 ? m_document->lineStart(std::min(caretLine, lineCount() - 1)) : 0;
    m_caretX = -1;
    viewport()->update();
    if (announce) {
        QAccessibleTextUpdateEvent event(this, int(change.position), removed, inserted);
        QAccessible::updateAccessibility(&event);
        QAccessibleTextCursorEvent caret(this, int(m_cursor));
        QAccessible::updateAccessibility(&caret);
    }
}

QString SpeakerTextView::text() const {
    return m_document ? m_document->text() : QString();
}

int SpeakerTextView::lineCount() const {
    return m_document ? m_document->lineCount() : 0;
}

QStringList SpeakerTextView::links() const {
    QStringList hrefs;
    if (m_document)
        for (const TranscriptDocument::Link &link : m_document->links())
            hrefs << link.href;
    return hrefs;
}

// --- geometry -------------------------------------------------------------------------------

int SpeakerTextView::columnWidth() const {
    // The inset is taken off both sides: a 500 pixel viewport narrower than readingMeasure leaves
    // 452. The floor of 40 keeps a very narrow view from asking for rows of zero or negative
    // width.
    return std::max(40, std::min(viewport()->width(), readingMeasure) - 2 * sideInset);
}

int SpeakerTextView::columnLeft() const {
    // Centres the measure in a wider viewport: with 200 pixels to spare the text begins at 100 +
    // 24 = 124.
    return std::max(0, (viewport()->width() - readingMeasure) / 2) + sideInset;
}

QRect SpeakerTextView::textColumn() const {
    // Uses the viewport's geometry, so the result is in the coordinates of the view, not of the
    // viewport.
    const QRect area = viewport()->geometry();
    return QRect(area.left() + columnLeft(), area.top(), columnWidth(), area.height());
}

int SpeakerTextView::lineStep() const {
    return fontMetrics().lineSpacing() + lineSpacing;
}

void SpeakerTextView::resetHeights() {
    // Until a line is laid out, its height is a guess from its length.
    const int count = lineCount();
    // Both the divisor and the result are held to at least 1, so odd font metrics cannot cause a
    // division by zero. With room for 45 characters a row, a line of 100 is guessed at 3 rows; an
    // empty line counts as 1.
    const double perLine =
        std::max(1.0, columnWidth() / std::max(1.0, fontMetrics().averageCharWidth() * 1.0));
    m_heights.assign(size_t(count), 0);
    m_measured.assign(size_t(count), false);
    for (int line = 0; line < count; ++line) {
        const qsizetype length = m_document->lineEnd(line) - m_document->lineStart(line);
        m_heights[size_t(line)] = std::max(1, int(std::ceil(length / perLine))) * lineStep();
    }
    // The running sums, built in one pass.
    m_sums.assign(size_t(count) + 1, 0);
    for (int i = 1; i <= count; ++i) {
        m_sums[size_t(i)] += m_heights[size_t(i) - 1];
        const int parent = i + (i & -i);
        if (parent <= count)
            m_sums[size_t(parent)] += m_sums[size_t(i)];
    }
}

void SpeakerTextView::setHeight(int line, int height) {
    const int delta = height - m_heights[size_t(line)];
    if (delta == 0)
        return;
    m_heights[size_t(line)] = height;
    for (int i = line + 1; i < int(m_sums.size()); i += i & -i)
        m_sums[size_t(i)] += delta;
}

int SpeakerTextView::top(int line) const {
    int sum = 0;
    for (int i = line; i > 0; i -= i & -i)
        sum += m_sums[size_t(i)];
    return sum;
}

int SpeakerTextView::totalHeight() const {
    return top(lineCount());
}

int SpeakerTextView::lineAtHeight(int y) const {
    // The last line whose top is at or above y.
    const int count = lineCount();
    if (count == 0)
        return 0;
    int line = 0;
    int remaining = y;
    int step = 1;
    while (step * 2 <= count)
        step *= 2;
    for (; step > 0; step /= 2) {
        const int next = line + step;
        if (next <= count && m_sums[size_t(next)] <= remaining) {
            line = next;
            remaining -= m_sums[size_t(next)];
        }
    }
    return std::min(line, count - 1);
}

// Builds a layout without touching the cache or the heights, which lets the const rowAt() use it.
// Positions inside the layout count from the start of the line, not of the document.
std::unique_ptr<QTextLayout> SpeakerTextView::makeLayout(int line) const {
    auto layout = std::make_unique<QTextLayout>(m_document->line(line).toString(), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    QTextCharFormat linkFormat;
    linkFormat.setForeground(palette().color(QPalette::Link));
    linkFormat.setFontUnderline(true);
    QList<QTextLayout::FormatRange> formats;
    const qsizetype start = m_document->lineStart(line);
    const qsizetype end = m_document->lineEnd(line);
    const std::vector<TranscriptDocument::Link> &links = m_document->links();
    for (size_t link = size_t(m_document->linkAfter(start));
         link < links.size() && links[link].start < end; ++link) {
        // A link is clipped to the line and made relative to it: for a line at 100 to 120, a link
        // from 95 to 130 becomes start 0, length 20.
        const qsizetype from = std::max(links[link].start, start);
        formats.append({int(from - start), int(std::min(links[link].end, end) - from), linkFormat});
    }
    layout->setFormats(formats);
    const int width = columnWidth();
    qreal y = 0;
    layout->beginLayout();
    // Rows are stacked by hand with lineSpacing after each one. Code that looks for the row at a
    // height adds the same spacing, so the two must change together.
    for (QTextLine text = layout->createLine(); text.isValid(); text = layout->createLine()) {
        text.setLineWidth(width);
        text.setPosition(QPointF(0, y));
        y += text.height() + lineSpacing;
    }
    layout->endLayout();
    return layout;
}

// Returns the cached layout of a line or makes one, and then replaces the guessed height by the
// real one, which moves the lines below. Tops computed before the call may therefore be out of
// date after it. The pointer is owned by m_layouts and can be dropped by a later call for another
// line or by clearing the cache.
QTextLayout *SpeakerTextView::layout(int line) {
    if (const auto found = m_layouts.constFind(line); found != m_layouts.cend())
        return found->get();
    std::shared_ptr<QTextLayout> layout = makeLayout(line);
    // Even an empty line gets one row from QTextLayout, so there is a last row to measure.
    const QTextLine last = layout->lineAt(layout->lineCount() - 1);
    setHeight(line, std::max(1, int(std::ceil(last.y() + last.height() + lineSpacing))));
    m_measured[size_t(line)] = true;

    // Once 600 layouts are held, those more than 150 lines from the top visible line are erased,
    // except the caret's. The new layout is inserted afterwards, so it cannot be erased before it
    // is returned. Measured heights are kept, so dropping a layout does not move the text.
    if (m_layouts.size() >= keptLayouts) {
        // Keep the ones near the view and the caret.
        const int first = lineAtHeight(std::max(0, m_top - verticalInset));
        const int caret = m_document->lineOf(m_cursor);
        for (auto it = m_layouts.begin(); it != m_layouts.end();)
            it = std::abs(it.key() - first) > keptLayouts / 4 && it.key() != caret
                     ? m_layouts.erase(it)
                     : std::next(it);
    }
    return m_layouts.insert(line, std::move(layout)).value().get();
}

// Measures the lines in view. m_adjusting stops nested calls, since layout changes lead to scroll
// bar changes that would come back here.
void SpeakerTextView::layoutVisible() {
    if (m_adjusting || lineCount() == 0)
        return;
    m_adjusting = true;
    // A line coming into view above one laid out (the reader scrolls up) takes its real height
    // without moving the lines in view: what was on screen stays put, the text does not jump.
    for (int first = lineAtHeight(std::max(0, m_top - verticalInset));
         m_top > 0 && !m_measured[size_t(first)] && first + 1 < lineCount() &&
         m_measured[size_t(first + 1)];
         first = lineAtHeight(std::max(0, m_top - verticalInset))) {
        // Remembers where the next line stands on screen and puts it back after measuring. If that
        // line's top goes from 400 to 430 while m_top is 380, it was shown at 38, so m_top becomes
        // 410.
        const int shown = verticalInset + top(first + 1) - m_top;
        layout(first);
        m_top = std::max(0, verticalInset + top(first + 1) - shown);
    }
    // The rest is laid out from the top line down, so the top line stays where it is.
    const int bottom = m_top + viewport()->height();
    // The top is read again for every line because laying out the one before may have moved it;
    // more lines may fit than the guesses suggested.
    for (int line = lineAtHeight(std::max(0, m_top - verticalInset));
         line < lineCount() && verticalInset + top(line) < bottom; ++line)
        layout(line);
    // Cleared before the call below, which would otherwise return at once and leave the range at
    // the old total height.
    m_adjusting = false;
    updateScrollBar();
}

void SpeakerTextView::updateScrollBar() {
    if (m_adjusting)
        return;
    m_adjusting = true;
    QScrollBar *bar = verticalScrollBar();
    const int height = viewport()->height();
    // Range and value changes make the bar call scrollContentsBy, so the flag is set around them.
    // The value is read back because the bar limits it to its range, and m_top must agree with
    // what the bar shows.
    bar->setPageStep(height);
    bar->setSingleStep(lineStep());
    bar->setRange(0, textScrollEnd() + m_overscroll);
    bar->setValue(m_top);
    m_top = bar->value();
    m_adjusting = false;
}

int SpeakerTextView::textScrollEnd() const {
    // Inset above and below plus the text, less the viewport: 1000 pixels of text in a 400 pixel
    // viewport end at 636. Text that fits gives 0.
    return std::max(0, 2 * verticalInset + totalHeight() - viewport()->height());
}

void SpeakerTextView::scrollTo(int pixels) {
    // A target past the end opens extra room below the text, and must do so before the bar is
    // updated or the bar would cut the position off. With an end at 636, scrolling to 700 adds 64.
    m_overscroll = std::max(0, pixels - textScrollEnd());
    m_top = std::max(0, pixels);
    updateScrollBar();
    layoutVisible();
    viewport()->update();
}

// Describes the scroll position as a line and the pixels into it, which still makes sense after
// heights are guessed anew, unlike m_top. Take it before clearing or resetting anything, and give
// it back to restore().
SpeakerTextView::Place SpeakerTextView::place() const {
    if (lineCount() == 0)
        return {};
    const int y = std::max(0, m_top - verticalInset);
    const int line = lineAtHeight(y);
    return {line, y - top(line)};
}

void SpeakerTextView::restore(const Place &place) {
    m_top = 0;
    if (lineCount() > 0) {
        const int line = std::min(place.line, lineCount() - 1);
        // Laid out first, so that the offset is measured in its real height.
        m_top = verticalInset + top(line);
        layout(line);
        // The line's real height may be smaller than when the place was taken, so the offset is
        // kept inside the line.
        m_top += std::min(place.offset, heightOf(line) - 1);
        // The very beginning goes to 0 rather than to the first line's top, so that the inset
        // above the text shows again.
        if (place.line == 0 && place.offset == 0)
            m_top = 0;
    }
    updateScrollBar();
    layoutVisible();
}

int SpeakerTextView::firstVisibleLine() const {
    return place().line;
}

void SpeakerTextView::scrollToLine(int line) {
    restore({line, 0});
    viewport()->update();
}

void SpeakerTextView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    // The text wraps by width alone, so a change of height keeps the layouts and just updates the
    // bar and the visible lines.
    if (columnWidth() != m_layoutWidth) {
        // At a new width the lines are laid out again as they come into view.
        const Place kept = place();
        m_layoutWidth = columnWidth();
        m_layouts.clear();
        // Guessed again for the new width (a text first set while the view was narrow would
        // otherwise keep guesses of many rows a line).
        if (m_document)
            resetHeights();
        restore(kept);
    } else {
        updateScrollBar();
        layoutVisible();
    }
}

// Reached when the scroll bar's value changes. The new position is read from the bar instead of
// adding up the deltas, and changes made by updateScrollBar itself are ignored.
void SpeakerTextView::scrollContentsBy(int, int) {
    if (m_adjusting)
        return;
    m_top = verticalScrollBar()->value();
    if (m_overscroll > 0) {
        // The room below the text shrinks back as the reader leaves it.
        m_overscroll = std::max(0, m_top - textScrollEnd());
        updateScrollBar();
    }
    layoutVisible();
    viewport()->update();
}

void SpeakerTextView::changeEvent(QEvent *event) {
    QAbstractScrollArea::changeEvent(event);
    // Link colours are stored in the cached layouts, so a new palette needs them rebuilt as well.
    // It does not change any height, so only a new font resets the guesses.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        const Place kept = place();
        m_layouts.clear();
        if (event->type() == QEvent::FontChange)
            resetHeights();
        restore(kept);
        viewport()->update();
    }
}

// --- drawing --------------------------------------------------------------------------------

void SpeakerTextView::paintEvent(QPaintEvent *event) {
    if (lineCount() == 0)
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const int left = columnLeft();
    const QRect area = event->rect();
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    const qsizetype from = selectionStart();
    const qsizetype to = selectionEnd();
    const bool caretShown = m_caretOn && hasFocus();
    const int caretLine = m_document->lineOf(m_cursor);
    bool grown = false;
    // Starts at the first line touching the repainted area and stops below it. The line's y is
    // worked out before layout(), which is sound because measuring a line leaves its own top in
    // place.
    for (int line = lineAtHeight(std::max(0, m_top + area.top() - verticalInset));
         line < lineCount(); ++line) {
        const int y = verticalInset + top(line) - m_top;
        if (y > area.bottom())
            break;
        // Read before layout(), which marks the line as measured.
        const bool measured = m_measured[size_t(line)];
        QTextLayout *text = layout(line);
        grown = grown || !measured;
        QList<QTextLayout::FormatRange> selection;
        const qsizetype start = m_document->lineStart(line);
        const qsizetype end = m_document->lineEnd(line);
        // The selection is cut to the line and made relative to it: a selection of 10 to 50 over a
        // line at 30 to 40 becomes start 0, length 10.
        if (from < to && from <= end && to > start)
            selection.append({int(std::max(from, start) - start),
                              int(std::min(to, end) - std::max(from, start)), selected});
        text->draw(&painter, QPointF(left, y), selection);
        if (caretShown && line == caretLine)
            text->drawCursor(&painter, QPointF(left, y), int(m_cursor - start));
    }
    // A line laid out only now may have moved those below it.
    if (grown)
        QMetaObject::invokeMethod(
            this,
            [this] {
                updateScrollBar();
                viewport()->update();
            },
            Qt::QueuedConnection);
}

// --- the caret ------------------------------------------------------------------------------

void SpeakerTextView::focusInEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusInEvent(event);
    restartBlinking();
}

void SpeakerTextView::focusOutEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusOutEvent(event);
    m_blink.stop();
    m_caretOn = false;
    viewport()->update(caretRect());
}

void SpeakerTextView::timerEvent(QTimerEvent *event) {
    if (event->timerId() != m_blink.timerId())
        return QAbstractScrollArea::timerEvent(event);
    m_caretOn = !m_caretOn;
    viewport()->update(caretRect());
}

void SpeakerTextView::restartBlinking() {
    // The caret is shown at once and the blink starts over, so it stays visible while it is being
    // moved. A flash time of 1000 toggles it every 500 ms; a time of 0 means a steady caret
    // without a timer.
    m_caretOn = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
    viewport()->update(caretRect());
}

QRect SpeakerTextView::caretRect() const {
    return drawnCharacterRect(m_cursor).adjusted(-2, 0, 2, 0);
}

// The horizontal place that vertical moves aim for, measured from the left edge of the column. A
// negative m_caretX means none is remembered, and the caret's present place is used.
qreal SpeakerTextView::caretX() {
    if (m_caretX >= 0)
        return m_caretX;
    const int line = m_document->lineOf(m_cursor);
    const int column = int(m_cursor - m_document->lineStart(line));
    const QTextLine row = layout(line)->lineForTextPosition(column);
    return row.isValid() ? row.cursorToX(column) : 0;
}

// Works out the target for one move, then sets the selection and scrolls to it. Expects at least
// one line; keyPressEvent checks that.
void SpeakerTextView::moveCaret(const CaretMove &move) {
    using Unit = CaretMove::Unit;
    const bool vertical = move.unit == Unit::line || move.unit == Unit::page;
    const qreal column = vertical ? caretX() : -1;
    qsizetype target = m_cursor;
    if (!move.extend && move.unit == Unit::character && m_anchor != m_cursor) {
        // An arrow ends a selection at its edge.
        target = move.forward ? selectionEnd() : selectionStart();
    } else {
        switch (move.unit) {
        case Unit::character:
            target = characterStep(m_cursor, move.forward);
            break;
        case Unit::word:
            target = wordStep(m_cursor, move.forward);
            break;
        case Unit::line:
            // rowStep and pageStep read the column from m_caretX, so it is stored before they are
            // called.
            m_caretX = column;
            target = rowStep(m_cursor, move.forward);
            break;
        case Unit::page:
            m_caretX = column;
            target = pageStep(m_cursor, move.forward);
            break;
        case Unit::lineEdge:
            target = rowEdge(m_cursor, move.forward);
            break;
        case Unit::textEdge:
            target = move.forward ? m_document->size() : 0;
            break;
        }
    }
    // Extending leaves the anchor and moves only the caret; otherwise both go to the target.
    // setSelection forgets m_caretX, so for vertical moves it is set again below. Passing through
    // a short row therefore does not lose the original column.
    setSelection(move.extend ? m_anchor : target, target);
    if (move.extend)
        publishSelection();
    // Moves up and down keep to the column they started from.
    if (vertical)
        m_caretX = column;
    ensureVisible(target);
}

qsizetype SpeakerTextView::characterStep(qsizetype from, bool forward) const {
    const TranscriptDocument &document = *m_document;
    const int line = document.lineOf(from);
    if (forward) {
        // At the end of a line the step goes over its "\n", or stays put at the end of the text.
        if (from >= document.lineEnd(line))
            return std::min(from + 1, document.size());
        const qsizetype length = std::min(document.lineEnd(line) - from, boundaryReach);
        // Steps by grapheme, so a letter and its combining accent are passed as one. The finder
        // sees at most 256 code units of the line, which bounds the cost of a key press in a very
        // long line.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme,
                                   document.text().constData() + from, length);
        const qsizetype next = finder.toNextBoundary();
        return from + (next > 0 ? next : length);
    }
    if (from <= document.lineStart(line))
        return std::max<qsizetype>(from - 1, 0);
    // The window ends at the caret, and the finder starts from that end and looks back one
    // boundary. Its result counts from `start`.
    const qsizetype start = std::max(document.lineStart(line), from - boundaryReach);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, document.text().constData() + start,
                               from - start);
    finder.toEnd();
    return start + std::max<qsizetype>(finder.toPreviousBoundary(), 0);
}

qsizetype SpeakerTextView::wordStep(qsizetype from, bool forward) const {
    // To the start of the next or previous word within the line; from a line's end or start,
    // over its "\n".
    const TranscriptDocument &document = *m_document;
    const int line = document.lineOf(from);
    if (forward) {
        if (from >= document.lineEnd(line))
            return std::min(from + 1, document.size());
        const qsizetype length = std::min(document.lineEnd(line) - from, boundaryReach);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, document.text().constData() + from,
                                   length);
        // A word has a boundary at each end and only the one that starts an item counts. In "one
        // two" from 0, the boundary at 3 is passed over and 4 is returned. From 4 no further start
        // is found, so the move ends at 7, the end of the line or window.
        for (qsizetype next = finder.toNextBoundary(); next > 0 && next < length;
             next = finder.toNextBoundary())
            if (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
                return from + next;
        return from + length;
    }
    if (from <= document.lineStart(line))
        return std::max<qsizetype>(from - 1, 0);
    const qsizetype start = std::max(document.lineStart(line), from - boundaryReach);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, document.text().constData() + start,
                               from - start);
    finder.toEnd();
    // In "one two" from 7 this stops at 4; from 4 it finds no start after 0 and falls through to
    // the start of the line or window.
    for (qsizetype previous = finder.toPreviousBoundary(); previous > 0;
         previous = finder.toPreviousBoundary())
        if (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
            return start + previous;
    return start;
}

qsizetype SpeakerTextView::rowStep(qsizetype from, bool forward) {
    const TranscriptDocument &document = *m_document;
    // Expects moveCaret to have put the column into m_caretX.
    const qreal x = m_caretX;
    const int line = document.lineOf(from);
    {
        // This layout is used only within the block, because layout(nextLine) below may drop other
        // entries from the cache.
        const QTextLayout *text = layout(line);
        const QTextLine row = text->lineForTextPosition(int(from - document.lineStart(line)));
        const int index = row.isValid() ? row.lineNumber() : 0;
        const int next = index + (forward ? 1 : -1);
        if (next >= 0 && next < text->lineCount())
            return document.lineStart(line) + text->lineAt(next).xToCursor(x);
    }
    // The first or last row of the text: on to its start or end.
    if (forward ? line + 1 >= lineCount() : line == 0)
        return forward ? document.size() : 0;
    const int nextLine = line + (forward ? 1 : -1);
    const QTextLayout *text = layout(nextLine);
    // Going down enters the next line at its first row, going up enters the previous one at its
    // last.
    const QTextLine row = text->lineAt(forward ? 0 : text->lineCount() - 1);
    return document.lineStart(nextLine) + row.xToCursor(x);
}

qsizetype SpeakerTextView::pageStep(qsizetype from, bool forward) {
    // The caret keeps its place in the view while the text moves by a screenful.
    const TranscriptDocument &document = *m_document;
    const int line = document.lineOf(from);
    const QTextLine row = layout(line)->lineForTextPosition(int(from - document.lineStart(line)));
    // Heights here count from the top of the text, without the inset. The target is fixed before
    // the scroll, since scrolling lays out lines and may change their heights.
    const int caretY = top(line) + (row.isValid() ? int(row.y()) : 0);
    // One row less than the viewport, so a row of context remains: 600 high with a step of 25
    // moves by 575. A viewport lower than two rows still moves by one.
    const int step = std::max(lineStep(), viewport()->height() - lineStep());
    const int target = caretY + (forward ? step : -step);
    verticalScrollBar()->setValue(m_top + (forward ? step : -step));
    if (target < 0)
        return 0;
    if (target >= totalHeight())
        return document.size();
    return positionAtHeight(target, m_caretX);
}

qsizetype SpeakerTextView::positionAtHeight(int y, qreal x) {
    const int line = lineAtHeight(std::max(0, y));
    const QTextLayout *text = layout(line);
    const qreal within = y - top(line);
    // The last row is the answer for a height below all rows. The spacing under a row counts as
    // part of that row, so there are no gaps between them.
    QTextLine row = text->lineAt(text->lineCount() - 1);
    for (int i = 0; i < text->lineCount(); ++i)
        if (within < text->lineAt(i).y() + text->lineAt(i).height() + lineSpacing) {
            row = text->lineAt(i);
            break;
        }
    return m_document->lineStart(line) + row.xToCursor(x);
}

qsizetype SpeakerTextView::rowEdge(qsizetype from, bool forward) {
    layout(m_document->lineOf(from)); // kept for the moves that follow
    const auto [start, end] = rowAt(from);
    if (!forward)
        return start;
    // A wrapped row ends before the space it broke at, where the caret shows on this row.
    if (end < m_document->lineEnd(m_document->lineOf(from)) && end > start &&
        m_document->text().at(end - 1).isSpace())
        return end - 1;
    return end;
}

// --- positions, selection and links -----------------------------------------------------------

qsizetype SpeakerTextView::positionAt(const QPoint &point, bool onCharacter) {
    if (lineCount() == 0)
        return onCharacter ? -1 : 0;
    const int y = point.y() + m_top - verticalInset;
    if (y < 0)
        return onCharacter ? -1 : 0;
    const int line = lineAtHeight(y);
    QTextLayout *text = layout(line);
    const qreal within = y - top(line);
    // The height is asked for after layout(), so it is the measured one. lineAtHeight holds to the
    // last line, which makes this the test for a point below the text.
    if (within >= heightOf(line))
        return onCharacter ? -1 : m_document->size();
    QTextLine row = text->lineAt(text->lineCount() - 1);
    for (int i = 0; i < text->lineCount(); ++i)
        if (within < text->lineAt(i).y() + text->lineAt(i).height() + lineSpacing) {
            row = text->lineAt(i);
            break;
        }
    const qreal x = point.x() - columnLeft();
    if (onCharacter && (x < 0 || x >= row.naturalTextWidth()))
        return -1;
    // Hit tests want the character that covers x, while a caret wants the gap between characters
    // nearest to it.
    const int column = row.xToCursor(x, onCharacter ? QTextLine::CursorOnCharacter
                                                    : QTextLine::CursorBetweenCharacters);
    return m_document->lineStart(line) + column;
}

std::pair<qsizetype, qsizetype> SpeakerTextView::rowAt(qsizetype position) const {
    if (lineCount() == 0)
        return {0, 0};
    position = std::clamp<qsizetype>(position, 0, m_document->size());
    const int line = m_document->lineOf(position);
    const qsizetype start = m_document->lineStart(line);
    const qsizetype end = m_document->lineEnd(line);
    // A line out of view is laid out for the question only.
    std::unique_ptr<QTextLayout> made;
    // The raw pointer outlives the temporary shared pointer because the cache still owns the
    // layout. A missing line gives null. A layout made here is not cached and does not correct the
    // line's height, so asking about distant text moves nothing.
    const QTextLayout *text = m_layouts.value(line).get();
    if (!text) {
        made = makeLayout(line);
        text = made.get();
    }
    const QTextLine row = text->lineForTextPosition(int(position - start));
    if (!row.isValid())
        return {start, end};
    return {start + row.textStart(), std::min(end, start + row.textStart() + row.textLength())};
}

QString SpeakerTextView::linkAt(qsizetype position) const {
    const qsizetype link = m_document ? m_document->linkAt(position) : -1;
    return link >= 0 ? m_document->links()[size_t(link)].href : QString();
}

QString SpeakerTextView::linkUnder(const QPoint &point) {
    return linkAt(positionAt(point, true));
}

// The single place where the selection changes, apart from setDocument. Either end may be the
// larger one; both are clamped to the text.
void SpeakerTextView::setSelection(qsizetype anchor, qsizetype cursor) {
    const qsizetype length = m_document ? m_document->size() : 0;
    anchor = std::clamp<qsizetype>(anchor, 0, length);
    cursor = std::clamp<qsizetype>(cursor, 0, length);
    // Forgotten even when the selection stays the same, so a horizontal move blocked at the text's
    // edge still starts a new column.
    m_caretX = -1;
    if (anchor == m_anchor && cursor == m_cursor)
        return;
    const qsizetype oldStart = selectionStart();
    const qsizetype oldEnd = selectionEnd();
    const bool caretMoved = cursor != m_cursor;
    m_anchor = anchor;
    m_cursor = cursor;
    restartBlinking();
    viewport()->update();
    if (QAccessible::isActive()) {
        if (caretMoved) {
            QAccessibleTextCursorEvent event(this, int(m_cursor));
            QAccessible::updateAccessibility(&event);
        }
        // A plain caret move also shifts the start and end, but it is announced as a selection
        // change only if text was selected before or is now.
        const bool selected = oldStart < oldEnd || selectionStart() < selectionEnd();
        if (selected && (oldStart != selectionStart() || oldEnd != selectionEnd())) {
            QAccessibleTextSelectionEvent event(this, int(selectionStart()), int(selectionEnd()));
            event.setCursorPosition(int(m_cursor));
            QAccessible::updateAccessibility(&event);
        }
    }
}

void SpeakerTextView::select(qsizetype anchor, qsizetype cursor) {
    setSelection(anchor, cursor);
}

QString SpeakerTextView::selectedText() const {
    return m_document ? m_document->text().mid(selectionStart(), selectionEnd() - selectionStart())
                      : QString();
}

void SpeakerTextView::copy() const {
    if (selectionStart() < selectionEnd())
        QApplication::clipboard()->setText(selectedText());
}

void SpeakerTextView::publishSelection() const {
    QClipboard *clipboard = QApplication::clipboard();
    // Goes to the separate mouse selection on platforms that have one. An empty selection leaves
    // what is there alone, so a simple click does not wipe it.
    if (selectionStart() < selectionEnd() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

// The chosen link is not stored but read from the selection: for a link at 10 to 18, selecting
// exactly that gives its index and 10 to 17 gives -1. Selecting a link's exact text with the mouse
// counts as well.
qsizetype SpeakerTextView::chosenLink() const {
    if (!m_document || selectionStart() == selectionEnd())
        return -1;
    const qsizetype link = m_document->linkAt(selectionStart());
    if (link < 0)
        return -1;
    const TranscriptDocument::Link &chosen = m_document->links()[size_t(link)];
    return chosen.start == selectionStart() && chosen.end == selectionEnd() ? link : -1;
}

// Gives the rectangle in viewport coordinates, empty when the line has no cached layout. It never
// lays anything out, so repaints and accessibility queries can ask without moving the text. It may
// lie outside the viewport.
QRect SpeakerTextView::drawnCharacterRect(qsizetype position) const {
    if (lineCount() == 0 || position < 0 || position > m_document->size())
        return {};
    const int line = m_document->lineOf(position);
    const QTextLayout *text = m_layouts.value(line).get();
    if (!text)
        return {};
    const int column = int(position - m_document->lineStart(line));
    const QTextLine row = text->lineForTextPosition(column);
    if (!row.isValid())
        return {};
    const int x = columnLeft() + int(row.cursorToX(column));
    // At the end of a row there is no next character to measure to, so the average width stands
    // in. This also gives the caret at the end of the text a rectangle.
    const int next = column < row.textStart() + row.textLength()
                         ? columnLeft() + int(row.cursorToX(column + 1))
                         : x + fontMetrics().averageCharWidth();
    const int y = verticalInset + top(line) - m_top + int(row.y());
    return QRect(x, y, std::max(1, next - x), int(row.height()));
}

// Unlike drawnCharacterRect this scrolls to the position first, so its line is laid out when the
// rectangle is taken.
QRect SpeakerTextView::characterRect(qsizetype position) {
    if (lineCount() == 0 || position < 0 || position > m_document->size())
        return {};
    ensureVisible(position);
    return drawnCharacterRect(position);
}

void SpeakerTextView::ensureVisible(qsizetype position) {
    if (lineCount() == 0)
        return;
    position = std::clamp<qsizetype>(position, 0, m_document->size());
    const int line = m_document->lineOf(position);
    const int column = int(position - m_document->lineStart(line));
    struct Row {
        int top = 0;
        int bottom = 0;
        bool last = false; // of the text
    };
    const auto rowOf = [&] {
        const QTextLayout *text = layout(line);
        const QTextLine row = text->lineForTextPosition(column);
        Row found;
        found.top = verticalInset + top(line) + (row.isValid() ? int(row.y()) : 0);
        found.bottom = found.top + (row.isValid() ? int(std::ceil(row.height())) : lineStep());
        found.last = line == lineCount() - 1 &&
                     (!row.isValid() || row.lineNumber() == text->lineCount() - 1);
        return found;
    };
    Row row = rowOf();
    const int height = viewport()->height();
    if (row.top < m_top) {
        // A row within the top inset scrolls right to the start, so the margin is shown instead of
        // being cut off.
        m_top = row.top <= verticalInset ? 0 : row.top;
    } else if (row.bottom > m_top + height) {
        // The lines above that come into view are laid out first, so that the row stays at
        // the bottom once they have their real heights.
        for (int above = line - 1; above >= 0 && top(line) - top(above) < height; --above)
            layout(above);
        // The line's top may have moved while those above were measured, so the row is worked out
        // again. For the last row of the text the 18 and 5 pixels of margin below it are brought
        // into view too.
        row = rowOf();
        m_top = row.bottom + (row.last ? verticalInset + lineSpacing : 0) - height;
    } else {
        return;
    }
    updateScrollBar();
    layoutVisible();
    viewport()->update();
}

void SpeakerTextView::activate(const QString &link) {
    const QUrl url(link);
    if (!handleLink(QVariant::fromValue(url)))
        QDesktopServices::openUrl(url);
}

void SpeakerTextView::activateLink(qsizetype index) {
    if (m_document && index >= 0 && index < qsizetype(m_document->links().size()))
        activate(m_document->links()[size_t(index)].href);
}

bool SpeakerTextView::handleLink(const QVariant &link) const {
    if (link.metaType() != QMetaType::fromType<QUrl>())
        return false;
    const QUrl url = link.toUrl();
    const QString path = url.path();
    // An optional sign and ASCII digits only, within 64 bits.
    const std::optional<qint64> line =
        TranscriptSyntax::parseInteger(QStringView(path).mid(path.lastIndexOf(u'/') + 1));
    if (!line)
        return false;
    const QString scheme = url.scheme();
    if (scheme.isEmpty())
        return false;
    // Copies: a handler may redraw the page, which replaces the stored ones.
    if (scheme == SpeakerTranscript::correctionLinkScheme()) {
        if (const LineHandler handler = m_editSpeaker)
            handler(*line);
        // A link with this scheme counts as handled even when no handler is set, which keeps it
        // from being passed to the desktop.
        return true;
    }
    if (scheme == SpeakerTranscript::playbackLinkScheme()) {
        if (const LineHandler handler = m_playUtterance)
            handler(*line);
        return true;
    }
    return false;
}

// --- mouse and keys -------------------------------------------------------------------------

void SpeakerTextView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !m_document)
        return QAbstractScrollArea::mousePressEvent(event);
    const QPoint point = event->position().toPoint();
    m_pressedLink = linkUnder(point);
    m_pressedAt = point;
    const qsizetype position = positionAt(point);
    // With Shift the old anchor stays and the selection grows to the click; without it both ends
    // move there.
    setSelection(event->modifiers() & Qt::ShiftModifier ? m_anchor : position, position);
    m_selecting = true;
}

void SpeakerTextView::mouseMoveEvent(QMouseEvent *event) {
    const QPoint point = event->position().toPoint();
    if (m_document && !m_selecting)
        viewport()->setCursor(linkUnder(point).isEmpty() ? Qt::IBeamCursor
                                                         : Qt::PointingHandCursor);
    if (!m_selecting)
        return QAbstractScrollArea::mouseMoveEvent(event);
    // Dragging past an edge scrolls on.
    if (point.y() < 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - lineStep());
    else if (point.y() > viewport()->height())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + lineStep());
    // The position is taken after the scroll above, so it reflects the text now under the pointer.
    setSelection(m_anchor, positionAt(point));
}

void SpeakerTextView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !m_selecting)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    m_selecting = false;
    // The pressed link is cleared before anything else runs. setDocument also clears it and
    // m_selecting, so a release after the text was replaced does not follow an old link.
    const QString link = std::exchange(m_pressedLink, QString());
    const QPoint point = event->position().toPoint();
    publishSelection();
    // A click on a link, not a drag over it.
    if (!link.isEmpty() && linkUnder(point) == link &&
        (point - m_pressedAt).manhattanLength() < QApplication::startDragDistance())
        activate(link);
}

void SpeakerTextView::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !m_document)
        return QAbstractScrollArea::mouseDoubleClickEvent(event);
    // The word under the pointer.
    const qsizetype position = positionAt(event->position().toPoint());
    const int line = m_document->lineOf(position);
    const QStringView text = m_document->line(line);
    const qsizetype column = position - m_document->lineStart(line);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text.constData(), text.size());
    // Works on columns within the line. In "one two" a click at column 5 gives 4 to 7; at 4,
    // already a boundary, the start is kept. At the end of the line there is no next boundary, so
    // the selection stays as it was.
    words.setPosition(column);
    const qsizetype start = words.isAtBoundary() ? column : words.toPreviousBoundary();
    words.setPosition(column);
    const qsizetype end = words.toNextBoundary();
    if (start >= 0 && end > start) {
        setSelection(m_document->lineStart(line) + start, m_document->lineStart(line) + end);
        publishSelection();
    }
}

bool SpeakerTextView::event(QEvent *event) {
    // The view's own keys are not taken by shortcuts of the window.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key == QKeySequence::Copy || key == QKeySequence::SelectAll || isEnterKey(key) ||
            CaretMove::of(key)) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void SpeakerTextView::keyPressEvent(QKeyEvent *event) {
    if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::SelectAll) {
        setSelection(0, m_document ? m_document->size() : 0);
        publishSelection();
    } else if (isEnterKey(event)) {
        // Enter follows the link that Tab chose.
        if (const qsizetype link = chosenLink(); link >= 0)
            activateLink(link);
    } else if (const std::optional<CaretMove> move = CaretMove::of(event)) {
        if (lineCount() > 0)
            moveCaret(*move);
    } else if (event->key() == Qt::Key_Space) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    } else {
        return QAbstractScrollArea::keyPressEvent(event);
    }
    event->accept();
}

// Returning true keeps the focus in this view. When no link is left in the given direction, the
// base class moves on to the next control.
bool SpeakerTextView::focusNextPrevChild(bool next) {
    // Tab and Shift+Tab go from link to link, from the selection, or from the caret while it
    // is in view, else from the line at the top; then on to the next control.
    if (m_document && !m_document->links().empty()) {
        const std::vector<TranscriptDocument::Link> &links = m_document->links();
        qsizetype from = m_document->lineStart(firstVisibleLine());
        if (selectionStart() < selectionEnd())
            from = next ? selectionEnd() : selectionStart();
        else if (viewport()->rect().intersects(drawnCharacterRect(m_cursor)))
            from = m_cursor;
        auto link = links.end();
        if (next) {
            // Relies on links being ordered by start. With links at 10 to 18 and 30 to 35 and the
            // first one selected, the search runs from 18 and finds the second.
            link = std::lower_bound(
                links.begin(), links.end(), from,
                [](const TranscriptDocument::Link &l, qsizetype at) { return l.start < at; });
        } else {
            const auto after = links.begin() + m_document->linkAfter(from);
            if (after != links.begin())
                link = std::prev(after);
        }
        if (link != links.end()) {
            // Selecting the link's exact range is what makes chosenLink() report it, for Enter and
            // for the focused state given to assistive tools.
            setSelection(link->start, link->end);
            ensureVisible(link->start);
            SpeakerTextAccessible::announceFocus(this, link - links.begin());
            return true;
        }
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void SpeakerTextView::contextMenuEvent(QContextMenuEvent *event) {
    QMenu menu(this);
    // The call is written this->copy() because the local action has the same name as the method.
    QAction *copy = menu.addAction(QStringLiteral("Копировать"), this, [this] { this->copy(); });
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(selectionStart() < selectionEnd());
    QAction *all = menu.addAction(QStringLiteral("Выделить всё"), this, [this] {
        setSelection(0, m_document ? m_document->size() : 0);
        publishSelection();
    });
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(lineCount() > 0);
    menu.exec(event->globalPos());
}
