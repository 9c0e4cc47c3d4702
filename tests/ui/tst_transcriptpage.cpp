/*
 * Runs a TranscriptPage on a temporary library folder and checks what it shows and does: reading
 * the transcript, failing to read it, links in the text, correcting a speaker and playing a
 * fragment. A test writes a meeting's files with meeting(), builds the page on the model, login
 * and player that init() makes anew for each data row and, where it needs the result, waits for
 * the read. The player from init() records each request and then fails, so playback is checked
 * through its state and m_previews; playingBar() alone uses a real one.
 */
#include "HeldJob.h"
#include "MediaFixtures.h"
#include "PatientWaits.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "WindowFixture.h"
#include "audio/AudioFragmentPlayer.h"
#include "audio/TranscriptSyntax.h"
#include "platform/BackgroundTasks.h"
#include "platform/LocalizedError.h"
#include "signin/CRMLogin.h"
#include "ui/meeting/SpeakerTextView.h"
#include "ui/meeting/TranscriptPage.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollBar>
#include <QSettings>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>

using Track = SpeakerTranscript::AudioTrack;

namespace {

// Microphone lines ("Вы"), remote speakers and one line without a time stamp.
const QString conversation = QStringLiteral("[00:00:01] Вы: Добрый день\n"        // 0
                                            "[00:00:04] Спикер 1: Здравствуйте\n" // 1
                                            "[00:00:06] Вы: Начнём\n"             // 2
                                            "[00:00:10] Спикер 2: Да\n"           // 3
                                            "без метки");                         // 4
// Both lines are the user's own "Вы", so even a two-track meeting with this text has no speaker to
// correct and gets no speaker links.
const QString singleTrack = QStringLiteral("[00:00:01] Вы: Один\n[00:00:03] Вы: Два");

const QString playHint = QStringLiteral("Нажмите на таймкод, чтобы прослушать реплику.");
const QString bothHint = QStringLiteral(
    "Нажмите на таймкод, чтобы прослушать реплику, или на имя, чтобы сменить спикера.");
const QString correctHint =
    QStringLiteral("Нажмите на подпись спикера, чтобы исправить отдельную реплику.");

// isVisibleTo() asks whether a label would show if the page itself were shown, so this works for
// pages on which show() is not called. Comparing the whole list also proves that no other text,
// such as an earlier placeholder, is left on the page.
QStringList shownTexts(const QWidget *page) {
    QStringList texts;
    for (const QLabel *label : page->findChildren<QLabel *>())
        if (label->isVisibleTo(page) && !label->text().isEmpty())
            texts << label->text();
    return texts;
}

QAbstractButton *shownButton(const QWidget *page, const QString &text) {
    for (QAbstractButton *button : page->findChildren<QAbstractButton *>())
        if (button->isVisibleTo(page) && button->text() == text)
            return button;
    return nullptr;
}

QLabel *shownLabel(const QWidget *page, const QString &text) {
    for (QLabel *label : page->findChildren<QLabel *>())
        if (label->isVisibleTo(page) && label->text() == text)
            return label;
    return nullptr;
}

// The links of the interactive text, in order.
QStringList links(const SpeakerTextView *view) {
    return view->links();
}

} // namespace

// m_login, makeLogin(), signIn() and dropLogin() come from the private base. init() only makes the
// login, so a test that expects a fragment to start has to call signIn() itself.
class TranscriptPageTest : public QObject, private WindowFixture::FakeSignIn {
    Q_OBJECT

private:
    // One request to the player's fragment function, with start and duration in seconds of the
    // file, not of the meeting.
    struct Preview {
        QString source;
        double start = 0;
        double duration = 0;
    };

    // The order of these members matters on destruction, which runs from last to first: the player
    // and model go before the settings the model points to, and the folder that holds settings.ini
    // goes last.
    std::unique_ptr<TempFolder> m_temp;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<LibraryModel> m_model;
    std::unique_ptr<AudioFragmentPlayer> m_player;
    // Shared with the player's function and with the calls it queues, so a late one still writes
    // to a live list even after init() has put a new list here.
    std::shared_ptr<QList<Preview>> m_previews;

    LibraryStore store() const { return LibraryStore(m_temp->filePath(QStringLiteral("Library"))); }

