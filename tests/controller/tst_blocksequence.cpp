/*
 * Runs long random series of edits on a `BlockSequence<int>` and on a plain pair of vectors, and
 * compares the two after each step. `followsAPlainVector` draws an insert, a removal, a marking or
 * a taking of marks from a snapshot, applies it to both sides, and lets `difference` describe the
 * first mismatch as text. Comparing everything at each step would be slow, so lookups by position
 * and rank are mostly sampled, with a full check every 200 steps. A snapshot is also held for 300
 * steps beside a copy of the plain model and then compared with it. Fixed seeds make a failing row
 * repeat exactly.
 */
#include "TestEnvironment.h"
#include "controller/BlockSequence.h"

#include <QRandomGenerator>
#include <QtTest>

#include <optional>
#include <vector>

namespace {

using Sequence = BlockSequence<int>;

// Where a row's inserts go.
enum class Where { front, back, anywhere, inOrder };

// What a sequence should hold, kept the plain way: every item with its mark, in order.
struct Plain {
    // The two vectors run in parallel: entry i of `marked` belongs to entry i of `items`, so an
    // insert or removal must be made in both.
    std::vector<int> items;
    std::vector<bool> marked;

    qsizetype size() const { return qsizetype(items.size()); }
    // Ascending, and the index of an entry in the result is the rank of that marked item.
    // `difference` relies on both, for its binary search and its rank lookups.
    std::vector<qsizetype> markedPositions() const {
        std::vector<qsizetype> positions;
        for (size_t i = 0; i < marked.size(); ++i)
            if (marked[i])
                positions.push_back(qsizetype(i));
        return positions;
    }
};

// Wording for the failure messages: position 3, value 7 and true give "7 at 3 (marked)".
QString item(qsizetype position, int value, bool marked) {
    return QStringLiteral("%1 at %2 (%3)")
        .arg(value)
        .arg(position)
        .arg(marked ? QStringLiteral("marked") : QStringLiteral("unmarked"));
}

// The first thing in which `sequence` differs from `plain`, asked every way the sequence
// answers; empty when none. Walks compare every item; positions and ranks are looked up one by
// one at `probes`, or at every one when none are given.
QString difference(const Sequence &sequence, const Plain &plain,
                   const std::vector<qsizetype> &probes = {}) {
    // The sizes are compared first because the checks below index the plain vectors with positions
    // that come from the sequence.
    if (sequence.size() != plain.size())
        return QStringLiteral("%1 items instead of %2").arg(sequence.size()).arg(plain.size());
    const std::vector<qsizetype> marked = plain.markedPositions();
    // Likewise settled before ranks are used as indexes into `marked`.
    if (sequence.markedCount() != qsizetype(marked.size()))
        return QStringLiteral("%1 marked instead of %2")
            .arg(sequence.markedCount())
            .arg(marked.size());
    QString found;
    qsizetype expectedPosition = 0;
    // The walk is not cut short from the callback, so after the first mismatch the remaining calls
    // just return and the first message is kept. Positions are counted here as well, so one that
    // is skipped or repeated shows even if the value happens to match.
    sequence.forEach([&](qsizetype position, int value, bool isMarked) {
        if (!found.isEmpty())
            return;
        const size_t i = size_t(expectedPosition++);
        if (position != qsizetype(i) || value != plain.items[i] || isMarked != plain.marked[i])
            found = QStringLiteral("walked over %1 instead of %2")
                        .arg(item(position, value, isMarked),
                             item(qsizetype(i), plain.items[i], plain.marked[i]));
    });
    if (!found.isEmpty())
        return found;
    const std::vector<quint32> positions = sequence.markedPositions();
    for (size_t rank = 0; rank < marked.size(); ++rank)
        if (qsizetype(positions[rank]) != marked[rank])
            return QStringLiteral("marked item %1 listed at %2 instead of %3")
                .arg(rank)
                .arg(positions[rank])
                .arg(marked[rank]);
    // Without probes, each position is looked up.
    std::vector<qsizetype> looked = probes;
    if (probes.empty())
        for (qsizetype position = 0; position < plain.size(); ++position)
            looked.push_back(position);
    for (const qsizetype probe : looked) {
        // The probes are positions; as ranks they stand for the marked items.
        const size_t rank = size_t(probe);
        // With 10 marked items, a probe of 5 is tried as a rank and a probe of 40 is skipped here,
        // though it still serves as a position further down.
        if (rank >= marked.size())
            continue;
        if (sequence.positionOfRank(qsizetype(rank)) != marked[rank])
            return QStringLiteral("marked item %1 found at %2 instead of %3")
                .arg(rank)
                .arg(sequence.positionOfRank(qsizetype(rank)))
                .arg(marked[rank]);
    }
    // The callback gets only the value, so the rank is counted here to find the item expected at
    // that call.
    size_t rank = 0;
    sequence.forEachMarked([&](int value) {
        if (found.isEmpty() && value != plain.items[size_t(marked[rank])])
            found = QStringLiteral("marked item %1 is %2 instead of %3")
                        .arg(rank)
                        .arg(value)
                        .arg(plain.items[size_t(marked[rank])]);
        ++rank;
    });
    if (!found.isEmpty())
        return found;
    for (const qsizetype position : looked) {
        if (position >= plain.size())
            continue;
        const size_t i = size_t(position);
        if (sequence.at(position) != plain.items[i] ||
            sequence.isMarked(position) != plain.marked[i])
            return QStringLiteral("found %1 instead of %2")
                .arg(item(position, sequence.at(position), sequence.isMarked(position)),
                     item(position, plain.items[i], plain.marked[i]));
        // The number of marked positions below this one, the item itself not counted. With marks
        // at 1, 4 and 6, position 4 gives 1 and position 5 gives 2.
        const qsizetype before =
            std::lower_bound(marked.begin(), marked.end(), position) - marked.begin();
        if (sequence.rankBefore(position) != before)
            return QStringLiteral("%1 marked before %2 instead of %3")
                .arg(sequence.rankBefore(position))
                .arg(position)
                .arg(before);
    }
    // One past the last item is a valid argument, and there the rank is the number of all marked
    // items.
    if (sequence.rankBefore(plain.size()) != qsizetype(marked.size()))
        return QStringLiteral("%1 marked before the end instead of %2")
            .arg(sequence.rankBefore(plain.size()))
            .arg(marked.size());
    return {};
}

// The same for what a snapshot saw.
QString difference(const Sequence::Snapshot &snapshot, const Plain &plain) {
    if (snapshot.size() != plain.size())
        return QStringLiteral("%1 items instead of %2").arg(snapshot.size()).arg(plain.size());
    QString found;
    snapshot.forEach([&](qsizetype position, int value, bool isMarked) {
        const size_t i = size_t(position);
        if (found.isEmpty() && (value != plain.items[i] || isMarked != plain.marked[i]))
            found = QStringLiteral("saw %1 instead of %2")
                        .arg(item(position, value, isMarked),
                             item(position, plain.items[i], plain.marked[i]));
    });
    return found;
}

} // namespace

