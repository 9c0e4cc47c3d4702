#include "SpeakerTextView.h"

#include "audio/SpeakerTranscript.h"
#include "audio/TranscriptSyntax.h"
#include "platform/BackgroundTasks.h"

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

#include <algorithm>
#include <cmath>

namespace {

constexpr int sideInset = 24;
constexpr int verticalInset = 18;
// Space added below every line of text.
constexpr int lineSpacing = 5;
// Laid-out lines kept beyond the ones in view.
constexpr int keptLayouts = 600;

// Frees a value on a worker: a long text is many allocations.
template <typename Value>
void disposeInBackground(Value value) {
    (void)QtConcurrent::run(BackgroundTasks::pool(), [value = std::move(value)]() mutable {
        Value gone = std::move(value);
    });
}

} // namespace

// The text prepared for drawing: all lines in one string, where each line starts, and the
// links with the positions they cover. Read-only once made, so threads may share it.
struct SpeakerTextView::Lines {
    struct Link {
        qsizetype start = 0;
        qsizetype end = 0;
        QString href;
    };

    QString text;
    std::vector<qsizetype> starts; // of every line, then one past the text's end
    std::vector<Link> links;       // in text order

    static std::shared_ptr<const Lines> of(const LinkedText &content) {
        auto lines = std::make_shared<Lines>();
        qsizetype length = 0;
        for (const LinkedText::Run &run : content.runs())
            length += run.text.size();
        lines->text.reserve(length);
        for (const LinkedText::Run &run : content.runs()) {
            if (!run.link.isEmpty())
                lines->links.push_back(
                    {lines->text.size(), lines->text.size() + run.text.size(), run.link});
            lines->text += run.text;
        }
        lines->starts.push_back(0);
        for (qsizetype at = lines->text.indexOf(u'\n'); at >= 0;
             at = lines->text.indexOf(u'\n', at + 1))
            lines->starts.push_back(at + 1);
        lines->starts.push_back(lines->text.size() + 1);
        return lines;
    }

    int count() const { return int(starts.size()) - 1; }
    qsizetype start(int line) const { return starts[size_t(line)]; }
    qsizetype end(int line) const { return starts[size_t(line) + 1] - 1; }
    QString line(int line) const { return text.mid(start(line), end(line) - start(line)); }
    int lineOf(qsizetype position) const {
        const auto after = std::upper_bound(starts.begin(), starts.end() - 1, position);
        return std::max(0, int(after - starts.begin()) - 1);
    }
    // The first link that ends after `position`.
    std::vector<Link>::const_iterator linkAfter(qsizetype position) const {
        return std::upper_bound(links.begin(), links.end(), position,
                                [](qsizetype at, const Link &link) { return at < link.end; });
    }
};

SpeakerTextView::SpeakerTextView(QWidget *parent)
    : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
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
    disposeInBackground(std::move(m_lines));
    disposeInBackground(std::move(m_content));
}

// --- content --------------------------------------------------------------------------------

void SpeakerTextView::setContent(const LinkedText &content, LineHandler editSpeaker,
                                 LineHandler playUtterance) {
    // A later click must reach the page's current state even when the text stays.
    m_editSpeaker = std::move(editSpeaker);
    m_playUtterance = std::move(playUtterance);
    if (m_content && *m_content == content)
        return;
    disposeInBackground(std::exchange(m_content, content));
    const quint64 request = ++m_requested;

    qsizetype length = 0;
    for (const LinkedText::Run &run : content.runs())
        length += run.text.size();
    if (length <= immediateLength) {
        install(Lines::of(content), request);
        return;
    }
    BackgroundTasks::run(
        this, [content] { return Lines::of(content); },
        [this, request](std::exception_ptr, std::shared_ptr<const Lines> lines) {
            if (lines)
                install(std::move(lines), request);
        });
}

void SpeakerTextView::install(std::shared_ptr<const Lines> lines, quint64 request) {
    // Only the content last given is shown; an older one still being prepared is dropped.
    if (request != m_requested)
        return;
    const Place kept = place();
    disposeInBackground(std::exchange(m_lines, std::move(lines)));
    m_layouts.clear();
    m_anchor = m_cursor = 0;
    m_pressedLink.clear();
    resetHeights();
    restore(kept);
    m_shown = request;
    viewport()->update();
    emit contentShown();
}

QString SpeakerTextView::text() const {
    return m_lines ? m_lines->text : QString();
}

int SpeakerTextView::lineCount() const {
    return m_lines ? m_lines->count() : 0;
}

