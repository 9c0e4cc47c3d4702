/*
 * Shows the model's visible entries as a list with a date filter, a context menu and a footer for
 * work whose entry is not listed. Model signals lead to rebuild and the smaller update methods,
 * which copy model state into the widgets; user input goes back through the model's setters, and
 * deletion leaves as a signal. m_updating keeps the two directions apart: it is set while code
 * changes the widgets, so that their handlers do not take the change for user input. m_entries
 * keeps the entries of the last rebuild, which the context menu also reads.
 */
#include "MeetingListView.h"

#include "TranscriptionStatus.h"
#include "analysis/MeetingAnalysis.h"
#include "platform/SystemImage.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Each list item carries its entry's id under this role; selection, context menu and reveal all
// find rows by it.
constexpr int idRole = Qt::UserRole;

QFrame *divider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// QLabel guesses the text format by default, so a title containing markup would be rendered as
// rich text. Plain format shows it literally.
QLabel *plainLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A label with a small theme icon in front, as the rows' captions show them.
QWidget *iconText(const QString &icon, const QString &text, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *image = new QLabel(box);
    image->setPixmap(SystemImage::icon(icon).pixmap(12, 12));
    layout->addWidget(image);
    layout->addWidget(plainLabel(text, box), 1);
    return box;
}

// The calendar day in the user's time zone, which can differ from the UTC day near midnight.
QDate localDay(const Date &date) { return date.toDateTime().toLocalTime().date(); }

// The picked day with the time of day the model's date had.
Date withDay(const Date &date, const QDate &day) {
    // With a model date of 3 May 14:30 local time, picking 5 May gives 5 May 14:30. A date edit
    // supplies only a day, so the time has to come from the old value.
    return Date::fromDateTime(QDateTime(day, date.toDateTime().toLocalTime().time()));
}

} // namespace

// Builds the widgets first, then connects them, and fills them from the model last. The analysis
// may be null; isDeletionBlocked checks for that.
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
    m_title = plainLabel(QString(), this);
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
    // Items follow the order of allCases(), because the change handler and updatePeriod translate
    // between combo index and period by position in that list. Filling happens before the handler
    // is connected, so the index change caused by the first item does not reach the model.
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

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("entries"));
    m_list->setAccessibleName(QStringLiteral("Встречи"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_list, 1);

    m_empty = plainLabel(QString(), this);
    m_empty->setObjectName(QStringLiteral("emptyText"));
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    m_empty->setContentsMargins(16, 16, 16, 16);
    m_empty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The list and this text have the same stretch and take turns: rebuild shows exactly one of
    // them, and it fills the space.
    layout->addWidget(m_empty, 1);

    m_damaged = plainLabel(QString(), this);
    m_damaged->setObjectName(QStringLiteral("damaged"));
    m_damaged->setForegroundRole(QPalette::PlaceholderText);
    m_damaged->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(m_damaged);

    m_footer = new QWidget(this);
    m_footer->setObjectName(QStringLiteral("footer"));
    auto *footer = new QVBoxLayout(m_footer);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(0);
    footer->addWidget(divider(m_footer));
    auto *footerBody = new QVBoxLayout;
    footerBody->setContentsMargins(14, 14, 14, 14);
    footerBody->setSpacing(6);
    m_footerTitle = plainLabel(QString(), m_footer);
    m_footerTitle->setObjectName(QStringLiteral("footerTitle"));
    QFont medium = m_footerTitle->font();
    medium.setWeight(QFont::Medium);
    m_footerTitle->setFont(medium);
    footerBody->addWidget(m_footerTitle);
    m_footerStatus = new TranscriptionStatus({}, m_footer);
    footerBody->addWidget(m_footerStatus);
    footer->addLayout(footerBody);
    layout->addWidget(m_footer);

    // An index of -1 means that the combo box has no current item, so there is no period to pass
    // on.
    connect(m_period, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_updating && index >= 0)
            m_model->setPeriod(MeetingPeriod::allCases().at(index));
    });
    connect(m_start, &QDateEdit::dateChanged, this, [this](const QDate &day) {
        if (!m_updating)
            m_model->setStartDate(withDay(m_model->startDate(), day));
    });
    connect(m_end, &QDateEdit::dateChanged, this, [this](const QDate &day) {
        if (!m_updating)
            m_model->setEndDate(withDay(m_model->endDate(), day));
    });
    connect(m_list, &QListWidget::itemSelectionChanged, this, &MeetingListView::takeSelection);
    connect(m_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        QListWidgetItem *item = m_list->itemAt(pos);
        if (!item)
            return;
        // No menu appears for an entry without actions, such as an import that has not failed.
        // popup() returns at once, so the menu deletes itself when it closes. The position is
        // relative to the viewport, not to the list's frame, and is mapped from there.
        if (QMenu *menu = contextMenuForEntry(item->data(idRole).toUuid(), this)) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(m_list->viewport()->mapToGlobal(pos));
        }
    });

    // The braced list needs signals of one common type, so a signal with different parameters has
    // to be connected separately. Each of these can change the title, the rows, their status or
    // the footer, and all are answered with a full rebuild.
    for (auto signal : {&LibraryModel::meetingsChanged, &LibraryModel::importDraftsChanged,
                        &LibraryModel::sectionChanged, &LibraryModel::periodChanged,
                        &LibraryModel::startDateChanged, &LibraryModel::endDateChanged,
                        &LibraryModel::progressChanged, &LibraryModel::catalogChanged})
        connect(m_model, signal, this, &MeetingListView::rebuild);
    connect(m_model, &LibraryModel::periodChanged, this, &MeetingListView::updatePeriod);
    connect(m_model, &LibraryModel::startDateChanged, this, &MeetingListView::updatePeriod);
    connect(m_model, &LibraryModel::endDateChanged, this, &MeetingListView::updatePeriod);
    connect(m_model, &LibraryModel::selectionChanged, this, &MeetingListView::showSelection);
    connect(m_model, &LibraryModel::damagedCountChanged, this, &MeetingListView::updateDamaged);
    connect(m_model, &LibraryModel::entryRevealChanged, this, &MeetingListView::scheduleReveal);

    // Signals report only later changes, so the current state is fetched once here. scheduleReveal
    // also picks up a reveal requested before this view existed.
    updatePeriod();
    updateDamaged();
    rebuild();
    scheduleReveal();
}

