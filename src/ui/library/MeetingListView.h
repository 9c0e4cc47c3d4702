#pragma once

#include "controller/LibraryModel.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class MeetingAnalysis;
class MeetingListModel;
class MeetingRowDelegate;
class QComboBox;
class QDateEdit;
class QLabel;
class QListView;
class QMenu;
class TitleLabel;
class TranscriptionStatus;

// The library window's middle column: the section's title, the date filter, the visible
// entries with their status and menus, the unreadable-meetings notice and the footer of a job
// whose entry is out of view. Filtering, order and edits belong to the model. The entries are
// rows of a MeetingListModel painted by a MeetingRowDelegate in a MeetingEntriesView: no
// widgets per row, and no change that lays out more rows than it touches.
class MeetingListView : public QWidget {
    Q_OBJECT

public:
    // Fills the "Переместить в группу" submenu of a saved meeting.
    using GroupMenuFiller = std::function<void(QMenu *menu, const Meeting &meeting)>;

    // `analysis`: the window's analysis, whose running job guards "Удалить…"; may be null.
    MeetingListView(LibraryModel *model, MeetingAnalysis *analysis, QWidget *parent = nullptr);

    void setGroupMenuFiller(GroupMenuFiller filler) { m_groupMenuFiller = std::move(filler); }

    // The context menu of the entry with `id`; none when the entry has no items or is not listed.
    QMenu *contextMenuForEntry(const QUuid &id, QWidget *parent);

    QListView *list() const { return m_list; }
    MeetingListModel *listModel() const { return m_rows; }
    MeetingRowDelegate *rowDelegate() const { return m_delegate; }

signals:
    // "Удалить…": the window asks for confirmation before the meeting goes to the Trash.
    void deletionRequested(const Meeting &meeting);

private:
    // Title, empty text and footer, after the entries or the filter changed.
    void entriesRead();
    void updateFooter();
    void showSelection();
    void takeSelection();
    void updatePeriod();
    void updateDamaged();
    void scheduleReveal();
    // Scrolls to the entry of `reveal` while it is the request and the entry stays selected;
    // once the rows follow the filter, when a long list is still working them out.
    void reveal(const EntryReveal &reveal);
    // Around a reset of the rows: the entry at the top stays at the top when it is still listed.
    void rememberPlace();
    void restorePlace();
    bool isDeletionBlocked(const Meeting &meeting) const;

    LibraryModel *m_model;
    MeetingAnalysis *m_analysis;
    GroupMenuFiller m_groupMenuFiller;
    TitleLabel *m_title;
    QComboBox *m_period;
    QWidget *m_customRange;
    QDateEdit *m_start;
    QDateEdit *m_end;
    MeetingListModel *m_rows;
    QListView *m_list;
    MeetingRowDelegate *m_delegate;
    std::optional<std::pair<QUuid, int>> m_place; // top entry and how far it was scrolled past
    QLabel *m_empty;
    QLabel *m_damaged;
    QWidget *m_footer;
    TitleLabel *m_footerTitle;
    TranscriptionStatus *m_footerStatus;
    bool m_updating = false;
    std::optional<EntryReveal> m_revealing; // waits for the rows of the filter
};
