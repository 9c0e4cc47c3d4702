/*
 * Turns the entries of a MeetingListModel into painted rows, keeping the height a row reports in
 * step with what is drawn in it. sizeHint(), rowHeight() and shownTitle() all get their line count
 * from titleLines(), which reads a table keyed by entry id and fills it on the spot within a
 * budget, or through a queue that measureInBackground() empties batch by batch. Finished batches
 * go back into the table, and one sizeHintChanged then makes the view ask for heights again. A
 * font change empties the table and moves a generation counter on, so late results are dropped.
 * Spinners form a loop: paint() registers a row, the timer requests its repaint.
 */
#include "MeetingRowDelegate.h"

#include "MeetingListModel.h"
#include "ui/widgets/BusyIndicator.h"
#include "ui/widgets/PlainToolTips.h"

#include "platform/BackgroundTasks.h"
#include "platform/SystemImage.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

const QColor teal(0x30, 0xb0, 0xc7);

constexpr int horizontalPadding = 8;
constexpr int verticalPadding = 6;
constexpr int spacing = 5;
// Also the least height of a caption line, so an icon fits its line even when the caption font is
// small.
constexpr int iconSize = 12;
constexpr int iconGap = 4;
constexpr int barGap = 2;
constexpr int barHeight = 4;
// Titles measured right away per turn of the event loop; the rest go to the background.
constexpr int measuredPerTurn = 100;
// Titles sent to the background at a time: gathering them and taking the figures back stay
// short on the main thread even when a whole library waits.
constexpr int measuredPerBatch = 4000;

// A title is one paragraph however it was typed.
QString oneParagraph(QString text) {
    // Each break is replaced by one space, so the length stays the same and a run of breaks leaves
    // a run of spaces.
    for (QChar &c : text)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator || c == u'\t')
            c = u' ';
    return text;
}

// An empty result means no icon: captionRow() in paint() then starts the label at the left edge. A
// job in progress shows a spinner or a bar instead.
QString statusIcon(MeetingListModel::Status status) {
    switch (status) {
    case MeetingListModel::Status::failed:
        return QStringLiteral("exclamationmark.circle");
    case MeetingListModel::Status::pending:
        return QStringLiteral("mic");
    case MeetingListModel::Status::progress:
    case MeetingListModel::Status::none:
        break;
    }
    return QString();
}

} // namespace

MeetingRowDelegate::MeetingRowDelegate(QAbstractItemView *view)
    : QStyledItemDelegate(view)
    , m_view(view) {
    // The timer is only set up here. paint() starts it when it first draws a spinner, so a list
    // without such rows costs no ticks.
    m_spinnerTimer.setInterval(BusyIndicator::frameInterval);
    connect(&m_spinnerTimer, &QTimer::timeout, this, &MeetingRowDelegate::turnSpinners);
}

void MeetingRowDelegate::turnSpinners() {
    // Painting a spinner row puts it on the list again, so a row scrolled out of view, or a
    // list hidden, lets the timer stop; one that comes back into view is painted and restarts it.
    const QList<QPersistentModelIndex> painted = std::exchange(m_spinners, {});
    // The list was emptied just above, so what it holds at the next tick are the rows painted in
    // between. A row scrolled out gets no update here, the next tick finds nothing painted, and
    // that tick stops the timer.
    const QRect area = m_view->viewport()->rect();
    for (const QPersistentModelIndex &index : painted) {
        // The index turns invalid when its row is removed from the model between two frames.
        if (!index.isValid() || !m_view->isVisible())
            continue;
        const QRect rect = m_view->visualRect(index);
        if (rect.intersects(area))
            m_view->viewport()->update(rect);
    }
    if (painted.isEmpty() || !m_view->isVisible())
        m_spinnerTimer.stop();
}

// Called before the cached fonts or line heights are used. A line height of 0 marks the first
// call; after that only a changed view font gets past the check. The cached members are mutable
// because const methods such as sizeHint() and paint() lead here.
void MeetingRowDelegate::updateFonts() const {
    if (m_titleLine > 0 && m_view->font() == m_viewFont)
        return;
    m_viewFont = m_view->font();
    m_titleFont = m_viewFont;
    m_titleFont.setWeight(QFont::Medium);
    m_captionFont = m_viewFont;
    m_captionFont.setPointSizeF(m_viewFont.pointSizeF() * 0.85);
    m_titleLine = QFontMetrics(m_titleFont).lineSpacing();
    m_captionLine = std::max(QFontMetrics(m_captionFont).lineSpacing(), iconSize);
    m_averageCharacter = QFontMetricsF(m_titleFont).averageCharWidth();
    // A batch still running was measured in the old font. Its result carries the old number and is
    // ignored when it arrives.
    ++m_fontGeneration;
    // Every title is measured again in the new font.
    forgetRows(m_rows.capacity());
}