// Always Russian, whatever the system locale: 5 May 2024 reads "5 мая 2024 г.". The quotes in the
// pattern keep the letter from being read as a format code.
QString MeetingListView::dateText(const Date &date) {
    return QLocale(QLocale::Russian, QLocale::Russia)
        .toString(date.toDateTime().toLocalTime().date(), QStringLiteral("d MMM yyyy 'г.'"));
}

// Replaces all rows with new ones from the model, then updates the empty text and the footer.
// Items and row widgets from before the call are gone afterwards, so no pointer to them may be
// kept across it.
void MeetingListView::rebuild() {
    m_title->setText(m_model->sectionTitle());
    // One reading feeds the empty test, the rows and the footer test.
    m_entries = m_model->visibleEntries();

    // Clearing the list drops its selection and would trigger takeSelection, which without this
    // flag would erase the model's selection too.
    m_updating = true;
    // A progress report or an edit rebuilds the rows; the user's place in the list stays.
    const int scrolled = m_list->verticalScrollBar()->value();
    m_list->clear();
    for (const LibraryModel::MeetingEntry &entry : m_entries) {
        // Constructing the item with the list as parent also appends it, so the rows keep the
        // order of m_entries.
        auto *item = new QListWidgetItem(m_list);
        item->setData(idRole, entry.id());
        QWidget *widget = row(entry);
        // The list does not measure embedded widgets, so the row's height has to be handed to the
        // item. setItemWidget then gives the list ownership of the widget.
        item->setSizeHint(widget->sizeHint());
        m_list->setItemWidget(item, widget);
    }
    // Lays the rows out now instead of on the next event loop turn. The scroll bar needs its new
    // range first, or it would clamp the restored value to an outdated one.
    m_list->doItemsLayout();
    m_list->verticalScrollBar()->setValue(scrolled);
    m_updating = false;

    m_list->setVisible(!m_entries.isEmpty());
    m_empty->setVisible(m_entries.isEmpty());
    m_empty->setText(m_model->period() == MeetingPeriod::all
                         ? QStringLiteral("Здесь пока нет встреч")
                         : QStringLiteral("За этот период встреч нет"));

    // Looks for the entry being processed among the visible ones. Its row shows the progress
    // itself, so the footer is needed only when the filter or section hides that entry.
    const auto progress = m_model->progress();
    bool inView = false;
    for (const LibraryModel::MeetingEntry &entry : m_entries) {
        if (progress && entry.id() == progress->id) {
            inView = true;
            break;
        }
    }
    m_footer->setVisible(progress && !inView);
    if (progress) {
        m_footerTitle->setText(progress->title);
        m_footerStatus->setProgress(*progress);
    }
    // The new items start unselected, so the selection is restored from the model. This comes
    // after m_updating was reset, because showSelection sets and resets the same flag.
    showSelection();
}

