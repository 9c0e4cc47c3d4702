/*
 * Drives a LibraryModel through opening meeting libraries, with a scripted folder panel in place
 * of the user, and checks what is shown, what is reported and what the settings file remembers. A
 * test usually builds a library on disk, starts an opening through the panel or reload(), waits
 * for it with waitForOpening(), and then compares store, listing, error and remembered path.
 * Openings and settings writes end in the background, so a check made without waiting would see
 * the state before them. Some tests hold the write queue or the background work on purpose, to fix
 * the order in which results arrive. The fixture is rebuilt for each data row, so rows share no
 * folder, settings or model.
 */
#include "Answered.h"
#include "ControllerFixture.h"
#include "HeldBackground.h"
#include "HeldWrites.h"
#include "PatientWaits.h"
#include "ScriptedFilePanels.h"
#include "TestEnvironment.h"
#include "controller/WriteKeys.h"
#include "platform/BackgroundTasks.h"
#include "platform/ScratchFolder.h"
#include "store/LibraryStore.h"
#include "ui/filepanels/DialogFilePanels.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace ControllerFixture;

namespace {

// Second half of the error for a folder that is no library. The tests put the text "Не удалось
// открыть библиотеку «path». " before it, so the whole message is compared, path included.
const QString notLibraryText = QStringLiteral(
    "Выберите папку библиотеки целиком. Внутри должна быть папка Meetings и файл library.json или "
    "записи прежнего формата.");

} // namespace

// Qt Test runs the private slots as tests, except init(), cleanup(), initTestCase() and the _data
// functions, which it calls around them. The helpers above the slots are plain methods so that
// they are not run as tests.
class LibraryOpeningTest : public QObject {
    Q_OBJECT

    // Chooses a folder in the library panel, as the user would.
    void choose(const QString &folder) {
        // The panel request has to exist before it can be answered, hence this order. The opening
        // that follows is still under way on return, so callers wait with waitForOpening() before
        // they look at the result.
        m_model->chooseLibrary();
        m_panels->answerOpen(QStringList{folder});
    }

