/*
 * Drives a meeting's detail page against a real library folder in a temporary directory and checks
 * the buttons, labels, files, clipboard and model errors that result. Each test starts from the
 * fresh folder, model, login and analysis object built in init; it usually stores a meeting with
 * meeting(), builds the view with page(), then waits for the transcript or files, which are read
 * in the background. Held gates stop chosen background calls, so a test can look at the state
 * before an answer arrives or reorder two answers. The view keeps raw pointers to the other
 * fixture objects, so cleanup lets the background work end and then destroys the view first.
 */
#include "../analysis/AnalysisFixtures.h"
#include "HeldCalls.h"
#include "HeldJob.h"
#include "PatientWaits.h"
#include "ScopedUmask.h"
#include "ScriptedFilePanels.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "WindowFixture.h"
#include "analysis/MeetingAnalysis.h"
#include "analysis/ReportFiles.h"
#include "platform/BackgroundTasks.h"
#include "platform/FileExport.h"
#include "signin/CRMLogin.h"
#include "store/LibraryCatalog.h"
#include "store/MeetingMedia.h"
#include "ui/analysis/MeetingAnalysisActions.h"
#include "ui/meeting/MeetingDetailView.h"
#include "ui/meeting/SpeakerTextView.h"
#include "ui/meeting/TranscriptPage.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// One line by the user and one by a numbered speaker. The number matters: speaker names given by
// the user are keyed by it, so key 1 renames "Спикер 1".
const QString conversation = QStringLiteral("[00:00:01] Вы: Добрый день\n"
                                            "[00:00:04] Спикер 1: Здравствуйте");

// Visibility is asked relative to the page, so this also works for a page that was never put on
// screen: a child counts unless it or a parent below the page is hidden. The text must match
// exactly, and null means no such button is shown.
QAbstractButton *shownButton(const QWidget *page, const QString &text) {
    for (QAbstractButton *button : page->findChildren<QAbstractButton *>())
        if (button->isVisibleTo(page) && button->text() == text)
            return button;
    return nullptr;
}

// The same test for labels; a label that exists but is hidden does not count.
bool shownText(const QWidget *page, const QString &text) {
    for (const QLabel *label : page->findChildren<QLabel *>())
        if (label->isVisibleTo(page) && label->text() == text)
            return true;
    return false;
}

QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

} // namespace

// The sign-in base supplies m_login and the helpers that create, fill and drop it. Tests start
// signed out and call signIn() where the page needs a session.
class MeetingDetailViewTest : public QObject, private WindowFixture::FakeSignIn {
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the view goes before the objects it points to and
    // the folder goes last, even when cleanup did not get to reset them.
    std::unique_ptr<TempFolder> m_temp;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<LibraryModel> m_model;
    std::unique_ptr<MeetingAnalysis> m_analysis;
    std::shared_ptr<ScriptedFilePanels> m_panels;
    std::unique_ptr<MeetingDetailView> m_view;

    // Built anew on each call from the temporary folder's path, so init must have created m_temp
    // first.
    LibraryStore store() const { return LibraryStore(m_temp->filePath(QStringLiteral("Library"))); }

    // A listed meeting whose folder holds `transcript` (unless absent) and `files`.
    Meeting meeting(const QString &title, bool twoTrack, const std::optional<QString> &transcript,
                    const QStringList &files = {}) {
        const Meeting value = ControllerFixture::meetingWithFiles(title, twoTrack, files);
        // QVERIFY leaves the enclosing function with a plain return, which a function returning a
        // Meeting cannot do. The lambda gives it a void function to leave; the failure is still
        // recorded and the caller still receives the meeting.
        [&] {
            QVERIFY(ControllerFixture::writeMeetingFiles(store(), value, transcript, files));
            // Read with the library (a folder without a transcript or audio is not listed).
            QVERIFY(ControllerFixture::writeFile(
                store().file(QStringLiteral("meeting.json"), value), value.encoded()));
            QVERIFY(ControllerFixture::refresh(*m_model));
        }();
        return value;
    }

