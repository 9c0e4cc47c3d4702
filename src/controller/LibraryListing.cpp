#include "LibraryListing.h"

#include "platform/BackgroundTasks.h"

#include <QTimeZone>

#include <algorithm>

namespace {

// Above this many separate runs of rows, a new filter resets the rows: a view takes one reset
// faster than thousands of small changes.
constexpr int maximumRunsByRows = 32;

} // namespace

struct LibraryListing::Prepared::Data {
    QList<Meeting> meetings;
    QHash<QUuid, quint64> sequenceOf;
    std::vector<Ref> order;
};

LibraryListing::LibraryListing(QObject *parent)
    : QAbstractListModel(parent)
    , m_startDate(Date::now())
    , m_endDate(Date::now())
    , m_clock(&ContinuousClock::system()) {
    applyFilter();
    scheduleMidnight();
}

LibraryListing::~LibraryListing() = default;

LibraryListing::Ref LibraryListing::refOf(const Meeting &meeting, quint64 sequence) {
    return {meeting.date.secondsSinceReferenceDate(),
            meeting.addedAt.secondsSinceReferenceDate(),
            sequence,
            meeting.date.toUnixMilliseconds(),
            meeting.groupID,
            meeting.id};
}

LibraryListing::Ref LibraryListing::refOf(const ImportDraft &draft, quint64 sequence) {
    return {draft.request.date.secondsSinceReferenceDate(),
            draft.addedAt.secondsSinceReferenceDate(),
            sequence,
            draft.request.date.toUnixMilliseconds(),
            draft.request.groupID,
            draft.id()};
}

bool LibraryListing::comesBefore(const Ref &a, const Ref &b) {
    // Newest first, exactly (not by day); then the later added; then the order of entering.
    if (a.date != b.date)
        return a.date > b.date;
    if (a.addedAt != b.addedAt)
        return a.addedAt > b.addedAt;
    return a.sequence < b.sequence;
}

LibraryListing::Prepared LibraryListing::prepare(QList<Meeting> meetings) {
    Prepared prepared;
    prepared.m_data = std::make_shared<Prepared::Data>();
    Prepared::Data &data = *prepared.m_data;
    data.sequenceOf.reserve(meetings.size());
    // Room for the meetings and drafts that come later: growing the order copies all of it
    // into memory touched for the first time, too slow for the main thread at this size.
    data.order.reserve(size_t(meetings.size() + meetings.size() / 8 + 64));
    for (qsizetype i = 0; i < meetings.size(); ++i) {
        data.sequenceOf.insert(meetings[i].id, quint64(i));
        data.order.push_back(refOf(meetings[i], quint64(i)));
    }
    std::sort(data.order.begin(), data.order.end(), comesBefore);
    data.meetings = std::move(meetings);
    return prepared;
}

LibraryListing::Difference LibraryListing::difference(const QList<Meeting> &shown,
                                                      const QList<Meeting> &read) {
    QHash<QUuid, const Meeting *> byID;
    byID.reserve(shown.size());
    for (const Meeting &meeting : shown)
        byID.insert(meeting.id, &meeting);
    Difference difference;
    for (const Meeting &meeting : read) {
        const auto found = byID.find(meeting.id);
        if (found == byID.end()) {
            difference.changed.append(meeting);
            continue;
        }
        if (!(**found == meeting))
            difference.changed.append(meeting);
        byID.erase(found);
    }
    // Kept in the order shown, so that removing them is the same every time.
    for (const Meeting &meeting : shown)
        if (byID.contains(meeting.id))
            difference.removed.append(meeting.id);
    return difference;
}

int LibraryListing::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant LibraryListing::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return at(index.row()).title();
    case IdRole:
        return m_order[m_shown[size_t(index.row())]].id;
    default:
        return {};
    }
}

qsizetype LibraryListing::meetingIndex(quint64 sequence) const {
    const auto found =
        std::lower_bound(m_meetingSequences.begin(), m_meetingSequences.end(), sequence);
    return found != m_meetingSequences.end() && *found == sequence
               ? found - m_meetingSequences.begin()
               : -1;
}

qsizetype LibraryListing::draftIndex(quint64 sequence) const {
    const auto found = std::lower_bound(m_draftSequences.begin(), m_draftSequences.end(), sequence);
    return found != m_draftSequences.end() && *found == sequence ? found - m_draftSequences.begin()
                                                                 : -1;
}

const Meeting *LibraryListing::meeting(const QUuid &id) const {
    const auto sequence = m_meetingSequence.constFind(id);
    if (sequence == m_meetingSequence.cend())
        return nullptr;
    const qsizetype index = meetingIndex(*sequence);
    return index >= 0 ? &m_meetings[index] : nullptr;
}

const ImportDraft *LibraryListing::draft(const QUuid &id) const {
    for (const ImportDraft &draft : m_drafts)
        if (draft.id() == id)
            return &draft;
    return nullptr;
}

