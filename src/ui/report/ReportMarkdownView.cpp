#include "ReportMarkdownView.h"

#include "ui/report/ReportMarkdownAccessible.h"
#include "ui/report/ReportMarkdownDocument.h"
#include "ui/report/ReportMarkdownStyle.h"

#include "platform/BackgroundTasks.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

using Component = ReportMarkdownIntent::Component;
using Kind = Component::Kind;

// How many characters of laid-out text the view keeps for drawing.
constexpr int cachedCharacters = 256 * 1024;
// How long one step of laying out may take before the window gets its turn again.
constexpr qint64 stepNanoseconds = 8 * 1000 * 1000;
// A report of more blocks than this is freed in the background: that takes a while.
constexpr qsizetype blocksFreedInPlace = 4096;

std::shared_ptr<const ReportMarkdownDocument> shared(ReportMarkdownDocument document) {
    return std::shared_ptr<const ReportMarkdownDocument>(
        new ReportMarkdownDocument(std::move(document)), [](const ReportMarkdownDocument *done) {
            if (done->blockCount <= blocksFreedInPlace)
                delete done;
            else
                BackgroundTasks::pool()->start([done] { delete done; });
        });
}

// The report as one plain text: what is shown when parsing could not be done at all.
ReportMarkdownDocument plainDocument(const QString &markdown) {
    ReportMarkdownDocument document;
    ReportMarkdownDocument::Entry entry;
    entry.paragraph.text = ReportMarkdownText(markdown);
    document.entries.append(entry);
    document.blockCount = 1;
    return document;
}

} // namespace

ReportMarkdownView::ReportMarkdownView(const QString &markdown, QWidget *parent)
    : QWidget(parent)
    , m_texts(cachedCharacters) {
    ReportMarkdownAccessible::installFactory();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_stepTimer.setSingleShot(true);
    m_stepTimer.setInterval(0);
    connect(&m_stepTimer, &QTimer::timeout, this, &ReportMarkdownView::step);

    ReportMarkdownSelection::Owner owner;
    owner.positionAt = [this](QPoint point) { return positionAt(point); };
    owner.textBetween = [this](ReportMarkdownSelection::Position from,
                               ReportMarkdownSelection::Position to) {
        return textBetween(from, to);
    };
    owner.textAt = [this](qint64 entry) {
        const ReportMarkdownText *text = textOf(entry);
        return text ? text->toPlainText() : QString();
    };
    owner.end = [this] {
        if (!m_document)
            return ReportMarkdownSelection::Position{};
        const qsizetype last = m_document->entries.size() - 1;
        const ReportMarkdownText *text = textOf(last);
        return ReportMarkdownSelection::Position{last, text ? text->size() : 0};
    };
    m_selection = new ReportMarkdownSelection(this, this, std::move(owner));
    connect(m_selection, &ReportMarkdownSelection::changed, this, qOverload<>(&QWidget::update));

    updateStyles();
    setMarkdown(markdown);
}

ReportMarkdownView::~ReportMarkdownView() {
    *m_cancelParse = true;
}

void ReportMarkdownView::setMarkdown(const QString &markdown) {
    m_markdown = markdown;
    const quint64 generation = ++m_generation;
    install(nullptr);
    // A parse still running for the previous text stops: its result would be dropped anyway.
    *m_cancelParse = true;
    m_cancelParse = std::make_shared<std::atomic<bool>>(false);
    BackgroundTasks::run(
        this,
        [markdown, cancelled = m_cancelParse] {
            return shared(ReportMarkdownDocument::build(markdown, *cancelled));
        },
        [this, generation](std::exception_ptr error,
                           std::shared_ptr<const ReportMarkdownDocument> document) {
            // A newer text has replaced the one this parse was for.
            if (generation != m_generation)
                return;
            install(error ? shared(plainDocument(m_markdown)) : std::move(document));
        });
}

ReportMarkdownParagraph ReportMarkdownView::render(const ReportMarkdownBlock &block) {
    ReportMarkdownParagraph paragraph;
    paragraph.text = block.text;
    if (!block.intent || block.intent->components.isEmpty())
        return paragraph;
    const Component &innermost = block.intent->components.first();
    if (innermost.kind == Kind::header) {
        paragraph.kind = ReportMarkdownParagraph::Kind::heading;
        paragraph.level = std::clamp(innermost.level, 1, 6);
        return paragraph;
    }
    std::optional<Component> item;
    std::optional<Kind> innermostList;
    int depth = 0;
    for (const Component &component : block.intent->components) {
        if (component.kind == Kind::listItem && !item)
            item = component;
        if (component.kind != Kind::orderedList && component.kind != Kind::unorderedList)
            continue;
        if (!innermostList)
            innermostList = component.kind;
        ++depth;
    }
    if (!item)
        return paragraph;
    paragraph.kind = ReportMarkdownParagraph::Kind::listItem;
    if (innermostList == Kind::orderedList)
        paragraph.marker = QString::asprintf("%lld", static_cast<long long>(item->ordinal)) + u'.';
    else
        paragraph.marker = depth < 2 ? QStringLiteral("•") : QStringLiteral("◦");
    paragraph.indent = 20 * std::clamp(depth - 1, 0, 4);
    return paragraph;
}