// Lets `Where` be a column of test data. The macro specializes a template of Qt, so it has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Where)

class BlockSequenceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    // Random inserts, removals and marks, each step done to the sequence and to a plain
    // vector, and the two compared after every step, so that a split, a block that empties or
    // marks taken from a snapshot that leave a block or a count behind show at the step that
    // did it. Snapshots taken along the way still show what they saw once the sequence has
    // changed under them.
    void followsAPlainVector_data() {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("filled"); // items assigned before the first step
        QTest::addColumn<Where>("where");
        // Out of 100, each step inserts, removes or marks; the rest take marks from a snapshot.
        QTest::addColumn<int>("inserts");
        QTest::addColumn<int>("erases");
        QTest::addColumn<int>("marks");

        // Each new item goes to position 0, so the existing ones are pushed back 3600 times.
        QTest::newRow("added at the head of the first block, splitting it again and again")
            << 1u << 3600 << 0 << Where::front << 100 << 0 << 0;
        QTest::newRow("added at the end") << 2u << 3600 << 0 << Where::back << 95 << 0 << 5;
        // 70, 15 and 10 leave 5 in 100 for marks taken from a snapshot.
        QTest::newRow("added anywhere, some removed and marked")
            << 3u << 4500 << 0 << Where::anywhere << 70 << 15 << 10;
        QTest::newRow("added in order among ties")
            << 4u << 3600 << 0 << Where::inOrder << 85 << 5 << 5;
        // Removals outnumber inserts by 58 in 100, so the 2500 items are gone well before 5000
        // steps. From then on the sequence hovers around empty, where an insert is forced whenever
        // nothing is left.
        QTest::newRow("assigned, then removed until empty")
            << 5u << 5000 << 2500 << Where::anywhere << 20 << 78 << 2;
        // The shares add up to 80, so a fifth of the steps take marks from a snapshot.
        QTest::newRow("marks taken from snapshots while items come and go")
            << 6u << 4000 << 2500 << Where::anywhere << 40 << 30 << 10;
    }

    void followsAPlainVector() {
        QFETCH(quint32, seed);
        QFETCH(int, steps);
        QFETCH(int, filled);
        QFETCH(Where, where);
        QFETCH(int, inserts);
        QFETCH(int, erases);
        QFETCH(int, marks);
        // The one source of chance for a row. An added, dropped or reordered draw changes all that
        // follow it, and with them what a seed exercises.
        QRandomGenerator random(seed);
        Sequence sequence;
        Plain plain;
        int next = 0;
        // In order, values come from a narrow range so that many are equal.
        const auto newValue = [&] {
            return where == Where::inOrder ? int(random.bounded(40)) : next++;
        };
        if (filled > 0) {
            std::vector<int> items;
            for (int i = 0; i < filled; ++i)
                items.push_back(newValue());
            // The binary searches of the `inOrder` inserts need sorted items from the start.
            if (where == Where::inOrder)
                std::sort(items.begin(), items.end());
            plain.items = items;
            plain.marked.assign(items.size(), false);
            sequence.assign(items);
        }
        // Depends on the step so that successive markings choose different items: step 7 marks the
        // values 1, 4, 7 and so on, step 8 marks 2, 5, 8.
        const auto markedBy = [](int step) {
            return [step](int value) { return value % 3 == step % 3; };
        };
        // A snapshot with the model as it was at that moment. `plain` is a copy, so later steps do
        // not reach it.
        struct Kept {
            Sequence::Snapshot snapshot;
            Plain plain;
            int step;
        };
        std::optional<Kept> kept;

        for (int step = 0; step < steps; ++step) {
            // From 0 to 99, split by running totals: with shares of 70, 15 and 10, up to 69
            // inserts, up to 84 removes, up to 94 marks, and the rest take marks from a snapshot.
            const int dice = int(random.bounded(100));
            QString what;
            qsizetype changedAt = 0;
            // Inserting into an empty sequence whatever the dice say also guarantees the other
            // branches at least one item to draw a position from.
            if (dice < inserts || plain.items.empty()) {
                const int value = newValue();
                qsizetype position = 0;
                switch (where) {
                case Where::front:
                    break;
                case Where::back:
                    position = plain.size();
                    break;
                case Where::anywhere:
                    // One more than the size, so that the place after the last item can be drawn
                    // too.
                    position = qsizetype(random.bounded(quint32(plain.size() + 1)));
                    break;
                case Where::inOrder:
                    // The first place that keeps the order, ahead of any equal values. The
                    // sequence's own search must name the same one among the ties.
                    position = std::lower_bound(plain.items.begin(), plain.items.end(), value) -
                               plain.items.begin();
                    QCOMPARE(sequence.lowerBound(value, std::less<int>()), position);
                    break;
                }
                const bool marked = random.bounded(2) == 0;
                sequence.insert(position, value, marked);
                plain.items.insert(plain.items.begin() + position, value);
                plain.marked.insert(plain.marked.begin() + position, marked);
                what = QStringLiteral("inserted %1").arg(item(position, value, marked));
                changedAt = position;
            } else if (dice < inserts + erases) {
                const qsizetype position = qsizetype(random.bounded(quint32(plain.size())));
                sequence.erase(position);
                plain.items.erase(plain.items.begin() + position);
                plain.marked.erase(plain.marked.begin() + position);
                what = QStringLiteral("erased at %1").arg(position);
                // After the last item is removed this equals the new size; the probes are clamped
                // for that reason.
                changedAt = position;
            } else if (dice < inserts + erases + marks) {
                qsizetype first = qsizetype(random.bounded(quint32(plain.size())));
                qsizetype last = qsizetype(random.bounded(quint32(plain.size())));
                // Both ends belong to the range, so `first` may equal `last` and one item is then
                // changed.
                if (first > last)
                    std::swap(first, last);
                const bool unmarking = random.bounded(4) == 0;
                if (unmarking)
                    sequence.unmark(first, last);
                else
                    sequence.mark(first, last, markedBy(step));
                // Marking sets the whole range anew: an item in it that the predicate turns down
                // loses the mark it had, while items outside keep theirs.
                for (qsizetype i = first; i <= last; ++i)
                    plain.marked[size_t(i)] = !unmarking && markedBy(step)(plain.items[size_t(i)]);
                changedAt = first;
                what = QStringLiteral("%1 %2 to %3")
                           .arg(unmarking ? QStringLiteral("unmarked") : QStringLiteral("marked"))
                           .arg(first)
                           .arg(last);
            } else {
                // Marks worked out from a snapshot, as the list's filter works them out in the
                // background, and taken back for a range or for every item.
                const Sequence::Snapshot snapshot = sequence.snapshot();
                qsizetype visited = 0;
                QString seen;
                // The callback must be told of the items in order from 0, each with its mark
                // before and after. The first wrong report is kept in `seen`, since a failing
                // check inside the lambda would return from the lambda alone.
                const Sequence::Marks taken = Sequence::marksFor(
                    snapshot, markedBy(step), [&](qsizetype position, bool was, bool is) {
                        const size_t i = size_t(position);
                        if (seen.isEmpty() && (position != visited || was != plain.marked[i] ||
                                               is != markedBy(step)(plain.items[i])))
                            seen = QStringLiteral("marks of %1 seen wrong").arg(position);
                        ++visited;
                    });
                QVERIFY2(seen.isEmpty(), qPrintable(seen));
                // Together with the order checked in the callback, this shows that no item was
                // left out at the end.
                QCOMPARE(visited, plain.size());
                QVERIFY(sequence.fits(taken));
                if (random.bounded(2) == 0) {
                    sequence.takeMarks(taken);
                    // Taking them all replaces the old marks entirely. `changedAt` stays 0, as no
                    // single place changed.
                    for (size_t i = 0; i < plain.items.size(); ++i)
                        plain.marked[i] = markedBy(step)(plain.items[i]);
                    what = QStringLiteral("took every mark");
                } else {
                    qsizetype first = qsizetype(random.bounded(quint32(plain.size())));
                    qsizetype last = qsizetype(random.bounded(quint32(plain.size())));
                    if (first > last)
                        std::swap(first, last);
                    // Only the range, both ends included, gets its marks from `taken`; the rest of
                    // the sequence keeps what it had.
                    sequence.takeMarks(first, last, taken);
                    for (qsizetype i = first; i <= last; ++i)
                        plain.marked[size_t(i)] = markedBy(step)(plain.items[size_t(i)]);
                    what = QStringLiteral("took the marks of %1 to %2").arg(first).arg(last);
                    changedAt = first;
                }
                // Marks fit until they are taken: after either way of taking them, even for a
                // single item, the same ones must no longer fit.
                QVERIFY(!sequence.fits(taken));
            }
            // Every position and rank now and then; between, some at random and those around
            // the change and the ends.
            std::vector<qsizetype> probes;
            // Left empty, `probes` makes `difference` look up every position. An empty sequence
            // has to go that way too, as there is no position to draw and the upper limit of the
            // clamp would be -1.
            if (step % 200 != 0 && plain.size() > 0) {
                for (int i = 0; i < 40; ++i)
                    probes.push_back(qsizetype(random.bounded(quint32(plain.size()))));
                // Errors are likeliest beside the change and at the ends. The clamp brings
                // neighbours back into range: a change at 0 gives -1, which becomes 0.
                for (const qsizetype near :
                     {qsizetype(0), plain.size() - 1, changedAt - 1, changedAt, changedAt + 1})
                    probes.push_back(std::clamp(near, qsizetype(0), plain.size() - 1));
            }
            const QString found = difference(sequence, plain, probes);
            QVERIFY2(found.isEmpty(),
                     qPrintable(QStringLiteral("step %1, %2: %3").arg(step).arg(what, found)));

            // A snapshot of step 500 is compared at step 800 and dropped, so the slot is free
            // again when step 1000 takes the next one.
            if (kept && step - kept->step >= 300) {
                const QString changed = difference(kept->snapshot, kept->plain);
                QVERIFY2(changed.isEmpty(),
                         qPrintable(QStringLiteral("the snapshot of step %1 at step %2: %3")
                                        .arg(kept->step)
                                        .arg(step)
                                        .arg(changed)));
                kept.reset();
            }
            if (!kept && step % 500 == 0)
                kept = Kept{sequence.snapshot(), plain, step};
        }
    }
};

QTEST_GUILESS_MAIN(BlockSequenceTest)
#include "tst_blocksequence.moc"
