/*
 * Runs transcription jobs through a LibraryModel on a real library in a temporary directory, and
 * drives its JobRunner directly with small work functions. The recording tests write a meeting
 * folder, have the model reread the library, call transcribeRecording() and then spin the event
 * loop until the job has started and ended. Results are checked in up to three places that may
 * differ: the model's listing, meeting.json and transcript.txt. The order matters: a folder
 * written after the model opened the library is not listed until a refresh, and waiting for the
 * end is meaningful only once the start was seen.
 */
#include "ControllerFixture.h"
#include "HeldCalls.h"
#include "MediaFixtures.h"
#include "PatientWaits.h"
#include "TestEnvironment.h"

#include "controller/WriteQueue.h"
#include "store/MeetingMedia.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace ControllerFixture;

namespace {

// A recorded meeting's folder: "audio.wav" and, with system sound, "system.wav"; a frequency
// of 0 writes silence and -1 no file at all.
Meeting writeRecording(const QString &root, int microphone, std::optional<int> system,
                       bool pending = true, bool transcript = false) {
    Meeting value = meeting(QStringLiteral("Запись"), QDateTime::currentDateTime());
    value.audioFile = Meeting::microphoneFile;
    // Left unset instead of being stored as false, because microphoneRecording() tells pending
    // meetings from others by has_value().
    if (pending)
        value.transcriptionPending = true;
    // Depends on the argument being given, not on a file existing: -1 yields a meeting that claims
    // system sound but has no system.wav, while nullopt yields neither.
    if (system)
        value.onlineAudio = OnlineAudio{0.0, 0.5, std::nullopt};
    const QString folder = meetingFolder(root, value.id);
    QDir().mkpath(folder);
    if (microphone >= 0)
        MediaFixtures::create(MediaFixtures::wav, folder + QStringLiteral("/audio.wav"), 3.0,
                              microphone);
    if (system && *system >= 0)
        MediaFixtures::create(MediaFixtures::wav, folder + QStringLiteral("/system.wav"), 3.0,
                              *system);
    // QVERIFY expands to a plain return on failure, which a function returning a Meeting cannot
    // hold, so the checks sit in a void lambda. A failed write is recorded and leaves the lambda
    // only; the meeting is still returned.
    [&] {
        // The placeholder names only "Вы" and "Собеседники". Tests rely on that text: failure()
        // expects its first line to survive, and replaceTranscript() looks for a label it cannot
        // contain.
        if (transcript)
            QVERIFY(writeFile(folder + QStringLiteral("/transcript.txt"),
                              "[0:00:00] Вы: текст\n[0:00:01] Собеседники: текст\n"));
        QVERIFY(writeFile(folder + QStringLiteral("/meeting.json"), value.encoded()));
    }();
    return value;
}

} // namespace

// Qt Test runs only private void slots without arguments, so storedJson() and the bool waiting
// helpers can stand among the slots without being taken for tests. A slot ending in _data supplies
// the rows for the test of the same name.
class TranscriptionJobsTest : public QObject {
    Q_OBJECT

private slots:
    // A failure here keeps the tests from running at all, so a recognizer that was not built gives
    // one clear message instead of a timeout in each job.
    void initTestCase() {
        TestEnvironment::prepare();
        QVERIFY2(recognizerBuilt(), "the transcribe target must be built");
    }

    // Runs before each test and again before each data row, so rows share no meetings, messages or
    // jobs. The library has to be on disk before the model opens it.
    void init() {
        m_folder.reset(new QTemporaryDir);
        m_root = m_folder->filePath(QStringLiteral("Библиотека"));
        QVERIFY(writeLibrary(m_root, LibraryCatalog(), {}));
        m_model.reset(new LibraryModel([] { return true; }, nullptr));
        QVERIFY(open(*m_model, m_root));
    }