QRect ReportMarkdownView::entryRect(qsizetype entry) const {
    const Place &place = m_places[entry];
    return QRect(0, place.top, m_width, place.height);
}

QPoint ReportMarkdownView::textOrigin(qsizetype entry) const {
    const ReportMarkdownParagraph &paragraph = m_document->entries[entry].paragraph;
    return QPoint(textLeft(paragraph), paddingAbove(paragraph));
}

qsizetype ReportMarkdownView::entryOf(const ReportMarkdownTable *table) const {
    for (auto it = m_tableViews.cbegin(); it != m_tableViews.cend(); ++it) {
        if (it.value() == table)
            return it.key();
    }
    return -1;
}

QRect ReportMarkdownView::textRect(qsizetype entry) const {
    const ReportMarkdownParagraph &paragraph = m_document->entries[entry].paragraph;
    const QRect rect = entryRect(entry);
    const QPoint origin = rect.topLeft() + textOrigin(entry);
    return QRect(origin, QPoint(rect.right(), rect.bottom() - paddingBelow(paragraph)));
}

ReportMarkdownTextLayout::Style
ReportMarkdownView::textStyle(const ReportMarkdownParagraph &paragraph) const {
    if (paragraph.kind != ReportMarkdownParagraph::Kind::heading)
        return m_bodyStyle;
    return m_headingStyles[std::clamp(paragraph.level, 1, 3) - 1];
}

QRect ReportMarkdownView::characterRect(qsizetype entry, qsizetype offset) {
    const ReportMarkdownParagraph &paragraph = m_document->entries[entry].paragraph;
    const QPoint origin = entryRect(entry).topLeft() + textOrigin(entry);
    return m_texts
        .characterRect(entry, paragraph.text, textStyle(paragraph), textWidth(paragraph), offset)
        .translated(origin)
        .toAlignedRect();
}

QSize ReportMarkdownView::sizeHint() const {
    return QSize(0, m_hintHeight);
}

QSize ReportMarkdownView::minimumSizeHint() const {
    return QSize(0, m_hintHeight);
}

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

void ReportMarkdownView::updateStyles() {
    const QColor link = palette().link().color();
    m_bodyStyle = {ReportMarkdownStyle::bodyFont(), bodyLineSpacing, link};
    m_headingStyles[0] = {ReportMarkdownStyle::titleFont(), 0, link};
    m_headingStyles[1] = {ReportMarkdownStyle::title2Font(), 0, link};
    m_headingStyles[2] = {ReportMarkdownStyle::headlineFont(), 0, link};
    m_cellStyles[0] = ReportMarkdownTable::cellStyle(true, this);
    m_cellStyles[1] = ReportMarkdownTable::cellStyle(false, this);
    m_markerWidths.clear();
    m_texts.clearLayouts();
    for (const auto &layout : std::as_const(m_tables))
        layout->setStyles(m_cellStyles[0], m_cellStyles[1]);
}

void ReportMarkdownView::restartLayout() {
    if (!m_places.isEmpty() && !m_anchor) {
        // Keep the entry at the top of the view where it is once the layout is back there.
        const QRect area = viewArea();
        const qsizetype entry = area.isEmpty() ? 0 : entryAt(area.top());
        m_anchor = Anchor{entry, m_places[entry].top};
        m_heldHeight = laidOutHeight();
    }
    m_places.clear();
    m_texts.clear();
    m_lastComplete = true;
    setSettled(false);
    schedule();
}

void ReportMarkdownView::updateHint() {
    if (!m_anchor && !m_scrollTarget && (laidOutHeight() >= m_heldHeight || isComplete()))
        m_heldHeight = 0;
    const int height = std::min(std::max(laidOutHeight(), m_heldHeight), QWIDGETSIZE_MAX);
    if (height == m_hintHeight)
        return;
    m_hintHeight = height;
    updateGeometry();
}

void ReportMarkdownView::scrollToTarget() {
    if (!m_scrollTarget)
        return;
    QAbstractScrollArea *area = scrollArea();
    if (!area)
        return;
    // Once this widget has grown tall enough for it.
    QScrollBar *bar = area->verticalScrollBar();
    if (bar->maximum() < *m_scrollTarget && height() < m_heldHeight)
        return;
    bar->setValue(*m_scrollTarget);
    m_scrollTarget.reset();
    updateHint();
}

void ReportMarkdownView::schedule() {
    if (m_document && !m_stepTimer.isActive())
        m_stepTimer.start();
}

