/*
 * Builds the meeting list pane (title, date filter, rows, empty text, damaged count, footer) and
 * keeps it in step with the library model, which owns the selection, the filter and the reveal
 * request. User input is written to that model, and its signals bring the state back into the
 * widgets. Changes the pane makes itself run with m_updating set, so the handlers for user input
 * do not write them back. Around a reset the top row's place is remembered and restored, and a
 * reveal waits until the listing has finished filtering.
 */
#include "MeetingListView.h"

#include "MeetingEntriesView.h"
#include "MeetingListModel.h"
#include "MeetingRowDelegate.h"
#include "TranscriptionStatus.h"
#include "analysis/MeetingAnalysis.h"
#include "platform/SystemImage.h"
#include "ui/widgets/FocusedCurrentItem.h"
#include "ui/widgets/TitleLabel.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QFrame *divider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel *plainLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    // Keeps a text that looks like markup from being rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QDate localDay(const Date &date) {
    // Converted as in MeetingListModel::dateText(), so a date field and a row name the same day
    // for the same instant.
    return date.toDateTime().toLocalTime().date();
}

// The picked day with the time of day the model's date had.
Date withDay(const Date &date, const QDate &day) {
    // Both parts are local time: 09:15 on 3 May with 10 May picked gives 09:15 on 10 May.
    return Date::fromDateTime(QDateTime(day, date.toDateTime().toLocalTime().time()));
}

} // namespace