std::optional<LibraryListing::Ref> LibraryListing::refOfID(const QUuid &id) const {
    if (const auto sequence = m_meetingSequence.constFind(id);
        sequence != m_meetingSequence.cend()) {
        const qsizetype index = meetingIndex(*sequence);
        if (index >= 0)
            return refOf(m_meetings[index], *sequence);
    }
    for (qsizetype i = 0; i < m_drafts.size(); ++i)
        if (m_drafts[i].id() == id)
            return refOf(m_drafts[i], m_draftSequences[size_t(i)]);
    return std::nullopt;
}

LibraryListing::EntryView LibraryListing::at(int row) const {
    const Ref &ref = m_order[m_shown[size_t(row)]];
    if (ref.sequence < draftBase)
        return {&m_meetings[meetingIndex(ref.sequence)], nullptr};
    return {nullptr, &m_drafts[draftIndex(ref.sequence)]};
}

qsizetype LibraryListing::lowerBound(const Ref &ref) const {
    return std::lower_bound(m_order.begin(), m_order.end(), ref, comesBefore) - m_order.begin();
}

int LibraryListing::rowsBefore(qsizetype position) const {
    return int(std::lower_bound(m_shown.begin(), m_shown.end(), quint32(position)) -
               m_shown.begin());
}

int LibraryListing::rowAt(qsizetype position) const {
    const int row = rowsBefore(position);
    return size_t(row) < m_shown.size() && m_shown[size_t(row)] == quint32(position) ? row : -1;
}

int LibraryListing::rowOf(const QUuid &id) const {
    const std::optional<Ref> ref = refOfID(id);
    return ref ? rowAt(positionOf(*ref)) : -1;
}

QList<QUuid> LibraryListing::visibleIDs() const {
    QList<QUuid> ids;
    ids.reserve(qsizetype(m_shown.size()));
    for (const quint32 position : m_shown)
        ids.append(m_order[position].id);
    return ids;
}

bool LibraryListing::passes(const std::optional<QUuid> &groupID, const Date &date) const {
    return m_filter.passes(groupID, date.toUnixMilliseconds());
}

std::vector<quint32> LibraryListing::visiblePositions() const {
    std::vector<quint32> visible;
    visible.reserve(m_order.size());
    for (size_t i = 0; i < m_order.size(); ++i)
        if (passes(m_order[i]))
            visible.push_back(quint32(i));
    return visible;
}

void LibraryListing::install(Prepared prepared) {
    Prepared::Data &data = *prepared.m_data;
    beginResetModel();
    // The old entries are let go of after the new ones are in place.
    QList<Meeting> old = std::exchange(m_meetings, std::move(data.meetings));
    m_meetingSequence = std::move(data.sequenceOf);
    m_meetingSequences.resize(size_t(m_meetings.size()));
    for (size_t i = 0; i < m_meetingSequences.size(); ++i)
        m_meetingSequences[i] = quint64(i);
    m_nextMeetingSequence = quint64(m_meetings.size());
    m_order = std::move(data.order);
    // The drafts keep their places among the new meetings.
    for (qsizetype i = 0; i < m_drafts.size(); ++i) {
        const Ref ref = refOf(m_drafts[i], m_draftSequences[size_t(i)]);
        m_order.insert(m_order.begin() + lowerBound(ref), ref);
    }
    m_shown = visiblePositions();
    endResetModel();
    // A hundred thousand meetings take a while to free: not on this thread.
    if (old.size() > 1000)
        (void)QtConcurrent::run(BackgroundTasks::pool(), [old = std::move(old)] {});
}

void LibraryListing::setSection(std::optional<LibrarySection> section) {
    m_section = std::move(section);
    applyFilter();
    emit sectionChanged();
}

void LibraryListing::setPeriod(MeetingPeriod period) {
    m_period = period;
    applyFilter();
    emit periodChanged();
}

void LibraryListing::setStartDate(Date date) {
    m_startDate = date;
    applyFilter();
    emit startDateChanged();
}

void LibraryListing::setEndDate(Date date) {
    m_endDate = date;
    applyFilter();
    emit endDateChanged();
}

void LibraryListing::setGroupIDs(QSet<QUuid> groupIDs) {
    m_groupIDs = std::move(groupIDs);
    applyFilter();
}

void LibraryListing::setClock(ContinuousClock &clock) {
    m_clock = &clock;
    applyFilter();
    scheduleMidnight();
}

void LibraryListing::applyFilter() {
    // One reading of the clock and the zone for the whole list.
    const ListFilter filter(m_section, m_period, m_startDate, m_endDate, m_groupIDs, m_clock->now(),
                            QTimeZone::systemTimeZone());
    if (filter == m_filter)
        return;
    m_filter = filter;
    show(visiblePositions());
}