    // Reads the disk, not the model, to show what was really saved. A file that cannot be opened
    // or parsed gives an empty object, in which a flag reads as false; checks that expect true
    // therefore also prove that the file is there.
    QJsonObject storedJson(const QUuid &id) const {
        QFile file(meetingFolder(m_root, id) + QStringLiteral("/meeting.json"));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                              : QJsonObject();
    }
    // The job, and the save of what it changed, which follows in the background.
    bool waitForJob() {
        // Also true while no job has started yet, so call waitForStart() first or this returns at
        // once. The write queue is included because the stored file may still be changing after
        // the progress has gone.
        return QTest::qWaitFor(
            [this] { return !m_model->jobs()->progress() && !m_model->writes()->isBusy(); }, 60000);
    }

    // The job starts once the disk has told which tracks the meeting has.
    bool waitForStart() {
        // Polls a state, not a signal: the job must still be running when the condition is
        // checked, so call this right after the request.
        return QTest::qWaitFor([this] { return m_model->jobs()->progress().has_value(); }, 20000);
    }
    // The disk's answer came and started nothing.
    bool waitForNoStart() {
        // The guard is closed while the disk is being asked, so its reopening marks the answer.
        // For a call refused up front the guard is open already and the wait ends at its first
        // check.
        return QTest::qWaitFor([this] { return m_model->canTranscribeRecording(); }, 20000) &&
               !m_model->jobs()->progress();
    }

    // A recording of the microphone alone: progress in order, then the transcript; the
    // meeting file keeps its pending flag, which loading drops once the transcript exists.
    void microphoneRecording() {
        const Meeting recorded = writeRecording(m_root, 440, std::nullopt);
        // The control: it is asked for twice while the first job holds the guard, and must still
        // be pending at the end.
        const Meeting other = writeRecording(m_root, 880, std::nullopt);
        QVERIFY(refresh(*m_model));
        // An import failed before: the job's start forgets its request, not its message.
        QVERIFY(failImport(*m_model, m_folder->filePath(QStringLiteral("x.wav"))));
        m_model->dismissFailedImport(m_model->failedImport()->id);
        // Taken after the dismissal, so the comparison at the end shows that neither the start nor
        // a successful finish touched the message.
        const std::optional<QString> earlierMessage = m_model->error();
        QList<int> percents;
        connect(m_model->jobs(), &JobRunner::progressChanged, this, [&] {
            // The signal also comes at the start, when there is progress without a percent, and at
            // the end, when there is no progress; both have to be checked before reading the
            // value.
            if (m_model->jobs()->progress() && m_model->jobs()->progress()->percent)
                percents.append(*m_model->jobs()->progress()->percent);
        });

        m_model->transcribeRecording(recorded.id, false);
        // The guard closes inside the call itself, before the disk has answered and before there
        // is any progress to see.
        QVERIFY(!m_model->canTranscribeRecording());
        // One job at a time: the second call finds the guard closed.
        m_model->transcribeRecording(other.id, false);
        QVERIFY(waitForStart());
        QCOMPARE(m_model->jobs()->progress()->id, recorded.id);
        QCOMPARE(m_model->jobs()->progress()->title, QStringLiteral("Запись"));
        // A job that has just started has no percent until its work reports one, which differs
        // from a reported 0.
        QVERIFY(!m_model->jobs()->progress()->percent);
        QVERIFY(!m_model->failedImport());
        QVERIFY(!m_model->canTranscribeRecording());
        // The earlier attempt fell into the disk query, this one falls into the running job; the
        // guard must hold in both phases.
        m_model->transcribeRecording(other.id, false);
        QCOMPARE(m_model->jobs()->progress()->id, recorded.id);

        QVERIFY(waitForJob());
        QCOMPARE(m_model->error(), earlierMessage);
        QVERIFY(!percents.isEmpty());
        for (int i = 0; i < percents.size(); ++i) {
            QVERIFY(percents[i] >= 0 && percents[i] <= 100);
            // Equal neighbours are allowed, since the same percent may be reported more than once;
            // only a step backwards fails.
            if (i > 0)
                QVERIFY(percents[i] >= percents[i - 1]);
        }
        // The size of a missing file is 0, so this covers both an absent and an empty transcript.
        QVERIFY(QFileInfo(meetingFolder(m_root, recorded.id) + QStringLiteral("/transcript.txt"))
                    .size() > 0);
        QVERIFY(!m_model->listing()->meeting(recorded.id)->transcriptionPending);
        QCOMPARE(storedJson(recorded.id).value(QStringLiteral("transcriptionPending")).toBool(),
                 true);
        // A separate store reads the folders afresh. The first meeting still has its flag in
        // meeting.json but has a transcript, so it loads as not pending; the other has no
        // transcript and stays pending.
        for (const Meeting &loaded : LibraryStore(m_root).load(false).meetings)
            QCOMPARE(loaded.transcriptionPending.has_value(), loaded.id == other.id);
        QVERIFY(m_model->canTranscribeRecording());
    }