MeetingListView::MeetingListView(LibraryModel *model, MeetingAnalysis *analysis, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_analysis(analysis) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QVBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->setSpacing(10);
    // A long group name ends in "…" on the second line, whole in the tooltip.
    m_title = new TitleLabel(2, this);
    m_title->setObjectName(QStringLiteral("sectionTitle"));
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setAccessibleDescription(QStringLiteral("heading"));
    header->addWidget(m_title);

    m_period = new QComboBox(this);
    m_period->setObjectName(QStringLiteral("period"));
    m_period->setAccessibleName(QStringLiteral("Фильтр по дате встречи"));
    m_period->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The items follow the order of allCases(). The index handler below and updatePeriod() both
    // take a position in the box for a position in that list, so the orders must stay the same.
    for (const MeetingPeriod &period : MeetingPeriod::allCases())
        m_period->addItem(period.rawValue(), int(period.value()));
    header->addWidget(m_period, 0, Qt::AlignLeft);

    m_customRange = new QWidget(this);
    auto *range = new QFormLayout(m_customRange);
    range->setContentsMargins(0, 0, 0, 0);
    m_start = new QDateEdit(m_customRange);
    m_start->setObjectName(QStringLiteral("startDate"));
    m_start->setCalendarPopup(true);
    m_end = new QDateEdit(m_customRange);
    m_end->setObjectName(QStringLiteral("endDate"));
    m_end->setCalendarPopup(true);
    range->addRow(QStringLiteral("С"), m_start);
    range->addRow(QStringLiteral("По"), m_end);
    header->addWidget(m_customRange);
    layout->addLayout(header);
    layout->addWidget(divider(this));

    m_rows = new MeetingListModel(m_model, this);
    auto *entries = new MeetingEntriesView(this);
    m_list = entries;
    m_list->setObjectName(QStringLiteral("entries"));
    m_list->setAccessibleName(QStringLiteral("Встречи"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setMouseTracking(true);
    m_delegate = entries->rowDelegate();
    // Before the view hears of it: a view whose selected row goes selects a neighbour, which is
    // not the user's choice. The model's selection stays, and keeps the view's afterwards.
    connect(m_rows, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { m_updating = true; });
    // The view may have selected a neighbour by now. showSelection() puts the model's selection
    // back, or clears the view's when the removed row was the selected one.
    connect(m_rows, &QAbstractItemModel::rowsRemoved, this, [this] {
        m_updating = false;
        showSelection();
    });
    m_list->setModel(m_rows);
    FocusedCurrentItem::follow(m_list);
    layout->addWidget(m_list, 1);

    m_empty = plainLabel(QString(), this);
    m_empty->setObjectName(QStringLiteral("emptyText"));
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    // The label's own margin: a frame's contents margins are reset when it is polished.
    m_empty->setMargin(16);
    m_empty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Stretches like the list above: entriesRead() shows one of the two at a time, and that one
    // fills the space.
    layout->addWidget(m_empty, 1);

    m_damaged = plainLabel(QString(), this);
    m_damaged->setObjectName(QStringLiteral("damaged"));
    m_damaged->setForegroundRole(QPalette::PlaceholderText);
    m_damaged->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(m_damaged);

    // Stands in for the running job's row when the rows on show do not include it; updateFooter()
    // decides.
    m_footer = new QWidget(this);
    m_footer->setObjectName(QStringLiteral("footer"));
    auto *footer = new QVBoxLayout(m_footer);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(0);
    footer->addWidget(divider(m_footer));
    auto *footerBody = new QVBoxLayout;
    footerBody->setContentsMargins(14, 14, 14, 14);
    footerBody->setSpacing(6);
    m_footerTitle = new TitleLabel(1, m_footer);
    m_footerTitle->setObjectName(QStringLiteral("footerTitle"));
    QFont medium = m_footerTitle->font();
    medium.setWeight(QFont::Medium);
    m_footerTitle->setFont(medium);
    footerBody->addWidget(m_footerTitle);
    m_footerStatus = new TranscriptionStatus({}, m_footer);
    footerBody->addWidget(m_footerStatus);
    footer->addLayout(footerBody);
    layout->addWidget(m_footer);

    // The index is -1 when the box has no current item, which is no period to look up. Changes
    // made by updatePeriod() are kept out by m_updating.
    connect(m_period, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_updating && index >= 0)
            m_model->listing()->setPeriod(MeetingPeriod::allCases().at(index));
    });
    connect(m_start, &QDateEdit::dateChanged, this, [this](const QDate &day) {
        if (!m_updating)
            m_model->listing()->setStartDate(withDay(m_model->listing()->startDate(), day));
    });
    connect(m_end, &QDateEdit::dateChanged, this, [this](const QDate &day) {
        if (!m_updating)
            m_model->listing()->setEndDate(withDay(m_model->listing()->endDate(), day));
    });
    // Must come after setModel(), which gives the view a new selection model; a connection made
    // earlier would listen to the old one.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MeetingListView::takeSelection);
    connect(m_list, &QListView::customContextMenuRequested, this, [this](const QPoint &pos) {
        // A scroll area reports this position in viewport coordinates, as indexAt() expects; for
        // the same reason the viewport maps it to the screen below.
        const QModelIndex index = m_list->indexAt(pos);
        if (!index.isValid())
            return;
        if (QMenu *menu =
                contextMenuForEntry(index.data(MeetingListModel::IdRole).toUuid(), this)) {
            // popup() returns while the menu is still open, so it cannot be deleted here. Without
            // the attribute each menu would live on as a child of this widget.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(m_list->viewport()->mapToGlobal(pos));
        }
    });

    connect(m_rows, &QAbstractItemModel::modelAboutToBeReset, this,
            &MeetingListView::rememberPlace);
    // Connected after setModel(), so the view has handled the reset by the time restorePlace()
    // selects and scrolls among the new rows. rememberPlace() in turn needs the old rows and hangs
    // on the signal sent before they go.
    connect(m_rows, &QAbstractItemModel::modelReset, this, &MeetingListView::restorePlace);
    // Title, empty text and footer follow the rows that come and go, and the filter.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_rows, signal, this, &MeetingListView::entriesRead);
    connect(m_rows, &QAbstractItemModel::modelReset, this, &MeetingListView::entriesRead);
    const LibraryListing *listing = m_model->listing();
    connect(m_model, &LibraryModel::catalogChanged, this, &MeetingListView::entriesRead);
    for (auto signal : {&LibraryListing::sectionChanged, &LibraryListing::periodChanged})
        connect(listing, signal, this, &MeetingListView::entriesRead);
    connect(m_model->jobs(), &JobRunner::progressChanged, this, &MeetingListView::updateFooter);
    for (auto signal : {&LibraryListing::periodChanged, &LibraryListing::startDateChanged,
                        &LibraryListing::endDateChanged})
        connect(listing, signal, this, &MeetingListView::updatePeriod);
    connect(m_model, &LibraryModel::selectionChanged, this, &MeetingListView::showSelection);
    // A selection made before a long list showed the filter's rows shows with them.
    connect(listing, &LibraryListing::filterShown, this, [this] {
        showSelection();
        if (m_revealing)
            reveal(*std::exchange(m_revealing, std::nullopt));
    });
    connect(m_model, &LibraryModel::damagedCountChanged, this, &MeetingListView::updateDamaged);
    connect(m_model, &LibraryModel::entryRevealChanged, this, &MeetingListView::scheduleReveal);

    // The signals above report changes only, so the state the model already has is read once here,
    // including a reveal asked for before this widget existed.
    updatePeriod();
    updateDamaged();
    entriesRead();
    showSelection();
    scheduleReveal();
}

void MeetingListView::entriesRead() {
    m_title->setFullText(m_model->sectionTitle());
    // Counts the rows the filter lets through, so a library with meetings can be empty here; the
    // text below tells the two cases apart by the period.
    const bool empty = m_rows->rowCount() == 0;
    m_list->setVisible(!empty);
    m_empty->setVisible(empty);
    m_empty->setText(m_model->listing()->period() == MeetingPeriod::all
                         ? QStringLiteral("Здесь пока нет встреч")
                         : QStringLiteral("За этот период встреч нет"));
    updateFooter();
}