    // The library the settings file names, read from the file afresh.
    QString onDisk() const {
        // The path comes from the settings file's name rather than from the model, so a model that
        // shows one library while the file names another is noticed. A missing key gives an empty
        // string.
        const QSettings file(m_settings->fileName(), QSettings::IniFormat);
        return file.value(QStringLiteral("activeLibraryPath")).toString();
    }
    // The same once the model's writes have ended.
    QString rememberedOnDisk() const {
        // The path is written through the model's queue after the opening has ended, so waiting
        // for the opening is not enough. On a timeout the text in brackets is returned: it equals
        // no path, so the caller's comparison fails and shows the cause.
        if (!patientlyWaitFor([this] { return !m_model->writes()->isBusy(); }))
            return QStringLiteral("(still writing)");
        return onDisk();
    }

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    // Every test gets its own home (Documents), data folder (earlier library) and settings.
    void init() {
        // Replacing the pointer deletes the folder of the test before. By then cleanup() has
        // dropped the model and settings that worked in it.
        m_home.reset(new QTemporaryDir);
        QVERIFY(m_home->isValid());
        // The variables are set before settings and model exist, so paths derived from them fall
        // inside the temporary folder. On Linux, Qt reads a custom documents folder from the
        // configuration folder; the fresh one has no such entry, which leaves Documents under
        // HOME.
        qputenv("HOME", m_home->path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", m_home->filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", m_home->filePath(QStringLiteral("config")).toLocal8Bit());
        m_settings.reset(
            new QSettings(m_home->filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
        // Needed for each test, since panelTexts() leaves the flag false.
        m_access = true;
        // The lambda reads m_access at each call, so a test takes access away simply by changing
        // the field. The settings are passed as a bare pointer and must outlive the model.
        m_model.reset(new LibraryModel([this] { return m_access; }, m_settings.get()));
        m_panels = std::make_shared<ScriptedFilePanels>();
        m_model->setFilePanels(m_panels);
    }
    void cleanup() {
        // A test that failed halfway can leave an opening running; it has to end before the model
        // is destroyed.
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        // The model goes first because it was given a bare pointer to the settings.
        m_model.reset();
        m_settings.reset();
    }

    // Each row must end in the default library. An empty or relative remembered path counts as
    // nothing remembered, unlike an absolute path to a missing folder, which
    // rememberedFolderGone() expects to be reported as an error.
    void defaultLibrary_data() {
        QTest::addColumn<QVariant>("remembered");
        QTest::addColumn<bool>("linkedHome"); // the home folder is reached through a link
        // An invalid QVariant means that the key is not written at all. The next row differs: a
        // QVariant holding a null QString is still valid, so an empty value does get written.
        QTest::newRow("nothing remembered") << QVariant() << false;
        QTest::newRow("empty path") << QVariant(QString()) << false;
        QTest::newRow("relative path") << QVariant(QStringLiteral("Documents/Other")) << false;
        QTest::newRow("home behind a symbolic link") << QVariant() << true;
    }
    void defaultLibrary() {
        QFETCH(QVariant, remembered);
        QFETCH(bool, linkedHome);
        QString home = m_home->path();
        // HOME becomes <temp>/link while the expected root is built on <temp>/real, so the row
        // passes only if the model resolves the link: <temp>/real/Documents/TessalyLibrary.
        if (linkedHome) {
            home = m_home->filePath(QStringLiteral("real"));
            QVERIFY(QDir().mkpath(home));
            QVERIFY(QFile::link(home, m_home->filePath(QStringLiteral("link"))));
            qputenv("HOME", m_home->filePath(QStringLiteral("link")).toLocal8Bit());
        }
        if (remembered.isValid())
            m_settings->setValue(QStringLiteral("activeLibraryPath"), remembered);
        m_model->reload();
        // reload() returns while the opening still runs. The flag is up at once and the guards are
        // closed, so a second command cannot slip in before the result is installed.
        QVERIFY(m_model->isOpeningLibrary());
        QVERIFY(!m_model->canReload() && !m_model->canTranscribeRecording());
        QVERIFY(ControllerFixture::waitForOpening(*m_model));

        const QString root = home + QStringLiteral("/Documents/TessalyLibrary");
        // The message is printed on failure, since a bare "error is set" would not tell why the
        // folder could not be created.
        QVERIFY2(!m_model->error(), qPrintable(m_model->error().value_or(QString())));
        QCOMPARE(m_model->store()->root(), root);
        QVERIFY(QFileInfo(root + QStringLiteral("/Meetings")).isDir());
        QVERIFY(QFileInfo(root + QStringLiteral("/library.json")).isFile());
        // The fallback is remembered as well: for the row "relative path" the file now holds the
        // absolute root in place of "Documents/Other".
        QCOMPARE(rememberedOnDisk(), root);
        QVERIFY(m_model->listing()->meetings().isEmpty());
        QVERIFY(m_model->canImport());

        // The same library again, as the default or by its path, keeps what the window shows.
        m_model->listing()->setPeriod(MeetingPeriod::week);
        // A failed import leaves one draft in the listing. Together with the period set above it
        // is view state that a reset of the listing would lose.
        QVERIFY(failImport(*m_model, home + QStringLiteral("/запись.wav")));
        // The failed import also leaves its error. It is cleared so that the check after the two
        // openings speaks about them alone.
        m_model->setError(std::nullopt);
        m_model->openDefaultLibrary();
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        m_model->reload();
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        QVERIFY(!m_model->error());
        QVERIFY(m_model->listing()->period() == MeetingPeriod::week);
        QCOMPARE(m_model->listing()->importDrafts().size(), 1);
        QCOMPARE(m_model->store()->root(), root);
    }

    void rememberedLibrary() {
        const QString root = m_home->filePath(QStringLiteral("Библиотека"));
        LibraryCatalog catalog;
        catalog.groups = {{QUuid::createUuid(), QStringLiteral("Продажи")}};
        QVERIFY(writeLibrary(
            root, catalog,
            {meeting(QStringLiteral("Первая"), QDateTime::currentDateTime(), catalog.groups[0].id),
             meeting(QStringLiteral("Вторая"), QDateTime::currentDateTime())}));
        // A meeting folder without its description counts as damaged.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/Meetings/") +
                              UuidText::text(QUuid::createUuid())));
        // Written before the reload, which takes the path from the settings at that moment.
        m_settings->setValue(QStringLiteral("activeLibraryPath"), root);

        // The spy is attached before the reload, so it also counts a signal sent at the start. One
        // signal in all means that the store is installed in a single step, without an empty one
        // in between.
        QSignalSpy storeChanged(m_model.get(), &LibraryModel::storeChanged);
        m_model->reload();
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        QVERIFY(!m_model->error());
        QCOMPARE(m_model->store()->root(), root);
        // Three folders lie in Meetings: two become meetings and the third is counted as damaged,
        // and it does not make the opening fail.
        QCOMPARE(m_model->listing()->meetings().size(), 2);
        QCOMPARE(m_model->damagedCount(), 1);
        QVERIFY(m_model->catalog() == catalog);
        QCOMPARE(storeChanged.count(), 1);
        // Nothing was built in Documents.
        QVERIFY(!QFileInfo::exists(m_home->filePath(QStringLiteral("Documents/TessalyLibrary"))));
    }

    void rememberedFolderGone() {
        // The folder is never created. Its path is absolute, so the model has to report it and may
        // not quietly build a default library instead.
        const QString gone = m_home->filePath(QStringLiteral("Удалённая"));
        m_settings->setValue(QStringLiteral("activeLibraryPath"), gone);
        m_model->reload();
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        QCOMPARE(m_model->error(), QStringLiteral("Не удалось открыть библиотеку «") + gone +
                                       QStringLiteral("». ") + notLibraryText);
        // With no library open before, a failed opening leaves the model without a store, and code
        // that uses store() has to allow for that.
        QVERIFY(!m_model->store());
        // A failure leaves the remembered path as it was, so the library opens again once its
        // folder is back, for example on a drive that was not mounted.
        QCOMPARE(rememberedOnDisk(), gone);
        // The next reload tries the same folder again.
        m_model->setError(std::nullopt);
        // The error was cleared just before, so the one found below comes from this second
        // attempt.
        m_model->reload();
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        QVERIFY(m_model->error()->contains(gone));
    }