    void twoTracks_data() {
        QTest::addColumn<int>("system"); // -1: no readable system track
        QTest::addColumn<bool>("diarized");
        QTest::newRow("both tracks") << 880 << true;
        // The meeting still carries its online audio data here, but the file is absent. The job
        // must succeed from the microphone alone and leave the speakers unseparated.
        QTest::newRow("system track missing") << -1 << false;
    }
    void twoTracks() {
        QFETCH(int, system);
        QFETCH(bool, diarized);
        const Meeting recorded = writeRecording(m_root, 440, system);
        QVERIFY(refresh(*m_model));
        m_model->transcribeRecording(recorded.id, false);
        QVERIFY(waitForStart());
        QVERIFY(waitForJob());
        QVERIFY2(!m_model->error(), qPrintable(m_model->error().value_or(QString())));
        QFile transcript(meetingFolder(m_root, recorded.id) + QStringLiteral("/transcript.txt"));
        QVERIFY(transcript.open(QIODevice::ReadOnly));
        // Required in both rows: the microphone's speaker is labelled whether or not the system
        // track could be read.
        QVERIFY(QString::fromUtf8(transcript.readAll()).contains(QStringLiteral("Вы: ")));
        const Meeting listed = m_model->listing()->meetings().first();
        QVERIFY(!listed.transcriptionPending);
        QCOMPARE(listed.speakerDiarized.value_or(false), diarized);
        const QJsonObject json = storedJson(recorded.id);
        // Diarization adds data to the meeting, so the file is rewritten and loses the pending
        // flag: with both tracks contains() is false. With the system track missing the file keeps
        // the flag, and only the listing drops it.
        QCOMPARE(json.contains(QStringLiteral("transcriptionPending")), !diarized);
        QCOMPARE(json.value(QStringLiteral("speakerDiarized")).toBool(), diarized);
    }

    // Separating the remote speakers of an older two-track transcript.
    void replaceTranscript() {
        // Not pending, with system sound and an existing transcript: the state in which replacing
        // is accepted. The rows of nothingToDo() each spoil part of it.
        const Meeting recorded = writeRecording(m_root, 440, 880, false, true);
        QVERIFY(refresh(*m_model));
        m_model->transcribeRecording(recorded.id, true);
        QVERIFY(waitForStart());
        QVERIFY(waitForJob());
        QVERIFY2(!m_model->error(), qPrintable(m_model->error().value_or(QString())));
        QCOMPARE(storedJson(recorded.id).value(QStringLiteral("speakerDiarized")).toBool(), true);
        QFile transcript(meetingFolder(m_root, recorded.id) + QStringLiteral("/transcript.txt"));
        QVERIFY(transcript.open(QIODevice::ReadOnly));
        // The placeholder has no such label, so finding it proves that the old text was replaced
        // and the remote side was split into numbered speakers.
        QVERIFY(QString::fromUtf8(transcript.readAll()).contains(QStringLiteral("Спикер 1: ")));
    }