// The queue goes together with the table, since its ids refer to rows held there. A batch already
// running is not stopped; its result looks each id up again and skips those no longer found.
void MeetingRowDelegate::forgetRows(qsizetype room) const {
    if (!m_rows.isEmpty()) {
        BackgroundTasks::dispose(std::exchange(m_rows, {}));
        BackgroundTasks::dispose(std::exchange(m_waiting, {}));
    }
    m_rows.reserve(room);
}

void MeetingRowDelegate::reserveRows(const QAbstractItemModel *rows) {
    const auto *entries = qobject_cast<const MeetingListModel *>(rows);
    if (!entries)
        return;
    // Room for the entries to come too, as one by one they are added.
    const qsizetype count = entries->entryCount();
    // One eighth more plus 64: for 1000 entries that is 1000 + 125 + 64 = 1189, and an empty
    // library still gets room for 64.
    const qsizetype room = count + count / 8 + 64;
    if (m_rows.capacity() >= room)
        return;
    // Too small: the figures start afresh rather than move into a larger table here.
    forgetRows(room);
}

QFont MeetingRowDelegate::titleFont() const {
    updateFonts();
    return m_titleFont;
}

// The text width inside the side padding: a viewport of 300 gives 284. The floor of 40 keeps the
// width positive in a very narrow or not yet sized view, which the division in titleLines() relies
// on.
int MeetingRowDelegate::titleWidth() const {
    return std::max(40, m_view->viewport()->width() - 2 * horizontalPadding);
}

MeetingRowDelegate::Title MeetingRowDelegate::layoutTitle(const QString &title, const QFont &font,
                                                          int width, int maximumLines) {
    Title result;
    const QString text = oneParagraph(title);
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks between words where possible, and inside a word that is wider than the row by itself.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With two lines allowed this is reached on the second one, with one line allowed on the
        // first. The text is taken from the start of this line to the end of the title, not just
        // what the layout put on the line, so that eliding sees everything left over.
        if (result.lines.size() == maximumLines - 1) {
            // The last line shown takes the rest, elided when it does not fit.
            const QString rest = text.mid(line.textStart()).trimmed();
            const QString elided = QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            result.elided = elided != rest;
            result.lines << elided;
            break;
        }
        result.lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // There is at least one line in the result, so an empty title still takes up its line in the
    // row.
    if (result.lines.isEmpty())
        result.lines << QString();
    return result;
}

// Touches no member, so it can run on the main thread and in a background batch alike. The title
// is first laid out without wrapping on a practically endless line, and its natural width is
// rounded up: 120.3 gives 121.
int MeetingRowDelegate::oneLineWidth(const QString &title, const QFont &font) {
    const QString text = oneParagraph(title);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(1e6);
    const qreal natural = line.isValid() ? line.naturalTextWidth() : 0;
    layout.endLayout();
    // A line breaks a little before its natural width where the last glyph reaches past its
    // advance: the first width that holds the title, as the rows lay it out.
    int width = std::max(0, int(std::ceil(natural)));
    // Widens by one pixel at a time until layoutTitle() no longer wraps, giving up after 16 steps
    // so that the search is bounded.
    for (int tries = 0; tries < 16 && layoutTitle(title, font, width).lines.size() > 1; ++tries)
        ++width;
    return width;
}

// The cast is unchecked: callers make sure first that the index belongs to a MeetingListModel. An
// entry met for the first time gets a row with no figures. A rename replaces the whole row,
// including its waiting flag, so the id may be queued a second time.
MeetingRowDelegate::Row &MeetingRowDelegate::row(const QModelIndex &index) const {
    const auto *rows = static_cast<const MeetingListModel *>(index.model());
    const QUuid id = rows->id(index.row());
    auto known = m_rows.find(id);
    if (known == m_rows.end())
        known = m_rows.insert(id, Row{rows->title(index.row())});
    else if (known->title != rows->title(index.row()))
        *known = Row{rows->title(index.row())}; // renamed: measured again
    return *known;
}