void LibraryListing::scheduleMidnight() {
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime now = m_clock->now();
    const QDateTime midnight = now.toTimeZone(zone).date().addDays(1).startOfDay(zone);
    // A day that never starts in this zone (a jump past midnight) is looked at again in an hour.
    const double seconds =
        midnight.isValid() ? std::max<qint64>(now.msecsTo(midnight), 0) / 1000.0 : 3600.0;
    // The wait runs on through sleep, so a computer woken the next day finds the new day at
    // once.
    m_midnight = m_clock->wait(seconds, this, [this] {
        applyFilter();
        scheduleMidnight();
    });
}

void LibraryListing::show(std::vector<quint32> visible) {
    if (visible == m_shown)
        return;
    // The runs of rows that leave and that arrive, found by walking both lists at once.
    struct Run {
        int first;
        int last;
    };
    std::vector<Run> leaving;  // rows of the old list
    std::vector<Run> arriving; // rows of the new list
    const auto note = [](std::vector<Run> &runs, int row) {
        if (!runs.empty() && runs.back().last == row - 1)
            runs.back().last = row;
        else
            runs.push_back({row, row});
    };
    size_t i = 0;
    size_t j = 0;
    while ((i < m_shown.size() || j < visible.size()) &&
           leaving.size() + arriving.size() <= size_t(maximumRunsByRows)) {
        if (j == visible.size() || (i < m_shown.size() && m_shown[i] < visible[j])) {
            note(leaving, int(i++));
        } else if (i == m_shown.size() || visible[j] < m_shown[i]) {
            note(arriving, int(j++));
        } else {
            ++i;
            ++j;
        }
    }
    if (leaving.size() + arriving.size() > size_t(maximumRunsByRows)) {
        beginResetModel();
        m_shown = std::move(visible);
        endResetModel();
        return;
    }
    // The leaving runs from the last, so that the rows before each stay where they are; then
    // the arriving ones from the first, each at its final row.
    for (auto run = leaving.rbegin(); run != leaving.rend(); ++run) {
        beginRemoveRows(QModelIndex(), run->first, run->last);
        m_shown.erase(m_shown.begin() + run->first, m_shown.begin() + run->last + 1);
        endRemoveRows();
    }
    for (const Run &run : arriving) {
        beginInsertRows(QModelIndex(), run.first, run.last);
        m_shown.insert(m_shown.begin() + run.first, visible.begin() + run.first,
                       visible.begin() + run.last + 1);
        endInsertRows();
    }
}

void LibraryListing::place(qsizetype from, const Ref &ref, const std::function<void()> &update) {
    const bool shown = passes(ref);
    const int oldRow = from >= 0 ? rowAt(from) : -1;
    const qsizetype bound = lowerBound(ref);
    // Where the entry lands once taken out of its old place.
    const qsizetype to = from >= 0 && bound > from ? bound - 1 : bound;
    const int newRow = shown ? rowsBefore(bound) - (oldRow >= 0 && from < bound ? 1 : 0) : -1;

    bool moved = false;
    if (oldRow >= 0 && newRow >= 0) {
        moved = oldRow != newRow;
        if (moved)
            beginMoveRows(QModelIndex(), oldRow, oldRow, QModelIndex(),
                          newRow > oldRow ? newRow + 1 : newRow);
    } else if (oldRow >= 0) {
        beginRemoveRows(QModelIndex(), oldRow, oldRow);
    } else if (newRow >= 0) {
        beginInsertRows(QModelIndex(), newRow, newRow);
    }
    update();

    if (oldRow >= 0)
        m_shown.erase(m_shown.begin() + oldRow);
    // The positions between the old place and the new one shift by one.
    const auto shift = [this](qsizetype first, qsizetype last, int by) {
        auto begin = std::lower_bound(m_shown.begin(), m_shown.end(), quint32(first));
        auto end = std::upper_bound(begin, m_shown.end(), quint32(last));
        for (auto it = begin; it != end; ++it)
            *it = quint32(qint64(*it) + by);
    };
    if (from < 0) {
        shift(to, qsizetype(m_order.size()), +1);
        m_order.insert(m_order.begin() + to, ref);
    } else if (to > from) {
        shift(from + 1, to, -1);
        std::rotate(m_order.begin() + from, m_order.begin() + from + 1, m_order.begin() + to + 1);
        m_order[size_t(to)] = ref;
    } else if (to < from) {
        shift(to, from - 1, +1);
        std::rotate(m_order.begin() + to, m_order.begin() + from, m_order.begin() + from + 1);
        m_order[size_t(to)] = ref;
    } else {
        m_order[size_t(to)] = ref;
    }
    if (newRow >= 0)
        m_shown.insert(m_shown.begin() + newRow, quint32(to));

    if (oldRow >= 0 && newRow >= 0) {
        if (moved)
            endMoveRows();
        emit dataChanged(index(newRow), index(newRow));
    } else if (oldRow >= 0) {
        endRemoveRows();
    } else if (newRow >= 0) {
        endInsertRows();
    }
}

