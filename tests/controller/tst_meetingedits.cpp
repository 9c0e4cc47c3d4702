/*
 * Edits meetings through LibraryModel against a real library folder and compares what the listing
 * shows with what a separate LibraryStore, or the raw meeting.json, finds on disk. init() writes a
 * library of two meetings and opens it in a new model before every test row. Edits are written in
 * the background, so a test waits with answered() where a call returns an EditAnswer, and with
 * settled() where the outcome shows in the model's error or listing, before it judges the result.
 * Held writes, a gate and blocked files delay or break those writes, which lets the tests look at
 * the time between a request and its outcome.
 */
#include "Answered.h"
#include "ControllerFixture.h"
#include "HeldJob.h"
#include "HeldWrites.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "platform/LocalizedError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <memory>

using namespace ControllerFixture;

namespace {

// Fixed ids, because the _data slots name these groups in their rows before init() has built the
// catalog for the row.
const QUuid salesID = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid purchasesID = QUuid::fromString(QStringLiteral("22222222-2222-4222-8222-222222222222"));

// Lets one test body run several kinds of edit, chosen by a table column.
enum class Edit { rename, nameSpeakers, correct, date, move };

// Gives a line that nobody has corrected yet: the current speaker is the same as the one written
// in the text.
SpeakerTranscript::Utterance utterance(qint64 line, qint64 original) {
    SpeakerTranscript::Utterance value;
    value.line = line;
    value.originalSpeaker = original;
    value.currentSpeaker = original;
    return value;
}

} // namespace

// Makes Edit usable as a test table column. The macro specialises a Qt template and so has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Edit)

using Names = QMap<int, QString>;
using Assignments = QMap<int, int>;

class MeetingEditsTest : public QObject {
    Q_OBJECT

    // The listed m_today (the list is read from disk, in no particular order).
    Meeting listedToday() const {
        // The lookup gives null for a meeting that is not listed. An empty Meeting is returned
        // then, so the caller's comparison fails instead of the test crashing.
        const Meeting *listed = m_model->listing()->meeting(m_today.id);
        return listed ? *listed : Meeting();
    }

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void init() {
        m_folder.reset(new QTemporaryDir);
        // Deleted meetings go to the Trash of this private data folder.
        qputenv("XDG_DATA_HOME", m_folder->filePath(QStringLiteral("data")).toLocal8Bit());
        // A folder below the temporary one, so that the Trash data and other test files lie beside
        // the library and not in it.
        m_root = m_folder->filePath(QStringLiteral("Библиотека"));
        m_catalog.groups = {{salesID, QStringLiteral("Продажи")},
                            {purchasesID, QStringLiteral("Закупки")}};
        // The two meetings differ in what the filters look at: this one is of today and in the
        // sales group, the other is twenty days old and in no group.
        m_today = meeting(QStringLiteral("Сегодняшняя"), QDateTime::currentDateTime(), salesID);
        m_old = meeting(QStringLiteral("Давняя"), QDateTime::currentDateTime().addDays(-20));
        QVERIFY(writeLibrary(m_root, m_catalog, {m_today, m_old}));
        // Set again for every row, because editsAfterSignOut() leaves it false.
        m_access = true;
        // The callback reads m_access at each call, so a test signs out by changing the member.
        // Without a settings object there is no remembered library, and the next line opens one
        // explicitly.
        m_model.reset(new LibraryModel([this] { return m_access; }, nullptr));
        QVERIFY(open(*m_model, m_root));
    }

    // Waits for the writes that the model runs in the background.
    bool settled() const {
        // qWaitFor() keeps the event loop running, so results that come back to this thread
        // through it can arrive meanwhile. It gives false after 30 seconds, so callers wrap it in
        // QVERIFY.
        return QTest::qWaitFor([this] { return !m_model->writes()->isBusy(); }, 30000);
    }

    // Reads the library with a store of its own, so it sees what is on disk and not what the model
    // merely shows. An unknown id gives an empty Meeting.
    Meeting stored(const QUuid &id) const {
        for (const Meeting &meeting : LibraryStore(m_root).load(false).meetings) {
            if (meeting.id == id)
                return meeting;
        }
        return {};
    }
    // The raw file tells whether a key is there at all, which the loaded Meeting does not show
    // directly. A file that cannot be opened gives an empty object, so on its own a missing key
    // does not prove that the file was read.
    QJsonObject storedJson(const QUuid &id) const {
        QFile file(meetingFolder(m_root, id) + QStringLiteral("/meeting.json"));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                              : QJsonObject();
    }