QStringList SpeakerTextView::links() const {
    QStringList hrefs;
    if (m_lines)
        for (const Lines::Link &link : m_lines->links)
            hrefs << link.href;
    return hrefs;
}

// --- geometry -------------------------------------------------------------------------------

int SpeakerTextView::columnWidth() const {
    return std::max(40, std::min(viewport()->width(), readingMeasure) - 2 * sideInset);
}

int SpeakerTextView::columnLeft() const {
    return std::max(0, (viewport()->width() - readingMeasure) / 2) + sideInset;
}

QRect SpeakerTextView::textColumn() const {
    const QRect area = viewport()->geometry();
    return QRect(area.left() + columnLeft(), area.top(), columnWidth(), area.height());
}

int SpeakerTextView::lineStep() const {
    return fontMetrics().lineSpacing() + lineSpacing;
}

void SpeakerTextView::resetHeights() {
    // Until a line is laid out, its height is a guess from its length.
    const int count = lineCount();
    const double perLine =
        std::max(1.0, columnWidth() / std::max(1.0, fontMetrics().averageCharWidth() * 1.0));
    m_heights.assign(size_t(count), 0);
    m_measured.assign(size_t(count), false);
    for (int line = 0; line < count; ++line) {
        const qsizetype length = m_lines->end(line) - m_lines->start(line);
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

QTextLayout *SpeakerTextView::layout(int line) {
    if (const auto found = m_layouts.constFind(line); found != m_layouts.cend())
        return found->get();
    auto layout = std::make_shared<QTextLayout>(m_lines->line(line), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    QTextCharFormat linkFormat;
    linkFormat.setForeground(palette().color(QPalette::Link));
    linkFormat.setFontUnderline(true);
    QList<QTextLayout::FormatRange> formats;
    const qsizetype start = m_lines->start(line);
    const qsizetype end = m_lines->end(line);
    for (auto link = m_lines->linkAfter(start); link != m_lines->links.end() && link->start < end;
         ++link) {
        const qsizetype from = std::max(link->start, start);
        formats.append({int(from - start), int(std::min(link->end, end) - from), linkFormat});
    }
    layout->setFormats(formats);
    const int width = columnWidth();
    qreal y = 0;
    layout->beginLayout();
    for (QTextLine text = layout->createLine(); text.isValid(); text = layout->createLine()) {
        text.setLineWidth(width);
        text.setPosition(QPointF(0, y));
        y += text.height() + lineSpacing;
    }
    layout->endLayout();
    setHeight(line, std::max(1, int(std::ceil(y))));
    m_measured[size_t(line)] = true;

    if (m_layouts.size() >= keptLayouts) {
        // Keep the ones near the view.
        const int first = lineAtHeight(std::max(0, m_top - verticalInset));
        for (auto it = m_layouts.begin(); it != m_layouts.end();)
            it = std::abs(it.key() - first) > keptLayouts / 4 ? m_layouts.erase(it) : std::next(it);
    }
    return m_layouts.insert(line, std::move(layout)).value().get();
}

void SpeakerTextView::layoutVisible() {
    if (m_adjusting || lineCount() == 0)
        return;
    m_adjusting = true;
    // Lines are laid out from the top one down, so the top line stays where it is.
    const int bottom = m_top + viewport()->height();
    for (int line = lineAtHeight(std::max(0, m_top - verticalInset));
         line < lineCount() && verticalInset + top(line) < bottom; ++line)
        layout(line);
    m_adjusting = false;
    updateScrollBar();
}

void SpeakerTextView::updateScrollBar() {
    if (m_adjusting)
        return;
    m_adjusting = true;
    QScrollBar *bar = verticalScrollBar();
    const int height = viewport()->height();
    bar->setPageStep(height);
    bar->setSingleStep(lineStep());
    bar->setRange(0, std::max(0, 2 * verticalInset + totalHeight() - height));
    bar->setValue(m_top);
    m_top = bar->value();
    m_adjusting = false;
}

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
        m_top += std::min(place.offset, heightOf(line) - 1);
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
    if (columnWidth() != m_layoutWidth) {
        // At a new width the lines are laid out again as they come into view; until then they
        // keep their heights.
        const Place kept = place();
        m_layoutWidth = columnWidth();
        m_layouts.clear();
        std::fill(m_measured.begin(), m_measured.end(), false);
        restore(kept);
    } else {
        updateScrollBar();
        layoutVisible();
    }
}

void SpeakerTextView::scrollContentsBy(int, int) {
    if (m_adjusting)
        return;
    m_top = verticalScrollBar()->value();
    layoutVisible();
    viewport()->update();
}

void SpeakerTextView::changeEvent(QEvent *event) {
    QAbstractScrollArea::changeEvent(event);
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
    bool grown = false;
    for (int line = lineAtHeight(std::max(0, m_top + area.top() - verticalInset));
         line < lineCount(); ++line) {
        const int y = verticalInset + top(line) - m_top;
        if (y > area.bottom())
            break;
        const bool measured = m_measured[size_t(line)];
        QTextLayout *text = layout(line);
        grown = grown || !measured;
        QList<QTextLayout::FormatRange> selection;
        const qsizetype start = m_lines->start(line);
        const qsizetype end = m_lines->end(line);
        if (from < to && from <= end && to > start)
            selection.append({int(std::max(from, start) - start),
                              int(std::min(to, end) - std::max(from, start)), selected});
        text->draw(&painter, QPointF(left, y), selection);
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
    if (within >= heightOf(line))
        return onCharacter ? -1 : m_lines->text.size();
    QTextLine row = text->lineAt(text->lineCount() - 1);
    for (int i = 0; i < text->lineCount(); ++i)
        if (within < text->lineAt(i).y() + text->lineAt(i).height() + lineSpacing) {
            row = text->lineAt(i);
            break;
        }
    const qreal x = point.x() - columnLeft();
    if (onCharacter && (x < 0 || x >= row.naturalTextWidth()))
        return -1;
    const int column = row.xToCursor(x, onCharacter ? QTextLine::CursorOnCharacter
                                                    : QTextLine::CursorBetweenCharacters);
    return m_lines->start(line) + column;
}

QString SpeakerTextView::linkAt(qsizetype position) const {
    if (!m_lines || position < 0)
        return {};
    const auto link = m_lines->linkAfter(position);
    return link != m_lines->links.end() && link->start <= position ? link->href : QString();
}

QString SpeakerTextView::linkUnder(const QPoint &point) {
    return linkAt(positionAt(point, true));
}

void SpeakerTextView::setSelection(qsizetype anchor, qsizetype cursor) {
    const qsizetype length = m_lines ? m_lines->text.size() : 0;
    anchor = std::clamp<qsizetype>(anchor, 0, length);
    cursor = std::clamp<qsizetype>(cursor, 0, length);
    if (anchor == m_anchor && cursor == m_cursor)
        return;
    m_anchor = anchor;
    m_cursor = cursor;
    viewport()->update();
}

void SpeakerTextView::select(qsizetype from, qsizetype to) {
    setSelection(from, to);
}

QString SpeakerTextView::selectedText() const {
    return m_lines ? m_lines->text.mid(selectionStart(), selectionEnd() - selectionStart())
                   : QString();
}

void SpeakerTextView::copy() const {
    if (selectionStart() < selectionEnd())
        QApplication::clipboard()->setText(selectedText());
}

QRect SpeakerTextView::characterRect(qsizetype position) {
    if (lineCount() == 0 || position < 0 || position > m_lines->text.size())
        return {};
    ensureVisible(position);
    const int line = m_lines->lineOf(position);
    const int column = int(position - m_lines->start(line));
    QTextLayout *text = layout(line);
    const QTextLine row = text->lineForTextPosition(column);
    if (!row.isValid())
        return {};
    const int x = columnLeft() + int(row.cursorToX(column));
    const int next = columnLeft() + int(row.cursorToX(column + 1));
    const int y = verticalInset + top(line) - m_top + int(row.y());
    return QRect(x, y, std::max(1, next - x), int(row.height()));
}

void SpeakerTextView::ensureVisible(qsizetype position) {
    const int line = m_lines->lineOf(position);
    layout(line);
    const int lineTop = verticalInset + top(line);
    if (lineTop < m_top)
        restore({line, 0});
    else if (lineTop + heightOf(line) > m_top + viewport()->height())
        restore(place().line == line
                    ? place()
                    : Place{lineAtHeight(std::max(0, lineTop + heightOf(line) -
                                                         viewport()->height() - verticalInset)),
                            0});
    viewport()->update();
}

void SpeakerTextView::activate(const QString &link) {
    const QUrl url(link);
    if (!handleLink(QVariant::fromValue(url)))
        QDesktopServices::openUrl(url);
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
    if (event->button() != Qt::LeftButton || !m_lines)
        return QAbstractScrollArea::mousePressEvent(event);
    const QPoint point = event->position().toPoint();
    m_pressedLink = linkUnder(point);
    m_pressedAt = point;
    const qsizetype position = positionAt(point);
    setSelection(event->modifiers() & Qt::ShiftModifier ? m_anchor : position, position);
    m_selecting = true;
}

void SpeakerTextView::mouseMoveEvent(QMouseEvent *event) {
    const QPoint point = event->position().toPoint();
    if (m_lines && !m_selecting)
        viewport()->setCursor(linkUnder(point).isEmpty() ? Qt::IBeamCursor
                                                         : Qt::PointingHandCursor);
    if (!m_selecting)
        return QAbstractScrollArea::mouseMoveEvent(event);
    // Dragging past an edge scrolls on.
    if (point.y() < 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - lineStep());
    else if (point.y() > viewport()->height())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + lineStep());
    setSelection(m_anchor, positionAt(point));
}

void SpeakerTextView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !m_selecting)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    m_selecting = false;
    const QString link = std::exchange(m_pressedLink, QString());
    const QPoint point = event->position().toPoint();
    QClipboard *clipboard = QApplication::clipboard();
    if (selectionStart() < selectionEnd() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
    // A click on a link, not a drag over it.
    if (!link.isEmpty() && linkUnder(point) == link &&
        (point - m_pressedAt).manhattanLength() < QApplication::startDragDistance())
        activate(link);
}

void SpeakerTextView::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !m_lines)
        return QAbstractScrollArea::mouseDoubleClickEvent(event);
    // The word under the pointer.
    const qsizetype position = positionAt(event->position().toPoint());
    const int line = m_lines->lineOf(position);
    const QString text = m_lines->line(line);
    const qsizetype column = position - m_lines->start(line);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(column);
    const qsizetype start = words.isAtBoundary() ? column : words.toPreviousBoundary();
    words.setPosition(column);
    const qsizetype end = words.toNextBoundary();
    if (start >= 0 && end > start)
        setSelection(m_lines->start(line) + start, m_lines->start(line) + end);
}