void LibraryListing::erase(qsizetype from, const std::function<void()> &update) {
    const int row = rowAt(from);
    if (row >= 0)
        beginRemoveRows(QModelIndex(), row, row);
    update();
    if (row >= 0)
        m_shown.erase(m_shown.begin() + row);
    for (auto it = std::lower_bound(m_shown.begin(), m_shown.end(), quint32(from));
         it != m_shown.end(); ++it)
        --*it;
    m_order.erase(m_order.begin() + from);
    if (row >= 0)
        endRemoveRows();
}

void LibraryListing::putMeeting(const Meeting &meeting) {
    const auto known = m_meetingSequence.constFind(meeting.id);
    if (known != m_meetingSequence.cend()) {
        const quint64 sequence = *known;
        const qsizetype index = meetingIndex(sequence);
        place(positionOf(refOf(m_meetings[index], sequence)), refOf(meeting, sequence),
              [&] { m_meetings[index] = meeting; });
        return;
    }
    const quint64 sequence = m_nextMeetingSequence++;
    place(-1, refOf(meeting, sequence), [&] {
        m_meetings.append(meeting);
        m_meetingSequences.push_back(sequence);
        m_meetingSequence.insert(meeting.id, sequence);
    });
}

void LibraryListing::removeMeeting(const QUuid &id) {
    const auto known = m_meetingSequence.constFind(id);
    if (known == m_meetingSequence.cend())
        return;
    const quint64 sequence = *known;
    const qsizetype index = meetingIndex(sequence);
    erase(positionOf(refOf(m_meetings[index], sequence)), [&] {
        m_meetings.removeAt(index);
        m_meetingSequences.erase(m_meetingSequences.begin() + index);
        m_meetingSequence.remove(id);
    });
}

void LibraryListing::resolveGroups(const QSet<QUuid> &groupIDs) {
    // Changed in place, all at once; the rows follow with the filter of the new groups.
    for (qsizetype i = 0; i < m_meetings.size(); ++i) {
        const std::optional<QUuid> &group = m_meetings[i].groupID;
        if (group && !groupIDs.contains(*group))
            m_meetings[i].groupID.reset();
    }
    for (Ref &ref : m_order)
        if (ref.group && ref.sequence < draftBase && !groupIDs.contains(*ref.group))
            ref.group.reset();
    show(visiblePositions());
}

void LibraryListing::putDraft(const ImportDraft &draft) {
    for (qsizetype i = 0; i < m_drafts.size(); ++i) {
        if (m_drafts[i].id() != draft.id())
            continue;
        const quint64 sequence = m_draftSequences[size_t(i)];
        if (m_drafts[i] == draft)
            return;
        place(positionOf(refOf(m_drafts[i], sequence)), refOf(draft, sequence),
              [&] { m_drafts[i] = draft; });
        return;
    }
    const quint64 sequence = m_nextDraftSequence++;
    place(-1, refOf(draft, sequence), [&] {
        m_drafts.append(draft);
        m_draftSequences.push_back(sequence);
    });
}

void LibraryListing::removeDraft(const QUuid &id) {
    for (qsizetype i = 0; i < m_drafts.size(); ++i) {
        if (m_drafts[i].id() != id)
            continue;
        erase(positionOf(refOf(m_drafts[i], m_draftSequences[size_t(i)])), [&] {
            m_drafts.removeAt(i);
            m_draftSequences.erase(m_draftSequences.begin() + i);
        });
        --i;
    }
}

void LibraryListing::setDrafts(const QList<ImportDraft> &drafts) {
    // Drafts are few. The ones that stay keep their order, unless the new list has them in
    // another: then they are listed again in its order.
    QList<QUuid> staying;
    for (const ImportDraft &draft : m_drafts)
        if (std::any_of(drafts.cbegin(), drafts.cend(),
                        [&](const ImportDraft &other) { return other.id() == draft.id(); }))
            staying.append(draft.id());
    QList<QUuid> wanted;
    for (const ImportDraft &draft : drafts)
        if (staying.contains(draft.id()))
            wanted.append(draft.id());
    if (wanted != staying)
        while (!m_drafts.isEmpty())
            removeDraft(m_drafts.constLast().id());
    for (qsizetype i = m_drafts.size() - 1; i >= 0; --i) {
        const QUuid id = m_drafts[i].id();
        const bool kept = std::any_of(drafts.cbegin(), drafts.cend(),
                                      [&](const ImportDraft &draft) { return draft.id() == id; });
        if (!kept)
            removeDraft(id);
    }
    for (const ImportDraft &draft : drafts)
        putDraft(draft);
}
