/*
 * Drives LibraryModel through whole recordings against a test sound server and checks what ends up
 * in the model, in the stored JSON and in the audio files. init() gives each test a new library
 * folder holding one group and opens a model on it; cleanup() stops what still runs and waits
 * until the server has no client streams left, because the server is shared by all tests. Starting
 * and stopping are asynchronous, so tests wait on the starter, the writes or the jobs before they
 * look at results. Several tests hold back disk writes or syncs to act in the middle of a start or
 * a stop.
 */
#include "ControllerFixture.h"
#include "HeldCalls.h"
#include "HeldSyncs.h"
#include "HeldWrites.h"
#include "MediaFixtures.h"
#include "OwnProcess.h"
#include "PatientWaits.h"
#include "SoundServer.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "ToneAnalysis.h"
#include "audio/SpeakerTranscript.h"
#include "audio/TrackWriter.h"
#include "controller/RecordingTracks.h"
#include "controller/WriteKeys.h"
#include "platform/LibraryOnFirstUse.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cstdio>
#include <memory>

using namespace ControllerFixture;

namespace {

// The tone played on the output differs from the sine of the microphone, so the frequency found in
// a file tells which source it recorded.
constexpr int systemTone = 880;
// Track times are in nanoseconds, so this is one second in their unit.
constexpr quint64 second = 1'000'000'000;

// Ends with a space: the reason follows directly, and tests that accept any reason also require
// the error to be longer than this prefix.
const QString startPrefix = QStringLiteral("Не удалось начать запись с микрофона. ");
const QString checkMicrophone =
    QStringLiteral("Проверьте, что микрофон подключён и выбран в настройках звука системы.");
const QString libpulseMissing =
    QStringLiteral("Не найдена системная библиотека libpulse.so.0: запись звука недоступна. "
                   "Установите пакет libpulse0.");
const QString silenceNotice =
    QStringLiteral("На системной дорожке тишина. Если собеседники говорили, проверьте разрешение "
                   "на запись системного звука в настройках системы.");
const QString fellBehindNotice =
    QStringLiteral("Системная дорожка записана частично: диск не успевал сохранять звук.");

// Chooses which call ends the recording in stopsWithoutTranscription(): lock() after access is
// withdrawn, stopRecordingForQuit(), or a plain stopRecording(false).
enum class Stop { withoutTranscription, lock, quit };
enum class HeldStart { goesOn, sheetClosed, signedOut, meetingsGone };
// The first three values are kinds of stop. The others are events that come after the stop while
// its writes are held; signedOut begins as a stop with transcription.
enum class HeldStop {
    listed,
    transcribed,
    interrupted,
    signedOut,
    sectionChanged,
    audioGone,
    audioEmptied
};
enum class Refusal { blankTitle, unknownGroup, noLibrary, signedOut, jobRunning, starting };

} // namespace

// Lets the enums be columns for QTest::addColumn and QFETCH. The macro specialises a template of
// Qt, so it has to stand at global scope and not in the unnamed namespace.
Q_DECLARE_METATYPE(Stop)
Q_DECLARE_METATYPE(Refusal)
Q_DECLARE_METATYPE(HeldStart)
Q_DECLARE_METATYPE(HeldStop)

class RecordingTest : public QObject {
    Q_OBJECT

private:
    // Started once in initTestCase() and used by all tests, so a test that changes its modules or
    // defaults relies on init() to put them back.
    SoundServer m_server;
    TempFolder m_media;
    QString m_tone; // one second of systemTone
    std::unique_ptr<TempFolder> m_folder;
    QString m_root;
    // The id stays the same for the whole run; init() writes the group into the catalog of each
    // new library.
    MeetingGroup m_group{QUuid::createUuid(), QStringLiteral("Клиенты")};
    std::unique_ptr<LibraryModel> m_model;
    // The model asks for this through a lambda instead of getting a copy, so a change counts at
    // the next question. Tests that sign out set it to false first and then call lock().
    bool m_access = true;