void MeetingListView::updateFooter() {
    const auto progress = m_model->jobs()->progress();
    // rowOf() is below 0 for a job whose entry is not among the rows. A row merely scrolled out of
    // sight still has its number, so the footer stays hidden for it.
    m_footer->setVisible(progress && m_rows->rowOf(progress->id) < 0);
    // Filled in even while hidden, so the texts are current when a filter change brings the footer
    // up.
    if (progress) {
        m_footerTitle->setFullText(progress->title);
        m_footerStatus->setProgress(*progress);
    }
}

void MeetingListView::rememberPlace() {
    // The selection model clears itself with the rows; that is not the user's choice.
    m_updating = true;
    m_place.reset();
    const QModelIndex top = m_list->indexAt(QPoint(0, 0));
    // Kept by id, as row numbers may differ after the reset. A top row that starts at y = -30 is
    // scrolled past by 30 pixels, and 30 is stored. An empty list leaves no place.
    if (top.isValid())
        m_place = std::make_pair(top.data(MeetingListModel::IdRole).toUuid(),
                                 -m_list->visualRect(top).top());
}

void MeetingListView::restorePlace() {
    // Cleared before the call below, which sets and clears the flag for its own change.
    m_updating = false;
    // A reset drops the view's selection; the model's stays.
    showSelection();
    // Taken out of m_place, so it serves this reset alone. With no place, or with its entry gone
    // from the rows, the list starts from the top.
    const auto place = std::exchange(m_place, std::nullopt);
    const int row = place ? m_rows->rowOf(place->first) : -1;
    if (row < 0) {
        m_list->scrollToTop();
        return;
    }
    m_list->scrollTo(m_rows->index(row), QAbstractItemView::PositionAtTop);
    // The value is read after scrollTo() has put the row at the top edge: 1200 there plus 30
    // remembered gives 1230. The scroll bar limits the sum to its range, so near the end of a
    // shorter list the row may stand lower.
    m_list->verticalScrollBar()->setValue(m_list->verticalScrollBar()->value() + place->second);
}

// Returns null when there is nothing to offer: the entry is not among the rows, or it is an import
// that has not failed. Otherwise the menu is a child of `parent`, and the caller shows it.
QMenu *MeetingListView::contextMenuForEntry(const QUuid &id, QWidget *parent) {
    if (m_rows->rowOf(id) < 0)
        return nullptr;
    const std::optional<MeetingEntry> entry = m_model->visibleEntry(id);
    if (!entry)
        return nullptr;
    if (const Meeting *found = entry->meeting()) {
        // Copied because the actions fire after this function has returned and `entry` is gone.
        // They act on the meeting as it was when the menu was built.
        const Meeting meeting = *found;
        auto *menu = new QMenu(parent);
        connect(menu->addAction(QStringLiteral("Переименовать…")), &QAction::triggered, this,
                [this, meeting] { m_model->setSheet(LibrarySheet::renameMeeting(meeting)); });
        QMenu *move = menu->addMenu(QStringLiteral("Переместить в группу"));
        if (m_groupMenuFiller)
            m_groupMenuFiller(move, meeting);
        menu->addSeparator();
        QAction *remove = menu->addAction(QStringLiteral("Удалить…"));
        remove->setEnabled(!isDeletionBlocked(meeting));
        // Deletion is only asked for through the signal; nothing is removed here.
        connect(remove, &QAction::triggered, this,
                [this, meeting] { emit deletionRequested(meeting); });
        return menu;
    }
    // An entry without a meeting is an import draft, so this is read unchecked.
    const ImportDraft draft = *entry->importDraft();
    if (!draft.failure)
        return nullptr;
    auto *menu = new QMenu(parent);
    QAction *retry = menu->addAction(QStringLiteral("Повторить…"));
    retry->setEnabled(m_model->canImport());
    connect(retry, &QAction::triggered, this,
            [this, draft] { m_model->setSheet(LibrarySheet::importMedia(draft.request)); });
    connect(menu->addAction(QStringLiteral("Убрать из списка")), &QAction::triggered, this,
            [this, id = draft.id()] { m_model->dismissFailedImport(id); });
    return menu;
}