void SpeakerTextView::keyPressEvent(QKeyEvent *event) {
    QScrollBar *bar = verticalScrollBar();
    if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::SelectAll) {
        setSelection(0, m_lines ? m_lines->text.size() : 0);
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter follows the link that Tab chose.
        if (m_lines && selectionStart() < selectionEnd()) {
            const auto link = m_lines->linkAfter(selectionStart());
            if (link != m_lines->links.end() && link->start == selectionStart() &&
                link->end == selectionEnd())
                activate(link->href);
        }
    } else if (event->key() == Qt::Key_Down) {
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    } else if (event->key() == Qt::Key_Up) {
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else if (event->key() == Qt::Key_PageDown || event->key() == Qt::Key_Space) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    } else if (event->key() == Qt::Key_PageUp) {
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    } else if (event->key() == Qt::Key_Home) {
        scrollToLine(0);
    } else if (event->key() == Qt::Key_End) {
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
    } else {
        return QAbstractScrollArea::keyPressEvent(event);
    }
    event->accept();
}

bool SpeakerTextView::focusNextPrevChild(bool next) {
    // Tab and Shift+Tab go from link to link, from the selection or else from the line at the
    // top, then on to the next control.
    if (m_lines && !m_lines->links.empty()) {
        const auto &links = m_lines->links;
        const bool selected = selectionStart() < selectionEnd();
        const qsizetype from = selected ? (next ? selectionEnd() : selectionStart())
                                        : m_lines->start(firstVisibleLine());
        auto link = links.end();
        if (next) {
            link =
                std::lower_bound(links.begin(), links.end(), from,
                                 [](const Lines::Link &l, qsizetype at) { return l.start < at; });
        } else {
            const auto after =
                std::upper_bound(links.begin(), links.end(), from,
                                 [](qsizetype at, const Lines::Link &l) { return at < l.end; });
            if (after != links.begin())
                link = std::prev(after);
        }
        if (link != links.end()) {
            setSelection(link->start, link->end);
            ensureVisible(link->start);
            return true;
        }
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void SpeakerTextView::contextMenuEvent(QContextMenuEvent *event) {
    QMenu menu(this);
    QAction *copy = menu.addAction(QStringLiteral("Копировать"), this, [this] { this->copy(); });
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(selectionStart() < selectionEnd());
    QAction *all = menu.addAction(QStringLiteral("Выделить всё"), this,
                                  [this] { setSelection(0, m_lines ? m_lines->text.size() : 0); });
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(lineCount() > 0);
    menu.exec(event->globalPos());
}