void ReportMarkdownView::step() {
    if (!m_document)
        return;
    m_steppedArea = viewArea();
    QElapsedTimer timer;
    timer.start();
    while (needsMore() && timer.nsecsElapsed() < stepNanoseconds)
        layoutPiece();

    if (m_anchor && m_anchor->entry < m_places.size() &&
        (m_anchor->entry + 1 < m_places.size() || m_lastComplete)) {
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
    const int textHeight = m_texts.layoutNext(entry, paragraph.text, textStyle(paragraph),
                                              textWidth(paragraph), &complete);
    m_lastComplete = complete;
    m_places.last().height = paddingAbove(paragraph) + textHeight + paddingBelow(paragraph);
}

bool ReportMarkdownView::isComplete() const {
    return m_document && m_places.size() == m_document->entries.size() && m_lastComplete;
}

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

void ReportMarkdownView::syncTables() {
    const QRect area = viewArea();
    // Tables within a screen of the part in view have their widgets; others give theirs up.
    const int top = area.isEmpty() ? 0 : area.top() - area.height();
    const int bottom = area.isEmpty() ? -1 : area.bottom() + area.height();
    for (auto it = m_tableViews.begin(); it != m_tableViews.end();) {
        const qsizetype entry = it.key();
        if (entry < m_places.size() && m_places[entry].bottom() >= top &&
            m_places[entry].top <= bottom) {
            ++it;
            continue;
        }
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
            view = new ReportMarkdownTable(tableLayout(entry), this);
            m_tableViews.insert(entry, view);
            view->show();
        }
        const Place &place = m_places[entry];
        const QRect geometry(0, place.top, m_width,
                             place.height - ReportMarkdownTable::bottomPadding);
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

int ReportMarkdownView::paddingAbove(const ReportMarkdownParagraph &paragraph) const {
    if (paragraph.kind != ReportMarkdownParagraph::Kind::heading)
        return 0;
    return paragraph.level == 1 ? 0 : 12;
}

int ReportMarkdownView::paddingBelow(const ReportMarkdownParagraph &paragraph) const {
    return paragraph.kind == ReportMarkdownParagraph::Kind::heading ? 4 : 0;
}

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

qsizetype ReportMarkdownView::entryAt(int y) const {
    if (m_places.isEmpty())
        return -1;
    const auto found = std::partition_point(m_places.cbegin(), m_places.cend(),
                                            [y](const Place &place) { return place.bottom() < y; });
    return std::min<qsizetype>(found - m_places.cbegin(), m_places.size() - 1);
}

std::optional<ReportMarkdownSelection::Position> ReportMarkdownView::positionAt(QPoint point) {
    const qsizetype entry = entryAt(point.y());
    if (entry < 0)
        return std::nullopt;
    const ReportMarkdownText *text = textOf(entry);
    if (!text)
        return ReportMarkdownSelection::Position{entry, 0};
    const QRect rect = entryRect(entry);
    if (point.y() < rect.top())
        return ReportMarkdownSelection::Position{entry, 0};
    if (point.y() >= rect.bottom() + 1 && (entry + 1 < m_places.size() || m_lastComplete))
        return ReportMarkdownSelection::Position{entry, text->size()};
    const ReportMarkdownParagraph &paragraph = m_document->entries[entry].paragraph;
    const QPoint local = point - rect.topLeft() - textOrigin(entry);
    return ReportMarkdownSelection::Position{
        entry, m_texts.offsetAt(entry, *text, textStyle(paragraph), textWidth(paragraph), local)};
}

QString ReportMarkdownView::textBetween(ReportMarkdownSelection::Position from,
                                        ReportMarkdownSelection::Position to) const {
    QStringList parts;
    for (qint64 entry = from.text; entry <= to.text; ++entry) {
        const ReportMarkdownText *text = textOf(entry);
        if (!text)
            continue;
        const qsizetype start = entry == from.text ? std::min(from.offset, text->size()) : 0;
        const qsizetype end = entry == to.text ? std::min(to.offset, text->size()) : text->size();
        parts.append(text->toPlainText().mid(start, std::max<qsizetype>(end - start, 0)));
    }
    return parts.join(u'\n');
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
        if (current.isTable)
            continue;
        const ReportMarkdownParagraph &paragraph = current.paragraph;
        const QPoint origin = entryRect(entry).topLeft() + textOrigin(entry);
        const auto selected = m_selection->within(entry, paragraph.text.size());
        painter.setPen(palette().color(QPalette::Text));
        const ReportMarkdownTextLayout *first = m_texts.draw(
            &painter, entry, paragraph.text, textStyle(paragraph), textWidth(paragraph), origin,
            exposed, selected.value_or(std::pair<qsizetype, qsizetype>{0, 0}), palette());
        if (first && paragraph.kind == ReportMarkdownParagraph::Kind::listItem) {
            // On the first line's baseline, in the secondary colour.
            painter.setFont(m_bodyStyle.font);
            painter.setPen(ReportMarkdownStyle::secondaryColor(this));
            painter.drawText(QPointF(paragraph.indent, origin.y() + first->firstBaseline()),
                             paragraph.marker);
        }
    }
}

void ReportMarkdownView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (width() != m_width) {
        m_width = width();
        restartLayout();
    }
    schedule();
}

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

bool ReportMarkdownView::eventFilter(QObject *watched, QEvent *event) {
    // Compared, never used: the viewport's events go on while its scroll area is destroyed.
    if (watched == m_scrollViewport.data() && event->type() == QEvent::Resize)
        schedule();
    return QWidget::eventFilter(watched, event);
}
