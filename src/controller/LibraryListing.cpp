#include "LibraryListing.h"

#include "platform/BackgroundTasks.h"

#include <QTimeZone>

#include <algorithm>

namespace {

// Above this many separate runs of rows, a new filter resets the rows: a view takes one reset
// faster than thousands of small changes.
constexpr int maximumRunsByRows = 32;
// Lists up to this many entries show a new filter's rows at once: the walk over them takes a
// fraction of a millisecond. Longer ones are walked in the background.
constexpr qsizetype filteredAtOnce = 10000;

} // namespace

struct LibraryListing::Prepared::Data {
    QList<Meeting> meetings;
    std::vector<quint64> sequences;
    QHash<QUuid, qsizetype> indexOf;
    BlockSequence<Ref> order; // marked by `filter`
    ListFilter filter;
};

// The rows a filter shows of a snapshot of the order: its marks, and the runs of rows that
// leave and arrive, unless there are too many of them and the rows are reset.
struct LibraryListing::Walk {
    struct Run {
        int firstRow;
        int lastRow;
        qsizetype firstPosition;
        qsizetype lastPosition;
    };
    ListFilter filter;
    BlockSequence<Ref>::Marks marks;
    std::vector<Run> leaving;  // rows of the old list
    std::vector<Run> arriving; // rows of the new list
    bool reset = false;
    // The snapshot walked in the background, handed back with the outcome so that the blocks it
    // shares are let go of on the main thread: the order writes to a block in place only once
    // it is the block's one holder.
    BlockSequence<Ref>::Snapshot order;
};

// What a listing lets go of when its meetings are replaced.
struct LibraryListing::Replaced {
    QList<Meeting> meetings;
    std::vector<quint64> sequences;
    QHash<QUuid, qsizetype> indexOf;
    BlockSequence<Ref> order;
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

LibraryListing::Batch::Batch(LibraryListing &listing)
    : m_listing(listing) {
    ++m_listing.m_batches;
}

LibraryListing::Batch::~Batch() {
    if (--m_listing.m_batches == 0)
        m_listing.announce();
}

void LibraryListing::noteMeetingsChanged() {
    m_meetingsChanged = true;
    announce();
}

void LibraryListing::noteDraftsChanged() {
    m_draftsChanged = true;
    announce();
}

void LibraryListing::announce() {
    if (m_batches > 0)
        return;
    if (std::exchange(m_meetingsChanged, false))
        emit meetingsChanged();
    if (std::exchange(m_draftsChanged, false))
        emit importDraftsChanged();
}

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

LibraryListing::Prepared LibraryListing::prepare(QList<Meeting> meetings, ListFilter filter) {
    Prepared prepared;
    prepared.m_data = std::make_shared<Prepared::Data>();
    Prepared::Data &data = *prepared.m_data;
    // Room for the meetings that come later: growing the index or the list copies all of it,
    // too slow for the main thread at this size.
    const qsizetype room = meetings.size() + meetings.size() / 8 + 64;
    data.indexOf.reserve(room);
    data.sequences.reserve(size_t(room));
    meetings.reserve(room);
    std::vector<Ref> order;
    order.reserve(size_t(meetings.size()));
    for (qsizetype i = 0; i < meetings.size(); ++i) {
        data.indexOf.insert(meetings[i].id, i);
        data.sequences.push_back(quint64(i));
        order.push_back(refOf(meetings[i], quint64(i)));
    }
    std::sort(order.begin(), order.end(), comesBefore);
    data.order.assign(std::move(order));
    data.order.markAll(
        [&](const Ref &ref) { return filter.passes(ref.group, ref.dateMilliseconds); });
    data.filter = std::move(filter);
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
    return parent.isValid() ? 0 : int(m_order.markedCount());
}

QVariant LibraryListing::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return at(index.row()).title();
    case IdRole:
        return m_order.at(m_order.positionOfRank(index.row())).id;
    default:
        return {};
    }
}

qsizetype LibraryListing::draftIndex(quint64 sequence) const {
    const auto found = std::lower_bound(m_draftSequences.begin(), m_draftSequences.end(), sequence);
    return found != m_draftSequences.end() && *found == sequence ? found - m_draftSequences.begin()
                                                                 : -1;
}

const Meeting *LibraryListing::meeting(const QUuid &id) const {
    const auto index = m_meetingIndex.constFind(id);
    return index != m_meetingIndex.cend() ? &m_meetings[*index] : nullptr;
}

const ImportDraft *LibraryListing::draft(const QUuid &id) const {
    for (const ImportDraft &draft : m_drafts)
        if (draft.id() == id)
            return &draft;
    return nullptr;
}