    void renameMeeting_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("writes");
        QTest::newRow("new title trimmed")
            << QStringLiteral("\n Планёрка ") << QString() << QStringLiteral("Планёрка") << true;
        // After trimming, the title equals the stored one, so there is nothing to write and the
        // answer is still a success.
        QTest::newRow("same title with spaces") << QStringLiteral("  Сегодняшняя\n") << QString()
                                                << QStringLiteral("Сегодняшняя") << false;
        QTest::newRow("spaces only")
            << QStringLiteral("   ") << QStringLiteral("Введите название записи.")
            << QStringLiteral("Сегодняшняя") << false;
    }
    void renameMeeting() {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, title);
        QFETCH(bool, writes);
        // Without a write to make, a blocked file goes unnoticed.
        if (!writes)
            QVERIFY(blockFile(meetingFolder(m_root, m_today.id) + QStringLiteral("/meeting.json")));
        // A successful answer carries no message, which value_or() turns into the empty string
        // used in the table.
        QCOMPARE(answered(m_model->renameMeeting(m_today.id, typed)).value_or(QString()), message);
        QCOMPARE(listedToday().title, title);
        // Only for rows that write: in the others meeting.json was blocked above and cannot be
        // read back.
        if (writes)
            QCOMPARE(stored(m_today.id).title, title);
        // An unknown meeting gives this message in every row, also for the text of spaces only, so
        // the meeting is looked up before the title is judged.
        QCOMPARE(answered(m_model->renameMeeting(QUuid::createUuid(), typed)),
                 QStringLiteral("Запись недоступна."));
    }

    void nameSpeakers_data() {
        QTest::addColumn<Names>("names");
        QTest::addColumn<Names>("expected"); // empty: no map stored
        // Of the four entries only speaker 1 remains: 0 and -1 are below 1, and the name of 2 is
        // empty once trimmed. The kept name is trimmed and its inner line break becomes a space.
        QTest::newRow("numbers below 1 and empty names dropped")
            << QMap<int, QString>{{0, QStringLiteral("Все")},
                                  {-1, QStringLiteral("Никто")},
                                  {1, QStringLiteral(" Иван\nПетров ")},
                                  {2, QStringLiteral(" \n ")}}
            << QMap<int, QString>{{1, QStringLiteral("Иван Петров")}};
        // A carriage return with a line feed counts as one break, and two line feeds in a row also
        // give a single space.
        QTest::newRow("every kind of line break")
            << QMap<int, QString>{{3, QStringLiteral("А\r\nБ\u2028В\rГ\u0085Д\n\nЕ")}}
            << QMap<int, QString>{{3, QStringLiteral("А Б В Г Д Е")}};
        QTest::newRow("all empty") << QMap<int, QString>{{1, QString()}, {2, QStringLiteral("\t")}}
                                   << QMap<int, QString>{};
    }
    void nameSpeakers() {
        // The alias is needed because the comma in QMap<int, QString> would split the macro's
        // arguments.
        QFETCH(Names, names);
        QFETCH(Names, expected);
        // Names given before are replaced whole.
        Meeting named = m_today;
        // No row uses speaker 5, so this name would turn up in the result if the new names were
        // merged into the old ones.
        named.speakerNames = QMap<int, QString>{{5, QStringLiteral("Старое имя")}};
        // The file is written behind the model's back, so the model has to read the library again
        // before the edit.
        QVERIFY(writeMeeting(m_root, named) && refresh(*m_model));
        QVERIFY(!answered(m_model->nameSpeakers(m_today.id, names)));
        const std::optional<QMap<int, QString>> result = listedToday().speakerNames;
        QCOMPARE(result.value_or(QMap<int, QString>()), expected);
        // value_or() above makes a missing map look like an empty one. This check tells them
        // apart: when no name is left the map itself must be gone, and its key in the file as
        // well.
        QCOMPARE(result.has_value(), !expected.isEmpty());
        QCOMPARE(storedJson(m_today.id).contains(QStringLiteral("speakerNames")),
                 !expected.isEmpty());
        QVERIFY(stored(m_today.id).speakerNames == result);
    }

    void correctSpeaker_data() {
        QTest::addColumn<Assignments>("before"); // empty: none stored
        QTest::addColumn<qint64>("line");
        QTest::addColumn<qint64>("original");
        QTest::addColumn<qint64>("chosen");
        QTest::addColumn<QString>("message");
        QTest::addColumn<Assignments>("after"); // empty: none stored
        QTest::newRow("another speaker") << QMap<int, int>{} << qint64(4) << qint64(1) << qint64(2)
                                         << QString() << QMap<int, int>{{4, 2}};
        // Speaker 0 is a real choice and is stored as such; it must not be taken for nothing
        // chosen, which is -1 in the last row.
        QTest::newRow("to speaker 0") << QMap<int, int>{} << qint64(4) << qint64(1) << qint64(0)
                                      << QString() << QMap<int, int>{{4, 0}};
        // Choosing the speaker that the text already gives stores nothing, even when that speaker
        // is 0.
        QTest::newRow("0 where the text says 0") << QMap<int, int>{} << qint64(4) << qint64(0)
                                                 << qint64(0) << QString() << QMap<int, int>{};
        // Choosing the written speaker again removes the line's entry. It was the last one, so the
        // whole map goes instead of staying empty.
        QTest::newRow("back to the written speaker, last one")
            << QMap<int, int>{{4, 2}} << qint64(4) << qint64(1) << qint64(1) << QString()
            << QMap<int, int>{};
        QTest::newRow("back, others stay")
            << QMap<int, int>{{4, 2}, {7, 3}} << qint64(4) << qint64(1) << qint64(1) << QString()
            << QMap<int, int>{{7, 3}};
        // The refusal leaves corrections made earlier as they were.
        QTest::newRow("nothing chosen")
            << QMap<int, int>{{7, 3}} << qint64(4) << qint64(1) << qint64(-1)
            << QStringLiteral("Выберите спикера.") << QMap<int, int>{{7, 3}};
    }
    void correctSpeaker() {
        QFETCH(Assignments, before);
        QFETCH(qint64, line);
        QFETCH(qint64, original);
        QFETCH(qint64, chosen);
        QFETCH(QString, message);
        QFETCH(Assignments, after);
        // Rows without earlier corrections use the library as init() wrote it, which holds none.
        if (!before.isEmpty()) {
            Meeting corrected = m_today;
            corrected.speakerAssignments = before;
            QVERIFY(writeMeeting(m_root, corrected) && refresh(*m_model));
        }
        QCOMPARE(answered(m_model->correctSpeaker(m_today.id, utterance(line, original), chosen))
                     .value_or(QString()),
                 message);
        const std::optional<QMap<int, int>> result = listedToday().speakerAssignments;
        QCOMPARE(result.value_or(QMap<int, int>()), after);
        // As with the names, an empty set of corrections must be stored as no map and no key.
        QCOMPARE(result.has_value(), !after.isEmpty());
        QCOMPARE(storedJson(m_today.id).contains(QStringLiteral("speakerAssignments")),
                 !after.isEmpty());
    }

    // A meeting's running job refuses corrections of its lines and its deletion; other edits
    // and other meetings go on.
    void runningJob() {
        // Holds a job on m_today for the whole test, so the edits below meet it while it is
        // running.
        HeldJob job(*m_model, m_today.id, m_today.title);
        QVERIFY(job.reached());
        QVERIFY(job.report(40));
        QCOMPARE(answered(m_model->correctSpeaker(m_today.id, utterance(1, 1), 2)),
                 QStringLiteral("Дождитесь завершения расшифровки."));
        // An unknown meeting gets its own message, not the one about the running job.
        QCOMPARE(answered(m_model->correctSpeaker(QUuid::createUuid(), utterance(1, 1), 2)),
                 QStringLiteral("Запись недоступна."));
        QVERIFY(!answered(m_model->nameSpeakers(m_today.id, {{1, QStringLiteral("Анна")}})));
        QVERIFY(!answered(m_model->renameMeeting(m_today.id, QStringLiteral("Новая"))));
        QVERIFY(!answered(m_model->correctSpeaker(m_old.id, utterance(1, 1), 2)));
        // Deletion is refused without a message: both meetings stay listed, the folder stays, and
        // the last check finds no error.
        m_model->deleteMeeting(m_today.id);
        QVERIFY(settled());
        QCOMPARE(m_model->listing()->meetings().size(), 2);
        QVERIFY(QFileInfo::exists(meetingFolder(m_root, m_today.id)));
        m_model->deleteMeeting(m_old.id);
        QVERIFY(settled());
        QCOMPARE(m_model->listing()->meetings().size(), 1);
        QVERIFY(!m_model->error());
    }

    void failedWrite_data() {
        QTest::addColumn<Edit>("edit");
        QTest::newRow("rename") << Edit::rename;
        QTest::newRow("name speakers") << Edit::nameSpeakers;
        QTest::newRow("correct a line") << Edit::correct;
        QTest::newRow("date") << Edit::date;
        QTest::newRow("group") << Edit::move;
    }
    void failedWrite() {
        QFETCH(Edit, edit);
        const QString file = meetingFolder(m_root, m_today.id) + QStringLiteral("/meeting.json");
        // Puts a folder where meeting.json should be, as the expected message below says, so the
        // write fails with a real system error.
        QVERIFY(blockFile(file));
        m_model->listing()->setPeriod(MeetingPeriod::today);
        // The meeting to be edited is deliberately not the selected one, so a change of selection
        // caused by the edit can be seen.
        m_model->setSelection(m_old.id);
        QSignalSpy meetingsChanged(m_model->listing(), &LibraryListing::meetingsChanged);
        std::optional<QString> message;
        // The first three edits answer their caller with the message. The date and the group
        // return nothing, so their message is read from the model's error once the writes have
        // ended.
        switch (edit) {
        case Edit::rename:
            message = answered(m_model->renameMeeting(m_today.id, QStringLiteral("Новая")));
            break;
        case Edit::nameSpeakers:
            message = answered(m_model->nameSpeakers(m_today.id, {{1, QStringLiteral("Анна")}}));
            break;
        case Edit::correct:
            message = answered(m_model->correctSpeaker(m_today.id, utterance(2, 1), 3));
            break;
        case Edit::date:
            m_model->setMeetingDate(m_today.id,
                                    Date::fromDateTime(QDateTime::currentDateTime().addDays(-100)));
            QVERIFY(settled());
            message = m_model->error();
            break;
        case Edit::move:
            m_model->moveMeeting(m_today.id, purchasesID);
            QVERIFY(settled());
            message = m_model->error();
            break;
        }
        const QString prefix = QStringLiteral("Не удалось изменить запись. ");
        QVERIFY(message);
        // The system's error in Russian, naming the file.
        QCOMPARE(*message, prefix + QStringLiteral("«%1» — это папка, а не файл.").arg(file));
        // Shown while it was written, then the stored meeting again.
        QCOMPARE(meetingsChanged.count(), 2);
        // The whole meeting is compared, so no field of the failed edit may remain.
        QVERIFY(listedToday() == m_today);
        // Holds for the date row too, although its date lies a hundred days outside this period.
        QVERIFY(m_model->listing()->period() == MeetingPeriod::today);
        QVERIFY(m_model->listing()->section() == LibrarySection::all());
        // Moved from the list's menu, the meeting was selected as it showed in its new group.
        QCOMPARE(m_model->selection(), edit == Edit::move ? m_today.id : m_old.id);
    }

    // An edit shows from the moment it is asked for until its write ends, and a further edit
    // builds on what is shown: two steps back from the page's date field move two days. A write
    // that fails brings back the stored meeting, with its message.
    void editsShowWhileWritten_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("written") << false;
        QTest::newRow("failed") << true;
    }
    void editsShowWhileWritten() {
        QFETCH(bool, fails);
        if (fails)
            QVERIFY(blockFile(meetingFolder(m_root, m_today.id) + QStringLiteral("/meeting.json")));
        m_model->setSelection(m_today.id);
        // Taken in local time, since the checks below compare calendar days.
        const QDate day = m_today.date.toDateTime().toLocalTime().date();
        // Held before the first edit, so no write can finish until releaseAll().
        HeldWrites held(m_model->writes());
        for (int step = 0; step < 2; ++step) {
            // Each step starts from the date shown now, as the date field would. The first shows
            // one day back and the second two; had the second started from the stored date, it
            // would again end at one.
            const QDateTime shown = m_model->listing()->meeting(m_today.id)->date.toDateTime();
            m_model->setMeetingDate(m_today.id, Date::fromDateTime(shown.addDays(-1)));
        }
        const EditAnswer renamed = m_model->renameMeeting(m_today.id, QStringLiteral("Новая"));
        QVERIFY(held.waitForHeldCount());
        const Meeting shown = *m_model->listing()->meeting(m_today.id);
        QCOMPARE(shown.date.toDateTime().toLocalTime().date(), day.addDays(-2));
        QCOMPARE(shown.title, QStringLiteral("Новая"));
        QCOMPARE(m_model->selection(), m_today.id);
        // In the failing row the file is blocked and cannot be read, so only the other row can
        // show that the disk still has the old meeting.
        if (!fails)
            QVERIFY(stored(m_today.id) == m_today);

        held.releaseAll();
        QVERIFY(settled());
        const std::optional<QString> message = answered(renamed);
        if (fails) {
            const QString prefix = QStringLiteral("Не удалось изменить запись. ");
            // The rename reports its failure in its answer, the date changes report theirs in the
            // model's error, so both places are checked.
            QVERIFY(message && message->startsWith(prefix));
            QVERIFY(m_model->error() && m_model->error()->startsWith(prefix));
            // Three edits were shown and all of them failed, so the listing must be back at the
            // meeting that init() wrote.
            QVERIFY(*m_model->listing()->meeting(m_today.id) == m_today);
        } else {
            QVERIFY(!message);
            QVERIFY(!m_model->error());
            const Meeting saved = stored(m_today.id);
            QCOMPARE(saved.date.toDateTime().toLocalTime().date(), day.addDays(-2));
            QCOMPARE(saved.title, QStringLiteral("Новая"));
            QVERIFY(*m_model->listing()->meeting(m_today.id) == saved);
        }
        QCOMPARE(m_model->selection(), m_today.id);
    }

    // A write that fails takes back its own edit alone: an edit asked for after it still
    // shows, and is stored once its write succeeds.
    void failureTakesBackItsOwnEdit() {
        const QString file = meetingFolder(m_root, m_today.id) + QStringLiteral("/meeting.json");
        QVERIFY(blockFile(file));
        // The second write finds the file writable again.
        const auto writes = std::make_shared<std::atomic<int>>(0);
        // The gate is called for each write, and the old value of the counter is compared: 0 for
        // the first write, which meets the blocking folder and fails, and 1 for the second, which
        // removes that folder first. The counter is atomic because the writes run in the
        // background, and it is shared so that it lives as long as the gate does.
        m_model->writes()->setGate([writes, file](const QString &) {
            if ((*writes)++ == 1)
                QDir(file).removeRecursively();
        });
        const Names names{{1, QStringLiteral("Анна")}};
        const EditAnswer renamed = m_model->renameMeeting(m_today.id, QStringLiteral("Новая"));
        const EditAnswer named = m_model->nameSpeakers(m_today.id, names);
        // Both edits show before either answer is in, the second on top of the first.
        QCOMPARE(m_model->listing()->meeting(m_today.id)->title, QStringLiteral("Новая"));
        QCOMPARE(m_model->listing()->meeting(m_today.id)->speakerNames, std::optional(names));

        QVERIFY(answered(renamed));
        QVERIFY(!answered(named));
        QVERIFY(settled());
        // The gate has done its part and is taken off, so it is not called for later writes.
        m_model->writes()->setGate({});
        const Meeting shown = *m_model->listing()->meeting(m_today.id);
        // The title is back while the names, asked for later, stay.
        QCOMPARE(shown.title, m_today.title);
        QCOMPARE(shown.speakerNames, std::optional(names));
        // The second write must not carry the failed title to disk, although that title was
        // showing when the names were given.
        QVERIFY(stored(m_today.id) == shown);
    }

    // The library read again while an edit is written (a refresh) finds the old value on
    // disk: the edit keeps showing over it, and is stored.
    void refreshWhileWritten() {
        HeldWrites held(m_model->writes());
        const EditAnswer renamed = m_model->renameMeeting(m_today.id, QStringLiteral("Новая"));
        QVERIFY(held.waitForHeldCount());
        // Reads the library while the rename is still held, so the old title is what it finds on
        // disk.
        m_model->reload();
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        QCOMPARE(m_model->listing()->meeting(m_today.id)->title, QStringLiteral("Новая"));
        // Proves that the new title in the listing comes from the pending edit and not from the
        // file.
        QCOMPARE(stored(m_today.id).title, m_today.title);
        held.releaseAll();
        QVERIFY(!answered(renamed));
        QVERIFY(settled());
        QCOMPARE(m_model->listing()->meeting(m_today.id)->title, QStringLiteral("Новая"));
        QCOMPARE(stored(m_today.id).title, QStringLiteral("Новая"));
    }

    // The meeting's folder became a symbolic link after the library was loaded: renaming fails
    // with the prefixed system message and writes nothing where the link points.
    void renameThroughASwappedFolder() {
        const QString folder = meetingFolder(m_root, m_today.id);
        const QString outside = m_folder->filePath(QStringLiteral("outside"));
        // The real folder is moved out of the library and a link with its old name put in its
        // place, so the path still leads to a readable meeting.json.
        QVERIFY(QDir().rename(folder, outside));
        QVERIFY(QFile::link(outside, folder));
        const QByteArray before = TempFolder::read(outside + QStringLiteral("/meeting.json"));

        const std::optional<QString> message =
            answered(m_model->renameMeeting(m_today.id, QStringLiteral("Новая")));
        const QString prefix = QStringLiteral("Не удалось изменить запись. ");
        QVERIFY(message);
        // ENOTDIR although the link leads to a folder: the link itself is not accepted as the
        // meeting's folder.
        QCOMPARE(*message, prefix + SystemError(ENOTDIR, folder + QStringLiteral("/meeting.json"))
                                        .localizedDescription());
        QCOMPARE(TempFolder::read(outside + QStringLiteral("/meeting.json")), before);
        // Hidden files are listed too, so a temporary file left behind by the attempt would show
        // up here.
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("meeting.json"), QStringLiteral("transcript.txt")}));
        QCOMPARE(listedToday().title, m_today.title);
    }

    void dateAndGroupKeepTheMeetingInView_data() {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<std::optional<LibrarySection>>("section");
        QTest::addColumn<MeetingPeriod>("period");
        QTest::addColumn<std::optional<LibrarySection>>("expectedSection");
        QTest::addColumn<MeetingPeriod>("expectedPeriod");
        const std::optional<LibrarySection> all = LibrarySection::all();
        // Ten days back the meeting falls out of today. The view then widens to all dates and
        // narrows to the meeting's own group.
        QTest::newRow("date outside today")
            << Edit::date << all << MeetingPeriod(MeetingPeriod::today)
            << std::optional(LibrarySection::group(salesID)) << MeetingPeriod(MeetingPeriod::all);
        // Ten days back is still within the month, so neither section nor period may change.
        QTest::newRow("date still in view")
            << Edit::date << all << MeetingPeriod(MeetingPeriod::month) << all
            << MeetingPeriod(MeetingPeriod::month);
        QTest::newRow("group while all are shown")
            << Edit::move << all << MeetingPeriod(MeetingPeriod::week) << all
            << MeetingPeriod(MeetingPeriod::week);
        // The meeting leaves the group on show, so the section follows it to the new group while
        // the period stays.
        QTest::newRow("group while the old one is shown")
            << Edit::move << std::optional(LibrarySection::group(salesID))
            << MeetingPeriod(MeetingPeriod::week)
            << std::optional(LibrarySection::group(purchasesID))
            << MeetingPeriod(MeetingPeriod::week);
    }
    void dateAndGroupKeepTheMeetingInView() {
        QFETCH(Edit, edit);
        QFETCH(std::optional<LibrarySection>, section);
        QFETCH(MeetingPeriod, period);
        QFETCH(std::optional<LibrarySection>, expectedSection);
        QFETCH(MeetingPeriod, expectedPeriod);
        m_model->listing()->setSection(section);
        m_model->listing()->setPeriod(period);
        // A date is changed on the selected meeting's page; a group also from the list's menu
        // of another row.
        m_model->setSelection(edit == Edit::date ? m_today.id : m_old.id);
        // Created after the selection is set, so it counts only the reveal that the edit causes.
        QSignalSpy reveals(m_model.get(), &LibraryModel::entryRevealChanged);
        const Date tenDaysAgo = Date::fromDateTime(QDateTime::currentDateTime().addDays(-10));
        if (edit == Edit::date)
            m_model->setMeetingDate(m_today.id, tenDaysAgo);
        else
            m_model->moveMeeting(m_today.id, purchasesID);
        QVERIFY(settled());
        QVERIFY(!m_model->error());
        QVERIFY(m_model->listing()->section() == expectedSection);
        QVERIFY(m_model->listing()->period() == expectedPeriod);
        // In the group rows m_old was selected before, so the move itself selects the moved
        // meeting.
        QCOMPARE(m_model->selection(), m_today.id);
        // The list follows the meeting's row wherever it went, no further than into view.
        QCOMPARE(reveals.count(), 1);
        QCOMPARE(m_model->entryReveal()->id(), m_today.id);
        QVERIFY(m_model->entryReveal()->placement() == EntryReveal::Placement::inView);
        const Meeting saved = stored(m_today.id);
        if (edit == Edit::date)
            QVERIFY(saved.date == tenDaysAgo);
        else
            QCOMPARE(saved.groupID, purchasesID);
    }

    // The user picks another meeting, or none, while an edit of the selected one is being
    // written: its answer changes what they see no further than the edited row.
    void lateAnswerLeavesTheUsersChoice_data() {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<bool>("another"); // another meeting picked, else none
        const struct {
            const char *name;
            Edit edit;
        } edits[] = {{"date", Edit::date},
                     {"group", Edit::move},
                     {"rename", Edit::rename},
                     {"speaker names", Edit::nameSpeakers}};
        // Crosses the four edits with both choices into eight rows, such as "date, another picked"
        // and "date, none".
        for (const auto &row : edits)
            for (const bool another : {true, false})
                QTest::newRow(
                    (QByteArray(row.name) + (another ? ", another picked" : ", none")).constData())
                    << row.edit << another;
    }
    void lateAnswerLeavesTheUsersChoice() {
        QFETCH(Edit, edit);
        QFETCH(bool, another);
        // In the sales group and dated now, so it is in the list under the filters set below and
        // can be picked there.
        const Meeting other =
            meeting(QStringLiteral("Другая"), QDateTime::currentDateTime(), salesID);
        QVERIFY(relist(*m_model, {m_today, m_old, other}));
        const std::optional<LibrarySection> sales = LibrarySection::group(salesID);
        m_model->listing()->setSection(sales);
        m_model->listing()->setPeriod(MeetingPeriod::today);
        m_model->setSelection(m_today.id);

        HeldWrites held(m_model->writes());
        // Each edit takes the meeting out of the list as filtered, or changes its row.
        EditAnswer answer;
        const Date longAgo = Date::fromDateTime(QDateTime::currentDateTime().addDays(-100));
        switch (edit) {
        case Edit::date:
            m_model->setMeetingDate(m_today.id, longAgo);
            break;
        case Edit::move:
            m_model->moveMeeting(m_today.id, purchasesID);
            break;
        case Edit::rename:
            answer = m_model->renameMeeting(m_today.id, QStringLiteral("Новая"));
            break;
        case Edit::nameSpeakers:
            answer = m_model->nameSpeakers(m_today.id, {{1, QStringLiteral("Анна")}});
            break;
        // Edit::correct has no row here, so reaching this is a mistake in the table.
        default:
            QFAIL("not an edit of this test");
        }
        QVERIFY(held.waitForHeldCount());
        // The edit shows at once; a date or group that takes the selected meeting out of the
        // list as filtered shows what it needs to keep it in view, then and not later.
        const Meeting shown = *m_model->listing()->meeting(m_today.id);
        QVERIFY(!(shown == m_today));
        // Recorded after the edit is shown, because a date or group change may already have moved
        // the filters. The late answer is measured against these values, not against those set at
        // the start.
        const std::optional<LibrarySection> shownSection = m_model->listing()->section();
        const MeetingPeriod shownPeriod = m_model->listing()->period();
        const std::optional<QUuid> picked = another ? std::optional(other.id) : std::nullopt;
        m_model->setSelection(picked);
        // The spies start after the user's pick, so anything they count comes from the finished
        // write.
        QSignalSpy selection(m_model.get(), &LibraryModel::selectionChanged);
        QSignalSpy section(m_model->listing(), &LibraryListing::sectionChanged);
        QSignalSpy period(m_model->listing(), &LibraryListing::periodChanged);
        held.releaseAll();
        QVERIFY(settled());
        // In the date and group rows no answer was assigned, so this says nothing about them; a
        // failure there would show in the model's error, checked next.
        QVERIFY(!answered(answer));
        QVERIFY(!m_model->error());

        QCOMPARE(m_model->selection(), picked);
        QVERIFY(m_model->listing()->section() == shownSection);
        QVERIFY(m_model->listing()->period() == shownPeriod);
        // Counts cannot be negative, so a sum of 0 means that none of the three signals was sent,
        // not even with an unchanged value.
        QCOMPARE(selection.count() + section.count() + period.count(), 0);
        // The edit itself is stored and listed as it was shown.
        const Meeting saved = stored(m_today.id);
        QVERIFY(*m_model->listing()->meeting(m_today.id) == saved);
        QVERIFY(saved == shown);
        switch (edit) {
        case Edit::date:
            QVERIFY(saved.date == longAgo);
            break;
        case Edit::move:
            QCOMPARE(saved.groupID, purchasesID);
            break;
        case Edit::rename:
            QCOMPARE(saved.title, QStringLiteral("Новая"));
            break;
        // Only the speaker names are left here, as any other kind has failed the test in the first
        // switch.
        default:
            QCOMPARE(saved.speakerNames, (QMap<int, QString>{{1, QStringLiteral("Анна")}}));
        }
    }

    // An edit of the selected meeting whose answer finds it still selected keeps it in view,
    // also after the user looked at other meetings in between.
    void lateAnswerFollowsTheStillSelectedMeeting() {
        m_model->listing()->setSection(LibrarySection::group(salesID));
        m_model->setSelection(m_today.id);
        HeldWrites held(m_model->writes());
        m_model->moveMeeting(m_today.id, purchasesID);
        QVERIFY(held.waitForHeldCount());
        // The selection leaves the edited meeting and returns before the write ends; what counts
        // is that it is selected when the answer comes.
        m_model->setSelection(m_old.id);
        m_model->setSelection(m_today.id);
        held.releaseAll();
        QVERIFY(settled());
        QVERIFY(m_model->listing()->section() == LibrarySection::group(purchasesID));
        QCOMPARE(m_model->selection(), m_today.id);
    }

    void moveDoesNothing_data() {
        QTest::addColumn<std::optional<QUuid>>("target");
        QTest::newRow("same group") << std::optional(salesID);
        QTest::newRow("group not in the catalog") << std::optional(QUuid::createUuid());
    }
    void moveDoesNothing() {
        QFETCH(std::optional<QUuid>, target);
        // A write would now fail and leave an error, so the absence of an error below shows that
        // none was tried.
        QVERIFY(blockFile(meetingFolder(m_root, m_today.id) + QStringLiteral("/meeting.json")));
        QSignalSpy selection(m_model.get(), &LibraryModel::selectionChanged);
        m_model->moveMeeting(m_today.id, target);
        QVERIFY(settled());
        // An unknown meeting is passed over silently by moving and dating, whereas renameMeeting()
        // answers with a message.
        m_model->moveMeeting(QUuid::createUuid(), std::nullopt);
        QVERIFY(settled());
        m_model->setMeetingDate(QUuid::createUuid(), Date::now());
        QVERIFY(settled());
        QVERIFY(!m_model->error());
        // Even the selection must stay untouched, although a move that does happen selects the
        // moved meeting.
        QCOMPARE(selection.count(), 0);
        QCOMPARE(listedToday().groupID, salesID);
    }

    void moveOutOfGroups() {
        // An empty target means no group; the key is then left out of the file instead of being
        // stored empty.
        m_model->moveMeeting(m_today.id, std::nullopt);
        QVERIFY(settled());
        QVERIFY(!m_model->error());
        QVERIFY(!listedToday().groupID);
        QVERIFY(!storedJson(m_today.id).contains(QStringLiteral("groupID")));
    }

    void editsAfterSignOut() {
        // The model asks its callback again for each edit, so this takes effect with the library
        // still open.
        m_access = false;
        m_model->setMeetingDate(m_today.id, Date::now());
        QVERIFY(settled());
        QCOMPARE(m_model->error(), QStringLiteral("Запись недоступна."));
        // Cleared so that the same text found after the move can only come from the move.
        m_model->setError(std::nullopt);
        m_model->moveMeeting(m_today.id, purchasesID);
        QVERIFY(settled());
        QCOMPARE(m_model->error(), QStringLiteral("Запись недоступна."));
        QCOMPARE(answered(m_model->renameMeeting(m_today.id, QStringLiteral("Новая"))),
                 QStringLiteral("Запись недоступна."));
        m_model->setError(std::nullopt);
        // Without access a deletion does nothing and says nothing, unlike the edits above.
        m_model->deleteMeeting(m_today.id);
        QVERIFY(settled());
        QVERIFY(!m_model->error());
        QCOMPARE(m_model->listing()->meetings().size(), 2);
    }

    void deleteMeeting_data() {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<MeetingPeriod>("period");
        QTest::addColumn<std::optional<QUuid>>("selectionAfter"); // the deleted one: replaced below
        QTest::newRow("selected, another shown")
            << true << MeetingPeriod(MeetingPeriod::all) << std::optional(QUuid());
        // With today as the period the other meeting is filtered out, so nothing is left to select
        // after the deletion.
        QTest::newRow("selected, list empties")
            << true << MeetingPeriod(MeetingPeriod::today) << std::optional<QUuid>();
        QTest::newRow("another selected")
            << false << MeetingPeriod(MeetingPeriod::all) << std::optional(QUuid());
    }
    void deleteMeeting() {
        QFETCH(bool, selected);
        QFETCH(MeetingPeriod, period);
        QFETCH(std::optional<QUuid>, selectionAfter);
        m_model->listing()->setPeriod(period);
        m_model->setSelection(selected ? m_today.id : m_old.id);
        m_model->deleteMeeting(m_today.id);
        QVERIFY(settled());
        // Prints the model's message on failure, since moving to the Trash depends on the system
        // the test runs on.
        QVERIFY2(!m_model->error(), qPrintable(m_model->error().value_or(QString())));
        QCOMPARE(m_model->listing()->meetings().size(), 1);
        QVERIFY(!QFileInfo::exists(meetingFolder(m_root, m_today.id)));
        // It went to the Trash, not away.
        const QString trashed =
            m_folder->filePath(QStringLiteral("data/Trash/files/") + UuidText::text(m_today.id));
        // The Trash keeps its items in Trash/files below XDG_DATA_HOME, which init() pointed into
        // the test's own folder. The meeting's folder arrives there whole, under its id.
        QVERIFY(QFileInfo(trashed + QStringLiteral("/meeting.json")).isFile());
        // The null id in the table only marks that a meeting stays selected. Its real id is not
        // known when the rows are made, because init() creates m_old afresh for each of them.
        QCOMPARE(m_model->selection(), selectionAfter ? std::optional(m_old.id) : std::nullopt);
    }

    void deleteFails() {
        // With its folder gone the meeting is still listed but there is nothing to move, so the
        // deletion fails.
        QVERIFY(QDir(meetingFolder(m_root, m_today.id)).removeRecursively());
        m_model->setSelection(m_today.id);
        m_model->deleteMeeting(m_today.id);
        QVERIFY(settled());
        const QString prefix = QStringLiteral("Не удалось переместить встречу в Корзину. ");
        QVERIFY(m_model->error());
        // The system's own description varies, so the test only asks that some text follows the
        // prefix.
        QVERIFY2(m_model->error()->startsWith(prefix) && m_model->error()->size() > prefix.size(),
                 qPrintable(*m_model->error()));
        // After the failure the meeting stays listed and selected, even though its folder no
        // longer exists.
        QCOMPARE(m_model->listing()->meetings().size(), 2);
        QCOMPARE(m_model->selection(), m_today.id);
    }

private:
    // Declared before m_model, so that on destruction the model goes first and the folder is still
    // there while it does.
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<LibraryModel> m_model;
    QString m_root;
    LibraryCatalog m_catalog;
    // This and m_old keep the meetings as init() wrote them. The edits do not update them, which
    // makes them the stored state that failed edits are compared with.
    Meeting m_today;
    Meeting m_old;
    bool m_access = true;
};

// Gives the tests an event loop without a display; the waits for background writes rely on that
// loop.
QTEST_GUILESS_MAIN(MeetingEditsTest)
#include "tst_meetingedits.moc"