    // Kept until cleanup, so no background read or listing outlives it.
    MeetingDetailView *page(const Meeting &value) {
        // The new view is built before the assignment destroys the one held so far, so a pointer
        // from an earlier call dangles after the next.
        m_view =
            std::make_unique<MeetingDetailView>(m_model.get(), m_login.get(), m_analysis.get(),
                                                store(), value, std::function<void()>(), m_panels);
        return m_view.get();
    }

private slots:
    void initTestCase() {
        // Qt Multimedia reads this variable when it loads its backend, so it has to be set before
        // any page can create a player.
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        TestEnvironment::prepare();
    }

    void init() {
        m_temp = std::make_unique<TempFolder>();
        // An ini file in the temporary folder keeps the tests away from the settings of whoever
        // runs them, and each test starts with none stored.
        m_settings = std::make_unique<QSettings>(m_temp->filePath(QStringLiteral("settings.ini")),
                                                 QSettings::IniFormat);
        m_model = std::make_unique<LibraryModel>([] { return true; }, m_settings.get());
        // The model starts with an empty catalog and no meetings for this root. What a test writes
        // to disk later becomes known to it through a refresh.
        QVERIFY(ControllerFixture::show(*m_model, store().root(), LibraryCatalog(), {}));
        makeLogin();
        m_analysis = std::make_unique<MeetingAnalysis>();
        m_panels = std::make_shared<ScriptedFilePanels>();
    }

    void cleanup() {
        // Background reads may still refer to the page or the model, so they must end before
        // anything below is freed.
        QVERIFY(WindowFixture::finishBackgroundWork());
        // From here on the order follows the raw pointers: the view uses the analysis, the login
        // and the model, so it goes before all three.
        m_view.reset();
        m_analysis.reset();
        dropLogin();
        m_model.reset();
    }

    void groupName_data() {
        QTest::addColumn<QString>("group"); // none, gone, kept
        QTest::addColumn<QString>("shown");
        QTest::newRow("no group") << "none"
                                  << "Без группы";
        QTest::newRow("group no longer in the catalog") << "gone"
                                                        << "Без группы";
        QTest::newRow("group of the catalog") << "kept"
                                              << "Проекты";
    }

    void groupName() {
        QFETCH(QString, group);
        const MeetingGroup projects{QUuid::createUuid(), QStringLiteral("Проекты")};
        LibraryCatalog catalog;
        catalog.groups = {projects};
        // The catalog has to be on disk before the refresh, which is how the model learns the
        // group's name.
        QVERIFY(ControllerFixture::writeFile(store().root() + QStringLiteral("/library.json"),
                                             catalog.encoded()));
        QVERIFY(ControllerFixture::refresh(*m_model));
        Meeting value = meeting(QStringLiteral("Встреча"), false, std::nullopt);
        // A fresh id matches nothing in the catalog, so the page has to fall back to the name used
        // for no group. The id is set on the copy handed to the page; the stored meeting.json has
        // no group.
        if (group == u"gone")
            value.groupID = QUuid::createUuid();
        if (group == u"kept")
            value.groupID = projects.id;
        auto view = page(value);
        QFETCH(QString, shown);
        QCOMPARE(view->groupName(), shown);
        QVERIFY(shownButton(view, shown));
    }

    // Before the transcript is read there is nothing to analyse, copy or export; afterwards the
    // controls appear by themselves and carry the names the user gave.
    void transcriptEnablesActions() {
        Meeting value = meeting(QStringLiteral("Встреча"), true, conversation,
                                {QStringLiteral("audio.wav"), QStringLiteral("system.wav")});
        // Key 1 belongs to "Спикер 1" in the stored text. The file keeps the numbered label, and
        // the name is put in when the text is copied.
        value.speakerNames = QMap<int, QString>{{1, QStringLiteral("Ольга")}};
        auto view = page(value);
        // These checks run before control returns to the event loop, so the background read cannot
        // have been delivered yet. The analysis button is absent at this point, while the copy and
        // export buttons are present but disabled.
        QVERIFY(!shownButton(view, QStringLiteral("Проанализировать…")));
        QAbstractButton *copy = shownButton(view, QStringLiteral("Копировать текст"));
        QAbstractButton *exportButton = shownButton(view, QStringLiteral("Экспорт TXT…"));
        QVERIFY(copy && exportButton);
        QVERIFY(!copy->isEnabled());
        QVERIFY(!exportButton->isEnabled());

        CRM_TRY_VERIFY(view->transcriptPage()->transcript());
        QAbstractButton *analyze = shownButton(view, QStringLiteral("Проанализировать…"));
        QVERIFY(analyze);
        QVERIFY(analyze->isEnabled());
        QCOMPARE(analyze->toolTip(), QStringLiteral("Создать отчёт по расшифровке"));
        QVERIFY(copy->isEnabled());
        QVERIFY(exportButton->isEnabled());
        // The copied text must say "Ольга: Здравствуйте" where the file says "Спикер 1:
        // Здравствуйте".
        copy->click();
        QVERIFY(
            QGuiApplication::clipboard()->text().contains(QStringLiteral("Ольга: Здравствуйте")));
    }