    // The three rows fail for different causes: a folder that merely contains a library, an
    // existing but empty folder, and a library whose format version is too high.
    void failedChoiceKeepsOpenLibrary_data() {
        QTest::addColumn<QString>("folder"); // relative to the temporary home
        QTest::addColumn<QString>("reason");
        QTest::newRow("the library's parent folder") << QString() << notLibraryText;
        QTest::newRow("a folder without Meetings") << QStringLiteral("Пустая") << notLibraryText;
        QTest::newRow("a library of a newer format")
            << QStringLiteral("Новая")
            << QStringLiteral("Эта библиотека создана в более новой версии приложения.");
    }
    void failedChoiceKeepsOpenLibrary() {
        QFETCH(QString, folder);
        QFETCH(QString, reason);
        const QString root = m_home->filePath(QStringLiteral("Библиотека"));
        QVERIFY(writeLibrary(root, LibraryCatalog(),
                             {meeting(QStringLiteral("Встреча"), QDateTime::currentDateTime())}));
        QVERIFY(QDir().mkpath(m_home->filePath(QStringLiteral("Пустая"))));
        QVERIFY(writeLibrary(m_home->filePath(QStringLiteral("Новая")), LibraryCatalog(), {}));
        // Overwrites the description of a library that was written normally, so the version number
        // 2 is what makes this folder unacceptable.
        QVERIFY(writeFile(
            m_home->filePath(QStringLiteral("Новая/library.json")),
            R"({"formatVersion":2,"groups":[],"retention":{"video":true,"audio":true}})"));
        choose(root);
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        // A section other than the starting one, so that a listing reset by the failed choice
        // would show up below.
        m_model->listing()->setSection(LibrarySection::ungrouped());
        const QList<Meeting> before = m_model->listing()->meetings();

        // The empty name of the first row stands for the temporary home itself, which is the
        // parent of the open library.
        const QString chosen = folder.isEmpty() ? m_home->path() : m_home->filePath(folder);
        choose(chosen);
        // The panel starts beside the open library.
        QCOMPARE(m_panels->openRequests.last().startFolder, m_home->path());
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        QCOMPARE(m_model->error(), QStringLiteral("Не удалось открыть библиотеку «") + chosen +
                                       QStringLiteral("». ") + reason);
        // The new library replaces the old one only after it has been read successfully. Until
        // then store, meetings, section and remembered path all stay with the old one.
        QCOMPARE(m_model->store()->root(), root);
        QVERIFY(m_model->listing()->meetings() == before);
        QVERIFY(m_model->listing()->section() == LibrarySection::ungrouped());
        QCOMPARE(rememberedOnDisk(), root);
    }

    // The folder panel: its texts, a cancel, and an answer that comes after the sign-in ended.
    void panelTexts() {
        const QString root = m_home->filePath(QStringLiteral("Библиотека"));
        QVERIFY(writeLibrary(root, LibraryCatalog(), {}));
        m_model->chooseLibrary();
        QCOMPARE(m_panels->pendingOpens(), 1);
        const FilePanels::OpenRequest request = m_panels->openRequests.first();
        QCOMPARE(request.title, QStringLiteral("Открыть библиотеку"));
        QCOMPARE(request.prompt, QStringLiteral("Открыть"));
        QCOMPARE(request.message, QStringLiteral("Выберите папку библиотеки целиком."));
        // A library is a folder and one is open at a time, so files and multiple selection are
        // both switched off.
        QVERIFY(!request.canChooseFiles && request.canChooseDirectories);
        QVERIFY(!request.allowsMultipleSelection);
        QVERIFY(request.startFolder.isEmpty()); // no library open: where the platform chooses
        // An empty optional is a cancelled panel. It has to stay distinct from a wrong choice,
        // which would set an error.
        m_panels->answerOpen(std::nullopt);
        QVERIFY(!m_model->isOpeningLibrary()); // cancelled: nothing happens
        QVERIFY(!m_model->error());

        // The guard is tested again when the answer comes.
        m_model->chooseLibrary();
        // Access is there when the panel opens and gone when the answer arrives. The answer is a
        // valid library, so the missing access alone explains why nothing opens, and the refusal
        // is silent.
        m_access = false;
        m_panels->answerOpen(QStringList{root});
        QVERIFY(!m_model->isOpeningLibrary());
        QVERIFY(!m_model->store());
        QVERIFY(!m_model->error());
    }

    void symbolicLinkIsResolved() {
        const QString root = m_home->filePath(QStringLiteral("Библиотека"));
        QVERIFY(writeLibrary(root, LibraryCatalog(), {}));
        const QString link = m_home->filePath(QStringLiteral("Ссылка"));
        QVERIFY(QFile::link(root, link));
        choose(link);
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        QVERIFY(!m_model->error());
        // The store works on the resolved path, not on the link the user chose, so the same
        // library reached by two names has one root.
        QCOMPARE(m_model->store()->root(), QFileInfo(root).canonicalFilePath());
        // The resolved path is also the one remembered, so the library is still found if the link
        // is later removed.
        QCOMPARE(rememberedOnDisk(), QFileInfo(root).canonicalFilePath());
    }