std::optional<LibraryListing::Ref> LibraryListing::refOfID(const QUuid &id) const {
    if (const auto index = m_meetingIndex.constFind(id); index != m_meetingIndex.cend())
        return refOf(m_meetings[*index], m_meetingSequences[size_t(*index)]);
    for (qsizetype i = 0; i < m_drafts.size(); ++i)
        if (m_drafts[i].id() == id)
            return refOf(m_drafts[i], m_draftSequences[size_t(i)]);
    return std::nullopt;
}

LibraryListing::EntryView LibraryListing::at(int row) const {
    const Ref &ref = m_order.at(m_order.positionOfRank(row));
    if (ref.sequence < draftBase)
        return {&m_meetings[m_meetingIndex.value(ref.id)], nullptr};
    return {nullptr, &m_drafts[draftIndex(ref.sequence)]};
}

qsizetype LibraryListing::lowerBound(const Ref &ref) const {
    return m_order.lowerBound(ref, comesBefore);
}

int LibraryListing::rowAt(qsizetype position) const {
    return m_order.isMarked(position) ? rowsBefore(position) : -1;
}

int LibraryListing::rowOf(const QUuid &id) const {
    const std::optional<Ref> ref = refOfID(id);
    return ref ? rowAt(positionOf(*ref)) : -1;
}

QList<QUuid> LibraryListing::visibleIDs() const {
    QList<QUuid> ids;
    ids.reserve(m_order.markedCount());
    m_order.forEachMarked([&](const Ref &ref) { ids.append(ref.id); });
    return ids;
}

bool LibraryListing::passes(const std::optional<QUuid> &groupID, const Date &date) const {
    return m_filter.passes(groupID, date.toUnixMilliseconds());
}

bool LibraryListing::willShow(const QUuid &id) const {
    const std::optional<Ref> ref = refOfID(id);
    return ref && m_wanted.passes(ref->group, ref->dateMilliseconds);
}