// Builds the widget for one entry: title, date and at most one status line. It has no parent yet;
// rebuild passes it to the list, which then owns it.
QWidget *MeetingListView::row(const LibraryModel::MeetingEntry &entry) {
    const LibraryModel::MeetingEntry::Summary summary = entry.summary();
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 6, 4, 6);
    layout->setSpacing(5);

    auto *title = plainLabel(summary.title, box);
    title->setObjectName(QStringLiteral("rowTitle"));
    title->setWordWrap(true);
    QFont medium = title->font();
    medium.setWeight(QFont::Medium);
    title->setFont(medium);
    // At most two lines.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
    layout->addWidget(title);

    auto *caption = new QWidget(box);
    caption->setForegroundRole(QPalette::PlaceholderText);
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    // Set on the container, the smaller font is inherited by the date and status labels created
    // inside it.
    caption->setFont(small);
    auto *captionLayout = new QVBoxLayout(caption);
    captionLayout->setContentsMargins(0, 0, 0, 0);
    captionLayout->setSpacing(5);
    QWidget *date = iconText(QStringLiteral("calendar"), dateText(summary.date), caption);
    date->setObjectName(QStringLiteral("rowDate"));
    captionLayout->addWidget(date);

    const auto progress = m_model->progress();
    QWidget *status = nullptr;
    // The first match wins: live progress, then a failed import, then a recording awaiting
    // transcription. A recording being transcribed therefore shows its progress instead of the
    // microphone caption. Other entries get no status line.
    if (progress && progress->id == summary.id)
        status = new TranscriptionStatus(*progress, caption);
    else if (entry.importDraft() && entry.importDraft()->failure)
        status = iconText(QStringLiteral("exclamationmark.circle"),
                          QStringLiteral("Ошибка обработки"), caption);
    else if (entry.meeting() && entry.meeting()->transcriptionPending.value_or(false))
        status = iconText(QStringLiteral("mic"), QStringLiteral("Аудиозапись"), caption);
    if (status) {
        status->setObjectName(QStringLiteral("rowStatus"));
        captionLayout->addWidget(status);
    }
    layout->addWidget(caption);
    return box;
}

// Builds the menu for an entry of the last rebuild, or returns null when the id is not listed or
// the entry has nothing to offer. Meetings can be renamed, moved and deleted; failed imports can
// be retried or dismissed. The caller shows the menu and decides when it is deleted.
QMenu *MeetingListView::contextMenuForEntry(const QUuid &id, QWidget *parent) {
    const LibraryModel::MeetingEntry *entry = nullptr;
    for (const LibraryModel::MeetingEntry &candidate : m_entries)
        if (candidate.id() == id)
            entry = &candidate;
    if (!entry)
        return nullptr;
    if (const Meeting *found = entry->meeting()) {
        // Copied because a rebuild replaces m_entries while the menu may still be open; the
        // actions capture this copy, not the entry pointer.
        const Meeting meeting = *found;
        auto *menu = new QMenu(parent);
        connect(menu->addAction(QStringLiteral("Переименовать…")), &QAction::triggered, this,
                [this, meeting] {
                    m_model->setSheet(LibraryModel::Sheet::renameMeeting(meeting));
                });
        QMenu *move = menu->addMenu(QStringLiteral("Переместить в группу"));
        // The group entries come from a callback set elsewhere in the class; without one the
        // submenu stays empty.
        if (m_groupMenuFiller)
            m_groupMenuFiller(move, meeting);
        menu->addSeparator();
        QAction *remove = menu->addAction(QStringLiteral("Удалить…"));
        // Decided when the menu is built; work that starts or ends while it is open does not
        // change the action.
        remove->setEnabled(!isDeletionBlocked(meeting));
        connect(remove, &QAction::triggered, this,
                [this, meeting] { emit deletionRequested(meeting); });
        return menu;
    }
    // An entry that is not a meeting is taken to be an import draft, so the optional is
    // dereferenced without a test. It is copied for the same reason as the meeting above.
    const LibraryModel::ImportDraft draft = *entry->importDraft();
    if (!draft.failure)
        return nullptr;
    auto *menu = new QMenu(parent);
    QAction *retry = menu->addAction(QStringLiteral("Повторить…"));
    retry->setEnabled(m_model->canImport());
    // Retrying only opens the import sheet with the earlier request, so the user can change it
    // before anything starts.
    connect(retry, &QAction::triggered, this,
            [this, draft] { m_model->setSheet(LibraryModel::Sheet::importMedia(draft.request)); });
    connect(menu->addAction(QStringLiteral("Убрать из списка")), &QAction::triggered, this,
            [this, id = draft.id()] { m_model->dismissFailedImport(id); });
    return menu;
}