    // Calls that start nothing and say nothing.
    void nothingToDo_data() {
        QTest::addColumn<bool>("replace");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("systemSound");
        QTest::addColumn<QString>("change"); // what else the stored meeting carries
        // The second argument of transcribeRecording() picks the mode, and each mode has its own
        // conditions: a plain call needs a pending meeting, a replacing one needs system sound and
        // no pending flag. The last three replacing rows meet both conditions, so only the extra
        // data stored with the meeting can be what stops them.
        QTest::newRow("not pending") << false << false << false << QString();
        QTest::newRow("replace without system sound") << true << false << false << QString();
        QTest::newRow("replace while pending") << true << true << true << QString();
        QTest::newRow("replace after diarization")
            << true << false << true << QStringLiteral("diarized");
        QTest::newRow("replace with speaker names")
            << true << false << true << QStringLiteral("names");
        QTest::newRow("replace with corrections")
            << true << false << true << QStringLiteral("assignments");
        QTest::newRow("not listed") << false << true << false << QStringLiteral("unlisted");
    }
    void nothingToDo() {
        QFETCH(bool, replace);
        QFETCH(bool, pending);
        QFETCH(bool, systemSound);
        QFETCH(QString, change);
        // A meeting that is not pending gets the placeholder transcript, and a pending one gets
        // none, so the folder matches its flag.
        Meeting recorded = writeRecording(
            m_root, 440, systemSound ? std::optional(880) : std::nullopt, pending, !pending);
        if (change == QLatin1String("diarized"))
            recorded.speakerDiarized = true;
        if (change == QLatin1String("names"))
            recorded.speakerNames = QMap<int, QString>{{1, QStringLiteral("Анна")}};
        if (change == QLatin1String("assignments"))
            recorded.speakerAssignments = QMap<int, int>{{0, 1}};
        // The change is stored; a meeting not listed was written after the library was read.
        QVERIFY(writeFile(meetingFolder(m_root, recorded.id) + QStringLiteral("/meeting.json"),
                          recorded.encoded()));
        if (change != QLatin1String("unlisted"))
            QVERIFY(refresh(*m_model));
        m_model->transcribeRecording(recorded.id, replace);
        QVERIFY(waitForNoStart());
        QVERIFY(!m_model->error());
    }

    void missingAudio() {
        // Listed with its audio, which went after the library was read (a pending recording
        // without audio is not listed at all).
        const Meeting recorded = writeRecording(m_root, 440, std::nullopt);
        QVERIFY(refresh(*m_model));
        QVERIFY(QFile::remove(meetingFolder(m_root, recorded.id) + QStringLiteral("/audio.wav")));
        m_model->transcribeRecording(recorded.id, false);
        // The message arrives with the disk's answer, after the call has returned, so the
        // comparison has to be retried for a while.
        CRM_TRY_COMPARE(m_model->error(),
                        QStringLiteral("Аудиофайл недоступен в папке этой записи."));
        QVERIFY(waitForNoStart());
    }

    void failure_data() {
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("pending recording")
            << false << QStringLiteral("Аудиозапись сохранена. Не удалось создать расшифровку. ");
        QTest::newRow("separating speakers")
            << true << QStringLiteral("Не удалось разметить спикеров. ");
    }
    void failure() {
        QFETCH(bool, replace);
        QFETCH(QString, prefix);
        // Silence on both tracks: the recognizer finds no speech.
        const Meeting recorded = writeRecording(m_root, 0, 0, !replace, replace);
        QVERIFY(refresh(*m_model));
        m_model->transcribeRecording(recorded.id, replace);
        QVERIFY(waitForStart());
        QVERIFY(waitForJob());
        QVERIFY(m_model->error());
        // The length check demands a reason after the fixed opening; the prefix alone would not
        // do.
        QVERIFY2(m_model->error()->startsWith(prefix) && m_model->error()->size() > prefix.size(),
                 qPrintable(*m_model->error()));
        QVERIFY(m_model->listing()->meetings().first() == recorded);
        if (replace) {
            // The transcript there before stays as it was.
            QFile transcript(meetingFolder(m_root, recorded.id) +
                             QStringLiteral("/transcript.txt"));
            QVERIFY(transcript.open(QIODevice::ReadOnly));
            QVERIFY(transcript.readAll().startsWith("[0:00:00] Вы: текст"));
        }
    }