void LibraryListing::install(Prepared prepared) {
    Prepared::Data &data = *prepared.m_data;
    beginResetModel();
    // The old entries are let go of after the new ones are in place.
    Replaced old{std::exchange(m_meetings, std::move(data.meetings)),
                 std::exchange(m_meetingSequences, std::move(data.sequences)),
                 std::exchange(m_meetingIndex, std::move(data.indexOf)),
                 std::exchange(m_order, std::move(data.order))};
    m_nextMeetingSequence = quint64(m_meetings.size());
    // On show as the filter they were prepared with says, until the filter asked for follows.
    m_filter = std::move(data.filter);
    m_remark = false;
    // The drafts keep their places among the new meetings.
    for (qsizetype i = 0; i < m_drafts.size(); ++i) {
        const Ref ref = refOf(m_drafts[i], m_draftSequences[size_t(i)]);
        m_order.insert(lowerBound(ref), ref, passes(ref));
    }
    endResetModel();
    // A hundred thousand meetings take a while to free, and so does the memory they held:
    // not on this thread.
    if (old.meetings.size() > 1000)
        BackgroundTasks::dispose(std::move(old));
    show();
    noteMeetingsChanged();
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
    if (filter == m_wanted)
        return;
    m_wanted = filter;
    show();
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

void LibraryListing::show() {
    if (!isFiltering()) {
        emit filterShown();
        return;
    }
    // The walk under way comes back first; another follows if it is out of date by then.
    if (m_walking)
        return;
    if (m_order.size() <= filteredAtOnce) {
        Walk walked = walk(m_order.snapshot(), m_wanted);
        apply(walked);
        emit filterShown();
        return;
    }
    m_walking = true;
    BackgroundTasks::run(
        this,
        [order = m_order.snapshot(), filter = m_wanted]() mutable {
            Walk walked = walk(order, filter);
            walked.order = std::move(order);
            return walked;
        },
        [this](std::exception_ptr error, Walk walked) {
            m_walking = false;
            walked.order = {};
            if (error)
                return;
            // Shown only when nothing changed meanwhile: a newer filter, or entries that came,
            // went or moved, are walked again.
            if (walked.filter == m_wanted && m_order.fits(walked.marks))
                apply(walked);
            show();
        });
}

LibraryListing::Walk LibraryListing::walk(const BlockSequence<Ref>::Snapshot &order,
                                          const ListFilter &filter) {
    Walk walked;
    walked.filter = filter;
    int oldRow = 0;
    int newRow = 0;
    const auto note = [&](std::vector<Walk::Run> &runs, int row, qsizetype position) {
        if (walked.reset)
            return;
        if (!runs.empty() && runs.back().lastRow == row - 1) {
            runs.back().lastRow = row;
            runs.back().lastPosition = position;
        } else if (walked.leaving.size() + walked.arriving.size() >= size_t(maximumRunsByRows)) {
            walked.reset = true;
        } else {
            runs.push_back({row, row, position, position});
        }
    };
    walked.marks = BlockSequence<Ref>::marksFor(
        order, [&](const Ref &ref) { return filter.passes(ref.group, ref.dateMilliseconds); },
        [&](qsizetype position, bool was, bool is) {
            if (was && !is)
                note(walked.leaving, oldRow, position);
            else if (is && !was)
                note(walked.arriving, newRow, position);
            oldRow += was ? 1 : 0;
            newRow += is ? 1 : 0;
        });
    return walked;
}

void LibraryListing::apply(Walk &walked) {
    m_filter = std::move(walked.filter);
    m_remark = false;
    if (walked.reset) {
        beginResetModel();
        m_order.takeMarks(std::move(walked.marks));
        endResetModel();
        return;
    }
    // The leaving runs from the last, so that the rows before each stay where they are; then
    // the arriving ones from the first, each at its final row. Between the first and the last
    // entry of a run, no other entry is on show before or after.
    for (auto run = walked.leaving.rbegin(); run != walked.leaving.rend(); ++run) {
        beginRemoveRows(QModelIndex(), run->firstRow, run->lastRow);
        m_order.unmark(run->firstPosition, run->lastPosition);
        endRemoveRows();
    }
    for (const Walk::Run &run : walked.arriving) {
        beginInsertRows(QModelIndex(), run.firstRow, run.lastRow);
        m_order.takeMarks(run.firstPosition, run.lastPosition, walked.marks);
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
    if (from >= 0)
        m_order.erase(from);
    m_order.insert(to, ref, shown);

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
    m_order.erase(from);
    if (row >= 0)
        endRemoveRows();
}

void LibraryListing::putMeeting(const Meeting &meeting) {
    const auto known = m_meetingIndex.constFind(meeting.id);
    if (known != m_meetingIndex.cend()) {
        const qsizetype index = *known;
        if (m_meetings[index] == meeting)
            return;
        const quint64 sequence = m_meetingSequences[size_t(index)];
        place(positionOf(refOf(m_meetings[index], sequence)), refOf(meeting, sequence),
              [&] { m_meetings[index] = meeting; });
        noteMeetingsChanged();
        return;
    }
    const quint64 sequence = m_nextMeetingSequence++;
    place(-1, refOf(meeting, sequence), [&] {
        m_meetingIndex.insert(meeting.id, m_meetings.size());
        m_meetings.append(meeting);
        m_meetingSequences.push_back(sequence);
    });
    noteMeetingsChanged();
}

void LibraryListing::removeMeeting(const QUuid &id) {
    const auto known = m_meetingIndex.constFind(id);
    if (known == m_meetingIndex.cend())
        return;
    const qsizetype index = *known;
    erase(positionOf(refOf(m_meetings[index], m_meetingSequences[size_t(index)])), [&] {
        // The last meeting takes the place of the one that leaves: nothing else moves.
        const qsizetype last = m_meetings.size() - 1;
        if (index != last) {
            m_meetings[index] = std::move(m_meetings[last]);
            m_meetingSequences[size_t(index)] = m_meetingSequences[size_t(last)];
            m_meetingIndex[m_meetings[index].id] = index;
        }
        m_meetings.removeLast();
        m_meetingSequences.pop_back();
        m_meetingIndex.remove(id);
    });
    noteMeetingsChanged();
}

void LibraryListing::resolveGroups(const QSet<QUuid> &groupIDs) {
    // Changed in place, all at once; the rows follow with the filter of the new groups.
    bool changed = false;
    for (qsizetype i = 0; i < m_meetings.size(); ++i) {
        const std::optional<QUuid> &group = m_meetings[i].groupID;
        if (group && !groupIDs.contains(*group)) {
            m_meetings[i].groupID.reset();
            changed = true;
        }
    }
    m_order.forEachChanging([&](Ref &ref) {
        if (ref.group && ref.sequence < draftBase && !groupIDs.contains(*ref.group))
            ref.group.reset();
    });
    m_remark = true;
    show();
    if (changed)
        noteMeetingsChanged();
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
        noteDraftsChanged();
        return;
    }
    const quint64 sequence = m_nextDraftSequence++;
    place(-1, refOf(draft, sequence), [&] {
        m_drafts.append(draft);
        m_draftSequences.push_back(sequence);
    });
    noteDraftsChanged();
}

void LibraryListing::removeDraft(const QUuid &id) {
    for (qsizetype i = 0; i < m_drafts.size(); ++i) {
        if (m_drafts[i].id() != id)
            continue;
        erase(positionOf(refOf(m_drafts[i], m_draftSequences[size_t(i)])), [&] {
            m_drafts.removeAt(i);
            m_draftSequences.erase(m_draftSequences.begin() + i);
        });
        noteDraftsChanged();
        --i;
    }
}

void LibraryListing::setDrafts(const QList<ImportDraft> &drafts) {
    const Batch batch(*this);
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
