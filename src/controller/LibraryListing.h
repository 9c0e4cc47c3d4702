#pragma once

#include "BlockSequence.h"
#include "ImportDraft.h"
#include "LibrarySection.h"
#include "ListFilter.h"
#include "MeetingEntry.h"
#include "MeetingPeriod.h"
#include "platform/ContinuousClock.h"
#include "platform/Date.h"
#include "store/Meeting.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <vector>

// The entries of the meeting list: the saved meetings and the import drafts, indexed by id and
// kept in list order (newest first by date, then by when they were added; meetings before
// drafts, each in the order they entered), and the rows of those that pass the list's filter.
// It is a list model whose rows are the entries on show, and it reports every change by rows:
// an entry replaced, added or removed touches its own row alone (changed, moved, inserted or
// removed), and the rows are reset only when the entries are replaced as a whole or a new
// filter changes most of them. The order is kept, never recomputed, so a filter switch is one
// pass over the entries; it is kept in blocks, so an entry that enters, leaves or moves shifts
// a block and never the whole list. It holds the filter's state too (the sidebar's section and the
// list's period), and makes the filter afresh whenever that state or the catalog's groups change,
// and at midnight, when the list's days move on. A short list shows a new filter's rows at once;
// a long one works them out in the background and shows them all in one step once they are
// there (a filter asked for meanwhile, or a change of the entries, has them worked out again).
// It is the one owner of the entries: every change goes through its mutators, which tell the
// rows and then announce the change as a whole (`meetingsChanged`, `importDraftsChanged`), so a
// view that shows more than the rows (the whole library's emptiness, one meeting's page) follows
// whoever made the change. Main thread only, except prepare() and difference().
class LibraryListing : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QList<Meeting> meetings READ meetings NOTIFY meetingsChanged)
    Q_PROPERTY(QList<ImportDraft> importDrafts READ importDrafts NOTIFY importDraftsChanged)
    Q_PROPERTY(
        std::optional<LibrarySection> section READ section WRITE setSection NOTIFY sectionChanged)
    Q_PROPERTY(MeetingPeriod period READ period WRITE setPeriod NOTIFY periodChanged)
    Q_PROPERTY(Date startDate READ startDate WRITE setStartDate NOTIFY startDateChanged)
    Q_PROPERTY(Date endDate READ endDate WRITE setEndDate NOTIFY endDateChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1 };

    // One entry on show, as its row reads it: exactly one of the two is set.
    struct EntryView {
        const Meeting *meeting = nullptr;
        const ImportDraft *draft = nullptr;

        QUuid id() const { return meeting ? meeting->id : draft->id(); }
        const QString &title() const { return meeting ? meeting->title : draft->request.title; }
        Date date() const { return meeting ? meeting->date : draft->request.date; }
    };

    // Holds back the announcements while it lives: the changes made meanwhile are announced
    // once each when the outermost batch ends, the meetings before the drafts, as one step of
    // the library (a refresh's slice, an import's meeting arriving as its draft leaves). The
    // rows still follow every change at once.
    class Batch {
    public:
        explicit Batch(LibraryListing &listing);
        ~Batch();
        Q_DISABLE_COPY_MOVE(Batch)

    private:
        LibraryListing &m_listing;
    };

    // Meetings indexed and put in order off the main thread, to be installed in one step.
    class Prepared {
    private:
        friend class LibraryListing;
        struct Data;
        std::shared_ptr<Data> m_data;
    };

    // What differs between the meetings on show and those read from disk, by id.
    struct Difference {
        QList<Meeting> changed; // new, or different from the one on show; in the order read
        QList<QUuid> removed;

        qsizetype size() const { return changed.size() + removed.size(); }
    };

    explicit LibraryListing(QObject *parent = nullptr);
    ~LibraryListing() override;

    // Any thread. The entries are marked on show by `filter` already.
    static Prepared prepare(QList<Meeting> meetings, ListFilter filter = ListFilter());
    static Difference difference(const QList<Meeting> &shown, const QList<Meeting> &read);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The meetings in the order they entered the list, except that a meeting removed hands its
    // place to the last one (so that no removal shifts the rest).
    const QList<Meeting> &meetings() const { return m_meetings; }
    // The import drafts, in the order they entered the list.
    const QList<ImportDraft> &importDrafts() const { return m_drafts; }
    // Null when no entry of that kind has the id. Valid until the next change.
    const Meeting *meeting(const QUuid &id) const;
    const ImportDraft *draft(const QUuid &id) const;

    // The filter's state, written by the window (and by the controller to bring an entry into
    // view). Each set notifies, the same value too, after the rows have followed. The period
    // starts as `all` with both dates at the moment of creation; the section as `all`.
    std::optional<LibrarySection> section() const { return m_section; }
    MeetingPeriod period() const { return m_period; }
    Date startDate() const { return m_startDate; }
    Date endDate() const { return m_endDate; }
    void setSection(std::optional<LibrarySection> section);
    void setPeriod(MeetingPeriod period);
    void setStartDate(Date date);
    void setEndDate(Date date);
    // The catalog's groups: an entry whose group is not among them counts as ungrouped.
    void setGroupIDs(QSet<QUuid> groupIDs);
    // The clock of the list's days (the system's unless a test sets another); it must outlive
    // the listing.
    void setClock(ContinuousClock &clock);
    ContinuousClock &clock() const { return *m_clock; }

    // The filter asked for last; the rows follow it at once, or soon (isFiltering()).
    const ListFilter &filter() const { return m_wanted; }
    // Whether the rows are still to follow the filter, which a long list works out in the
    // background; filterShown() tells when they do.
    bool isFiltering() const { return m_remark || !(m_filter == m_wanted); }
    // Whether the entry with `id` is on show, or will be once the rows follow the filter.
    bool willShow(const QUuid &id) const;
    // The entry on show at `row` (0 to rowCount() - 1).
    EntryView at(int row) const;
    // The row of the entry with `id`; -1 when it is not on show.
    int rowOf(const QUuid &id) const;
    QList<QUuid> visibleIDs() const;
    // Whether an entry with this group and date passes the filter of the rows on show.
    bool passes(const std::optional<QUuid> &groupID, const Date &date) const;

    // The mutators: each tells the rows, then announces what it changed (nothing when it
    // changed nothing), at once or, inside a Batch, at its end.

    // Replaces the meetings as a whole (the drafts stay); the rows are reset.
    void install(Prepared prepared);
    void setMeetings(QList<Meeting> meetings) { install(prepare(std::move(meetings), m_wanted)); }
    // Replaces the meeting with the same id where it is, or appends it.
    void putMeeting(const Meeting &meeting);
    void removeMeeting(const QUuid &id);
    // Clears the group of every meeting whose group is not among `groupIDs`.
    void resolveGroups(const QSet<QUuid> &groupIDs);
    // The same for the drafts.
    void putDraft(const ImportDraft &draft);
    void removeDraft(const QUuid &id);
    // Makes the drafts `drafts`, by rows; announced once.
    void setDrafts(const QList<ImportDraft> &drafts);