    // A run that ended without cleaning up (a crash, a kill) left its scratch folders in the
    // library: opening takes them away, but not one whose work still runs, and nothing else:
    // no folder of the user's that merely has such a name, in the root or in a meeting folder.
    void openingRemovesAbandonedWork() {
        const QString root = m_home->filePath(QStringLiteral("Библиотека"));
        const Meeting kept = meeting(QStringLiteral("Встреча"), QDateTime::currentDateTime());
        QVERIFY(writeLibrary(root, LibraryCatalog(), {kept}));
        const QString folder = meetingFolder(root, kept.id);
        // Creates the parent folders and then the file, and gives false if either step fails, so a
        // QVERIFY around it catches a broken setup.
        auto put = [](const QString &path, const QByteArray &data = "data") {
            return QDir().mkpath(QFileInfo(path).absolutePath()) && writeFile(path, data);
        };
        // Marks a folder as scratch by its content rather than its name. Crash1 gets a file of
        // this name with the expected content and must go; the folders named backup get none and
        // must stay.
        const QString marker = QStringLiteral("/") + ScratchFolder::markerName;
        QVERIFY(put(root + QStringLiteral("/.corvane-work-Crash1/input.pcm")));
        // A nested folder with a file, so the removal has to take the whole tree and not just the
        // top level.
        QVERIFY(put(root + QStringLiteral("/.corvane-work-Crash1/") +
                    UuidText::text(QUuid::createUuid()) + QStringLiteral("/audio.m4a")));
        QVERIFY(put(root + QStringLiteral("/.corvane-work-Crash1") + marker,
                    ScratchFolder::markerContent));
        QVERIFY(put(root + QStringLiteral("/.corvane-work-backup/notes.txt")));
        QVERIFY(put(folder + QStringLiteral("/.corvane-work-backup/notes.txt")));
        // A plain file with the scratch prefix: the name alone must not be enough here either.
        QVERIFY(put(root + QStringLiteral("/.corvane-work-notes.txt")));
        QVERIFY(put(root + QStringLiteral("/.TessalyLibrary-staging/x")));
        // Stands for work still going on. The object has to live until the last check. It is made
        // for a file in the meeting folder, yet its folder is expected in the library root, as the
        // list below shows.
        const ScratchFolder running = ScratchFolder::beside(
            BeneathPath(root, QStringLiteral("Meetings/") + UuidText::text(kept.id) +
                                  QStringLiteral("/transcript.txt")));

        choose(root);
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        QVERIFY(!m_model->error());
        QCOMPARE(m_model->listing()->meetings().size(), 1);
        // The sweep runs once the library is shown, in the background.
        const auto hidden = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
        QStringList inRoot{QStringLiteral(".TessalyLibrary-staging"),
                           QStringLiteral(".corvane-work-backup"),
                           QStringLiteral(".corvane-work-notes.txt"),
                           QFileInfo(running.path()).fileName(),
                           QStringLiteral("Meetings"),
                           QStringLiteral("library.json")};
        // The name of the running scratch folder is known only at run time, so the list is sorted
        // here to match the order that QDir::Name gives.
        inRoot.sort();
        // waitForOpening() does not cover the sweep, so the listing is polled until Crash1 is
        // gone, for up to 20 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(QDir(root).entryList(hidden, QDir::Name), inRoot, 20000);
        QCOMPARE(QDir(folder).entryList(hidden, QDir::Name),
                 (QStringList{QStringLiteral(".corvane-work-backup"),
                              QStringLiteral("meeting.json"), QStringLiteral("transcript.txt")}));
        // A folder left standing could still have been emptied, so the files inside are checked
        // too.
        QVERIFY(QFileInfo(root + QStringLiteral("/.corvane-work-backup/notes.txt")).isFile());
        QVERIFY(QFileInfo(folder + QStringLiteral("/.corvane-work-backup/notes.txt")).isFile());
    }

    void earlierLocation_data() {
        QTest::addColumn<bool>("earlier");
        QTest::newRow("the earlier location") << true;
        QTest::newRow("any other folder") << false;
    }
    void earlierLocation() {
        QFETCH(bool, earlier);
        // An empty "Meetings" without "library.json" opens only at the earlier location.
        const QString folder =
            earlier ? LibraryStore::legacyURL() : m_home->filePath(QStringLiteral("Другая"));
        // Checked before anything is created: if the earlier location did not follow the variables
        // set in init(), the test would write into the real data folder of whoever runs it.
        QVERIFY(folder.startsWith(m_home->path()));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/Meetings")));
        choose(folder);
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        // The two rows are exact opposites: the earlier location gives a store and no error, any
        // other folder an error and no store.
        QCOMPARE(m_model->store().has_value(), earlier);
        QCOMPARE(m_model->error().has_value(), !earlier);
        // Opening an earlier library only reads it. The missing library.json must not be added as
        // a side effect, and a refused folder must stay untouched as well.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/library.json")));
    }