// Deletion is blocked while the meeting itself is being processed or while an analysis job works
// in its folder, since both still use the meeting.
bool MeetingListView::isDeletionBlocked(const Meeting &meeting) const {
    const auto progress = m_model->progress();
    if (progress && progress->id == meeting.id)
        return true;
    if (!m_analysis)
        return false;
    const auto job = m_analysis->job();
    const auto &store = m_model->store();
    // The job is matched to the meeting by comparing its folder with the "Analysis" path inside
    // this meeting. Without a job or an open store there is nothing to match.
    return job && store &&
           job->context.folder == store->file(QStringLiteral("Analysis"), meeting);
}

// Copies the model's selection into the list. If the selected entry is filtered out, the list
// shows no selection, but the model keeps its own, so the entry is highlighted again once it is
// back in view.
void MeetingListView::showSelection() {
    m_updating = true;
    const std::optional<QUuid> selection = m_model->selection();
    QListWidgetItem *match = nullptr;
    for (int row = 0; selection && row < m_list->count(); ++row)
        if (m_list->item(row)->data(idRole).toUuid() == *selection)
            match = m_list->item(row);
    m_list->clearSelection();
    if (match) {
        match->setSelected(true);
        // NoUpdate moves only the current item, which keyboard navigation starts from, and leaves
        // the selection made above untouched.
        m_list->setCurrentItem(match, QItemSelectionModel::NoUpdate);
    }
    // The flag is a plain bool, not a counter: calling this inside another guarded section would
    // end that section's protection early.
    m_updating = false;
}

// Passes the user's selection to the model; an empty one becomes nullopt. Changes made by rebuild
// and showSelection are skipped through the flag.
void MeetingListView::takeSelection() {
    if (m_updating)
        return;
    const QList<QListWidgetItem *> selected = m_list->selectedItems();
    m_model->setSelection(selected.isEmpty()
                              ? std::nullopt
                              : std::optional<QUuid>(selected.first()->data(idRole).toUuid()));
}

// Copies the period and both dates into the filter controls. The date fields are filled even while
// hidden, so they are already right when the custom period is chosen.
void MeetingListView::updatePeriod() {
    m_updating = true;
    m_period->setCurrentIndex(int(MeetingPeriod::allCases().indexOf(m_model->period())));
    m_customRange->setVisible(m_model->period() == MeetingPeriod::custom);
    const QDate start = localDay(m_model->startDate());
    const QDate end = localDay(m_model->endDate());
    // Reset the limits first so that neither date is clamped by a stale bound.
    m_start->clearMaximumDate();
    m_end->clearMinimumDate();
    m_start->setDate(start);
    m_end->setDate(end);
    // Each date now bounds the other, so the user cannot pick a start after the end. Going from
    // 1–10 May to 20–25 May shows why the old limits had to go first: a maximum of 10 May would
    // have cut the new start short.
    m_start->setMaximumDate(end);
    m_end->setMinimumDate(start);
    m_updating = false;
}

// The label is hidden at a count of zero, so its text matters only for positive counts.
void MeetingListView::updateDamaged() {
    const int count = m_model->damagedCount();
    m_damaged->setVisible(count > 0);
    m_damaged->setText(QStringLiteral("Недоступные записи (%1)").arg(count));
}

// Scrolls the list to the entry the model asks to reveal, if there is such a request.
void MeetingListView::scheduleReveal() {
    const std::optional<LibraryModel::EntryReveal> reveal = m_model->entryReveal();
    if (!reveal)
        return;
    // One turn of the event loop, so rows added in the same update exist; a newer request
    // in the meantime replaces this one.
    QTimer::singleShot(0, this, [this, reveal = *reveal] {
        // The request is compared with the one captured earlier, and it also lapses when the
        // selection has moved to another entry, so the list does not jump away from what the user
        // chose since.
        if (m_model->entryReveal() != reveal || m_model->selection() != reveal.id())
            return;
        // Rows are searched only now, since a rebuild may have replaced them. If the entry is
        // filtered out, the loop ends without scrolling.
        for (int row = 0; row < m_list->count(); ++row) {
            if (m_list->item(row)->data(idRole).toUuid() == reveal.id()) {
                m_list->scrollToItem(m_list->item(row), QAbstractItemView::PositionAtTop);
                return;
            }
        }
    });
}