    // A meeting folder with the given files; "transcript.txt" holds `transcript` unless absent.
    Meeting meeting(bool twoTrack, const std::optional<QString> &transcript,
                    const QStringList &files = {}) {
        const Meeting value =
            ControllerFixture::meetingWithFiles(QStringLiteral("Встреча"), twoTrack, files);
        // QVERIFY returns without a value when it fails, which does not compile in a function
        // returning a Meeting, so it sits in a lambda. A failed write therefore marks the test as
        // failed, but the caller still gets the meeting and carries on.
        [&] { QVERIFY(ControllerFixture::writeMeetingFiles(store(), value, transcript, files)); }();
        return value;
    }

    // Ends on success or failure alike, so the caller still has to check which of the two
    // happened. A pending meeting starts no read, so there is nothing to wait for here until it is
    // done.
    static void waitForRead(const TranscriptPage &page) {
        CRM_TRY_VERIFY(page.transcript() || page.readError());
    }

private slots:
    void initTestCase() {
        // As the program's main does, before anything of Qt Multimedia is used.
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        TestEnvironment::prepare();
    }

    void init() {
        m_temp = std::make_unique<TempFolder>();
        m_settings = std::make_unique<QSettings>(m_temp->filePath(QStringLiteral("settings.ini")),
                                                 QSettings::IniFormat);
        m_model = std::make_unique<LibraryModel>([] { return true; }, m_settings.get());
        makeLogin();
        m_previews = std::make_shared<QList<Preview>>();
        auto previews = m_previews;
        // Records what is asked for and fails, so no sound is needed.
        m_player = std::make_unique<AudioFragmentPlayer>(
            [previews](const QString &source, double start, double duration) -> QByteArray {
                // Queued to the application object, so the list changes on the main thread
                // whichever thread calls this function. The entry arrives only once events are
                // processed, so playUtterance() waits for it instead of reading the list at once.
                QMetaObject::invokeMethod(
                    qApp,
                    [previews, source, start, duration] {
                        previews->append({source, start, duration});
                    },
                    Qt::QueuedConnection);
                throw SystemError::withText(QStringLiteral("Файл не читается."));
            });
    }

    // Background work is finished first, while the player, login and model it may still use exist.
    // This runs after each data row, so no job or read carries over to the next one.
    void cleanup() {
        QVERIFY(WindowFixture::finishBackgroundWork());
        m_player.reset();
        dropLogin();
        m_model.reset();
    }

    // The button is expected only while the meeting has no job of its own, and enabled only while
    // no job runs at all; a job for another meeting leaves it visible but disabled.
    void pendingPlaceholder_data() {
        QTest::addColumn<QString>("job"); // none, other, own
        QTest::addColumn<bool>("description");
        QTest::addColumn<bool>("button");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no job") << "none" << false << true << true;
        QTest::newRow("another meeting's job") << "other" << false << true << false;
        QTest::newRow("its own transcription") << "own" << true << false << false;
    }

    // Pending: the placeholder, no read at all; once transcribed the text appears by itself.
    void pendingPlaceholder() {
        QFETCH(QString, job);
        Meeting pending = meeting(false, std::nullopt);
        pending.transcriptionPending = true;
        QVERIFY(ControllerFixture::show(*m_model, store().root(), LibraryCatalog(), {}));
        std::optional<HeldJob> running;
        if (job != u"none") {
            running.emplace(*m_model, job == u"own" ? pending.id : QUuid::createUuid(),
                            pending.title);
            QVERIFY(running->reached());
        }
        TranscriptPage page(m_model.get(), m_login.get(), store(), pending, m_player.get());

        QVERIFY(shownLabel(&page, QStringLiteral("Аудиозапись сохранена")));
        QFETCH(bool, description);
        QCOMPARE(shownLabel(&page, QStringLiteral("Создаю расшифровку…")) != nullptr, description);
        QFETCH(bool, button);
        QAbstractButton *transcribe = shownButton(&page, QStringLiteral("Расшифровать"));
        QCOMPARE(transcribe != nullptr, button);
        if (transcribe) {
            QFETCH(bool, enabled);
            QCOMPARE(transcribe->isEnabled(), enabled);
        }
        // No file exists: a read would have left an error. A held job's work keeps a thread.
        QTest::qWait(0);
        // With a held job the expected count is 1 and without one 0, so a read still running would
        // make it one too many. processEvents() then delivers the result of a read that had
        // already ended, before both results are checked to be empty.
        CRM_TRY_COMPARE(BackgroundTasks::pool()->activeThreadCount(), running ? 1 : 0);
        QCoreApplication::processEvents();
        QVERIFY(!page.readError() && !page.transcript());

        // The transcription finishes: the key changes and the new text is read.
        if (running)
            QVERIFY(running->end());
        // The file has to exist before setMeeting(), because the change from pending to done is
        // what starts the read; the other way round the read could find nothing and end in an
        // error.
        QVERIFY(ControllerFixture::writeFile(store().file(Meeting::transcriptFile, pending),
                                             singleTrack.toUtf8()));
        Meeting done = pending;
        done.transcriptionPending = false;
        page.setMeeting(done);
        CRM_TRY_VERIFY(page.transcript());
        QVERIFY(!shownLabel(&page, QStringLiteral("Аудиозапись сохранена")));
        auto *view = page.findChild<SpeakerTextView *>();
        QVERIFY(view->isVisibleTo(&page));
        QCOMPARE(view->text(), singleTrack);
    }