    // Gives an empty list also when the Meetings folder itself does not exist, so "no folder left
    // behind" can be checked after a test has removed it.
    QStringList meetingFolders() const {
        return QDir(m_root + QStringLiteral("/Meetings"))
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
    QString folderOf(const QUuid &id) const { return meetingFolder(m_root, id); }
    QJsonObject storedJson(const QUuid &id) const {
        return QJsonDocument::fromJson(
                   TempFolder::read(folderOf(id) + QStringLiteral("/meeting.json")))
            .object();
    }

    // Record streams of programs (not of the server's own loopbacks) on the sound server.
    int clientStreams() {
        // The short listing has one line per record stream. A recording with system sound shows as
        // 2 streams, one without as 1; an empty listing counts as 0.
        int count = 0;
        const QString listing = m_server.pactl(
            {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
        for (const QString &line : listing.split(u'\n', Qt::SkipEmptyParts))
            if (line.contains(QStringLiteral("protocol-native")))
                ++count;
        return count;
    }

    // Starts from the open record setup sheet and waits until the start has ended.
    bool start(const QString &title, bool includeSystemAudio) {
        // The sheet has to be open first, since closing it is how a user withdraws a start. The
        // result is true for a start that failed as well and false only on the timeout, so callers
        // check recording() and error() themselves.
        m_model->setSheet(LibrarySheet::recordMicrophone());
        m_model->startRecording(title, m_group.id, includeSystemAudio);
        return QTest::qWaitFor([this] { return !m_model->recordingStarter()->isStarting(); },
                               20000);
    }

    // What the user does while a start waits.
    bool actWhileStarting(HeldStart meanwhile) {
        // False means only that the Meetings folder could not be removed; the other cases change
        // the model and return true.
        switch (meanwhile) {
        case HeldStart::sheetClosed:
            m_model->setSheet(std::nullopt);
            break;
        case HeldStart::signedOut:
            // Access goes before the lock, so anything the model asks while locking already sees
            // the user as signed out.
            m_access = false;
            m_model->lock();
            break;
        case HeldStart::meetingsGone:
            return QDir(m_root + QStringLiteral("/Meetings")).removeRecursively();
        case HeldStart::goesOn:
            break;
        }
        return true;
    }

    // Returns at once when no job is running. A test that expects a job must first wait for
    // progress() to appear, or it would pass this point before the job has begun.
    bool waitForJob() {
        return patientlyWaitFor([this] { return !m_model->jobs()->progress(); });
    }

private slots:
    void initTestCase() {
        TestEnvironment::prepare();
        QVERIFY2(recognizerBuilt(), "the transcribe target must be built");
        // A skip in initTestCase() skips the whole test class. The recognizer check stands before
        // it, so a missing recognizer is reported even on a machine without a sound server.
        if (!qEnvironmentVariableIsSet("PULSE_SERVER"))
            QSKIP("No sound server for the tests (PULSE_SERVER is unset).");
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_tone = MediaFixtures::create(
            MediaFixtures::wav, m_media.filePath(QStringLiteral("tone.wav")), 1.0, systemTone);
    }

    void init() {
        // failedStarts() points this variable at a socket that does not exist, and a failed check
        // there returns before its last line restores the address.
        qputenv("PULSE_SERVER", m_server.serverAddress().toLocal8Bit());
        // One test unloads the module of the microphone and another makes a monitor the default
        // input; without this step the next test would record from the wrong source or from none.
        QVERIFY2(m_server.restoreDefaults(), qPrintable(m_server.errorString()));
        m_folder = std::make_unique<TempFolder>();
        // The name is in Cyrillic, so the paths of the library, its meetings and its audio files
        // carry non-ASCII characters.
        m_root = m_folder->filePath(QStringLiteral("Библиотека"));
        LibraryCatalog catalog;
        catalog.groups = {m_group};
        QVERIFY(writeLibrary(m_root, catalog, {}));
        // Set before the model exists, because a test that signed out leaves it false and open()
        // needs a user with access.
        m_access = true;
        m_model = std::make_unique<LibraryModel>([this] { return m_access; }, nullptr);
        QVERIFY(open(*m_model, m_root));
    }

    void cleanup() {
        // diskFallsBehind() shortens the buffer to one second. Undoing that here rather than at
        // its end covers a run that stopped at a failed check.
        TrackWriter::setBufferSecondsForTesting(0);
        if (m_model) {
            // Called whether or not a recording is still active. Passing false starts no new
            // transcription, and a job already running is waited for before its model is
            // destroyed.
            m_model->stopRecording(false);
            QVERIFY(waitForJob());
        }
        m_model.reset();
        // The server outlives the model, so a stream still open here would be counted by
        // clientStreams() in the next test.
        CRM_TRY_COMPARE(clientStreams(), 0);
    }

    // The offsets count from the earlier track's start; an error of the system track is noted
    // before its silence.
    void trackTimes_data() {
        QTest::addColumn<quint64>("microphone");
        QTest::addColumn<std::optional<quint64>>("system"); // the first system buffer
        QTest::addColumn<bool>("hasSignal");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("fellBehind");
        QTest::addColumn<double>("microphoneOffset");
        QTest::addColumn<double>("systemOffset");
        QTest::addColumn<QString>("notice");
        // Far from zero, so a system buffer earlier than the microphone can be written as t minus
        // something without wrapping the unsigned value.
        const quint64 t = 1000 * second;
        using Time = std::optional<quint64>;
        // The earlier track is the origin and gets offset 0. Here the microphone starts at t and
        // the system track 400,000,000 ns later, giving 0.0 and 0.4 seconds.
        QTest::newRow("system 0.4 s later")
            << t << Time(t + 400'000'000) << true << 0 << false << 0.0 << 0.4 << "";
        // The roles turn round: the system track is the origin and the microphone gets 0.25.
        // Subtracting the unsigned times in the fixed order "system minus microphone" would wrap
        // to a huge number.
        QTest::newRow("system 0.25 s earlier")
            << t << Time(t - 250'000'000) << true << 0 << false << 0.25 << 0.0 << "";
        QTest::newRow("same moment") << t << Time(t) << true << 0 << false << 0.0 << 0.0 << "";
        // Zero is a real time and not a sign of a missing buffer. The microphone at 100 ns is then
        // 1e-7 seconds late; treating zero as "none" would give 0.
        QTest::newRow("system at host time zero")
            << quint64(100) << Time(0) << true << 0 << false << 1e-7 << 0.0 << "";
        // Without a first system buffer there is nothing to measure against, so both offsets stay
        // 0, and the missing sound is reported as silence.
        QTest::newRow("no system buffer")
            << t << Time() << false << 0 << false << 0.0 << 0.0 << silenceNotice;
        QTest::newRow("silence") << t << Time(t + 1000) << false << 0 << false << 0.0 << 1e-6
                                 << silenceNotice;
        QTest::newRow("write failed after some sound")
            << t << Time(t) << true << 17 << false << 0.0 << 0.0
            << "Системная дорожка записана частично. Ошибка PulseAudio 17.";
        // The notices have an order: a failed stream is named even when the track is silent,
        // because the failure explains the silence. The code is put into the text with its sign.
        QTest::newRow("failure wins over silence")
            << t << Time(t) << false << -3 << false << 0.0 << 0.0
            << "Системная дорожка записана частично. Ошибка PulseAudio -3.";
        QTest::newRow("the disk fell behind")
            << t << Time(t) << true << 0 << true << 0.0 << 0.0 << fellBehindNotice;
        // It came first: a failure is taken only while there is none.
        QTest::newRow("the disk fell behind, then the stream failed")
            << t << Time(t) << true << 17 << true << 0.0 << 0.0 << fellBehindNotice;
        // Falling behind outranks silence too, so a track that was cut short is not described as
        // merely quiet.
        QTest::newRow("the disk fell behind in silence")
            << t << Time(t) << false << 0 << true << 0.0 << 0.0 << fellBehindNotice;
    }
    void trackTimes() {
        QFETCH(quint64, microphone);
        using Time = std::optional<quint64>;
        QFETCH(Time, system);
        QFETCH(bool, hasSignal);
        QFETCH(int, error);
        QFETCH(bool, fellBehind);
        QFETCH(double, microphoneOffset);
        QFETCH(double, systemOffset);
        QFETCH(QString, notice);
        const SystemAudioCapture::Result result{system, hasSignal, error, fellBehind};
        const OnlineAudio stored = RecordingTracks::describe(OnlineAudio(), microphone, result);
        // An absolute tolerance is used because QCOMPARE on doubles compares relatively and is
        // unsuited to an expected 0. At 1e-12 it still tells the smallest expected offset, 1e-7,
        // from zero.
        QVERIFY2(qAbs(stored.microphoneOffset - microphoneOffset) < 1e-12,
                 qPrintable(QString::number(stored.microphoneOffset)));
        QVERIFY2(qAbs(stored.systemOffset - systemOffset) < 1e-12,
                 qPrintable(QString::number(stored.systemOffset)));
        // A missing notice and an empty one count as the same here; the rows write "" for both.
        QCOMPARE(stored.notice.value_or(QString()), notice);
    }

    // About three seconds with the sine microphone and a tone played on the output, stopped
    // with transcription: a listed, selected meeting with both tracks, their offsets and a
    // merged transcript whose remote side is split into speakers.
    void twoTrackRecordingIsTranscribed() {
        // Taken before the start, so the meeting's date can be checked to be no earlier than the
        // request.
        const Date before = Date::now();
        // The spaces and the line break around the title must be gone from the meeting.
        QVERIFY(start(QStringLiteral("  Созвон с клиентом \n"), true));
        QVERIFY2(m_model->recording(), qPrintable(m_model->error().value_or(QString())));
        QVERIFY(!m_model->sheet() && !m_model->error());
        // A copy, because the model drops its recording on the stop while the id and the system
        // capture are needed after that.
        const ActiveRecording recording = *m_model->recording();
        QVERIFY(recording.system);
        QCOMPARE(recording.meeting.title, QStringLiteral("Созвон с клиентом"));
        QVERIFY(recording.meeting.date >= before);
        QVERIFY(!m_model->canTranscribeRecording());
        // The folder is there as soon as the recording runs, and its name is the text form of the
        // meeting's id.
        QCOMPARE(meetingFolders(), QStringList{UuidText::text(recording.meeting.id)});

        QTest::qWait(700);
        QVERIFY2(m_server.play(m_tone), qPrintable(m_server.errorString()));
        // Waits until the tone has reached the system track. Stopping earlier could leave the
        // track silent, and a silence notice would be stored with it.
        CRM_TRY_VERIFY(recording.system->hasSignal());
        QTest::qWait(1000);
        m_model->stopRecording(true);

        QVERIFY(!m_model->recording());
        const QUuid id = recording.meeting.id;
        // Listed once its description is stored.
        CRM_TRY_COMPARE(m_model->listing()->meetings().size(), 1);
        QCOMPARE(m_model->selection(), std::optional<QUuid>(id));
        // The job starts once the disk has told which tracks were kept.
        CRM_TRY_VERIFY(m_model->jobs()->progress());
        QCOMPARE(m_model->jobs()->progress()->id, id);
        QVERIFY(waitForJob());
        QVERIFY2(!m_model->error(), qPrintable(m_model->error().value_or(QString())));

        const QString folder = folderOf(id);
        const QByteArray microphone = ToneAnalysis::decode(folder + QStringLiteral("/audio.wav"));
        const QByteArray system = ToneAnalysis::decode(folder + QStringLiteral("/system.wav"));
        QVERIFY2(ToneAnalysis::seconds(microphone) > 2.5,
                 qPrintable(QString::number(ToneAnalysis::seconds(microphone))));
        QVERIFY(ToneAnalysis::seconds(system) > 2.0);
        // Each file is tested for the tone of its own source, so two swapped tracks would fail
        // here.
        QVERIFY(ToneAnalysis::toneAmplitude(microphone, m_server.sineFrequency()) > 0.1);
        QVERIFY(ToneAnalysis::toneAmplitude(system, systemTone) > 0.03);

        const QJsonObject stored = storedJson(id);
        QCOMPARE(stored.value(QStringLiteral("title")).toString(),
                 QStringLiteral("Созвон с клиентом"));
        // Once transcribed, the key is absent from the JSON rather than stored as false.
        QVERIFY(!stored.contains(QStringLiteral("transcriptionPending")));
        QCOMPARE(stored.value(QStringLiteral("speakerDiarized")).toBool(), true);
        const QJsonObject online = stored.value(QStringLiteral("onlineAudio")).toObject();
        // The default of -1 tells a missing key from a stored offset of 0.
        const double microphoneOffset =
            online.value(QStringLiteral("microphoneOffset")).toDouble(-1);
        const double systemOffset = online.value(QStringLiteral("systemOffset")).toDouble(-1);
        QVERIFY(microphoneOffset >= 0 && systemOffset >= 0);
        // The earlier track is the origin, so the smaller offset is exactly 0 and the larger one
        // is the real distance between the two starts, expected under half a second.
        QVERIFY(qMin(microphoneOffset, systemOffset) == 0);
        QVERIFY2(qMax(microphoneOffset, systemOffset) < 0.5,
                 qPrintable(QString::number(qMax(microphoneOffset, systemOffset))));
        QVERIFY(!online.contains(QStringLiteral("notice")));

        const Meeting listed = m_model->listing()->meetings().first();
        QVERIFY(!listed.transcriptionPending);
        QCOMPARE(listed.speakerDiarized, std::optional<bool>(true));
        QCOMPARE(listed.groupID, std::optional<QUuid>(m_group.id));

        const QString text =
            QString::fromUtf8(TempFolder::read(folder + QStringLiteral("/transcript.txt")));
        const SpeakerTranscript transcript(text);
        // Lines of the microphone are marked "Вы", and speaker 1 comes from the system track. The
        // Russian words checked next are the numbers 440 and 880, the second being systemTone, so
        // speech from both tracks has to be in the merged text.
        QVERIFY2(text.contains(QStringLiteral("] Вы: ")), qPrintable(text));
        QVERIFY2(transcript.detectedSpeakers().contains(1), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("четыреста сорок")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("восемьсот восемьдесят")), qPrintable(text));
    }

    // Every stop without transcription keeps the meeting listed and pending; nothing keeps
    // recording afterwards.
    void stopsWithoutTranscription_data() {
        QTest::addColumn<Stop>("stop");
        QTest::addColumn<bool>("includeSystemAudio");
        QTest::newRow("sign-out locks") << Stop::lock << false;
        QTest::newRow("sign-out locks a two-track recording") << Stop::lock << true;
        QTest::newRow("quit") << Stop::quit << true;
        QTest::newRow("stopped without transcription") << Stop::withoutTranscription << false;
    }
    void stopsWithoutTranscription() {
        QFETCH(Stop, stop);
        QFETCH(bool, includeSystemAudio);
        QVERIFY(start(QStringLiteral("Планёрка"), includeSystemAudio));
        QVERIFY2(m_model->recording(), qPrintable(m_model->error().value_or(QString())));
        const QUuid id = m_model->recording()->meeting.id;
        // Counted while recording, so that the later wait for 0 proves that streams were open and
        // have been closed.
        QCOMPARE(clientStreams(), includeSystemAudio ? 2 : 1);
        QTest::qWait(1000);
        // An unrelated sheet is opened so that the lock case can show that locking closes whatever
        // sheet is up.
        m_model->setSheet(LibrarySheet::addGroup());

        switch (stop) {
        case Stop::lock:
            m_access = false;
            m_model->lock();
            // Checked right after lock(), with no event loop in between: the sheet closes within
            // the call.
            QVERIFY(!m_model->sheet());
            break;
        case Stop::quit:
            m_model->stopRecordingForQuit();
            break;
        default:
            m_model->stopRecording(false);
            break;
        }

        // The recording is over as soon as the call returns, while closing the files and storing
        // the description go on in the background. The listing is therefore read only after the
        // streams are gone and the writes are idle.
        QVERIFY(!m_model->recording());
        CRM_TRY_COMPARE(clientStreams(), 0);
        CRM_TRY_VERIFY(!m_model->writes()->isBusy());
        QVERIFY(!m_model->jobs()->progress());
        QVERIFY(!m_model->error());
        QCOMPARE(m_model->listing()->meetings().size(), 1);
        QCOMPARE(m_model->selection(), std::optional<QUuid>(id));
        const Meeting listed = m_model->listing()->meetings().first();
        QCOMPARE(listed.transcriptionPending, std::optional<bool>(true));
        const QJsonObject stored = storedJson(id);
        QCOMPARE(stored.value(QStringLiteral("transcriptionPending")).toBool(), true);
        QCOMPARE(stored.value(QStringLiteral("audioFile")).toString(), QStringLiteral("audio.wav"));
        // The onlineAudio object is stored for two-track recordings and is absent for a microphone
        // alone.
        QCOMPARE(stored.contains(QStringLiteral("onlineAudio")), includeSystemAudio);
        // The silence notice has to be the same in the listed meeting and in its JSON, since the
        // list would otherwise change after the library is opened again.
        if (includeSystemAudio) {
            // Nothing played on the output.
            QCOMPARE(listed.onlineAudio->notice, std::optional<QString>(silenceNotice));
            QCOMPARE(stored.value(QStringLiteral("onlineAudio"))
                         .toObject()
                         .value(QStringLiteral("notice"))
                         .toString(),
                     silenceNotice);
            QVERIFY(QFileInfo(folderOf(id) + QStringLiteral("/system.wav")).isFile());
        }
        QVERIFY(!QFileInfo::exists(folderOf(id) + QStringLiteral("/transcript.txt")));
        const QByteArray microphone =
            ToneAnalysis::decode(folderOf(id) + QStringLiteral("/audio.wav"));
        // The recording ran for at least one second; the lower bound leaves room for the time the
        // stream needs to begin delivering.
        QVERIFY(ToneAnalysis::seconds(microphone) > 0.7);

        // The microphone's own report of the stop comes later and changes nothing.
        QTest::qWait(100);
        QVERIFY(!m_model->error());
        QCOMPARE(m_model->listing()->meetings().size(), 1);
    }

    // The microphone goes away mid-recording: the recording stops with the interruption text,
    // the audio so far is kept and listed, and nothing is transcribed.
    void microphonePulledMidRecording() {
        QVERIFY(start(QStringLiteral("Обрыв"), false));
        QVERIFY(m_model->recording());
        const QUuid id = m_model->recording()->meeting.id;
        QTest::qWait(800);
        // Unloading the module that provides the source takes the microphone away from the running
        // stream. A null answer from pactl means that the command failed.
        QVERIFY(!m_server
                     .pactl({QStringLiteral("unload-module"),
                             QString::number(m_server.moduleOf(m_server.source()))})
                     .isNull());
        // No stop is called in this test: the model has to notice the loss and end the recording
        // by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!m_model->recording(), 10000);
        CRM_TRY_VERIFY(!m_model->writes()->isBusy());

        // The message is built from a fixed part, saying that the recording broke off and was
        // saved, and the reason given by the microphone.
        QCOMPARE(m_model->error(),
                 std::optional<QString>(QStringLiteral("Запись прервалась. Аудиозапись сохранена в "
                                                       "библиотеке. Микрофон перестал записывать "
                                                       "звук.")));
        QVERIFY(!m_model->jobs()->progress());
        QCOMPARE(m_model->listing()->meetings().size(), 1);
        QCOMPARE(m_model->listing()->meetings().first().id, id);
        QCOMPARE(m_model->selection(), std::optional<QUuid>(id));
        QCOMPARE(m_model->listing()->meetings().first().transcriptionPending,
                 std::optional<bool>(true));
        const QByteArray samples =
            ToneAnalysis::decode(folderOf(id) + QStringLiteral("/audio.wav"));
        QVERIFY2(ToneAnalysis::seconds(samples) >= 0.5,
                 qPrintable(QString::number(ToneAnalysis::seconds(samples))));
        QVERIFY(ToneAnalysis::toneAmplitude(samples, m_server.sineFrequency()) > 0.1);
        // Gives late reports of the lost stream time to arrive; they must not list the meeting a
        // second time.
        QTest::qWait(100);
        QCOMPARE(m_model->listing()->meetings().size(), 1);
    }

    // The meeting folder is prepared by the library's writes in the background: while the disk
    // has not answered, the start is under way and the window's loop runs; what happened
    // meanwhile decides how it ends.
    void startWhileTheDiskIsHeld_data() {
        QTest::addColumn<HeldStart>("meanwhile");
        QTest::addColumn<bool>("includeSystemAudio");
        QTest::newRow("nothing: the recording starts") << HeldStart::goesOn << false;
        QTest::newRow("nothing: both tracks start") << HeldStart::goesOn << true;
        QTest::newRow("the sheet is closed") << HeldStart::sheetClosed << false;
        QTest::newRow("the sheet of a two-track start is closed") << HeldStart::sheetClosed << true;
        QTest::newRow("the user signs out") << HeldStart::signedOut << false;
        QTest::newRow("the Meetings folder goes") << HeldStart::meetingsGone << false;
    }
    void startWhileTheDiskIsHeld() {
        QFETCH(HeldStart, meanwhile);
        QFETCH(bool, includeSystemAudio);
        // Installed before the start, so the first write, the one that prepares the folder, is
        // already caught. Held by pointer so that reset() can let the writes go in the middle of
        // the test.
        auto held = std::make_unique<HeldWrites>(m_model->writes());
        m_model->setSheet(LibrarySheet::recordMicrophone());
        m_model->startRecording(QStringLiteral("Запись"), m_group.id, includeSystemAudio);
        QVERIFY(held->waitForHeldCount());
        QTest::qWait(200);
        QVERIFY(m_model->recordingStarter()->isStarting());
        QVERIFY(!m_model->recording());
        // Creating the meeting folder is itself one of the held writes, so the disk shows nothing
        // yet although the start is under way.
        QVERIFY(meetingFolders().isEmpty());
        QVERIFY(actWhileStarting(meanwhile));
        // Lets the disk answer. What the user did above was done before this point, so the start
        // finds it when it goes on.
        held.reset();
        CRM_TRY_VERIFY(!m_model->recordingStarter()->isStarting());
        CRM_TRY_VERIFY(!m_model->writes()->isBusy());

        if (meanwhile == HeldStart::goesOn) {
            QVERIFY2(m_model->recording(), qPrintable(m_model->error().value_or(QString())));
            QCOMPARE(clientStreams(), includeSystemAudio ? 2 : 1);
            const QUuid id = m_model->recording()->meeting.id;
            QCOMPARE(meetingFolders(), QStringList{UuidText::text(id)});
            QCOMPARE(storedJson(id).value(QStringLiteral("title")).toString(),
                     QStringLiteral("Запись"));
            return;
        }
        QVERIFY(!m_model->recording());
        CRM_TRY_COMPARE(clientStreams(), 0);
        QVERIFY(meetingFolders().isEmpty());
        // A lost Meetings folder is a failure, so the sheet closes and the error gives a reason
        // after the prefix. A closed sheet or a sign-out is the user's own withdrawal and ends
        // without a message.
        if (meanwhile == HeldStart::meetingsGone) {
            QVERIFY(!m_model->sheet());
            QVERIFY2(m_model->error() && m_model->error()->startsWith(startPrefix) &&
                         m_model->error()->size() > startPrefix.size(),
                     qPrintable(m_model->error().value_or(QString())));
        } else {
            QVERIFY(!m_model->error());
        }
    }

    // The microphone connects to the sound server and creates its file as a write into the
    // meeting's folder: while it has not answered, the start is under way and the window's loop
    // runs; a start no longer wanted once it answers lets the microphone go and removes the
    // prepared folder.
    void microphoneStartsInTheBackground_data() {
        QTest::addColumn<HeldStart>("meanwhile");
        QTest::newRow("nothing: the recording starts") << HeldStart::goesOn;
        QTest::newRow("the sheet is closed") << HeldStart::sheetClosed;
        QTest::newRow("the user signs out") << HeldStart::signedOut;
    }
    void microphoneStartsInTheBackground() {
        QFETCH(HeldStart, meanwhile);
        // The folder is prepared in the catalog's turn; the writes into the folder wait.
        HeldCalls<QString> writes(
            [this](HeldCalls<QString>::Gate gate) { m_model->writes()->setGate(std::move(gate)); });
        // Writes are held per key. Letting the catalog's key through allows the meeting folder to
        // be created, while writes under the meeting's own key stay held.
        writes.release(LibraryStore::catalogFile);
        m_model->setSheet(LibrarySheet::recordMicrophone());
        m_model->startRecording(QStringLiteral("Запись"), m_group.id, false);
        CRM_TRY_COMPARE(meetingFolders().size(), 1);
        // The model has no recording yet, so the id is read back from the name of the new folder;
        // it gives the key under which the microphone's start waits.
        QVERIFY(writes.waitForHeld(WriteKeys::meeting(*UuidText::parse(meetingFolders().first()))));
        QTest::qWait(200);
        QVERIFY(m_model->recordingStarter()->isStarting());
        QVERIFY(!m_model->recording());
        // Connecting to the server is part of the held write, so no stream may exist before it is
        // released.
        QCOMPARE(clientStreams(), 0);
        QVERIFY(actWhileStarting(meanwhile));
        writes.releaseAll();
        CRM_TRY_VERIFY(!m_model->recordingStarter()->isStarting());
        CRM_TRY_VERIFY(!m_model->writes()->isBusy());

        if (meanwhile == HeldStart::goesOn) {
            QVERIFY2(m_model->recording(), qPrintable(m_model->error().value_or(QString())));
            QVERIFY(!m_model->sheet());
            QCOMPARE(clientStreams(), 1);
            QCOMPARE(meetingFolders(),
                     QStringList{UuidText::text(m_model->recording()->meeting.id)});
            return;
        }
        QVERIFY(!m_model->recording());
        QVERIFY(!m_model->error());
        CRM_TRY_COMPARE(clientStreams(), 0);
        // The folder existed when the user withdrew, so an empty list here shows that the start
        // cleaned up after itself.
        QVERIFY(meetingFolders().isEmpty());
    }

    // The captures end and the meeting's description is stored by the library's writes: while
    // the disk has not answered, the recording is over, the window's loop runs and nothing is
    // listed yet; once it answers, the meeting shows as the stop and what the user did meanwhile
    // decide.
    void stopWhileTheDiskIsHeld_data() {
        QTest::addColumn<HeldStop>("meanwhile");
        QTest::newRow("stop") << HeldStop::listed;
        QTest::newRow("stop and transcribe") << HeldStop::transcribed;
        QTest::newRow("interrupted") << HeldStop::interrupted;
        QTest::newRow("stop and transcribe, then sign out") << HeldStop::signedOut;
        QTest::newRow("another section chosen") << HeldStop::sectionChanged;
        QTest::newRow("the audio file goes") << HeldStop::audioGone;
        QTest::newRow("the audio file holds no sample") << HeldStop::audioEmptied;
    }
    void stopWhileTheDiskIsHeld() {
        QFETCH(HeldStop, meanwhile);
        QVERIFY(start(QStringLiteral("Планёрка"), false));
        QVERIFY2(m_model->recording(), qPrintable(m_model->error().value_or(QString())));
        const QUuid id = m_model->recording()->meeting.id;
        QTest::qWait(800);

        // Installed only once the recording is running, so it catches the writes of the stop and
        // not those of the start.
        auto held = std::make_unique<HeldWrites>(m_model->writes());
        const QString interruption = QStringLiteral("Микрофон перестал записывать звук.");
        // A stop followed by a sign-out asks for transcription, so the check at the end that no
        // job ran has something to prove. The remaining events follow a stop without it.
        if (meanwhile == HeldStop::interrupted)
            m_model->stopRecording(false, interruption);
        else
            m_model->stopRecording(meanwhile == HeldStop::transcribed ||
                                   meanwhile == HeldStop::signedOut);
        QVERIFY(!m_model->recording());
        QVERIFY(held->waitForHeldCount());
        QTest::qWait(200);
        // With the writes held there must be no listed meeting, no selection and no error, since
        // the outcome is not known until the disk answers.
        QVERIFY(m_model->listing()->meetings().isEmpty());
        QVERIFY(!m_model->selection());
        QVERIFY(!m_model->error());
        QVERIFY(m_model->writes()->isBusy());
        // The microphone is let go at once: only closing its file waits for the disk.
        CRM_TRY_COMPARE(clientStreams(), 0);
        // Checked again after the stream is gone: the writes are still busy, so the microphone was
        // released without waiting for the disk.
        QVERIFY(m_model->writes()->isBusy());
        switch (meanwhile) {
        case HeldStop::signedOut:
            m_access = false;
            m_model->lock();
            break;
        case HeldStop::sectionChanged:
            // The meeting belongs to m_group, so the user is now looking at a section where it
            // does not appear. It is still added to the meetings, but the section stays as chosen
            // and nothing is selected.
            m_model->listing()->setSection(LibrarySection::ungrouped());
            break;
        case HeldStop::audioGone:
            QVERIFY(QFile::remove(folderOf(id) + QStringLiteral("/audio.wav")));
            break;
        case HeldStop::audioEmptied: {
            // In its place, a file that never got a sample: no recording to transcribe.
            const QString audio = folderOf(id) + QStringLiteral("/audio.wav");
            QVERIFY(writeFile(audio + QStringLiteral(".new"), MediaFixtures::emptyWav()));
            // rename() from the C library replaces an existing file in one step, whereas
            // QFile::rename() refuses when the target exists. The recorder keeps writing to the
            // file it has open, which no longer has a name, so the path leads to the empty WAV.
            QCOMPARE(std::rename(QFile::encodeName(audio + QStringLiteral(".new")).constData(),
                                 QFile::encodeName(audio).constData()),
                     0);
            break;
        }
        default:
            break;
        }
        held.reset();
        CRM_TRY_VERIFY(!m_model->writes()->isBusy());
        CRM_TRY_COMPARE(clientStreams(), 0);

        // A missing file and one without samples end the same way: an error about the audio file,
        // and no meeting in the list.
        if (meanwhile == HeldStop::audioGone || meanwhile == HeldStop::audioEmptied) {
            QCOMPARE(m_model->error(),
                     std::optional<QString>(QStringLiteral(
                         "Аудиофайл недоступен. Проверьте микрофон и свободное место на диске.")));
            QVERIFY(m_model->listing()->meetings().isEmpty());
            return;
        }
        QCOMPARE(m_model->listing()->meetings().size(), 1);
        QCOMPARE(m_model->listing()->meetings().first().id, id);
        QCOMPARE(storedJson(id).value(QStringLiteral("audioFile")).toString(),
                 QStringLiteral("audio.wav"));
        QVERIFY(ToneAnalysis::seconds(
                    ToneAnalysis::decode(folderOf(id) + QStringLiteral("/audio.wav"))) > 0.5);
        if (meanwhile == HeldStop::sectionChanged) {
            QCOMPARE(m_model->listing()->section(),
                     std::optional<LibrarySection>(LibrarySection::ungrouped()));
            QVERIFY(!m_model->selection());
        } else {
            QCOMPARE(m_model->selection(), std::optional<QUuid>(id));
        }
        if (meanwhile == HeldStop::transcribed) {
            // The job begins some time after the writes are idle. waitForJob() alone would return
            // before that and the transcription would be missed.
            CRM_TRY_VERIFY(m_model->jobs()->progress());
            QCOMPARE(m_model->jobs()->progress()->id, id);
            QVERIFY(waitForJob());
            QVERIFY2(!m_model->error(), qPrintable(m_model->error().value_or(QString())));
            QVERIFY(!m_model->listing()->meetings().first().transcriptionPending);
            return;
        }
        // Leaves time for a job that should not start. For the sign-out case this shows that the
        // transcription asked for with the stop was given up and the meeting stays pending.
        QTest::qWait(300);
        QVERIFY(!m_model->jobs()->progress());
        QCOMPARE(m_model->listing()->meetings().first().transcriptionPending,
                 std::optional<bool>(true));
        if (meanwhile == HeldStop::interrupted)
            QCOMPARE(m_model->error(),
                     std::optional<QString>(
                         QStringLiteral("Запись прервалась. Аудиозапись сохранена в библиотеке. ") +
                         interruption));
        else
            QVERIFY(!m_model->error());
    }

    // A disk that stays slower than the sound until a track's buffer is full: the recording
    // says so at once, naming the track and the cause, and keeps what it has. The microphone's
    // track ends the recording as an interruption does; the system track stops, the recording
    // goes on, and the stop stores why the track is short.
    void diskFallsBehind_data() {
        QTest::addColumn<QString>("track");
        QTest::newRow("microphone") << "audio.wav";
        QTest::newRow("system sound") << "system.wav";
    }
    void diskFallsBehind() {
        QFETCH(QString, track);
        const bool system = track == QLatin1String("system.wav");
        // Set before the start, so the writers of this recording are created with a buffer of one
        // second. cleanup() puts the value back.
        TrackWriter::setBufferSecondsForTesting(1);
        // Holds the syncs of files with this name, so one track stalls while the other one is
        // written as usual.
        HeldSyncs syncs(track);
        QVERIFY(start(QStringLiteral("Медленный диск"), system));
        QVERIFY2(m_model->recording(), qPrintable(m_model->error().value_or(QString())));
        const ActiveRecording recording = *m_model->recording();
        const QString path = folderOf(recording.meeting.id) + u'/' + track;
        QVERIFY(syncs.waitForHeld(path));

        // The sound fills the buffer's second in real time, however busy the machine is.
        if (system) {
            QTRY_VERIFY_WITH_TIMEOUT(recording.system->resultSoFar().fellBehind, 15000);
            // The sync is still held at this point, so the track was given up while the disk was
            // silent and not after it had answered.
            QVERIFY(syncs.isHeld(path));
            // The extra half second is recorded by the microphone alone. It is the source of the
            // difference of more than 0.4 s between the two files that is checked below.
            QTest::qWait(500);
            QVERIFY(m_model->recording());
            m_model->stopRecording(false);
        } else {
            // Nothing calls stopRecording() for the microphone: its full buffer alone has to end
            // the recording.
            QTRY_VERIFY_WITH_TIMEOUT(!m_model->recording(), 15000);
            QVERIFY(syncs.isHeld(path));
        }
        // The track's file closes once the disk answers.
        QTest::qWait(200);
        // The recording may be over, but the file cannot be closed while its sync is held, so the
        // writes stay busy until releaseAll().
        QVERIFY(m_model->writes()->isBusy());
        syncs.releaseAll();
        CRM_TRY_VERIFY(!m_model->writes()->isBusy());

        QCOMPARE(m_model->listing()->meetings().size(), 1);
        const Meeting listed = m_model->listing()->meetings().first();
        const QByteArray microphone =
            ToneAnalysis::decode(folderOf(listed.id) + QStringLiteral("/audio.wav"));
        QVERIFY(ToneAnalysis::toneAmplitude(microphone, m_server.sineFrequency()) > 0.1);
        // A short system track is described by a notice on the meeting, not by an error, as the
        // recording itself went well; for the microphone the same cause is an error of the model.
        if (system) {
            QVERIFY(!m_model->error());
            QCOMPARE(listed.onlineAudio->notice, std::optional<QString>(fellBehindNotice));
            QCOMPARE(storedJson(listed.id)
                         .value(QStringLiteral("onlineAudio"))
                         .toObject()
                         .value(QStringLiteral("notice"))
                         .toString(),
                     fellBehindNotice);
            // The microphone went on after the system track stopped.
            const double stopped = ToneAnalysis::seconds(
                ToneAnalysis::decode(folderOf(listed.id) + QStringLiteral("/system.wav")));
            QVERIFY2(ToneAnalysis::seconds(microphone) > stopped + 0.4,
                     qPrintable(QStringLiteral("%1 s of the microphone, %2 s of system sound")
                                    .arg(ToneAnalysis::seconds(microphone))
                                    .arg(stopped)));
        } else {
            QCOMPARE(m_model->error(),
                     std::optional<QString>(QStringLiteral(
                         "Запись прервалась. Аудиозапись сохранена в библиотеке. Диск не успевал "
                         "сохранять звук микрофона.")));
            QVERIFY(!m_model->jobs()->progress());
            QCOMPARE(listed.transcriptionPending, std::optional<bool>(true));
            // The bound is above the one second that the buffer holds, so sound from before the
            // stall must be in the file as well as what was waiting in the buffer.
            QVERIFY2(ToneAnalysis::seconds(microphone) >= 1.5,
                     qPrintable(QString::number(ToneAnalysis::seconds(microphone))));
        }
    }

    // Refused starts change nothing and say nothing.
    void refusedStarts_data() {
        QTest::addColumn<Refusal>("refusal");
        QTest::newRow("title of spaces and line breaks") << Refusal::blankTitle;
        QTest::newRow("group not in the catalog") << Refusal::unknownGroup;
        QTest::newRow("no library open") << Refusal::noLibrary;
        QTest::newRow("signed out") << Refusal::signedOut;
        QTest::newRow("a job runs") << Refusal::jobRunning;
        QTest::newRow("a start is under way") << Refusal::starting;
    }
    void refusedStarts() {
        QFETCH(Refusal, refusal);
        QString title = QStringLiteral("Запись");
        QUuid group = m_group.id;
        // Keeps the model in its busy state for as long as the object lives, so it has to stay in
        // scope until the last check.
        std::unique_ptr<ControllerFixture::BusyState> busy;
        switch (refusal) {
        case Refusal::blankTitle:
            title = QStringLiteral("  \n\t ");
            break;
        case Refusal::unknownGroup:
            group = QUuid::createUuid();
            break;
        case Refusal::noLibrary: // a controller never given a library
            // Replaces the opened model from init() with one on which open() is not called.
            m_model = std::make_unique<LibraryModel>([this] { return m_access; }, nullptr);
            break;
        case Refusal::signedOut:
            // Access is withdrawn without calling lock(), so the refusal has to come from
            // startRecording() asking for access itself.
            m_access = false;
            break;
        case Refusal::jobRunning:
            // The assignment inside QVERIFY is intended: it stores the busy state and fails the
            // test if none could be made.
            QVERIFY(busy = makeBusy(*m_model, Busy::progress, m_access));
            break;
        case Refusal::starting:
            QVERIFY(busy = makeBusy(*m_model, Busy::startingRecording, m_access));
            break;
        }
        m_model->setSheet(LibrarySheet::recordMicrophone());
        // Counted after the busy state is set up, because that may have writes of its own waiting.
        // The start must add none to this number.
        const int writes = m_model->writes()->pendingCount();
        m_model->startRecording(title, group, false);
        // Stays true only for the start that was already under way; the refused request neither
        // ends it nor begins another.
        QCOMPARE(m_model->recordingStarter()->isStarting(), refusal == Refusal::starting);
        QTest::qWait(300);
        // A start that went on would have asked for its folder by now.
        QCOMPARE(m_model->writes()->pendingCount(), writes);
        QVERIFY(!m_model->recording());
        // A refusal leaves the setup sheet open, unlike a failed start, which closes it and shows
        // an error.
        QCOMPARE(m_model->sheet()->kind(), LibrarySheet::Kind::recordMicrophone);
        QVERIFY(!m_model->error());
        QVERIFY(meetingFolders().isEmpty());
    }

    // A start that fails closes the sheet with the reason and leaves no meeting folder; one
    // whose sheet was closed meanwhile leaves nothing and says nothing.
    void failedStarts_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("includeSystemAudio");
        // An empty message means that the start has to end without any error.
        QTest::addColumn<QString>("message"); // "prefix" for the start prefix and any reason
        // A monitor delivers the sound of an output and is not accepted as a microphone, so the
        // user gets the same advice as with no sound server at all.
        QTest::newRow("default input is a monitor")
            << "monitor" << false << QString(startPrefix + checkMicrophone);
        QTest::newRow("no sound server")
            << "no server" << false << QString(startPrefix + checkMicrophone);
        // When system sound is asked for, the missing server is reported with a message of its
        // own, without the microphone prefix.
        QTest::newRow("no sound server for system sound")
            << "no server" << true
            << "Для записи системного звука нужна звуковая система (PulseAudio или PipeWire) с "
               "устройством вывода по умолчанию.";
        QTest::newRow("the Meetings folder is gone") << "no meetings" << false << "prefix";
        QTest::newRow("sheet closed while starting") << "cancel" << false << "";
        QTest::newRow("sheet closed while system sound starts") << "cancel" << true << "";
        QTest::newRow("signed out while starting") << "sign out" << true << "";
        QTest::newRow("group deleted while starting") << "delete group" << false << "";
    }
    void failedStarts() {
        QFETCH(QString, situation);
        QFETCH(bool, includeSystemAudio);
        QFETCH(QString, message);
        // These three situations are arranged before the start. The others happen after it, since
        // they need a start that is already under way.
        if (situation == QLatin1String("monitor"))
            QVERIFY(!m_server.pactl({QStringLiteral("set-default-source"), m_server.monitor()})
                         .isNull());
        else if (situation == QLatin1String("no server"))
            qputenv("PULSE_SERVER",
                    ("unix:" + m_folder->filePath(QStringLiteral("none"))).toLocal8Bit());
        else if (situation == QLatin1String("no meetings"))
            QVERIFY(QDir(m_root + QStringLiteral("/Meetings")).removeRecursively());

        m_model->setSheet(LibrarySheet::recordMicrophone());
        m_model->startRecording(QStringLiteral("Запись"), m_group.id, includeSystemAudio);
        // startRecording() returns with the start pending, and no event loop runs before the
        // actions below, so they surely meet an unfinished start.
        QVERIFY(m_model->recordingStarter()->isStarting());
        if (situation == QLatin1String("cancel")) {
            m_model->setSheet(std::nullopt);
        } else if (situation == QLatin1String("sign out")) {
            m_access = false;
            m_model->lock();
        } else if (situation == QLatin1String("delete group")) {
            m_model->deleteGroup(m_group.id);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m_model->recordingStarter()->isStarting(), 20000);

        QVERIFY(!m_model->recording());
        // Withdrawn starts stay silent; the rest must close the sheet and leave an error.
        if (message.isEmpty()) {
            QVERIFY(!m_model->error());
        } else {
            QVERIFY(!m_model->sheet());
            QVERIFY(m_model->error());
            if (message == QLatin1String("prefix"))
                QVERIFY2(m_model->error()->startsWith(startPrefix) &&
                             m_model->error()->size() > startPrefix.size(),
                         qPrintable(*m_model->error()));
            else
                QCOMPARE(*m_model->error(), message);
        }
        QVERIFY(meetingFolders().isEmpty());
        QVERIFY(m_model->listing()->meetings().isEmpty());
        // The address goes back before cleanup(), which still asks the sound server for its
        // streams through pactl.
        qputenv("PULSE_SERVER", m_server.serverAddress().toLocal8Bit());
    }

    // What the stop finds: a track gone, a description that cannot be written, a group
    // deleted during the recording.
    // An installation without libpulse: the start says so (not that the sound server or its
    // output is missing) and leaves nothing behind. libpulse is opened once per process, so each
    // start runs in a process of its own.
    void startWithoutLibpulse_data() {
        QTest::addColumn<bool>("includeSystemAudio");
        QTest::newRow("microphone") << false;
        QTest::newRow("microphone and system sound") << true;
    }
    void startWithoutLibpulse() {
        QFETCH(bool, includeSystemAudio);
        // The variable is set only in the child process, which takes this branch and does the real
        // check; the parent skips it and launches the child.
        if (const QByteArray file = qgetenv("CRM_TEST_LIBPULSE"); !file.isEmpty()) {
            // Has to come before start(): once libpulse is loaded, naming another file for it has
            // no effect on this process.
            LibraryOnFirstUse::replaceForTesting("libpulse.so.0", file.constData());
            QVERIFY(start(QStringLiteral("Запись"), includeSystemAudio));
            QVERIFY(!m_model->recording());
            QVERIFY(!m_model->sheet());
            // The cause is the missing library in both rows, so the message is the same with and
            // without system sound.
            QCOMPARE(m_model->error(), std::optional<QString>(startPrefix + libpulseMissing));
            QVERIFY(meetingFolders().isEmpty());
            return;
        }
        // The value passed on is a path in the test's own folder where no file has been put, so
        // loading it fails in the child as it would on a system without the package.
        const OwnProcess child =
            OwnProcess::run(QStringLiteral("CRM_TEST_LIBPULSE"),
                            m_folder->filePath(QStringLiteral("libpulse.so.0")));
        CRM_VERIFY_PASSED(child);
    }

    void stopOutcomes_data() {
        QTest::addColumn<QString>("situation");
        QTest::newRow("no readable track") << "audio removed";
        QTest::newRow("the description cannot be written") << "save fails";
        QTest::newRow("the group was deleted while recording") << "group deleted";
    }
    void stopOutcomes() {
        QFETCH(QString, situation);
        QVERIFY(start(QStringLiteral("Запись"), false));
        QVERIFY(m_model->recording());
        const QUuid id = m_model->recording()->meeting.id;
        QTest::qWait(500);
        // The change is made while the recorder has the file open. Removing it takes away the name
        // only, so recording goes on and the loss shows when the stop looks for the track.
        if (situation == QLatin1String("audio removed"))
            QVERIFY(QFile::remove(folderOf(id) + QStringLiteral("/audio.wav")));
        else if (situation == QLatin1String("save fails"))
            QVERIFY(blockFile(folderOf(id) + QStringLiteral("/meeting.json")));
        else
            m_model->deleteGroup(m_group.id);
        // Each situation is in place before the stop, which then has to cope with it while storing
        // the meeting.
        m_model->stopRecording(false);
        QVERIFY(!m_model->recording());
        QVERIFY(!m_model->jobs()->progress());
        // A group deletion is written in the background; the list follows once it is stored.
        QVERIFY(QTest::qWaitFor([this] { return !m_model->writes()->isBusy(); }, 20000));

        // The meeting is not listed, but its folder is left on the disk with the description
        // written at the start, still marked as pending.
        if (situation == QLatin1String("audio removed")) {
            QCOMPARE(m_model->error(),
                     std::optional<QString>(QStringLiteral(
                         "Аудиофайл недоступен. Проверьте микрофон и свободное место на диске.")));
            QVERIFY(m_model->listing()->meetings().isEmpty());
            // The folder stays as it was prepared.
            QCOMPARE(storedJson(id).value(QStringLiteral("transcriptionPending")).toBool(), true);
            return;
        }
        // In both remaining cases the audio is intact, so the meeting is listed and selected even
        // if its description could not be stored.
        QCOMPARE(m_model->listing()->meetings().size(), 1);
        QCOMPARE(m_model->selection(), std::optional<QUuid>(id));
        // The error says first that the audio is saved and then why the update failed; the reason
        // comes from the system, so only its presence is checked.
        if (situation == QLatin1String("save fails")) {
            const QString prefix =
                QStringLiteral("Аудио сохранено. Не удалось обновить параметры записи. ");
            QVERIFY2(m_model->error() && m_model->error()->startsWith(prefix) &&
                         m_model->error()->size() > prefix.size(),
                     qPrintable(m_model->error().value_or(QString())));
            return;
        }
        QVERIFY(!m_model->error());
        // Deleting the group does not take the recording with it: the meeting is stored without a
        // group and still shows as a row.
        QVERIFY(!m_model->listing()->meetings().first().groupID);
        QCOMPARE(m_model->listing()->rowCount(), 1);
    }
};

QTEST_MAIN(RecordingTest)
#include "tst_recording.moc"
