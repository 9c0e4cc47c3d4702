#pragma once

#include "controller/LibraryModel.h"

#include <QAbstractListModel>
#include <QHash>

#include <optional>

// The rows of the meeting list: the controller's visible entries, read again whenever one of
// their inputs changes. A row keeps only what it shows. Only the rows whose shown content
// changed are reported; the rows are replaced (one reset) only when the entries on show, or
// their order, change. A progress report touches the row of its job alone.
class MeetingListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1, // QUuid
        DateTextRole,              // the entry's date as the row shows it
        StatusRole,                // Status, as int
        StatusTextRole,            // the status line; empty without one
        PercentRole,               // the job's percentage below 100; invalid otherwise
    };
    enum class Status { none, progress, failed, pending };

    explicit MeetingListModel(LibraryModel *model, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The row of the entry with `id`; -1 when it is not listed.
    int rowOf(const QUuid &id) const { return m_rowOf.value(id, -1); }
    QUuid id(int row) const { return m_rows[row].id; }

    // What a row's height depends on, read without going through variants: its title, whether
    // it has a status line and whether that line has a progress bar.
    const QString &title(int row) const { return m_rows[row].title; }
    Status status(int row) const;
    bool hasProgressBar(int row) const;

    // An entry's date as the rows show it: day, abbreviated month and year, in Russian.
    static QString dateText(const Date &date);

signals:
    // The entries were read again (whether or not any row changed).
    void entriesRead();

private:
    // What a row shows of its entry.
    struct Row {
        QUuid id;
        QString title;
        Date date;
        Status mark = Status::none; // `failed` or `pending`; the job's progress comes on top
        bool isDraft = false;       // an import still being added, not a saved meeting

        bool operator==(const Row &) const = default;
    };

    void reread();
    void progressChanged();
    void rowChanged(int row);

    LibraryModel *m_model;
    QList<Row> m_rows;
    QHash<QUuid, int> m_rowOf;
    std::optional<LibraryModel::TranscriptionProgress> m_progress; // as last reported
};