    void missingTranscript() {
        const Meeting value = meeting(false, std::nullopt);
        TranscriptPage page(m_model.get(), m_login.get(), store(), value, m_player.get());
        // Has to come before waitForRead(): once the read ends, this text is replaced by the
        // error, and the list compared below allows nothing else.
        QVERIFY(shownLabel(&page, QStringLiteral("Открываю расшифровку…")));
        waitForRead(page);
        const QString expected =
            QStringLiteral("Не удалось открыть расшифровку. Не удалось найти «%1».")
                .arg(store().file(Meeting::transcriptFile, value));
        QCOMPARE(page.readError(), std::optional(expected));
        QVERIFY(!page.transcript());
        QCOMPARE(shownTexts(&page), QStringList{expected});
        QVERIFY(!page.renderedText());
    }

    // Only a regular file of a transcript's size is read: anything else in its place ends the
    // "Открываю расшифровку…" state with the read failure instead of holding a worker forever.
    void transcriptThatIsNoFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code");
        // Opening a FIFO for reading normally blocks until somebody opens it for writing, so a
        // plain open would never return here; the page must report EINVAL instead.
        QTest::newRow("FIFO without a writer") << "fifo" << EINVAL;
        QTest::newRow("endless device") << "device" << EINVAL;
        QTest::newRow("over the size cap") << "large" << EFBIG;
    }
    void transcriptThatIsNoFile() {
        QFETCH(QString, kind);
        QFETCH(int, code);
        const Meeting value = meeting(false, std::nullopt);
        const QString path = store().file(Meeting::transcriptFile, value);
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QByteArray name = QFile::encodeName(path);
        if (kind == u"fifo") {
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        } else if (kind == u"device") {
            // The system's endless device, reached through a link: a transcript's name is
            // followed as the user's file manager would, and no device node need be made.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(TranscriptSyntax::fileLimit + 1)); // sparse: nothing is written
        }

        TranscriptPage page(m_model.get(), m_login.get(), store(), value, m_player.get());
        waitForRead(page);
        const QString expected = QStringLiteral("Не удалось открыть расшифровку. ") +
                                 SystemError(code, path).localizedDescription();
        QCOMPARE(page.readError(), std::optional(expected));
        QVERIFY(!page.transcript());
        QCOMPARE(shownTexts(&page), QStringList{expected});
    }

    // A folder where the file should be is a read failure too; a later good read clears it.
    void failedThenGoodRead() {
        Meeting value = meeting(false, std::nullopt);
        const QString path = store().file(Meeting::transcriptFile, value);
        QDir().mkpath(path);
        TranscriptPage page(m_model.get(), m_login.get(), store(), value, m_player.get());
        waitForRead(page);
        QVERIFY(page.readError()->startsWith(QStringLiteral("Не удалось открыть расшифровку. ")));

        QDir(path).removeRecursively();
        QVERIFY(ControllerFixture::writeFile(path, singleTrack.toUtf8()));
        // Makes the meeting differ from the one whose read failed, and setMeeting() is then
        // expected to read the file again. The folder must be gone first, or the transcript could
        // not be written under its name.
        value.speakerDiarized = true;
        page.setMeeting(value);
        CRM_TRY_VERIFY(page.transcript());
        QVERIFY(!page.readError());
        QCOMPARE(page.renderedText(), std::optional(singleTrack));
    }

    void transcriptArea_data() {
        QTest::addColumn<bool>("twoTrack");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("ownJob");
        QTest::addColumn<QString>("hint"); // empty: the plain text
        QTest::addColumn<QStringList>("links");
        const QString play = QStringLiteral("tessaly-play://utterance/");
        const QString speaker = QStringLiteral("tessaly-speaker://utterance/");
        QTest::newRow("one track with audio")
            << false << singleTrack << QStringList{QStringLiteral("audio.wav")} << false << playHint
            << QStringList{play + u'0', play + u'1'};
        QTest::newRow("one track with video only")
            << false << singleTrack << QStringList{QStringLiteral("film.mp4")} << false << playHint
            << QStringList{play + u'0', play + u'1'};
        QTest::newRow("one track without media")
            << false << singleTrack << QStringList() << false << QString() << QStringList();
        QTest::newRow("two tracks, both files")
            << true << conversation
            << QStringList{QStringLiteral("audio.wav"), QStringLiteral("system.wav")} << false
            << bothHint << QStringList{play + u'0', play + u'1', speaker + u'1',
                                       play + u'2', play + u'3', speaker + u'3'};
        QTest::newRow("two tracks, system file only")
            << true << conversation << QStringList{QStringLiteral("system.wav")} << false
            << bothHint << QStringList{play + u'1', speaker + u'1', play + u'3', speaker + u'3'};
        QTest::newRow("two tracks without files")
            << true << conversation << QStringList() << false << correctHint
            << QStringList{speaker + u'1', speaker + u'3'};
        // While the meeting's own job runs, speakers cannot be corrected: all four stamped lines
        // can be played but none has a speaker link, and the hint speaks of time stamps only.
        QTest::newRow("two tracks during its own job")
            << true << conversation
            << QStringList{QStringLiteral("audio.wav"), QStringLiteral("system.wav")} << true
            << playHint << QStringList{play + u'0', play + u'1', play + u'2', play + u'3'};
        QTest::newRow("two tracks, no speakers")
            << true << singleTrack << QStringList{QStringLiteral("audio.wav")} << false << playHint
            << QStringList{play + u'0', play + u'1'};
    }

    void transcriptArea() {
        QFETCH(bool, twoTrack);
        QFETCH(QString, text);
        QFETCH(QStringList, files);
        QFETCH(bool, ownJob);
        Meeting value = meeting(twoTrack, text, files);
        if (files.contains(QStringLiteral("film.mp4")))
            value.videoFile = QStringLiteral("film.mp4");
        std::optional<HeldJob> running;
        if (ownJob) {
            running.emplace(*m_model, value.id, value.title);
            QVERIFY(running->reached());
        }
        TranscriptPage page(m_model.get(), m_login.get(), store(), value, m_player.get());
        waitForRead(page);

        QFETCH(QString, hint);
        auto *view = page.findChild<SpeakerTextView *>();
        QVERIFY(view->isVisibleTo(&page));
        if (hint.isEmpty()) {
            // The rendered text as it is, without a hint or a link.
            QVERIFY(shownTexts(&page).isEmpty());
            QCOMPARE(view->text(), text);
            QVERIFY(::links(view).isEmpty());
            return;
        }
        QCOMPARE(shownTexts(&page), QStringList{hint});
        QCOMPARE(view->text(), page.renderedText().value());
        QFETCH(QStringList, links);
        QCOMPARE(::links(view), links);

        // The job ends: the labels become links without a new read.
        if (ownJob) {
            QVERIFY(running->end());
            QCOMPARE(shownTexts(&page), QStringList{bothHint});
            QVERIFY(::links(view).contains(QStringLiteral("tessaly-speaker://utterance/1")));
        }
    }

    // Names and corrections show in the text; a new name replaces it.
    void namesApplied() {
        Meeting value = meeting(true, conversation, {QStringLiteral("system.wav")});
        TranscriptPage page(m_model.get(), m_login.get(), store(), value, m_player.get());
        waitForRead(page);
        value.speakerNames = QMap<int, QString>{{1, QStringLiteral("Ольга")}};
        value.speakerAssignments = QMap<int, int>{{3, 1}};
        page.setMeeting(value);
        const QString text = page.findChild<SpeakerTextView *>()->text();
        QVERIFY(text.contains(QStringLiteral("[00:00:04] Ольга: Здравствуйте")));
        QVERIFY(text.contains(QStringLiteral("[00:00:10] Ольга: Да")));
        // Speaker 2 stays in the list although its only line now belongs to speaker 1: the numbers
        // follow the labels in the file, not the corrections.
        QCOMPARE(page.speakerNumbers(), (QList<qint64>{1, 2}));
    }

    // The lines that open no sheet are the user's own, one without a label, and numbers outside 0
    // to 4, the range of lines in the text. A link may carry such a number, so the page has to
    // ignore it without opening anything.
    void editSpeaker_data() {
        QTest::addColumn<qint64>("line");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<qint64>("speaker");
        QTest::newRow("remote speaker") << qint64(1) << true << qint64(1);
        QTest::newRow("corrected line") << qint64(3) << true << qint64(1);
        QTest::newRow("own line") << qint64(0) << false << qint64(0);
        QTest::newRow("no label") << qint64(4) << false << qint64(0);
        QTest::newRow("beyond the text") << qint64(99) << false << qint64(0);
        QTest::newRow("negative") << qint64(-1) << false << qint64(0);
    }

    void editSpeaker() {
        QFETCH(qint64, line);
        Meeting value = meeting(true, conversation, {QStringLiteral("system.wav")});
        value.speakerAssignments = QMap<int, int>{{3, 1}};
        TranscriptPage page(m_model.get(), m_login.get(), store(), value, m_player.get());
        waitForRead(page);
        // Through the link, as a click delivers it.
        page.findChild<SpeakerTextView *>()->handleLink(QVariant::fromValue(
            QUrl(QStringLiteral("tessaly-speaker://utterance/") + QString::number(line))));
        QFETCH(bool, opens);
        QCOMPARE(m_model->sheet().has_value(), opens);
        if (!opens)
            return;
        const LibrarySheet &sheet = *m_model->sheet();
        QCOMPARE(sheet.kind(), LibrarySheet::Kind::correctSpeaker);
        QCOMPARE(sheet.meeting()->id, value.id);
        QCOMPARE(sheet.utterance()->line, line);
        QFETCH(qint64, speaker);
        QCOMPARE(sheet.utterance()->currentSpeaker, speaker);
        QCOMPARE(sheet.speakers(), (QList<qint64>{1, 2}));
    }

    void playUtterance_data() {
        QTest::addColumn<bool>("twoTrack");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<qint64>("line");
        QTest::addColumn<QString>("file"); // empty: nothing plays
        QTest::addColumn<QString>("trackName");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("duration");
        const QStringList both{QStringLiteral("audio.wav"), QStringLiteral("system.wav")};
        // Offsets: microphone 0.5 s, system 2 s.
        QTest::newRow("microphone line") << true << both << qint64(0) << "audio.wav"
                                         << "Микрофон" << 0.5 << 5.0;
        QTest::newRow("remote line") << true << both << qint64(1) << "system.wav"
                                     << "Системный звук" << 2.0 << 6.0;
        QTest::newRow("last remote line") << true << both << qint64(3) << "system.wav"
                                          << "Системный звук" << 8.0 << 23.0;
        QTest::newRow("one track")
            << false << QStringList{QStringLiteral("audio.wav")} << qint64(1) << "audio.wav"
            << "Запись" << 4.0 << 2.0;
        QTest::newRow("no time stamp") << true << both << qint64(4) << ""
                                       << "" << 0.0 << 0.0;
        QTest::newRow("track without file")
            << true << QStringList{QStringLiteral("system.wav")} << qint64(0) << ""
            << "" << 0.0 << 0.0;
        QTest::newRow("beyond the text") << true << both << qint64(40) << ""
                                         << "" << 0.0 << 0.0;
    }

    void playUtterance() {
        QFETCH(bool, twoTrack);
        QFETCH(QStringList, files);
        QFETCH(qint64, line);
        signIn();
        const Meeting value = meeting(twoTrack, conversation, files);
        TranscriptPage page(m_model.get(), m_login.get(), store(), value, m_player.get());
        waitForRead(page);
        page.playUtterance(line);

        QFETCH(QString, file);
        // A copy taken before events are processed: the function from init() fails soon, and the
        // player would by then have left the loading state checked below.
        const AudioFragmentPlayer::State state = m_player->state();
        if (file.isEmpty()) {
            QCOMPARE(state.kind, AudioFragmentPlayer::State::idle);
            return;
        }
        QCOMPARE(state.kind, AudioFragmentPlayer::State::loading);
        QCOMPARE(QFileInfo(state.fragment.source).fileName(), file);
        QFETCH(QString, trackName);
        QFETCH(double, start);
        QFETCH(double, duration);
        QCOMPARE(state.fragment.trackName, trackName);
        QCOMPARE(state.fragment.start, start);
        QCOMPARE(state.fragment.duration, duration);
        CRM_TRY_COMPARE(m_previews->size(), 1);
        QCOMPARE(m_previews->first().start, start);
        QCOMPARE(m_previews->first().duration, duration);
    }

    void signedOutPlaysNothing() {
        const Meeting value = meeting(false, conversation, {QStringLiteral("audio.wav")});
        TranscriptPage page(m_model.get(), m_login.get(), store(), value, m_player.get());
        waitForRead(page);
        page.findChild<SpeakerTextView *>()->handleLink(
            QVariant::fromValue(QUrl(QStringLiteral("tessaly-play://utterance/0"))));
        QCOMPARE(m_player->state().kind, AudioFragmentPlayer::State::idle);
    }

    // Loading bar, a new click replacing it, the failure bar and its dismissal.
    void fragmentBar() {
        signIn();
        const Meeting value = meeting(false, conversation, {QStringLiteral("audio.wav")});
        // On the heap so that the test can destroy the page at the end while the player lives on
        // and can be asked for its state.
        auto page = std::make_unique<TranscriptPage>(m_model.get(), m_login.get(), store(), value,
                                                     m_player.get());
        waitForRead(*page);
        QVERIFY(!shownButton(page.get(), QStringLiteral("Остановить")));

        page->playUtterance(0);
        page->playUtterance(2);
        QCOMPARE(m_player->state().fragment.timestamp, QStringLiteral("[00:00:06]"));
        QVERIFY(shownLabel(page.get(), QStringLiteral("Готовлю фрагмент [00:00:06]…")));
        QVERIFY(shownButton(page.get(), QStringLiteral("Остановить")));

        CRM_TRY_COMPARE(m_player->state().kind, AudioFragmentPlayer::State::failed);
        const QString message = m_player->state().message;
        QVERIFY(message.startsWith(QStringLiteral("Не удалось прослушать фрагмент. ")));
        QLabel *failure = shownLabel(page.get(), message);
        QVERIFY(failure);
        QVERIFY(failure->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(!shownButton(page.get(), QStringLiteral("Остановить")));
        QAbstractButton *close = shownButton(page.get(), QStringLiteral("Закрыть"));
        QVERIFY(close);
        close->click();
        QCOMPARE(m_player->state().kind, AudioFragmentPlayer::State::idle);
        QVERIFY(!shownButton(page.get(), QStringLiteral("Закрыть")));
        QVERIFY(!shownLabel(page.get(), message));

        // Leaving the page ends a fragment under way.
        page->playUtterance(0);
        QCOMPARE(m_player->state().kind, AudioFragmentPlayer::State::loading);
        // The page does not own the player, so it has to stop it when it goes; otherwise the
        // player would stay in loading and then fail with no page left to show it.
        page.reset();
        QCOMPARE(m_player->state().kind, AudioFragmentPlayer::State::idle);
    }

    // A real fragment cut from the meeting's recording and played on the sound server.
    void playingBar() {
        if (!qEnvironmentVariableIsSet("PULSE_SERVER"))
            QSKIP("No sound server for the tests (PULSE_SERVER is unset).");
        signIn();
        const Meeting value =
            meeting(false, QStringLiteral("[00:00:00] Вы: Один\n[00:00:02] Вы: Два"),
                    {QStringLiteral("audio.wav")});
        // Replaces the audio.wav written by meeting() with a real recording, because this test's
        // player reads the file instead of failing on purpose.
        QVERIFY(!MediaFixtures::create(MediaFixtures::wav,
                                       store().file(QStringLiteral("audio.wav"), value), 3.0, 440)
                     .isEmpty());
        // A player of its own, since m_player can only fail. It is declared before the page so
        // that it outlives the page, which was given a pointer to it and stops it on leaving.
        AudioFragmentPlayer player;
        TranscriptPage page(m_model.get(), m_login.get(), store(), value, &player);
        waitForRead(page);
        page.playUtterance(0);
        QTRY_COMPARE_WITH_TIMEOUT(player.state().kind, AudioFragmentPlayer::State::playing, 20000);
        QLabel *label = shownLabel(&page, QStringLiteral("Запись · [00:00:00]"));
        QVERIFY(label);
        QCOMPARE(label->accessibleName(), QStringLiteral("Воспроизводится Запись [00:00:00]"));
        QAbstractButton *stop = shownButton(&page, QStringLiteral("Остановить"));
        QVERIFY(stop);
        stop->click();
        QCOMPARE(player.state().kind, AudioFragmentPlayer::State::idle);
        QVERIFY(!shownLabel(&page, QStringLiteral("Запись · [00:00:00]")));
    }

    // Redraws that change nothing of the text (the same meeting again, another meeting's job)
    // leave the text as it is: the same document, the selection and the scroll position.
    void unchangedRedrawKeepsSelectionAndScroll() {
        // One line per second, with minutes from i / 60 and seconds from i % 60, each padded to
        // two digits: i = 75 gives [00:01:15]. The 300 lines are far more than fit in a page 500
        // pixels high, so there is something to scroll.
        QString text;
        for (int i = 0; i < 300; ++i)
            text += QStringLiteral("[00:%1:%2] Спикер 1: Реплика %3\n")
                        .arg(i / 60, 2, 10, QLatin1Char('0'))
                        .arg(i % 60, 2, 10, QLatin1Char('0'))
                        .arg(i);
        const Meeting value =
            meeting(true, text, {QStringLiteral("audio.wav"), QStringLiteral("system.wav")});
        TranscriptPage page(m_model.get(), m_login.get(), store(), value, m_player.get());
        page.resize(700, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        waitForRead(page);
        auto *view = page.findChild<SpeakerTextView *>();
        CRM_TRY_VERIFY(view->isShowingContent());
        const auto shown = view->document();
        view->select(40, 90);
        QScrollBar *scroller = view->verticalScrollBar();
        scroller->setValue(scroller->maximum() / 2);
        const int offset = scroller->value();
        // At 0 the later comparison would prove nothing, as a redraw that jumped to the top would
        // also give 0.
        QVERIFY(offset > 0);

        page.setMeeting(value);
        const Meeting other =
            ControllerFixture::meeting(QStringLiteral("Другая"), QDateTime::currentDateTimeUtc());
        {
            // The job is for a meeting other than the page's, and its start, its progress and its
            // end may each cause a redraw. end() runs inside the block, so the job is over before
            // the checks.
            HeldJob running(*m_model, other.id, other.title);
            QVERIFY(running.reached());
            QVERIFY(running.report(30));
            QVERIFY(running.end());
        }
        // Lets a redraw that is still queued happen before the comparison; without it the text
        // might look unchanged only because nothing had run yet.
        QCoreApplication::processEvents();
        QCOMPARE(view->document(), shown);
        QCOMPARE(scroller->value(), offset);
        QCOMPARE(view->selectionStart(), 40);
        QCOMPARE(view->selectionEnd(), 90);
    }

    // A click on a time stamp brings the fragment bar above the text: the line under the
    // pointer stays where it was, while the fragment loads, fails and when the bar goes; also
    // at the text's top and in a text too short to scroll. A line where the bar comes to lie
    // would be hidden by it: that one comes down just below the bar and stays in view.
    void fragmentBarKeepsTheLineInPlace_data() {
        // The clicked line comes under the bar when it is the top one shown, that is, when clicked
        // equals scrolledTo. The other rows click three or four lines further down, which leaves
        // room for the bar above the line.
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("scrolledTo"); // the line at the top
        QTest::addColumn<int>("clicked");
        QTest::addColumn<bool>("underTheBar");
        QTest::newRow("scrolled into a long text") << 200 << 100 << 104 << false;
        QTest::newRow("at the top of a long text") << 200 << 0 << 4 << false;
        QTest::newRow("a text shorter than the view") << 4 << 0 << 3 << false;
        QTest::newRow("the first line") << 200 << 0 << 0 << true;
        QTest::newRow("the top line of a scrolled text") << 200 << 100 << 100 << true;
    }
    void fragmentBarKeepsTheLineInPlace() {
        QFETCH(int, lines);
        QFETCH(int, scrolledTo);
        QFETCH(int, clicked);
        QFETCH(bool, underTheBar);
        signIn();
        QString text;
        for (int i = 0; i < lines; ++i)
            text += QStringLiteral("[00:%1:%2] Вы: Реплика %3\n")
                        .arg(i / 60, 2, 10, QLatin1Char('0'))
                        .arg(i % 60, 2, 10, QLatin1Char('0'))
                        .arg(i);
        const Meeting value = meeting(false, text, {QStringLiteral("audio.wav")});
        TranscriptPage page(m_model.get(), m_login.get(), store(), value, m_player.get());
        page.resize(700, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        waitForRead(page);
        auto *view = page.findChild<SpeakerTextView *>();
        CRM_TRY_VERIFY(view->isShowingContent());
        view->scrollToLine(scrolledTo);
        const qsizetype stamp = view->document()->lineStart(clicked) + 3;
        // Gives page coordinates, because the bar moves the view itself: a place measured in the
        // viewport would look unchanged while the line had moved on the page. An empty rectangle
        // means the character is not drawn and is passed on as such.
        const auto onPage = [&] {
            const QRect drawn = view->drawnCharacterRect(stamp);
            return drawn.isEmpty()
                       ? QRect()
                       : QRect(view->viewport()->mapTo(&page, drawn.topLeft()), drawn.size());
        };
        const QRect before = onPage();
        QVERIFY(!before.isEmpty());
        const QPoint click = before.center();
        // The line drawn at the click's place on the page.
        const auto lineAtClick = [&] {
            return view->document()->lineOf(
                view->positionAt(view->viewport()->mapFrom(&page, click), true));
        };
        QCOMPARE(lineAtClick(), clicked);
        const int textTop = view->mapTo(&page, QPoint()).y();
        // The clicked line where the page shows it: in place, or else whole in view.
        const auto checkLine = [&] {
            if (!underTheBar) {
                QCOMPARE(onPage(), before);
                QCOMPARE(lineAtClick(), clicked);
                return;
            }
            // Viewport coordinates this time, so 0 is the edge just below the bar. The top must
            // lie within the first two character heights: for a character 20 pixels high, from 0
            // to 39.
            const QRect drawn = view->drawnCharacterRect(stamp);
            QVERIFY(!drawn.isEmpty());
            QVERIFY(drawn.top() >= 0);
            QVERIFY(drawn.top() < 2 * drawn.height());
        };

        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->viewport()->mapFrom(&page, click));
        QCOMPARE(m_player->state().kind, AudioFragmentPlayer::State::loading);
        QCOMPARE(m_player->state().fragment.timestamp,
                 view->document()->line(clicked).left(10).toString());
        QAbstractButton *stop = shownButton(&page, QStringLiteral("Остановить"));
        QVERIFY(stop);
        QVERIFY(view->mapTo(&page, QPoint()).y() > textTop + 20); // the bar is above the text
        checkLine();
        if (underTheBar)
            QVERIFY(onPage().top() > before.top()); // it did come down
        // A failed check inside checkLine() leaves only the lambda, so the test has to ask here
        // whether one failed and stop by itself.
        if (QTest::currentTestFailed())
            return;

        CRM_TRY_COMPARE(m_player->state().kind, AudioFragmentPlayer::State::failed);
        checkLine();
        if (QTest::currentTestFailed())
            return;

        shownButton(&page, QStringLiteral("Закрыть"))->click();
        QCOMPARE(m_player->state().kind, AudioFragmentPlayer::State::idle);
        // With the bar gone the text starts where it did before. For the rows where the line had
        // to come down, its final place is not compared.
        QCOMPARE(view->mapTo(&page, QPoint()).y(), textTop);
        if (!underTheBar)
            checkLine();
    }
};

QTEST_MAIN(TranscriptPageTest)
#include "tst_transcriptpage.moc"