// Blocked while the running job is this meeting's, or while the analysis job works in its folder.
// Having no analysis object, no analysis job or no store leaves deletion allowed.
bool MeetingListView::isDeletionBlocked(const Meeting &meeting) const {
    const auto progress = m_model->jobs()->progress();
    if (progress && progress->id == meeting.id)
        return true;
    if (!m_analysis)
        return false;
    const auto job = m_analysis->job();
    const auto &store = m_model->store();
    // The analysis job is matched by folder: its context is compared with the path the store gives
    // for this meeting's analysis.
    return job && store && job->context.folder == store->file(QStringLiteral("Analysis"), meeting);
}

void MeetingListView::showSelection() {
    const std::optional<QUuid> selection = m_model->selection();
    // A selected entry that the filter hides has no row. The view is then cleared while the model
    // keeps its selection, so the entry is selected again once its row is back.
    const int row = selection ? m_rows->rowOf(*selection) : -1;
    QItemSelectionModel *selected = m_list->selectionModel();
    const QModelIndex index = row >= 0 ? m_rows->index(row) : QModelIndex();
    // Nothing to do when the view already shows just this. It also ends the round trip of a user's
    // click, which goes through takeSelection() to the model and comes back here by
    // selectionChanged.
    if (index.isValid() ? selected->isSelected(index) && selected->selectedIndexes().size() == 1
                        : !selected->hasSelection())
        return;
    m_updating = true;
    // The model's selection is shown where it is; only the reveal request scrolls to it.
    const bool autoScroll = m_list->hasAutoScroll();
    m_list->setAutoScroll(false);
    if (index.isValid())
        selected->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else
        selected->clear();
    m_list->setAutoScroll(autoScroll);
    // The flag is not counted: it ends up cleared whatever it was before. Code that needs it to
    // stay set must not call this in between.
    m_updating = false;
}

void MeetingListView::takeSelection() {
    if (m_updating)
        return;
    // The list is in single selection mode, so there is at most one index; none becomes an empty
    // selection in the model.
    const QModelIndexList selected = m_list->selectionModel()->selectedIndexes();
    m_model->setSelection(
        selected.isEmpty()
            ? std::nullopt
            : std::optional<QUuid>(selected.first().data(MeetingListModel::IdRole).toUuid()));
}

void MeetingListView::updatePeriod() {
    // The setters below emit the same signals as the user's input. Without the flag a half-updated
    // range would be written back to the listing.
    m_updating = true;
    m_period->setCurrentIndex(int(MeetingPeriod::allCases().indexOf(m_model->listing()->period())));
    m_customRange->setVisible(m_model->listing()->period() == MeetingPeriod::custom);
    const QDate start = localDay(m_model->listing()->startDate());
    const QDate end = localDay(m_model->listing()->endDate());
    // Reset the limits first so that neither date is clamped by a stale bound.
    m_start->clearMaximumDate();
    m_end->clearMinimumDate();
    // Going from 1–10 May to 20–30 May, a maximum left at 10 May would turn the new start into 10
    // May.
    m_start->setDate(start);
    m_end->setDate(end);
    // Each date limits the other field, so a start after the end cannot be picked; the same day
    // for both can.
    m_start->setMaximumDate(end);
    m_end->setMinimumDate(start);
    m_updating = false;
}

void MeetingListView::updateDamaged() {
    const int count = m_model->damagedCount();
    m_damaged->setVisible(count > 0);
    m_damaged->setText(QStringLiteral("Недоступные записи (%1)").arg(count));
}

void MeetingListView::scheduleReveal() {
    const std::optional<EntryReveal> reveal = m_model->entryReveal();
    // The signal also comes when the request is withdrawn, which leaves nothing to scroll to.
    if (!reveal)
        return;
    // One turn of the event loop, so rows added in the same update exist; a newer request
    // in the meantime replaces this one.
    QTimer::singleShot(0, this, [this, reveal = *reveal] { this->reveal(reveal); });
}

void MeetingListView::reveal(const EntryReveal &reveal) {
    // Drops a reveal still waiting for the filter, as this one takes over. `reveal` must not refer
    // to m_revealing's own value, which ends here; the filterShown handler therefore passes one it
    // has taken out.
    m_revealing.reset();
    // Both are checked again because time has passed since the request: a newer one may have
    // replaced it, or another entry may be selected, and the list should not jump away from that.
    if (m_model->entryReveal() != reveal || m_model->selection() != reveal.id())
        return;
    // The rows on show do not match the new filter yet, so the request is kept until filterShown
    // calls this again.
    if (m_model->listing()->isFiltering()) {
        m_revealing = reveal;
        return;
    }
    // An entry the filter leaves out gives -1; the list stays where it is and the request is not
    // tried again from here.
    const int row = m_rows->rowOf(reveal.id());
    if (row >= 0)
        m_list->scrollTo(m_rows->index(row), reveal.placement() == EntryReveal::Placement::top
                                                 ? QAbstractItemView::PositionAtTop
                                                 : QAbstractItemView::EnsureVisible);
}