    void mediaAndSpeakerControls_data() {
        QTest::addColumn<bool>("twoTrack");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("diarized");
        QTest::addColumn<bool>("ownJob");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("absent");
        const QString single = QStringLiteral("[00:00:01] Вы: Один");
        const QStringList both{QStringLiteral("audio.wav"), QStringLiteral("system.wav")};
        QTest::newRow("two tracks with speakers")
            << true << conversation << both << false << false
            << QStringList{"Микрофон", "Системный звук", "Имена спикеров…"}
            << QStringList{"Разметить спикеров", "Аудио"};
        QTest::newRow("two tracks without speakers, not split")
            << true << single << both << false << false << QStringList{"Разметить спикеров"}
            << QStringList{"Имена спикеров…"};
        QTest::newRow("split running") << true << single << both << false << true << QStringList{}
                                       << QStringList{"Разметить спикеров"};
        // The transcript still names no speaker, but the meeting is marked as split, so the split
        // is not offered again and there are no names to edit.
        QTest::newRow("split found nobody")
            << true << single << both << true << false << QStringList{}
            << QStringList{"Разметить спикеров", "Имена спикеров…"};
        QTest::newRow("single track with audio")
            << false << single << QStringList{"audio.wav"} << false << false << QStringList{"Аудио"}
            << QStringList{"Микрофон", "Разметить спикеров"};
        // The sole file is the video, so a video button appears and no audio button does.
        QTest::newRow("single track with video")
            << false << single << QStringList{"clip.mp4"} << false << false << QStringList{"Видео"}
            << QStringList{"Аудио"};
    }

    void mediaAndSpeakerControls() {
        QFETCH(bool, twoTrack);
        QFETCH(QString, transcript);
        QFETCH(QStringList, files);
        QFETCH(bool, diarized);
        QFETCH(bool, ownJob);
        Meeting value = meeting(QStringLiteral("Встреча"), twoTrack, transcript, files);
        // A file in the folder is not enough for a video button: the meeting itself has to name it
        // as its video.
        if (files.contains(QStringLiteral("clip.mp4")))
            value.videoFile = QStringLiteral("clip.mp4");
        if (diarized)
            value.speakerDiarized = true;
        // Lives to the end of the test, so the meeting's job is still running while the page is
        // built and checked. It goes out of scope before cleanup waits for background work.
        std::optional<HeldJob> running;
        if (ownJob) {
            running.emplace(*m_model, value.id, value.title);
            QVERIFY(running->reached());
        }
        auto view = page(value);
        // Without this wait the checks for absent buttons could pass just because the page had not
        // finished building its controls.
        CRM_TRY_VERIFY(view->transcriptPage()->transcript());
        QFETCH(QStringList, shown);
        for (const QString &text : shown)
            QVERIFY2(shownButton(view, text), qPrintable(text));
        QFETCH(QStringList, absent);
        for (const QString &text : absent)
            QVERIFY2(!shownButton(view, text), qPrintable(text));
        // Compared in both directions: the progress text must be shown with a running job and must
        // be missing without one.
        QCOMPARE(shownText(view, QStringLiteral("Размечаю спикеров…")), ownJob);
        // Deleting waits for the meeting's own job.
        QCOMPARE(shownButton(view, QStringLiteral("Удалить встречу…"))->isEnabled(), !ownJob);
    }