signals:
    void sectionChanged();
    void periodChanged();
    void startDateChanged();
    void endDateChanged();
    // The rows follow the filter asked for (isFiltering() is false), after a change of the
    // filter or of the entries' groups.
    void filterShown();
    void meetingsChanged();
    void importDraftsChanged();

private:
    // An entry's place in the list order, with what the filter needs.
    struct Ref {
        double date = 0;
        double addedAt = 0;
        quint64 sequence = 0; // order of entering; drafts above draftBase
        qint64 dateMilliseconds = 0;
        std::optional<QUuid> group;
        QUuid id;
    };
    static constexpr quint64 draftBase = quint64(1) << 62;
    struct Replaced;
    struct Walk;

    static Ref refOf(const Meeting &meeting, quint64 sequence);
    static Ref refOf(const ImportDraft &draft, quint64 sequence);
    // Whether `a` comes before `b` in the list.
    static bool comesBefore(const Ref &a, const Ref &b);

    qsizetype lowerBound(const Ref &ref) const;
    // The order position of the entry with this ref (which must be listed).
    qsizetype positionOf(const Ref &ref) const { return lowerBound(ref); }
    // The row shown for an order position; -1 when it is not on show.
    int rowAt(qsizetype position) const;
    // Rows on show before an order position.
    int rowsBefore(qsizetype position) const { return int(m_order.rankBefore(position)); }
    bool passes(const Ref &ref) const { return m_filter.passes(ref.group, ref.dateMilliseconds); }
    std::optional<Ref> refOfID(const QUuid &id) const;
    qsizetype draftIndex(quint64 sequence) const;

    // Puts `ref` where it belongs: moved from order position `from`, or new when `from` is -1.
    // `update` changes the stored entry, between the row signals' announcement and report.
    void place(qsizetype from, const Ref &ref, const std::function<void()> &update);
    // Takes the entry at order position `from` out of the list.
    void erase(qsizetype from, const std::function<void()> &update);
    // Shows the entries that pass the filter asked for in place of the rows on show: at once
    // for a short list, in the background for a long one.
    void show();
    // What `filter` shows of the entries in `order` (any thread).
    static Walk walk(const BlockSequence<Ref>::Snapshot &order, const ListFilter &filter);
    // Puts the rows of a walk on show, in place of those it was worked out from.
    void apply(Walk &walked);
    // Makes the filter afresh from its state, the groups and the current day.
    void applyFilter();
    // Waits for the next midnight, when the list's days move on.
    void scheduleMidnight();
    // Note a change of the meetings or of the drafts, and announce it unless a Batch holds it.
    void noteMeetingsChanged();
    void noteDraftsChanged();
    void announce();

    QList<Meeting> m_meetings;
    std::vector<quint64> m_meetingSequences; // beside m_meetings
    QHash<QUuid, qsizetype> m_meetingIndex;  // id -> index in m_meetings
    quint64 m_nextMeetingSequence = 0;
    QList<ImportDraft> m_drafts;
    std::vector<quint64> m_draftSequences; // beside m_drafts, ascending
    quint64 m_nextDraftSequence = draftBase;

    BlockSequence<Ref> m_order; // every entry, in list order; those on show marked: the rows
    ListFilter m_filter;        // of the rows on show
    ListFilter m_wanted;        // asked for last
    bool m_remark = false;      // the entries' groups changed: marked anew, whatever the filter
    bool m_walking = false;     // a walk runs in the background

    std::optional<LibrarySection> m_section = LibrarySection::all();
    MeetingPeriod m_period = MeetingPeriod::all;
    Date m_startDate;
    Date m_endDate;
    QSet<QUuid> m_groupIDs;
    ContinuousClock *m_clock;
    std::unique_ptr<ContinuousClock::Wait> m_midnight;

    int m_batches = 0;              // Batch objects alive
    bool m_meetingsChanged = false; // changes not announced yet
    bool m_draftsChanged = false;
};