int MeetingRowDelegate::titleLines(Row &row, const QUuid &id, bool measureNow) const {
    updateFonts();
    const int width = titleWidth();
    // The budget is shared by all rows. The first title measured in a turn schedules the reset,
    // which runs once control is back in the event loop; further titles in that turn go to the
    // queue below.
    if (row.oneLine < 0 && measureNow && m_measuredThisTurn < measuredPerTurn) {
        if (m_measuredThisTurn++ == 0)
            QTimer::singleShot(0, this, [this] { m_measuredThisTurn = 0; });
        row.oneLine = oneLineWidth(row.title, m_titleFont);
    }
    // A resize needs no new measuring: with a one-line width of 250, a row of 284 shows one line
    // and a row of 200 two.
    if (row.oneLine >= 0)
        return width >= row.oneLine ? 1 : maximumTitleLines;
    // The flag keeps an id from being queued again each time its height is asked for while it
    // waits.
    if (!row.waiting) {
        row.waiting = true;
        m_waiting.push_back(id);
    }
    measureInBackground();
    // Until measured, a guess from the title's length.
    return std::clamp(int(std::ceil(m_averageCharacter * row.title.size() / width)), 1,
                      maximumTitleLines);
}

// At most one batch runs at a time. The flag is set here and cleared when the result arrives,
// which then starts the next batch. With 10,000 titles waiting and none added, batches of 4000,
// 4000 and 2000 run, and the view is told once, after the last.
void MeetingRowDelegate::measureInBackground() const {
    if (m_measuring || m_waiting.empty())
        return;
    m_measuring = true;
    QList<QUuid> ids;
    QStringList titles;
    while (!m_waiting.empty() && ids.size() < measuredPerBatch) {
        const QUuid id = m_waiting.front();
        m_waiting.pop_front();
        // Ids whose rows have left the table since they were queued are dropped. The two lists
        // stay parallel, which the result relies on to match figures to entries.
        if (const auto known = m_rows.constFind(id); known != m_rows.cend()) {
            ids << id;
            titles << known->title;
        }
    }
    const QFont font = m_titleFont;
    // Reporting back changes the table and emits a signal, which this const method could not do
    // through its own pointer.
    auto *self = const_cast<MeetingRowDelegate *>(this);
    // The font stays with the work: the figures are checked against the fonts' generation.
    m_measurer.run(
        [titles, font](const QPromise<void> &task) {
            QList<Row> measured;
            measured.reserve(titles.size());
            for (const QString &title : titles) {
                // Checked between titles, so stopping waits for one title at most. The list may
                // then be shorter than the ids, hence the size check when it is read.
                if (task.isCanceled())
                    break;
                measured.append({title, oneLineWidth(title, font), -1});
            }
            return measured;
        },
        [self, ids, generation = m_fontGeneration](QList<Row> measured) {
            // Cleared before anything else, as the call at the end would otherwise return at once
            // and leave the queue standing.
            self->m_measuring = false;
            if (generation == self->m_fontGeneration)
                for (qsizetype i = 0; i < ids.size(); ++i) {
                    const auto known = self->m_rows.find(ids[i]);
                    if (known == self->m_rows.end())
                        continue;
                    known->waiting = false;
                    // A title renamed meanwhile is measured again when its row is.
                    if (i < measured.size() && known->title == measured[i].title)
                        known->oneLine = measured[i].oneLine;
                }
            // Rows that took an estimated height take their measured one, once for all the
            // titles waiting: every row is measured again then.
            if (self->m_waiting.empty())
                emit self->sizeHintChanged(QModelIndex());
            self->measureInBackground();
        });
}

int MeetingRowDelegate::plainRowHeight() const {
    updateFonts();
    return verticalPadding + m_titleLine + spacing + m_captionLine + verticalPadding;
}

// For a model of another type sizeHint() gives an invalid size, whose height is -1.
int MeetingRowDelegate::rowHeight(const QModelIndex &index, bool measureNow) const {
    if (!qobject_cast<const MeetingListModel *>(index.model()))
        return sizeHint(QStyleOptionViewItem(), index).height();
    Row &known = row(index);
    known.height = rowHeight(index, known, measureNow);
    return known.height;
}

int MeetingRowDelegate::rowHeight(const QModelIndex &index, Row &known, bool measureNow) const {
    // Asked for many rows whenever the list is laid out: read straight from the rows.
    const auto *rows = static_cast<const MeetingListModel *>(index.model());
    const int at = index.row();
    const int lines = titleLines(known, rows->id(at), measureNow);
    // These terms must match the steps by which paint() moves down the row. With a title line of
    // 17 and a caption line of 14, two title lines give 6 + 34 + 5 + 14 + 6 = 65; a status adds 19
    // and a progress bar 6 more, making 90.
    int height = verticalPadding + lines * m_titleLine + spacing + m_captionLine + verticalPadding;
    if (rows->status(at) != MeetingListModel::Status::none) {
        height += spacing + m_captionLine;
        if (rows->hasProgressBar(at))
            height += barGap + barHeight;
    }
    return height;
}

QSize MeetingRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const {
    if (!qobject_cast<const MeetingListModel *>(index.model()))
        return {};
    Row &known = row(index);
    known.height = rowHeight(index, known, true);
    return QSize(titleWidth() + 2 * horizontalPadding, known.height);
}