    void proposedExportName_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::newRow("slashes") << "Итоги 1/2/3"
                                 << "Итоги 1-2-3.txt";
        QTest::newRow("colons stay") << "Созвон 10:30"
                                     << "Созвон 10:30.txt";
        // 255 bytes at most, less the 8 the atomic writer's temporary name adds.
        const QString zhe(1, QChar(0x0416)); // two bytes in UTF-8
        // 255 less 8 leaves 247 bytes, and ".txt" takes 4 of them, so the title may use 243. At
        // two bytes a letter 121 letters make 242 bytes; a 122nd would need 244, so the cut falls
        // there and not in the middle of a letter.
        QTest::newRow("long Cyrillic title") << zhe.repeated(200) << zhe.repeated(121) + ".txt";
        // 242 bytes of x and one for "e" would just fit, but the combining accent adds two more
        // and makes 245. Cutting off the accent alone would change the letter, so the "e" goes
        // with it.
        QTest::newRow("an accent stays with its letter")
            << QString(242, u'x') + QStringLiteral("e\u0301") << QString(242, u'x') + ".txt";
        // Exactly at the limit of 243 bytes, so nothing is cut.
        QTest::newRow("fits as it is") << QString(243, u'x') << QString(243, u'x') + ".txt";
    }

    void proposedExportName() {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QCOMPARE(MeetingDetailView::proposedExportName(title), name);
    }

    void exportText_data() {
        QTest::addColumn<QString>("target"); // cancel, other, transcript, link, folder
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QString>("error");
        QTest::newRow("written") << "other" << true << QByteArray("текст") << QString();
        QTest::newRow("cancelled") << "cancel" << true << QByteArray("<none>") << QString();
        QTest::newRow("signed out") << "other" << false << QByteArray("<none>") << QString();
        // Choosing the meeting's own transcript as the target must leave it as it was. The refusal
        // is silent: the expected error is empty.
        QTest::newRow("the stored transcript")
            << "transcript" << true << QByteArray("[00:00:01] Вы: Один") << QString();
        // The same file reached by another path, so comparing path strings would not be enough to
        // protect it.
        QTest::newRow("a link to the stored transcript")
            << "link" << true << QByteArray("[00:00:01] Вы: Один") << QString();
        QTest::newRow("a folder in the way") << "folder" << true << QByteArray("<none>")
                                             << QStringLiteral("Не удалось экспортировать текст. ");
    }

    void exportText() {
        QFETCH(QString, target);
        QFETCH(bool, signedIn);
        if (signedIn)
            signIn();
        const Meeting value =
            meeting(QStringLiteral("Итоги 1/2"), false, QStringLiteral("[00:00:01] Вы: Один"));
        auto view = page(value);
        // An export is the user's to share: it gets the mode of any new file of theirs.
        const ScopedUmask mask(022);
        // The mask is fixed beforehand so that the expected file mode does not depend on the umask
        // of the shell running the tests.
        view->exportText(QStringLiteral("текст"));
        // The panel is asked for in every row, the signed-out one included; being signed out takes
        // effect after the user has answered. The slash in the title becomes a hyphen in the
        // proposed name.
        QCOMPARE(m_panels->saveRequests.size(), 1);
        QCOMPARE(m_panels->saveRequests.first().proposedName, QStringLiteral("Итоги 1-2.txt"));

        const QString transcript = store().file(Meeting::transcriptFile, value);
        QString path = m_temp->filePath(QStringLiteral("Итоги.txt"));
        if (target == u"transcript")
            path = transcript;
        // The link and the folder already bear the name "Итоги.txt", so the listing at the end
        // expects that one entry for them although no export succeeds.
        if (target == u"link") {
            QVERIFY(QFile::link(transcript, path));
        }
        if (target == u"folder")
            QVERIFY(QDir().mkpath(path));
        // The disk answers late: the page does not wait for it.
        HeldCalls<QString> held(&FileExport::setGate);
        // For the link the transcript is read by its own path: an export that replaced the link
        // would leave the transcript intact, and reading through the link would then show the
        // wrong file.
        const QByteArray before = contents(target == u"link" ? transcript : path);
        m_panels->answerSave(target == u"cancel" ? std::nullopt : std::optional(path));
        // The refused and failing targets reach the gate as well, so while it is held every one of
        // them must show an unchanged file and no error. A cancelled or signed-out export starts
        // no write, and waiting for one would fail.
        if (target != u"cancel" && signedIn) {
            QVERIFY(held.waitForHeld(path));
            QCOMPARE(contents(target == u"link" ? transcript : path), before);
            QVERIFY(!m_model->error());
        }
        held.releaseAll();
        // The result and any error arrive after the write ends, so the outcome is examined once
        // the background work is done.
        QVERIFY(WindowFixture::finishBackgroundWork());

        QFETCH(QByteArray, written);
        QCOMPARE(contents(target == u"link" ? transcript : path), written);
        struct stat st;
        if (target == u"other" && signedIn) {
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
            // A new file's usual mode 0666 less the mask 022 gives 0644. A temporary file created
            // private and renamed into place without a change of mode would fail here.
            QCOMPARE(st.st_mode & 0777, 0644u);
        }
        QFETCH(QString, error);
        if (error.isEmpty())
            QVERIFY(!m_model->error());
        else
            QVERIFY(m_model->error() && m_model->error()->startsWith(error));
        // Nothing is left beside the target, a failed write included.
        QCOMPARE(QDir(m_temp->path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                     .filter(QStringLiteral("Итоги")),
                 target == u"cancel" || target == u"transcript" || !signedIn
                     ? QStringList()
                     : QStringList{"Итоги.txt"});
    }

    void openAttachment_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("error");
        QTest::newRow("opens") << true << true << true << false;
        QTest::newRow("file gone") << true << false << false << true;
        // The file is there, yet a click while signed out must open nothing and report nothing.
        QTest::newRow("signed out") << false << true << false << false;
    }

    void openAttachment() {
        QFETCH(bool, signedIn);
        QFETCH(bool, present);
        if (signedIn)
            signIn();
        const Meeting value =
            meeting(QStringLiteral("Встреча"), false, std::nullopt, {QStringLiteral("audio.wav")});
        auto view = page(value);
        QStringList launched;
        // Stands in for the system's opener, so no program starts; returning true reports success,
        // and the list records which paths were asked for.
        view->setFileOpener([&launched](const QString &path) {
            launched << path;
            return true;
        });
        const QString audio = store().file(QStringLiteral("audio.wav"), value);
        // The file has to exist until its button is built. Removing it afterwards gives the case
        // of a file that vanishes between the look-up and the click.
        CRM_TRY_VERIFY(shownButton(view, QStringLiteral("Аудио")));
        if (!present)
            QVERIFY(QFile::remove(audio));
        QAbstractButton *button = shownButton(view, QStringLiteral("Аудио"));
        QCOMPARE(button->toolTip(), QStringLiteral("Открыть файл из библиотеки"));
        button->click();
        // An empty list of launches proves something only after the click's background work has
        // ended.
        QVERIFY(WindowFixture::finishBackgroundWork());
        QFETCH(bool, opened);
        QCOMPARE(launched, opened ? QStringList{audio} : QStringList{});
        QFETCH(bool, error);
        QCOMPARE(m_model->error(),
                 error ? std::optional(QStringLiteral("Файл недоступен в папке этой встречи."))
                       : std::nullopt);
    }

    // Tab reaches the header's controls in the order they read, top to bottom and left to right,
    // those built once the disk or the analyses answered included, and then the transcript.
    void tabFollowsTheReadingOrder() {
        signIn();
        Meeting value = meeting(QStringLiteral("Встреча"), true, conversation,
                                {QStringLiteral("audio.wav"), QStringLiteral("system.wav"),
                                 QStringLiteral("clip.mp4")});
        value.videoFile = QStringLiteral("clip.mp4");
        // The report is saved under the signed-in user's subject and issuer before the page is
        // built, so the analysis row finds it and adds its own stop to the tab order.
        const auto session = *m_login->session();
        ReportFiles{store().place(QStringLiteral("Analysis"), value)}.save(
            sampleReport(session.subject, session.issuer()));
        MeetingDetailView *view = page(value);
        view->resize(900, 700);
        // Qt reports a focus widget only for the active window, so showing the page without
        // activating it would leave nothing to follow.
        QVERIFY(WindowFixture::showActive(*view));
        // The controls of the transcript, the files and the analyses appear at different times;
        // starting to tab before all are there would miss some stops.
        CRM_TRY_VERIFY(view->transcriptPage()->transcript());
        CRM_TRY_VERIFY(shownButton(view, QStringLiteral("Системный звук")));
        CRM_TRY_VERIFY(view->analysisActions()->isVisibleTo(view));

        // A control's name as a person hears it: its accessible name, else its text (a date
        // field's own line edit speaks for the field).
        const auto nameOf = [view](QWidget *control) {
            // Climbs from the focused widget towards the page and takes the first name found,
            // stopping short of the page itself. A widget without a text property yields an empty
            // string, and a control with no name at all is reported by its class, which shows up
            // in the failure message.
            for (QWidget *named = control; named && named != view; named = named->parentWidget())
                for (const QString &name :
                     {named->accessibleName(), named->property("text").toString()})
                    if (!name.isEmpty())
                        return name;
            return QString::fromLatin1(control->metaObject()->className());
        };
        // Starts at the first expected stop, since focus at opening might lie elsewhere.
        shownButton(view, QStringLiteral("Переименовать запись…"))->setFocus(Qt::TabFocusReason);
        QStringList reached;
        // Twelve stops are expected, a few with several inner parts. The bound ends the loop if
        // focus cycles without reaching the transcript, and the comparison below then fails with
        // the order reached.
        for (int step = 0; step < 30; ++step) {
            QWidget *focused = QApplication::focusWidget();
            QVERIFY(focused && view->isAncestorOf(focused));
            if (view->transcriptPage()->isAncestorOf(focused))
                break;
            // The date field's day, month and year are one stop.
            if (reached.isEmpty() || reached.constLast() != nameOf(focused))
                reached << nameOf(focused);
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        const QStringList expected{"Переименовать запись…",
                                   "Дата встречи",
                                   "Переместить в группу",
                                   "Проанализировать…",
                                   "Открыть анализ «Краткое резюме»",
                                   "Микрофон",
                                   "Системный звук",
                                   "Видео",
                                   "Имена спикеров…",
                                   "Копировать текст",
                                   "Экспорт TXT…",
                                   "Удалить встречу…"};
        QVERIFY2(reached == expected, qPrintable(reached.join(QStringLiteral(", "))));
        // Leaving the header must land on the text itself, not on another control of the
        // transcript page.
        QCOMPARE(QApplication::focusWidget(),
                 view->transcriptPage()->findChild<SpeakerTextView *>());
    }

    // The page's files are looked up again for each version of the meeting. Two look-ups
    // answering out of order: the older answer, about the meeting as it was, is dropped, and
    // the buttons of the newer one stay.
    void olderFilesAnswerIsDropped() {
        // The look-ups, numbered from 1 in the order they are asked for.
        HeldCalls<int> held([](HeldCalls<int>::Gate gate) {
            std::function<void(const QUuid &)> numbered;
            if (gate)
                numbered = [gate, count = std::make_shared<std::atomic<int>>(0)](const QUuid &) {
                    gate(++*count);
                };
            MeetingMedia::setGate(numbered);
        });
        // The clip lies in the folder, but the meeting does not name it yet, so the first look-up
        // is made for a meeting without a video.
        Meeting value = meeting(QStringLiteral("Встреча"), false, conversation,
                                {QStringLiteral("audio.wav"), QStringLiteral("clip.mp4")});
        auto view = page(value);
        // The first look-up must have taken number 1 before the meeting changes; otherwise the two
        // numbers could be swapped.
        QVERIFY(held.waitForHeld(1));
        // The video is taken into the meeting meanwhile.
        value.videoFile = QStringLiteral("clip.mp4");
        view->setMeeting(value);
        held.release(2);
        CRM_TRY_VERIFY(shownButton(view, QStringLiteral("Видео")));
        QVERIFY(shownButton(view, QStringLiteral("Аудио")));

        held.release(1);
        // Leaving the gate is not yet delivery of the answer. Finishing the background work gives
        // the old answer its chance to replace the buttons before they are checked again.
        CRM_TRY_VERIFY(!held.isHeld(1));
        QVERIFY(WindowFixture::finishBackgroundWork());
        QVERIFY(shownButton(view, QStringLiteral("Видео")));
        QCOMPARE(view->transcriptPage()->media()->video,
                 std::optional(store().file(QStringLiteral("clip.mp4"), value)));
    }

    // The page follows its meeting whoever changes it in the list, the listing itself included
    // (a job's end, a refresh): a recording transcribed meanwhile shows its text.
    void followsTheListing() {
        Meeting value =
            meeting(QStringLiteral("Встреча"), false, std::nullopt, {QStringLiteral("audio.wav")});
        // meeting() stored the record without this flag, so the record is written again and the
        // model refreshed before the page is built.
        value.transcriptionPending = true;
        QVERIFY(ControllerFixture::writeFile(store().file(QStringLiteral("meeting.json"), value),
                                             value.encoded()));
        QVERIFY(ControllerFixture::refresh(*m_model));
        auto view = page(value);
        QVERIFY(shownText(view, QStringLiteral("Аудиозапись сохранена")));

        // The text must be on disk before the listing changes, because that change is what makes
        // the page read it.
        QVERIFY(ControllerFixture::writeFile(store().file(Meeting::transcriptFile, value),
                                             conversation.toUtf8()));
        Meeting transcribed = value;
        transcribed.transcriptionPending.reset();
        // The change goes to the model's listing and the view is never told directly. It must have
        // taken over the new meeting by the time this call returns; only the text is waited for.
        m_model->listing()->putMeeting(transcribed);
        QVERIFY(view->meeting() == transcribed);
        CRM_TRY_VERIFY(view->transcriptPage()->transcript());
        QVERIFY(!shownText(view, QStringLiteral("Аудиозапись сохранена")));
    }

    // The row of the user's analyses takes room in the header only while it shows something:
    // empty, it would add the header's spacing twice between the date row and the next.
    void analysisRowOnlyWithContent() {
        signIn();
        const Meeting value = meeting(QStringLiteral("Встреча"), false, conversation);
        // Each call replaces the page, so the second one lists the saved analyses from scratch. A
        // failed check leaves just this lambda, and the test goes on to the next step.
        const auto shownPanel = [this, &value](bool reportStored) {
            MeetingDetailView *view = page(value);
            MeetingAnalysisActions *actions = view->analysisActions();
            QVERIFY(actions);
            // Connected before the page is shown, so the announcement of the listing is not
            // missed. Waiting for it matters most in the empty case, where the row is hidden
            // before the answer too.
            QSignalSpy listed(actions, &MeetingAnalysisActions::savedChanged);
            view->resize(700, 600);
            view->show();
            QVERIFY(QTest::qWaitForWindowExposed(view));
            CRM_TRY_COMPARE(listed.size(), 1);
            QCOMPARE(actions->saved().size(), reportStored ? 1 : 0);
            QCOMPARE(actions->isVisibleTo(view), reportStored);
        };
        shownPanel(false);
        const auto session = *m_login->session();
        // The folder is taken from the page of the first call, which m_view still holds until the
        // next call replaces it.
        ReportFiles{m_view->analysisFolder()}.save(sampleReport(session.subject, session.issuer()));
        shownPanel(true);
    }

    void reportOverlay_data() {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("change"); // none, signOut, other
        QTest::addColumn<bool>("shownAfter");
        QTest::newRow("own report stays") << "subject-1"
                                          << "none" << true;
        QTest::newRow("sign-out closes it") << "subject-1"
                                            << "signOut" << false;
        // Nothing changes after opening here: the report must be refused at once because its owner
        // is not the signed-in user.
        QTest::newRow("another user's report is never shown") << "someone"
                                                              << "none" << false;
    }

    void reportOverlay() {
        signIn();
        const Meeting value = meeting(QStringLiteral("Встреча"), false, std::nullopt);
        auto view = page(value);
        QVERIFY(view->analysisActions());
        AnalysisReport report;
        report.id = QUuid::createUuid();
        QFETCH(QString, owner);
        report.owner = owner;
        // The issuer matches the session in every row, so the owner alone decides whether the
        // report may be shown.
        report.owner_issuer = m_login->session()->issuer();
        report.title = QStringLiteral("Отчёт");
        view->openReport(report);
        QFETCH(QString, change);
        // The page has to react within this call, as the checks below do not wait.
        if (change == u"signOut")
            m_login->clear();
        QFETCH(bool, shownAfter);
        // The report and the transcript exclude each other: whichever way the report fails to show
        // or is closed, the transcript page must be visible in its place.
        QCOMPARE(view->reportView() != nullptr, shownAfter);
        QCOMPARE(view->transcriptPage()->isVisibleTo(view), !shownAfter);
        if (change == u"signOut")
            QVERIFY(!view->analysisActions());
    }
};

// Supplies main() with the application object that widgets need. The test class is declared in a
// .cpp, so its moc output has to be included after it for the meta-object code to be compiled.
QTEST_MAIN(MeetingDetailViewTest)
#include "tst_meetingdetailview.moc"