    // After lock() a job still finishes, but tells nobody about its failure.
    void lockedBeforeTheEnd() {
        // Silence makes the job fail, which gives the locked model a message to hold back.
        const Meeting recorded = writeRecording(m_root, 0, std::nullopt);
        QVERIFY(refresh(*m_model));
        m_model->transcribeRecording(recorded.id, false);
        QVERIFY(waitForStart());
        // Locked only once the job runs. Locking earlier, while the disk is still being asked,
        // prevents the start altogether, as the "signed out" row of mediaCheckedInTheBackground()
        // shows.
        m_model->lock();
        QVERIFY(waitForJob());
        QVERIFY(!m_model->error());
    }

    // A meeting no longer listed is left alone when its job succeeds; a failure is still told.
    void meetingGoneMeanwhile_data() {
        QTest::addColumn<int>("tone"); // 0: silence, which the recognizer refuses
        QTest::newRow("success") << 440;
        QTest::newRow("failure") << 0;
    }
    void meetingGoneMeanwhile() {
        QFETCH(int, tone);
        // The system track follows the tone: 440 goes with 880 for speech on both tracks, 0 with 0
        // so that neither track offers any speech.
        const Meeting recorded = writeRecording(m_root, tone, tone ? 880 : 0);
        QVERIFY(refresh(*m_model));
        m_model->transcribeRecording(recorded.id, false);
        QVERIFY(waitForStart());
        // Nothing the user can do takes the meeting of a running job off the list (its deletion
        // and any opening wait for the job): the list itself lets it go.
        m_model->listing()->removeMeeting(recorded.id);
        QVERIFY(waitForJob());
        const QString prefix =
            QStringLiteral("Аудиозапись сохранена. Не удалось создать расшифровку. ");
        if (tone)
            QVERIFY2(!m_model->error(), qPrintable(m_model->error().value_or(QString())));
        else
            QVERIFY2(m_model->error() && m_model->error()->startsWith(prefix),
                     qPrintable(m_model->error().value_or(QString())));
        QVERIFY(m_model->listing()->meetings().isEmpty());
        // In the success row this is the telling check. With both tracks a listed meeting would
        // have had its file rewritten without the flag, as in twoTracks(), so a flag still stored
        // shows that nothing was saved for the meeting that had gone.
        QCOMPARE(storedJson(recorded.id).value(QStringLiteral("transcriptionPending")).toBool(),
                 true);
    }