    void reloadKeepsViewState_data() {
        QTest::addColumn<bool>("groupDeleted");
        QTest::newRow("group still there") << false;
        QTest::newRow("group deleted on disk") << true;
    }
    void reloadKeepsViewState() {
        QFETCH(bool, groupDeleted);
        const QString root = m_home->filePath(QStringLiteral("Библиотека"));
        LibraryCatalog catalog;
        const QUuid groupID = QUuid::createUuid();
        catalog.groups = {{groupID, QStringLiteral("Продажи")}};
        const Meeting saved =
            meeting(QStringLiteral("Встреча"), QDateTime::currentDateTime(), groupID);
        QVERIFY(writeLibrary(root, catalog, {saved}));
        choose(root);
        QVERIFY(ControllerFixture::waitForOpening(*m_model));

        // Leaves a draft that belongs to the group, so the reload has to keep it even in the row
        // where that group disappears.
        QVERIFY(failImport(*m_model, m_home->filePath(QStringLiteral("запись.wav")), groupID));
        m_model->setError(std::nullopt);
        m_model->listing()->setSection(LibrarySection::group(groupID));
        m_model->listing()->setPeriod(MeetingPeriod::month);
        m_model->setSelection(saved.id);
        // The catalog on disk loses its groups while the meeting's own file still names the old
        // one. The reload has to settle this mismatch.
        if (groupDeleted)
            QVERIFY(writeFile(root + QStringLiteral("/library.json"), LibraryCatalog().encoded()));

        m_model->reload();
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        QVERIFY(!m_model->error());
        // A section for a group that no longer exists would show a list that cannot be reached
        // again, so the view falls back to the ungrouped meetings, where the meeting now belongs.
        QVERIFY(m_model->listing()->section() ==
                (groupDeleted ? LibrarySection::ungrouped() : LibrarySection::group(groupID)));
        QVERIFY(m_model->listing()->period() == MeetingPeriod::month);
        QCOMPARE(m_model->selection(), saved.id);
        QCOMPARE(m_model->listing()->importDrafts().size(), 1);
        // The meeting's group is gone with it.
        QCOMPARE(m_model->listing()->meetings().first().groupID.has_value(), !groupDeleted);
    }

    void anotherLibraryResetsTheList() {
        const QString first = m_home->filePath(QStringLiteral("Первая"));
        const QString second = m_home->filePath(QStringLiteral("Вторая"));
        const Meeting saved = meeting(QStringLiteral("Встреча"), QDateTime::currentDateTime());
        QVERIFY(writeLibrary(first, LibraryCatalog(), {saved}));
        QVERIFY(writeLibrary(second, LibraryCatalog(), {}));
        choose(first);
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        // Draft, section, period and selection are all moved away from their starting values
        // first; otherwise the checks after the second opening would pass without any reset.
        QVERIFY(failImport(*m_model, m_home->filePath(QStringLiteral("запись.wav"))));
        m_model->setError(std::nullopt);
        m_model->listing()->setSection(LibrarySection::ungrouped());
        m_model->listing()->setPeriod(MeetingPeriod::today);
        m_model->setSelection(saved.id);

        choose(second);
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        QCOMPARE(m_model->store()->root(), second);
        QVERIFY(m_model->listing()->section() == LibrarySection::all());
        QVERIFY(m_model->listing()->period() == MeetingPeriod::all);
        // The selected meeting exists only in the first library, so its identifier would point at
        // nothing in the second.
        QVERIFY(!m_model->selection());
        QVERIFY(m_model->listing()->importDrafts().isEmpty());
        QVERIFY(m_model->listing()->meetings().isEmpty());
        QCOMPARE(rememberedOnDisk(), second);
    }

    // The library that opens is remembered by a write in the background, queued with the
    // library's own writes: the opening ends while that write is held, and the program's end,
    // which waits for the queue, waits for it too and names it. Libraries opened one after
    // another meanwhile leave the last on disk; the same library again writes nothing.
    void rememberingWritesInTheBackground_data() {
        QTest::addColumn<int>("openings"); // while the write is held
        QTest::newRow("one library") << 1;
        QTest::newRow("two libraries in quick succession") << 2;
    }
    void rememberingWritesInTheBackground() {
        QFETCH(int, openings);
        const QString first = m_home->filePath(QStringLiteral("Первая"));
        QVERIFY(writeLibrary(first, LibraryCatalog(), {}));
        choose(first);
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        QCOMPARE(rememberedOnDisk(), first);

        // Held through a pointer so that the test decides when the writes may go on: reset() below
        // releases them.
        auto writes = std::make_unique<HeldWrites>(m_model->writes());
        QString last;
        // With two openings, "Другая 1" and then "Другая 2" are opened while nothing reaches the
        // disk, and last ends as "Другая 2".
        for (int opening = 1; opening <= openings; ++opening) {
            last = m_home->filePath(QStringLiteral("Другая %1").arg(opening));
            QVERIFY(writeLibrary(last, LibraryCatalog(), {}));
            choose(last);
            QVERIFY(ControllerFixture::waitForOpening(*m_model));
            QVERIFY(!m_model->error());
            QCOMPARE(m_model->store()->root(), last);
        }
        QVERIFY(writes->waitForHeldCount());
        // A waiting settings write does not count as a busy model: the user can already work with
        // the library.
        QVERIFY(m_model->canReload());
        // The model shows the last library while the file still names the first, which proves that
        // the opening did not wait for the write.
        QCOMPARE(onDisk(), first);
        QVERIFY(m_model->writes()->isBusy());
        // One key even after two openings, because both choices are queued under the settings key.
        // The program's end therefore has one item to name.
        QCOMPARE(m_model->writes()->pendingKeys(), QStringList{WriteKeys::settings()});
        QCOMPARE(m_model->writeSubject(WriteKeys::settings()),
                 QStringLiteral("выбор библиотеки в настройках"));
        writes.reset();
        // After the release the last choice must win; if the earlier one were written later, the
        // next start would open the wrong library.
        QCOMPARE(rememberedOnDisk(), last);

        writes = std::make_unique<HeldWrites>(m_model->writes());
        choose(last);
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        // The queue is held again, so a write queued by this opening would sit in it and keep it
        // busy, as it did above. An idle queue shows that none was queued.
        QVERIFY(!m_model->writes()->isBusy());
    }

