#pragma once

#include "controller/LibraryModel.h"

#include <QWidget>

#include <functional>

class MeetingAnalysis;
class QComboBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QMenu;
class QVBoxLayout;
class TranscriptionStatus;

// The library window's middle column: the section's title, the date filter, the visible
// entries with their status and menus, the unreadable-meetings notice and the footer of a job
// whose entry is out of view. Filtering, order and edits belong to the model.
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

    // An entry's date as the rows show it: day, abbreviated month and year, in Russian.
    static QString dateText(const Date &date);

signals:
    // "Удалить…": the window asks for confirmation before the meeting goes to the Trash.
    void deletionRequested(const Meeting &meeting);

private:
    void rebuild();
    void showSelection();
    void takeSelection();
    void updatePeriod();
    void updateDamaged();
    void scheduleReveal();
    QWidget *row(const LibraryModel::MeetingEntry &entry);
    bool isDeletionBlocked(const Meeting &meeting) const;

    LibraryModel *m_model;
    MeetingAnalysis *m_analysis;
    GroupMenuFiller m_groupMenuFiller;
    QList<LibraryModel::MeetingEntry> m_entries;
    QLabel *m_title;
    QComboBox *m_period;
    QWidget *m_customRange;
    QDateEdit *m_start;
    QDateEdit *m_end;
    QListWidget *m_list;
    QLabel *m_empty;
    QLabel *m_damaged;
    QWidget *m_footer;
    QLabel *m_footerTitle;
    TranscriptionStatus *m_footerStatus;
    bool m_updating = false;
};