    // The disk is asked which tracks there are in the background: the call returns while it
    // has not answered, with the guard closed against a second start; the answer starts the
    // job only for the meeting as it still stands, and for the user who asked.
    void mediaCheckedInTheBackground_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("starts");
        QTest::newRow("nothing") << QString() << true;
        QTest::newRow("meeting renamed") << QStringLiteral("renamed") << true;
        QTest::newRow("meeting transcribed") << QStringLiteral("transcribed") << false;
        QTest::newRow("meeting gone") << QStringLiteral("gone") << false;
        QTest::newRow("signed out") << QStringLiteral("locked") << false;
    }
    void mediaCheckedInTheBackground() {
        QFETCH(QString, meanwhile);
        QFETCH(bool, starts);
        const Meeting recorded = writeRecording(m_root, 440, std::nullopt);
        const Meeting other = writeRecording(m_root, 880, std::nullopt);
        QVERIFY(refresh(*m_model));
        QSignalSpy guards(m_model.get(), &LibraryModel::guardsChanged);
        // Catches even a job that started and ended between two looks at the progress, which
        // waitForNoStart() by itself would not notice.
        QSignalSpy jobs(m_model->jobs(), &JobRunner::runningChanged);
        // Installed before the request so that the background query stops at the gate. This fixes
        // the order of events: the query is under way, the change happens, then the answer
        // arrives.
        HeldCalls<QUuid> held(&MeetingMedia::setGate);

        m_model->transcribeRecording(recorded.id, false);
        QVERIFY(!m_model->jobs()->progress());
        QVERIFY(!m_model->canTranscribeRecording());
        QVERIFY(!guards.isEmpty());
        // Without this wait the change below could come before the query had even begun, and the
        // row would test a different order.
        QVERIFY(held.waitForHeld(recorded.id));
        m_model->transcribeRecording(recorded.id, false);
        m_model->transcribeRecording(other.id, false);

        // Holds the title expected at the end; it differs from the recorded one only in the
        // renamed row.
        Meeting changed = recorded;
        if (meanwhile == u"renamed") {
            changed.title = QStringLiteral("Запись с клиентом");
            m_model->renameMeeting(recorded.id, changed.title);
        }
        if (meanwhile == u"transcribed") {
            // No reload or job runs while the disk is asked: the list itself takes the change.
            changed.transcriptionPending.reset();
            m_model->listing()->putMeeting(changed);
        }
        if (meanwhile == u"gone") {
            m_model->deleteMeeting(recorded.id);
            // The deletion has to complete while the query is still held, so the answer finds no
            // such meeting.
            CRM_TRY_VERIFY(!m_model->listing()->meeting(recorded.id));
        }
        if (meanwhile == u"locked")
            m_model->lock();
        // None of the changes may start the job by itself; only the released answer can.
        QVERIFY(!m_model->jobs()->progress());
        held.releaseAll();

        if (starts) {
            QVERIFY(waitForStart());
            QCOMPARE(m_model->jobs()->progress()->id, recorded.id);
            // The title comes from the listing when the job starts, not from the moment of the
            // request: in the renamed row it must be "Запись с клиентом".
            QCOMPARE(m_model->jobs()->progress()->title, changed.title);
            QVERIFY(waitForJob());
            QVERIFY2(!m_model->error(), qPrintable(m_model->error().value_or(QString())));
            QVERIFY(QFileInfo::exists(meetingFolder(m_root, recorded.id) +
                                      QStringLiteral("/transcript.txt")));
        } else {
            QVERIFY(waitForNoStart());
            QVERIFY(!m_model->error());
            QVERIFY(jobs.isEmpty());
            QVERIFY(!QFileInfo::exists(meetingFolder(m_root, recorded.id) +
                                       QStringLiteral("/transcript.txt")));
        }
        // Checked in each row: the calls made while the guard was closed were dropped, not kept
        // for later.
        QVERIFY(!QFileInfo::exists(meetingFolder(m_root, other.id) +
                                   QStringLiteral("/transcript.txt")));
    }

    // Each value the work reports reaches `progress`, clamped, when the main thread reads it
    // before the next one.
    void percentsAreClamped() {
        // Locks the two threads in step: the work reports one value and blocks until the main
        // thread has read it. Without it values could be skipped, as newestPercentOnly() shows,
        // and the exact list below would not be dependable.
        QSemaphore delivered;
        QList<std::optional<int>> seen;
        connect(m_model->jobs(), &JobRunner::progressChanged, this, [&] {
            if (m_model->jobs()->progress() && m_model->jobs()->progress()->percent) {
                seen.append(m_model->jobs()->progress()->percent);
                // Released for a repeated percent too. If an unchanged value gave no signal, the
                // work would wait here for good and the test would time out.
                delivered.release();
            }
        });
        bool finished = false;
        const QUuid id = QUuid::createUuid();
        // The work has to run off the main thread, since its acquire() would otherwise block the
        // very loop that delivers the reports.
        m_model->jobs()->run(
            id, QStringLiteral("Импорт"),
            [&delivered](const AudioExtraction::ProgressHandler &progress) {
                for (int value : {-5, 0, 57, 140}) {
                    progress(value);
                    delivered.acquire();
                }
                // An empty result without an exception is a valid success; the finishing callback
                // then receives neither an error nor a meeting.
                return std::optional<Meeting>();
            },
            [&](std::exception_ptr error, std::optional<Meeting> meeting) {
                // A failed check leaves only this callback, so the finished flag stays false and
                // the wait below fails as well.
                QVERIFY(!error && !meeting);
                QVERIFY(!m_model->jobs()->progress());
                finished = true;
            });
        // run() sets the progress before it returns. The event loop has not turned since, so the
        // first report cannot have been delivered yet.
        QVERIFY(!m_model->jobs()->progress()->percent);
        QCOMPARE(m_model->jobs()->progress()->id, id);
        QVERIFY(QTest::qWaitFor([&] { return finished; }, 10000));
        // -5 is raised to 0, 0 and 57 pass unchanged, and 140 is lowered to 100. The two zeros
        // show that the second report was delivered although the percent stayed the same.
        QCOMPARE(seen, (QList<std::optional<int>>{0, 0, 57, 100}));
    }

    // A report changes the progress alone; the guards move when the job starts and ends.
    void reportsLeaveTheGuards() {
        QSignalSpy guards(m_model.get(), &LibraryModel::guardsChanged);
        QSignalSpy progress(m_model->jobs(), &JobRunner::progressChanged);
        QSemaphore delivered;
        connect(m_model->jobs(), &JobRunner::progressChanged, this, [&] {
            if (m_model->jobs()->progress() && m_model->jobs()->progress()->percent)
                delivered.release();
        });
        bool finished = false;
        m_model->jobs()->run(
            QUuid::createUuid(), QStringLiteral("Импорт"),
            [&delivered](const AudioExtraction::ProgressHandler &report) {
                for (int value : {10, 20, 30}) {
                    report(value);
                    // Waiting for each report to be read makes the signal count exact; otherwise
                    // two reports could merge into one signal.
                    delivered.acquire();
                }
                return std::optional<Meeting>();
            },
            [&](std::exception_ptr, std::optional<Meeting>) { finished = true; });
        // The one change so far was emitted inside run(), before any event was processed.
        QCOMPARE(guards.count(), 1);
        // A job started directly on the runner closes the transcription guard as well, so imports
        // and transcriptions exclude each other.
        QVERIFY(!m_model->canTranscribeRecording());
        QVERIFY(QTest::qWaitFor([&] { return finished; }, 10000));
        QCOMPARE(guards.count(), 2);
        QCOMPARE(progress.count(), 5); // the start, three reports, the end
        QVERIFY(m_model->canTranscribeRecording());
    }

    // A fast producer: values are skipped, never queued, and the last one is shown before
    // the job ends.
    void newestPercentOnly() {
        QList<int> seen;
        connect(m_model->jobs(), &JobRunner::progressChanged, this, [&] {
            if (m_model->jobs()->progress() && m_model->jobs()->progress()->percent)
                seen.append(*m_model->jobs()->progress()->percent);
        });
        bool finished = false;
        m_model->jobs()->run(
            QUuid::createUuid(), QStringLiteral("Импорт"),
            [](const AudioExtraction::ProgressHandler &progress) {
                // Makes 100001 reports with no pause. Integer division repeats each of 0 to 99 a
                // thousand times, while 100 comes exactly once, from the last step: 99999 / 1000
                // is still 99.
                for (int value = 0; value <= 100000; ++value)
                    progress(value / 1000);
                return std::optional<Meeting>();
            },
            [&](std::exception_ptr, std::optional<Meeting>) { finished = true; });
        QVERIFY(QTest::qWaitFor([&] { return finished; }, 10000));
        QVERIFY(!seen.isEmpty());
        // Since 100 is reported only once, at the very end, seeing it last proves that the final
        // value is delivered even when earlier ones are skipped.
        QCOMPARE(seen.last(), 100);
        // Fewer signals than reports means that some reports were merged. How many remain depends
        // on timing, so only the upper bound is checked.
        QVERIFY(seen.size() < 100001);
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
    }

private:
    // Declared before the model, so on destruction the model goes first, while its folder still
    // exists.
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<LibraryModel> m_model;
    // The library is a subfolder of the temporary directory, which leaves room beside it for files
    // that are not part of it, such as the import source in microphoneRecording().
    QString m_root;
};

// No window is needed, but an application object is: its event loop delivers the job signals and
// drives the waits.
QTEST_GUILESS_MAIN(TranscriptionJobsTest)
#include "tst_transcriptionjobs.moc"
