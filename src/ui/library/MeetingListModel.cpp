/*
 * Answers what a row of the meeting list shows (title, date, status line, percentage) on top of
 * the library listing, whose rows pass through unchanged as the source model. The running job's
 * progress is held here as a copy, read at construction and again on each report, and the status,
 * the progress bar and the role data are worked out from that copy. A report therefore replaces
 * the copy first and announces the rows afterwards, so that a view asking back gets the new state.
 */
#include "MeetingListModel.h"

#include "TranscriptionStatus.h"

#include <QLocale>

MeetingListModel::MeetingListModel(LibraryModel *model, QObject *parent)
    : QIdentityProxyModel(parent)
    , m_model(model) {
    setSourceModel(m_model->listing());
    connect(m_model->jobs(), &JobRunner::progressChanged, this, &MeetingListModel::progressChanged);
    // The signal tells only of later changes; a job already under way is picked up here.
    m_progress = m_model->jobs()->progress();
}

QString MeetingListModel::dateText(const Date &date) {
    static const QLocale russian(QLocale::Russian, QLocale::Russia);
    // The day is taken after the change to local time: 22:30 UTC is already the next day at UTC+3.
    return russian.toString(date.toDateTime().toLocalTime().date(),
                            QStringLiteral("d MMM yyyy 'г.'"));
}

MeetingListModel::Status MeetingListModel::status(int row) const {
    const LibraryListing::EntryView entry = m_model->listing()->at(row);
    // The running job comes first, so an entry being worked on shows progress even if its draft
    // has a failure or its meeting is pending.
    if (m_progress && m_progress->id == entry.id())
        return Status::progress;
    if (entry.draft)
        return entry.draft->failure ? Status::failed : Status::none;
    // Reached only without a draft; the entry must then have a meeting, which is read unchecked.
    return entry.meeting->transcriptionPending.value_or(false) ? Status::pending : Status::none;
}

bool MeetingListModel::hasProgressBar(int row) const {
    // status() gives progress only when m_progress is set, so it must be tested before the
    // percentage is read. 99 has a bar; 100 or no percentage has none.
    return status(row) == Status::progress && m_progress->percent && *m_progress->percent < 100;
}

QVariant MeetingListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return title(row);
    case IdRole:
        return id(row);
    case DateTextRole:
        return dateText(m_model->listing()->at(row).date());
    case StatusRole:
        return int(status(row));
    case Qt::AccessibleDescriptionRole: {
        // What the row shows besides its title, for assistive tools: the date, whether it is a
        // meeting or a file still being added, and the status with its progress.
        const LibraryListing::EntryView entry = m_model->listing()->at(row);
        QStringList parts{dateText(entry.date()), entry.draft ? QStringLiteral("Импорт записи")
                                                              : QStringLiteral("Встреча")};
        // Asked through the role, so the spoken status is the one drawn.
        const QString statusText = data(index, StatusTextRole).toString();
        if (!statusText.isEmpty())
            parts << statusText;
        return parts.join(QStringLiteral(", "));
    }
    case StatusTextRole:
        switch (status(row)) {
        case Status::progress:
            return TranscriptionStatus::text(*m_progress);
        case Status::failed:
            return QStringLiteral("Ошибка обработки");
        case Status::pending:
            return QStringLiteral("Аудиозапись");
        case Status::none:
            return QString();
        }
        return QString();
    case PercentRole:
        if (hasProgressBar(row))
            return *m_progress->percent;
        return {};
    default:
        return {};
    }
}

void MeetingListModel::rowChanged(int row) {
    emit dataChanged(index(row, 0), index(row, 0));
}

void MeetingListModel::progressChanged() {
    // The old id is taken before the copy is replaced: when work passes from one job to another,
    // both rows change, while 40 to 41 percent of one job announces its row once.
    const std::optional<QUuid> before = m_progress ? std::optional(m_progress->id) : std::nullopt;
    m_progress = m_model->jobs()->progress();
    const std::optional<QUuid> now = m_progress ? std::optional(m_progress->id) : std::nullopt;
    if (before && before != now && rowOf(*before) >= 0)
        rowChanged(rowOf(*before));
    if (now && rowOf(*now) >= 0)
        rowChanged(rowOf(*now));
}
