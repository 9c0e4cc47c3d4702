/*
 * Turns a Markdown string into a column of widgets, one step at a time. The constructor parses the
 * text into blocks, groups them into elements and builds the first step; paintEvent() watches for
 * the last built element and queues buildMore() for the next. A table element becomes one table
 * widget, while render() picks a heading, a list row or plain text for the others. The layout
 * holds element i at index i with a stretch after the last, and both the insertion and the lookup
 * in paintEvent() count on that.
 */
#include "ReportMarkdownView.h"

#include "analysis/ReportMarkdownElement.h"
#include "analysis/ReportMarkdownStyle.h"
#include "analysis/ReportMarkdownTable.h"
#include "analysis/ReportMarkdownTextView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using Component = ReportMarkdownIntent::Component;
using Kind = Component::Kind;

constexpr qreal bodyLineSpacing = 4;

// Wraps the text view in a box so that the space around a heading belongs to its widget: 12 above
// except at level 1, and 4 below.
QWidget *heading(const ReportMarkdownBlock &block, int level, QWidget *parent) {
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("heading"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, level == 1 ? 0 : 12, 0, 4);
    layout->setSpacing(0);
    const QFont font = level == 1   ? ReportMarkdownStyle::titleFont()
                       : level == 2 ? ReportMarkdownStyle::title2Font()
                                    : ReportMarkdownStyle::headlineFont();
    layout->addWidget(new ReportMarkdownTextView(block.text, font, 0, true, box));
    return box;
}

// Components run from the innermost outwards, so the first list met decides the kind of marker and
// the number of lists gives the depth. A bullet list inside a numbered one has depth 2: a hollow
// bullet, indented by 20.
QWidget *listItem(const ReportMarkdownBlock &block, const Component &item, QWidget *parent) {
    std::optional<Component> innermostList;
    int depth = 0;
    for (const Component &component : block.intent->components) {
        if (component.kind != Kind::orderedList && component.kind != Kind::unorderedList)
            continue;
        if (!innermostList)
            innermostList = component;
        ++depth;
    }
    QString marker;
    if (innermostList && innermostList->kind == Kind::orderedList)
        marker = QString::number(item.ordinal) + QLatin1Char('.');
    else
        marker = depth < 2 ? QStringLiteral("•") : QStringLiteral("◦");

    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("listItem"));
    auto *layout = new QHBoxLayout(row);
    // Depth 1 gives 0, depth 3 gives 40, and from depth 5 on the indent stays at 80. Without a
    // list around the item, the -1 is clamped to 0.
    layout->setContentsMargins(20 * std::clamp(depth - 1, 0, 4), 0, 0, 0);
    layout->setSpacing(9);
    auto *markerLabel = new QLabel(marker, row);
    markerLabel->setObjectName(QStringLiteral("marker"));
    markerLabel->setTextFormat(Qt::PlainText);
    markerLabel->setFont(ReportMarkdownStyle::bodyFont());
    markerLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QPalette palette = markerLabel->palette();
    palette.setColor(QPalette::WindowText, ReportMarkdownStyle::secondaryColor(row));
    markerLabel->setPalette(palette);
    layout->addWidget(markerLabel, 0, Qt::AlignTop);
    layout->addWidget(new ReportMarkdownTextView(block.text, ReportMarkdownStyle::bodyFont(),
                                                 bodyLineSpacing, false, row),
                      1, Qt::AlignTop);
    return row;
}

} // namespace

ReportMarkdownView::ReportMarkdownView(const QString &markdown, QWidget *parent)
    : QWidget(parent)
    , m_markdown(markdown)
    , m_elements(ReportMarkdownElement::group(ReportMarkdownBlock::parse(m_markdown))) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    m_layout->addStretch(1);
    buildMore();
}

void ReportMarkdownView::paintEvent(QPaintEvent *event) {
    QWidget::paintEvent(event);
    // The last built element coming into view asks for the next ones; built outside the paint.
    if (m_buildQueued || m_built >= m_elements.size() || m_built == 0)
        return;
    // Index m_built - 1 is the last element, not the stretch behind it: with 40 built, item 39.
    const QWidget *last = m_layout->itemAt(int(m_built) - 1)->widget();
    if (event->rect().bottom() < last->geometry().top())
        return;
    // Stays set until the queued call runs, so repaints in between queue no second step.
    m_buildQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_buildQueued = false;
            buildMore();
        },
        Qt::QueuedConnection);
}

// Continues from m_built: with 95 elements, the calls end at 40, 80 and 95.
void ReportMarkdownView::buildMore() {
    const qsizetype end = std::min(m_elements.size(), m_built + elementsPerStep);
    for (; m_built < end; ++m_built) {
        const ReportMarkdownElement &element = m_elements[m_built];
        QWidget *widget = element.tableID ? new ReportMarkdownTable(element.blocks, this)
                                          : render(element.blocks.first(), this);
        m_layout->insertWidget(int(m_built), widget);
    }
}

QWidget *ReportMarkdownView::render(const ReportMarkdownBlock &block, QWidget *parent) {
    if (block.intent && !block.intent->components.isEmpty()) {
        const Component &innermost = block.intent->components.first();
        if (innermost.kind == Kind::header)
            return heading(block, innermost.level, parent);
        // Searches the whole chain, so a block nested deeper inside a list item is drawn as a list
        // row too.
        if (const auto item = block.intent->first(Kind::listItem))
            return listItem(block, *item, parent);
    }
    // Paragraphs, quotes, code and text outside any block all look the same.
    return new ReportMarkdownTextView(block.text, ReportMarkdownStyle::bodyFont(), bodyLineSpacing,
                                      false, parent);
}
