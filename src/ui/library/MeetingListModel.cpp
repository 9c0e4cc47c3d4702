#include "MeetingListModel.h"

#include "TranscriptionStatus.h"

#include <QLocale>

MeetingListModel::MeetingListModel(LibraryModel *model, QObject *parent)
    : QAbstractListModel(parent)
    , m_model(model) {
    for (auto signal : {&LibraryModel::meetingsChanged, &LibraryModel::importDraftsChanged,
                        &LibraryModel::catalogChanged, &LibraryModel::sectionChanged,
                        &LibraryModel::periodChanged, &LibraryModel::startDateChanged,
                        &LibraryModel::endDateChanged})
        connect(m_model, signal, this, &MeetingListModel::reread);
    connect(m_model, &LibraryModel::progressChanged, this, &MeetingListModel::progressChanged);
    m_progress = m_model->progress();
    reread();
}

QString MeetingListModel::dateText(const Date &date) {
    static const QLocale russian(QLocale::Russian, QLocale::Russia);
    return russian.toString(date.toDateTime().toLocalTime().date(),
                            QStringLiteral("d MMM yyyy 'г.'"));
}

int MeetingListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

MeetingListModel::Status MeetingListModel::status(int row) const {
    const Row &shown = m_rows[row];
    return m_progress && m_progress->id == shown.id ? Status::progress : shown.mark;
}

bool MeetingListModel::hasProgressBar(int row) const {
    return status(row) == Status::progress && m_progress->percent && *m_progress->percent < 100;
}

QVariant MeetingListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return m_rows[row].title;
    case IdRole:
        return m_rows[row].id;
    case DateTextRole:
        return dateText(m_rows[row].date);
    case StatusRole:
        return int(status(row));
    case Qt::AccessibleDescriptionRole: {
        // What the row shows besides its title, for assistive tools: the date, whether it is a
        // meeting or a file still being added, and the status with its progress.
        QStringList parts{dateText(m_rows[row].date), m_rows[row].isDraft
                                                          ? QStringLiteral("Импорт записи")
                                                          : QStringLiteral("Встреча")};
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

void MeetingListModel::reread() {
    // Positions into the controller's lists, so that no entry is copied whole.
    const std::vector<qsizetype> positions = m_model->visiblePositions();
    const QList<Meeting> &meetings = m_model->meetings();
    const QList<LibraryModel::ImportDraft> &drafts = m_model->importDrafts();
    QList<Row> rows;
    rows.reserve(qsizetype(positions.size()));
    for (const qsizetype position : positions) {
        if (position < meetings.size()) {
            const Meeting &meeting = meetings[position];
            rows.append(
                {meeting.id, meeting.title, meeting.date,
                 meeting.transcriptionPending.value_or(false) ? Status::pending : Status::none,
                 false});
        } else {
            const LibraryModel::ImportDraft &draft = drafts[position - meetings.size()];
            rows.append({draft.id(), draft.request.title, draft.request.date,
                         draft.failure ? Status::failed : Status::none, true});
        }
    }

    bool sameRows = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameRows && i < rows.size(); ++i)
        sameRows = rows[i].id == m_rows[i].id;
    if (!sameRows) {
        beginResetModel();
        m_rows = std::move(rows);
        m_rowOf.clear();
        m_rowOf.reserve(m_rows.size());
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            m_rowOf.insert(m_rows[i].id, int(i));
        endResetModel();
        emit entriesRead();
        return;
    }

    // The same rows: report each run of rows whose shown content changed.
    const QList<Row> old = std::exchange(m_rows, std::move(rows));
    qsizetype first = -1;
    for (qsizetype i = 0; i <= m_rows.size(); ++i) {
        const bool changed = i < m_rows.size() && old[i] != m_rows[i];
        if (changed && first < 0)
            first = i;
        if (!changed && first >= 0) {
            emit dataChanged(index(int(first)), index(int(i - 1)));
            first = -1;
        }
    }
    emit entriesRead();
}

void MeetingListModel::rowChanged(int row) {
    emit dataChanged(index(row), index(row));
}

void MeetingListModel::progressChanged() {
    const std::optional<QUuid> before = m_progress ? std::optional(m_progress->id) : std::nullopt;
    m_progress = m_model->progress();
    const std::optional<QUuid> now = m_progress ? std::optional(m_progress->id) : std::nullopt;
    if (before && before != now && rowOf(*before) >= 0)
        rowChanged(rowOf(*before));
    if (now && rowOf(*now) >= 0)
        rowChanged(rowOf(*now));
}