    // A settings file that cannot be written: nothing is said while the program runs, since
    // no one asked for the write; the end, which holds failures back, names it with its reason.
    void rememberingFails_data() {
        QTest::addColumn<bool>("atTheEnd");
        QTest::newRow("while the program runs") << false;
        QTest::newRow("at the program's end") << true;
    }
    void rememberingFails() {
        QFETCH(bool, atTheEnd);
        // A file stands where the settings' folder should be.
        QVERIFY(writeFile(m_home->filePath(QStringLiteral("Настройки")), "не папка"));
        const QString fileName = m_home->filePath(QStringLiteral("Настройки/settings.ini"));
        // The fixture's model is bound to settings that can be written, so this test builds its
        // own pair. The settings are declared first and so outlive the model that points to them.
        QSettings settings(fileName, QSettings::IniFormat);
        LibraryModel model([] { return true; }, &settings);
        model.setFilePanels(m_panels);
        // Has to be set before the opening queues its write, or the failure would already be gone
        // when the test looks for it.
        if (atTheEnd)
            model.writes()->holdFailures();
        const QString root = m_home->filePath(QStringLiteral("Библиотека"));
        QVERIFY(writeLibrary(root, LibraryCatalog(), {}));
        model.chooseLibrary();
        m_panels->answerOpen(QStringList{root});
        QVERIFY(ControllerFixture::waitForOpening(model));
        // The library opens although its path cannot be remembered; the settings write is not a
        // condition for it.
        QCOMPARE(model.store()->root(), root);
        if (atTheEnd) {
            CRM_TRY_VERIFY(!model.writes()->stuck().isEmpty());
            const WriteQueue::Stuck stuck = model.writes()->stuck().first();
            QCOMPARE(stuck.key, WriteKeys::settings());
            QCOMPARE(stuck.failure, QStringLiteral("Нет доступа к файлу настроек «") + fileName +
                                        QStringLiteral("»."));
            // A failure held back keeps the queue busy, so the program's end cannot pass it by.
            // The test therefore gives the write up with abandon() before the model is destroyed.
            QVERIFY(model.writes()->isBusy());
            model.writes()->abandon();
        } else {
            // Without holdFailures() the failed write simply leaves the queue, and the check below
            // shows that the model raises no error for it.
            CRM_TRY_VERIFY(!model.writes()->isBusy());
        }
        QVERIFY(!model.error());
    }

