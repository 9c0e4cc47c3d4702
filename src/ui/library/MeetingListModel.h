#pragma once

#include "controller/LibraryModel.h"

#include <QIdentityProxyModel>

#include <optional>

// The rows of the meeting list: the controller's entries on show (LibraryListing), with what
// a row shows of them. Every change comes by rows as the controller makes it (an entry
// changed, moved, added or removed); the rows are reset only when the library changes as a
// whole or a filter switch changes most of them. A progress report touches the row of its job
// alone.
class MeetingListModel : public QIdentityProxyModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = LibraryListing::IdRole, // QUuid
        DateTextRole,                    // the entry's date as the row shows it
        StatusRole,                      // Status, as int
        StatusTextRole,                  // the status line; empty without one
        PercentRole,                     // the job's percentage below 100; invalid otherwise
    };
    enum class Status { none, progress, failed, pending };

    explicit MeetingListModel(LibraryModel *model, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    using QIdentityProxyModel::index;
    QModelIndex index(int row) const { return QIdentityProxyModel::index(row, 0); }

    // Every entry listed, on show or not: the most rows any filter can show.
    qsizetype entryCount() const {
        return m_model->listing()->meetings().size() + m_model->listing()->importDrafts().size();
    }
    // The row of the entry with `id`; -1 when it is not listed.
    int rowOf(const QUuid &id) const { return m_model->listing()->rowOf(id); }
    QUuid id(int row) const { return m_model->listing()->at(row).id(); }

    // What a row's height depends on, read without going through variants: its title, whether
    // it has a status line and whether that line has a progress bar.
    const QString &title(int row) const { return m_model->listing()->at(row).title(); }
    Status status(int row) const;
    bool hasProgressBar(int row) const;

    // An entry's date as the rows show it: day, abbreviated month and year, in Russian.
    static QString dateText(const Date &date);

private:
    void progressChanged();
    void rowChanged(int row);

    LibraryModel *m_model;
    std::optional<TranscriptionProgress> m_progress; // as last reported
};