MeetingRowDelegate::Title MeetingRowDelegate::shownTitle(const QModelIndex &index) const {
    const QString title = index.data(Qt::DisplayRole).toString();
    if (!qobject_cast<const MeetingListModel *>(index.model()))
        return layoutTitle(title, titleFont(), titleWidth());
    // The row is laid out on the number of lines its height is worked out from. While that is an
    // estimate of one line, a title needing two is elided on the first and so has a tooltip.
    const int lines = titleLines(row(index), index.data(MeetingListModel::IdRole).toUuid());
    return layoutTitle(title, titleFont(), titleWidth(), lines);
}

QString MeetingRowDelegate::toolTip(const QModelIndex &index) const {
    return shownTitle(index).elided ? index.data(Qt::DisplayRole).toString() : QString();
}

bool MeetingRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                   const QStyleOptionViewItem &option, const QModelIndex &index) {
    // Only tooltips over a row are handled here; the base class gets the rest. The event counts as
    // handled even when the title fits and the text is empty.
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    PlainToolTips::show(event->globalPos(), toolTip(index), view, option.rect);
    return true;
}

void MeetingRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const {
    QStyleOptionViewItem panel = option;
    initStyleOption(&panel, index);
    // The style draws just the row's panel, with its selection; the text and icons are drawn by
    // hand below.
    panel.text.clear();
    panel.icon = QIcon();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group =
        option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    const QColor text =
        option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor secondary =
        selected ? text : option.palette.color(group, QPalette::PlaceholderText);

    painter->save();
    const int left = option.rect.left() + horizontalPadding;
    const int width = option.rect.width() - 2 * horizontalPadding;
    int y = option.rect.top() + verticalPadding;

    const Title title = shownTitle(index); // brings the fonts up to date
    painter->setFont(m_titleFont);
    painter->setPen(text);
    for (const QString &line : title.lines) {
        painter->drawText(QRect(left, y, width, m_titleLine),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += m_titleLine;
    }
    y += spacing;

    const QFont &caption = m_captionFont;
    const int line = m_captionLine;
    painter->setFont(caption);
    painter->setPen(secondary);
    // Draws one caption line at the current y and moves y past it, so the calls must come in the
    // order the lines appear. With no icon or spinner the label starts at the left edge.
    const auto captionRow = [&](const QString &icon, const QString &label, bool spinner = false) {
        int x = left;
        const QRect iconRect(x, y + (line - iconSize) / 2, iconSize, iconSize);
        if (spinner) {
            BusyIndicator::paint(painter, iconRect, secondary);
            // A row may be painted several times between two ticks but is listed once.
            if (!m_spinners.contains(QPersistentModelIndex(index)))
                m_spinners.append(QPersistentModelIndex(index));
            // Starting a running timer would begin its interval anew, and frequent repaints could
            // then hold back the next frame.
            if (!m_spinnerTimer.isActive())
                m_spinnerTimer.start();
            x += iconSize + iconGap;
        } else if (!icon.isEmpty()) {
            SystemImage::icon(icon).paint(painter, iconRect);
            x += iconSize + iconGap;
        }
        painter->drawText(
            QRect(x, y, left + width - x, line),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            QFontMetrics(caption).elidedText(label, Qt::ElideRight, left + width - x));
        y += line;
    };
    captionRow(QStringLiteral("calendar"), index.data(MeetingListModel::DateTextRole).toString());

    const auto status = MeetingListModel::Status(index.data(MeetingListModel::StatusRole).toInt());
    if (status != MeetingListModel::Status::none) {
        y += spacing;
        const QVariant percent = index.data(MeetingListModel::PercentRole);
        // Preparing and saving have no percentage: a spinner shows they are under way.
        captionRow(statusIcon(status), index.data(MeetingListModel::StatusTextRole).toString(),
                   status == MeetingListModel::Status::progress && !percent.isValid());
        if (percent.isValid()) {
            y += barGap;
            const QRectF bar(left, y, width, barHeight);
            painter->setPen(Qt::NoPen);
            QColor track = secondary;
            track.setAlphaF(0.25);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setBrush(track);
            painter->drawRoundedRect(bar, barHeight / 2.0, barHeight / 2.0);
            painter->setBrush(selected ? text : teal);
            // The percentage is clamped so the fill stays within the track: 40 on a bar 284 wide
            // fills 113.6.
            painter->drawRoundedRect(
                QRectF(bar.left(), bar.top(),
                       bar.width() * std::clamp(percent.toInt(), 0, 100) / 100.0, bar.height()),
                barHeight / 2.0, barHeight / 2.0);
        }
    }
    painter->restore();
}