    // Reading an unchanged library again publishes nothing new: only the opening flag and the
    // guards move. A change made on disk meanwhile is published, and only that.
    void unchangedReloadIsQuiet() {
        const QString root = m_home->filePath(QStringLiteral("Библиотека"));
        LibraryCatalog catalog;
        catalog.groups = {{QUuid::createUuid(), QStringLiteral("Продажи")}};
        Meeting first = meeting(QStringLiteral("Первая"), QDateTime::currentDateTime());
        const Meeting second = meeting(QStringLiteral("Вторая"), QDateTime::currentDateTime());
        QVERIFY(writeLibrary(root, catalog, {first, second}));
        // A damaged folder makes the count 1 instead of 0. A reload that first set it to 0 and
        // then counted again would send damagedCountChanged and be caught.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/Meetings/") +
                              UuidText::text(QUuid::createUuid())));
        choose(root);
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        QCOMPARE(m_model->damagedCount(), 1);

        // The order of this list matters, since spies are looked up by index below: 0 to 3 are the
        // model's signals in the order given, 4 to 7 those of the listing. Pointers are stored
        // because a QSignalSpy cannot be copied.
        std::vector<std::unique_ptr<QSignalSpy>> quiet;
        for (auto signal : {&LibraryModel::catalogChanged, &LibraryModel::storeChanged,
                            &LibraryModel::damagedCountChanged, &LibraryModel::selectionChanged})
            quiet.push_back(std::make_unique<QSignalSpy>(m_model.get(), signal));
        for (auto signal : {&LibraryListing::meetingsChanged, &LibraryListing::importDraftsChanged,
                            &LibraryListing::sectionChanged, &LibraryListing::periodChanged})
            quiet.push_back(std::make_unique<QSignalSpy>(m_model->listing(), signal));
        QSignalSpy opening(m_model.get(), &LibraryModel::isOpeningLibraryChanged);
        QSignalSpy guards(m_model.get(), &LibraryModel::guardsChanged);
        m_model->reload();
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        for (const auto &spy : quiet)
            QCOMPARE(spy->count(), 0);
        // The flag goes up at the start and down at the end, and the guards follow it each time. A
        // higher count would mean needless updates of the window.
        QCOMPARE(opening.count(), 2);
        QCOMPARE(guards.count(), 2);

        first.title = QStringLiteral("Первая, переименованная");
        // Saved through a separate store on the same folder, past the model, so the model can
        // learn of the new title only by reading again.
        LibraryStore(root).save(first);
        m_model->reload();
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        // The spies are not cleared between the two reloads. They stood at 0 after the first, so
        // the 1 comes from the second.
        QCOMPARE(quiet.at(4)->count(), 1); // meetings
        QCOMPARE(quiet.at(0)->count(), 0); // catalog
        QCOMPARE(quiet.at(1)->count(), 0); // store
        QVERIFY(std::any_of(m_model->listing()->meetings().cbegin(),
                            m_model->listing()->meetings().cend(),
                            [&](const Meeting &m) { return m.title == first.title; }));
    }

    // A change written while the open library is being read again is not undone by the
    // older reading.
    void editDuringReload() {
        const QString root = m_home->filePath(QStringLiteral("Библиотека"));
        Meeting saved = meeting(QStringLiteral("Старое название"), QDateTime::currentDateTime());
        QVERIFY(writeLibrary(root, LibraryCatalog(), {saved}));
        choose(root);
        QVERIFY(ControllerFixture::waitForOpening(*m_model));

        // A rename and a new group, written once the reading has read the library.
        auto writes = std::make_unique<HeldWrites>(m_model->writes());
        const EditAnswer renamed =
            m_model->renameMeeting(saved.id, QStringLiteral("Новое название"));
        const EditAnswer created = m_model->createGroup(QStringLiteral("Новая группа"));
        // Both writes have to be waiting before the reload starts, or the reading might already
        // contain one of them.
        QVERIFY(writes->waitForHeldCount(2));
        m_model->reload();
        // Let the reading finish, and hold its comparison with the list behind other work.
        BackgroundTasks::pool()->waitForDone();
        HeldBackground background;
        QVERIFY(background.waitForHeld());
        writes.reset();
        QVERIFY(!answered(renamed) && !answered(created));
        // The edits are in the model while the opening is still under way: exactly the moment at
        // which an older reading could overwrite them.
        QCOMPARE(m_model->catalog().groups.size(), 1);
        QVERIFY(m_model->isOpeningLibrary());
        // Now the comparison runs, with a reading that has the old title and no groups. The new
        // title and the one group must survive it.
        background.release();
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        QCOMPARE(m_model->listing()->meetings().size(), 1);
        QCOMPARE(m_model->listing()->meetings().first().title, QStringLiteral("Новое название"));
        QCOMPARE(m_model->catalog().groups.size(), 1);
    }

    // Nothing opens, nothing is shown and no panel appears while the model is busy.
    void refusedWhileBusy_data() {
        QTest::addColumn<Busy>("busy");
        QTest::newRow("sheet shown") << Busy::sheet;
        QTest::newRow("reading a drop") << Busy::readingDrop;
        QTest::newRow("recording") << Busy::recording;
        QTest::newRow("transcribing") << Busy::progress;
        QTest::newRow("starting a recording") << Busy::startingRecording;
        QTest::newRow("opening a library") << Busy::opening;
        QTest::newRow("signed out") << Busy::signedOut;
    }
    void refusedWhileBusy() {
        QFETCH(Busy, busy);
        // The rows that need real sound are skipped rather than failed on a machine without a
        // sound server.
        if (needsSoundServer(busy) && !qEnvironmentVariableIsSet("PULSE_SERVER"))
            QSKIP("No sound server for the tests (PULSE_SERVER is unset).");
        // Jobs, recordings and reading a drop happen only in an open library.
        const bool inLibrary = busy == Busy::recording || busy == Busy::startingRecording ||
                               busy == Busy::progress || busy == Busy::readingDrop;
        const QString other = m_home->filePath(QStringLiteral("Другая"));
        LibraryCatalog catalog;
        catalog.groups = {{QUuid::createUuid(), QStringLiteral("Продажи")}};
        if (inLibrary)
            QVERIFY(show(*m_model, other, catalog, {}, m_panels));
        // Empty in the rows where no library is open. Comparing optionals lets one check cover
        // both cases: still none, or still the same one.
        const auto shownRoot =
            m_model->store() ? std::optional(m_model->store()->root()) : std::nullopt;
        const QString root = m_home->filePath(QStringLiteral("Библиотека"));
        QVERIFY(writeLibrary(root, LibraryCatalog(), {}));
        // The remembered path leads to a valid library, so a reload that was not refused would
        // succeed and change the store instead of failing unnoticed.
        m_settings->setValue(QStringLiteral("activeLibraryPath"), root);
        // Drops requests left from the setup, so that the list below holds only what this test
        // caused.
        m_panels->openRequests.clear();
        // Kept in a local so that the busy state lasts until the checks are done.
        const auto state = makeBusy(*m_model, busy, m_access);
        QVERIFY(state);
        // Attached after the model was made busy: in the row "opening a library" the start of that
        // opening must not be counted.
        QSignalSpy opening(m_model.get(), &LibraryModel::isOpeningLibraryChanged);
        m_model->reload();
        m_model->openDefaultLibrary();
        m_model->chooseLibrary();
        // Lets the event loop run, so that an opening or a panel that was merely delayed would
        // still be seen.
        QTest::qWait(50);
        QCOMPARE(opening.count(), 0);
        QVERIFY(m_panels->openRequests.isEmpty());
        QCOMPARE(m_model->store() ? std::optional(m_model->store()->root()) : std::nullopt,
                 shownRoot);
        QVERIFY(!m_model->error());
        QVERIFY(!QFileInfo::exists(m_home->filePath(QStringLiteral("Documents/TessalyLibrary"))));
    }

    void lockKeepsTheLibrary() {
        const QString root = m_home->filePath(QStringLiteral("Библиотека"));
        QVERIFY(writeLibrary(root, LibraryCatalog(),
                             {meeting(QStringLiteral("Встреча"), QDateTime::currentDateTime())}));
        m_settings->setValue(QStringLiteral("activeLibraryPath"), root);
        m_model->reload();
        // An opening under way is not cancelled by locking: it still installs its result.
        m_model->lock();
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        QCOMPARE(m_model->store()->root(), root);

        // A library panel up and a sheet shown: both end, and no library opens.
        m_model->chooseLibrary();
        // The panel comes before the sheet, because chooseLibrary() is refused while a sheet is
        // shown, as refusedWhileBusy() checks.
        QCOMPARE(m_panels->pendingOpens(), 1);
        m_model->setSheet(LibrarySheet::extractAudio());
        m_model->lock();
        QVERIFY(!m_model->sheet());
        QCOMPARE(m_panels->pendingOpens(), 0);
        QVERIFY(!m_model->isOpeningLibrary());
        // Locking ends what waits for the user but keeps the store and its meetings, so no new
        // reading is needed afterwards.
        QCOMPARE(m_model->store()->root(), root);
        QCOMPARE(m_model->listing()->meetings().size(), 1);
        QVERIFY(!m_model->error());
    }

    // The real panel: its texts and start folder; locking cancels it, confirming opens the
    // chosen folder.
    void theRealPanel() {
        const QString root = m_home->filePath(QStringLiteral("Библиотека"));
        const QString other = m_home->filePath(QStringLiteral("Другая"));
        QVERIFY(writeLibrary(root, LibraryCatalog(), {}));
        QVERIFY(writeLibrary(other, LibraryCatalog(), {}));
        choose(root);
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        // Exchanged only now, since choose() above answers through the scripted panels and could
        // not operate a real dialog.
        m_model->setFilePanels(std::make_shared<DialogFilePanels>());
        // Finds the dialog among the top-level windows. Hidden ones are passed over, because a
        // closed dialog may still exist when the second one is looked for. The cast at the end
        // gives both returns the same type.
        const auto visiblePanel = [] {
            for (QWidget *window : QApplication::topLevelWidgets())
                if (auto *panel = qobject_cast<QFileDialog *>(window); panel && panel->isVisible())
                    return panel;
            return static_cast<QFileDialog *>(nullptr);
        };

        m_model->chooseLibrary();
        // Becomes null when the dialog is deleted, so the check after lock() holds whether the
        // panel is destroyed or just hidden.
        QPointer<QFileDialog> panel;
        // The assignment is part of the condition, so each try looks for the dialog again until it
        // has appeared.
        CRM_TRY_VERIFY((panel = visiblePanel()));
        QCOMPARE(panel->windowTitle(), QStringLiteral("Открыть библиотеку"));
        QCOMPARE(panel->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open)->text(),
                 QStringLiteral("Открыть"));
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("panelMessage"))->text(),
                 QStringLiteral("Выберите папку библиотеки целиком."));
        QCOMPARE(panel->fileMode(), QFileDialog::Directory);
        QCOMPARE(panel->directory().absolutePath(), m_home->path());
        // The folder is typed but never confirmed: locking comes first.
        panel->selectFile(other);
        m_model->lock();
        CRM_TRY_VERIFY(!panel || !panel->isVisible());
        // Time for a late answer from the dialog to arrive, since it would open the other library
        // only through the event loop.
        QTest::qWait(20);
        QVERIFY(!m_model->isOpeningLibrary());
        QCOMPARE(m_model->store()->root(), root);

        m_model->chooseLibrary();
        CRM_TRY_VERIFY((panel = visiblePanel()));
        panel->selectFile(other);
        // Clicks the actual button, so the path from the dialog's confirmation to the model is
        // covered too, which the scripted panels leave out.
        panel->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open)->click();
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        QVERIFY2(!m_model->error(), qPrintable(m_model->error().value_or(QString())));
        QCOMPARE(m_model->store()->root(), other);
    }

private:
    // Members are destroyed in reverse order, so the model goes before the settings it points to,
    // and both before the folder that holds the settings file.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<LibraryModel> m_model;
    // Shared, because the test answers the same object that the model asks for panels.
    std::shared_ptr<ScriptedFilePanels> m_panels;
    bool m_access = true;
};

QTEST_MAIN(LibraryOpeningTest)
#include "tst_libraryopening.moc"
