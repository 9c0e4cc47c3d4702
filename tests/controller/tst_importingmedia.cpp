/*
 * Checks how LibraryModel takes in media. A drop or a panel answer is read asynchronously and then
 * opens the import sheet, starts the audio extractor or sets an error; a confirmed import runs as
 * a job whose draft becomes a meeting or stays with its failure. Source files in m_media are made
 * once and shared, while init gives each test a new library, model, scripted panels and extractor
 * gate. Results arrive through the event loop, so tests check the immediate state first and wait
 * afterwards. cleanup opens the gate and lets running work end before the model is destroyed.
 */
#include "ControllerFixture.h"
#include "MediaFixtures.h"
#include "PatientWaits.h"
#include "ScriptedFilePanels.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "audio/ExtractionModel.h"
#include "platform/BackgroundTasks.h"
#include "ui/filepanels/DialogFilePanels.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QtTest>

#include <memory>

using namespace ControllerFixture;

namespace {

// Expected for a single item that has a local path but is no importable file: a PDF, a folder or a
// missing file.
const QString refusal = QStringLiteral("Поддерживаются видео WebM, MP4, MOV, MKV, AVI, M4V и аудио "
                                       "MP3, WAV, M4A, AAC, OGG, Opus, FLAC.");
// Expected when no local path can be had at all: a web URL dropped alone, or a panel answer with
// an empty list.
const QString unreadable = QStringLiteral("Не удалось прочитать путь к файлу.");
// Expected when several videos are dropped while an extraction batch is still running.
const QString extractorBusy =
    QStringLiteral("Дождитесь завершения извлечения аудио и повторите попытку.");

// Names the shown section in the test tables. The test bodies turn it into a LibrarySection, where
// group stands for m_group.
enum class Section { all, ungrouped, group };

} // namespace

// Lets Section travel through QVariant, which addColumn and QFETCH rely on. The macro specialises
// a Qt template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Section)

class ImportingMediaTest : public QObject {
    Q_OBJECT

private:
    // Shared by all tests and filled once in initTestCase. A test that has to overwrite or break a
    // source puts it in m_folder instead, so that later tests still find these files as they were
    // made.
    TempFolder m_media;
    // Holds the library of the current test and the sources it makes for itself; init replaces it.
    std::unique_ptr<TempFolder> m_folder;
    QString m_root;
    MeetingGroup m_group{QUuid::createUuid(), QStringLiteral("Продажи")};
    LibraryCatalog m_catalog;
    std::unique_ptr<LibraryModel> m_model;
    // Shared with the model, so a test can still answer a panel after the model has been
    // destroyed.
    std::shared_ptr<ScriptedFilePanels> m_panels;
    // The model asks for this through the callback given to its constructor. Setting it to false
    // signs the user out without telling the model.
    bool m_access = true;
    // The extractor's batch waits here, so a test decides when it ends.
    std::shared_ptr<QSemaphore> m_extractorGate;

    // Builds a path and checks nothing, which is why a table can also name a file that does not
    // exist.
    QString media(const QString &name) const { return m_media.filePath(name); }

    // Items named in a table: a name in the media folder, or "url:" and a raw URL.
    QList<QUrl> urls(const QStringList &items) const {
        QList<QUrl> result;
        for (const QString &item : items)
            result.append(item.startsWith(QStringLiteral("url:"))
                              ? QUrl(item.mid(4))
                              : QUrl::fromLocalFile(media(item)));
        return result;
    }

    // Runs the event loop until no job reports progress, for at most 60 seconds. True means only
    // that the job has ended, or that none was running; whether it succeeded has to be read from
    // the drafts, the meetings or the error.
    bool waitForJob() {
        return QTest::qWaitFor([this] { return !m_model->jobs()->progress(); }, 60000);
    }

    // Reads the disk rather than the model, so a folder left behind by a failed import would show
    // up here. Hidden folders are not listed, because QDir::Hidden is not asked for.
    QStringList meetingFolders() const {
        return QDir(m_root + QStringLiteral("/Meetings"))
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Starts an import as the import sheet would after confirming it.
    void confirm(const MeetingImport &request) {
        // The sheet has to be set first: an accepted import closes it and an ignored one leaves it
        // open, and the tests tell the two apart by that.
        m_model->setSheet(LibrarySheet::importMedia(request));
        m_model->addMeeting(request);
    }

private slots:
    void initTestCase() {
        TestEnvironment::prepare();
        // Imports here run real transcription, so without the recognizer the whole class stops at
        // this point instead of failing test by test.
        QVERIFY2(recognizerBuilt(), "the transcribe target must be built");
        MediaFixtures::create(MediaFixtures::mp3, media(QStringLiteral("Интервью.mp3")), 2.0, 440);
        for (const QString &name :
             {QStringLiteral("a.mp4"), QStringLiteral("b.mp4"), QStringLiteral("c.mp4")})
            MediaFixtures::create(MediaFixtures::mp4Aac, media(name), 1.0, 440);
        // Exists and can be read, so its refusal must come from its type.
        m_media.write(QStringLiteral("Отчёт.pdf"), "%PDF-1.4\n");
        // A directory with a video suffix shows that looking at the name alone is not enough.
        m_media.mkdir(QStringLiteral("папка.mp4"));
    }

    void init() {
        m_folder = std::make_unique<TempFolder>();
        m_root = m_folder->filePath(QStringLiteral("Библиотека"));
        m_catalog = LibraryCatalog();
        m_catalog.groups = {m_group};
        // The order is video, then audio: only the audio is kept. That is why a successful import
        // below is expected to have an audio.mp3.
        m_catalog.retention = RetentionSettings{false, true};
        QVERIFY(writeLibrary(m_root, m_catalog, {}));
        // An earlier test may have signed out, so access is given back before the new model can
        // ask for it.
        m_access = true;
        m_model = std::make_unique<LibraryModel>([this] { return m_access; }, nullptr);
        QVERIFY(open(*m_model, m_root));
        m_panels = std::make_shared<ScriptedFilePanels>();
        m_model->setFilePanels(m_panels);

        // A new semaphore starts with no permits, so the first acquire blocks until cleanup
        // releases some.
        m_extractorGate = std::make_shared<QSemaphore>();
        ExtractionModel::Operations operations = ExtractionModel::Operations::real();
        // The lambda holds its own reference to the gate, so a batch can wait on it whatever
        // happens to the member. Once let through, it reports a skipped name and writes no MP3
        // into the shared media folder. The other operations stay the real ones.
        operations.extractMP3Beside = [gate = m_extractorGate](const QString &, bool) {
            gate->acquire();
            return AudioExtraction::BatchOutcome::skippedName();
        };
        m_model->extraction()->setOperations(operations);
    }

    void cleanup() {
        // Nothing of a test may still run when its model goes.
        m_extractorGate->release(100);
        // One hundred permits are far more than needed: the largest batch here has three files and
        // takes one permit for each. A batch that is waiting and files that reach the gate later
        // therefore both get through, and this wait can end.
        QVERIFY(QTest::qWaitFor([this] { return !m_model->extraction()->isWorking(); }, 10000));
        QVERIFY(waitForJob());
        m_model.reset();
    }

    // What one drop opens, or the message it gives instead.
    void routing_data() {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<Section>("section");
        QTest::addColumn<bool>("extractorWorking");
        QTest::addColumn<QString>("sheet");   // the sheet's kind, or empty for none
        QTest::addColumn<QString>("message"); // the error, or empty for none

        QTest::newRow("one MP3 while a group is shown")
            << QStringList{"Интервью.mp3"} << Section::group << false << "import"
            << "";
        QTest::newRow("one video while all meetings are shown")
            << QStringList{"a.mp4"} << Section::all << false << "import"
            << "";
        QTest::newRow("one MP3 while the ungrouped meetings are shown")
            << QStringList{"Интервью.mp3"} << Section::ungrouped << false << "import"
            << "";
        QTest::newRow("three videos")
            << QStringList{"a.mp4", "b.mp4", "c.mp4"} << Section::all << false << "extract"
            << "";
        // Two items are enough to choose the extractor. The PDF is not filtered out beforehand, so
        // the batch total must be 2.
        QTest::newRow("a video and a PDF still go to the extractor")
            << QStringList{"a.mp4", "Отчёт.pdf"} << Section::group << false << "extract"
            << "";
        // The web URL has no local path, yet it still counts: the total is compared with the
        // number of dropped items, here 2.
        QTest::newRow("an item without a path among two")
            << QStringList{"a.mp4", "url:https://example.org/b.mp4"} << Section::all << false
            << "extract"
            << "";
        // The batch started beforehand is held at the gate, so the extractor is certain to be busy
        // when the drop is routed.
        QTest::newRow("three videos while the extractor works")
            << QStringList{"a.mp4", "b.mp4", "c.mp4"} << Section::all << true << ""
            << extractorBusy;
        QTest::newRow("one PDF") << QStringList{"Отчёт.pdf"} << Section::all << false << ""
                                 << refusal;
        QTest::newRow("a folder named like a video")
            << QStringList{"папка.mp4"} << Section::all << false << "" << refusal;
        QTest::newRow("a file that is gone")
            << QStringList{"пропал.mp3"} << Section::all << false << "" << refusal;
        QTest::newRow("an item that is no local file")
            << QStringList{"url:https://example.org/a.mp3"} << Section::all << false << ""
            << unreadable;
    }
    void routing() {
        QFETCH(QStringList, items);
        QFETCH(Section, section);
        QFETCH(bool, extractorWorking);
        QFETCH(QString, sheet);
        QFETCH(QString, message);
        // The section must not change where a drop goes; it only decides which group the import
        // request starts with.
        m_model->listing()->setSection(section == Section::group ? LibrarySection::group(m_group.id)
                                       : section == Section::all ? LibrarySection::all()
                                                                 : LibrarySection::ungrouped());
        if (extractorWorking) {
            m_model->extraction()->selectSources(
                {media(QStringLiteral("a.mp4")), media(QStringLiteral("b.mp4"))});
            QVERIFY(m_model->extraction()->isWorking());
        }

        // True means the drop was accepted, not that it was routed. The reading flag must be up as
        // soon as the call returns, closing import and reload until the files have been looked at.
        QVERIFY(m_model->receiveDrop(urls(items)));
        QVERIFY(m_model->isReadingDrop());
        QVERIFY(!m_model->canImport() && !m_model->canReload());
        CRM_TRY_VERIFY(!m_model->isReadingDrop());

        // No error and an empty expected message both become an empty string, so one comparison
        // serves the rows with and without a message.
        QCOMPARE(m_model->error().value_or(QString()), message);
        if (sheet.isEmpty()) {
            QVERIFY(!m_model->sheet());
        } else if (sheet == QLatin1String("extract")) {
            QCOMPARE(m_model->sheet()->kind(), LibrarySheet::Kind::extractAudio);
            // The extractor reads the files it was given before its batch starts; on a loaded
            // machine that can still be going on here.
            CRM_TRY_COMPARE(m_model->extraction()->status().kind(),
                            ExtractionModel::Status::batchWorking);
            const ExtractionModel::Status &status = m_model->extraction()->status();
            QCOMPARE(status.total(), items.size());
        } else {
            QCOMPARE(m_model->sheet()->kind(), LibrarySheet::Kind::importMedia);
            const MeetingImport request = *m_model->sheet()->request();
            // The request is filled from the file name: "Интервью.mp3" gives the title "Интервью"
            // and no video, "a.mp4" gives the title "a" and a video.
            const QFileInfo file(media(items.first()));
            QCOMPARE(request.source, file.filePath());
            QCOMPARE(request.title, file.completeBaseName());
            QCOMPARE(request.isVideo, file.suffix() == QLatin1String("mp4"));
            QCOMPARE(request.retention, m_catalog.retention);
            // Only a shown group is preselected; under all or ungrouped meetings the request has
            // no group.
            QCOMPARE(request.groupID,
                     section == Section::group ? std::optional<QUuid>(m_group.id) : std::nullopt);
        }
        // A drop only opens a sheet. A draft appears once the import has been confirmed through
        // addMeeting.
        QVERIFY(m_model->listing()->importDrafts().isEmpty());
    }

    // A refused drop returns false and changes nothing.
    void refusedDrops_data() {
        QTest::addColumn<Busy>("busy");
        QTest::addColumn<bool>("empty");
        // The model is free in this row, so the empty list alone must cause the refusal.
        QTest::newRow("nothing dropped") << Busy::none << true;
        QTest::newRow("a sheet is shown") << Busy::sheet << false;
        QTest::newRow("a drop is being read") << Busy::readingDrop << false;
        QTest::newRow("an import or transcription runs") << Busy::progress << false;
        QTest::newRow("recording") << Busy::recording << false;
        QTest::newRow("a recording starts") << Busy::startingRecording << false;
        QTest::newRow("a library opens") << Busy::opening << false;
        QTest::newRow("signed out") << Busy::signedOut << false;
        QTest::newRow("no library open") << Busy::noLibrary << false;
    }
    void refusedDrops() {
        QFETCH(Busy, busy);
        QFETCH(bool, empty);
        // A state that needs a sound server cannot be set up without one, so its row is skipped
        // rather than failed.
        if (needsSoundServer(busy) && !qEnvironmentVariableIsSet("PULSE_SERVER"))
            QSKIP("No sound server for the tests (PULSE_SERVER is unset).");
        // This model never opens a library. It needs the scripted panels again, since chooseMedia
        // is checked against them below.
        if (busy == Busy::noLibrary) {
            m_model = std::make_unique<LibraryModel>([this] { return m_access; }, nullptr);
            m_model->setFilePanels(m_panels);
        }
        // A drop really being read arrives later.
        std::unique_ptr<BusyState> state;
        // The second QVERIFY assigns and tests at once, so makeBusy has to return a state even for
        // Busy::none. The pointer lives until the end of the test, keeping the state in place
        // during the checks.
        if (busy == Busy::readingDrop)
            QVERIFY(m_model->receiveDrop(urls({QStringLiteral("Интервью.mp3")})));
        else
            QVERIFY(state = makeBusy(*m_model, busy, m_access));
        // Kept so that the refused drop can be shown to change neither the sheet nor the reading
        // flag, whatever the busy state had set them to.
        const auto sheetBefore = m_model->sheet() ? m_model->sheet()->id() : QString();
        const bool readingBefore = m_model->isReadingDrop();

        QVERIFY(
            !m_model->receiveDrop(empty ? QList<QUrl>() : urls({QStringLiteral("Интервью.mp3")})));
        QCOMPARE(m_model->isReadingDrop(), readingBefore);
        // The same guards must stop the open panel. Busy::none is left out because there
        // chooseMedia would rightly ask for a panel.
        if (busy != Busy::none) {
            m_model->chooseMedia();
            QCOMPARE(m_panels->pendingOpens(), 0);
        }
        // Gives a drop that was wrongly accepted time to arrive and be noticed, and lets the one
        // really being read finish.
        QTest::qWait(50);

        // Only the drop that was already being read arrives.
        const QString sheetAfter = m_model->sheet() ? m_model->sheet()->id() : QString();
        if (busy == Busy::readingDrop)
            QCOMPARE(m_model->sheet()->kind(), LibrarySheet::Kind::importMedia);
        else
            QCOMPARE(sheetAfter, sheetBefore);
        QVERIFY(!m_model->error());
    }

    // A sheet opened (or the session ended) while the drop was read: nothing is routed.
    void stateChangedWhileReading_data() {
        QTest::addColumn<bool>("signOut");
        QTest::newRow("a sheet opened") << false;
        QTest::newRow("signed out") << true;
    }
    void stateChangedWhileReading() {
        QFETCH(bool, signOut);
        // A PDF is used because routing it would set the refusal message. The missing error at the
        // end therefore proves that the result was dropped.
        QVERIFY(m_model->receiveDrop(urls({QStringLiteral("Отчёт.pdf")})));
        if (signOut)
            m_access = false;
        else
            m_model->setSheet(LibrarySheet::addGroup());
        CRM_TRY_VERIFY(!m_model->isReadingDrop());
        // The reading flag may fall before later events are handled, so the event loop runs a
        // little longer before the absence of an error is trusted.
        QTest::qWait(20);
        // After signing out there is no sheet; otherwise the add-group sheet opened in the
        // meantime is still there.
        QCOMPARE(m_model->sheet().has_value(), !signOut);
        QVERIFY(!m_model->error());
    }

    // The open panel: its texts, chosen files routed like dropped ones, and a cancel.
    void chooseMedia() {
        m_model->chooseMedia();
        QCOMPARE(m_panels->pendingOpens(), 1);
        const FilePanels::OpenRequest request = m_panels->openRequests.last();
        QCOMPARE(request.message, QStringLiteral("Выберите одну запись для расшифровки или "
                                                 "несколько видео для сохранения MP3."));
        QCOMPARE(request.prompt, QStringLiteral("Выбрать"));
        QVERIFY(request.canChooseFiles && !request.canChooseDirectories);
        QVERIFY(request.allowsMultipleSelection);
        // No value means the panel was cancelled, which stays silent. An empty list, used further
        // down, is an answer without a path and does give an error.
        m_panels->answerOpen(std::nullopt);
        QVERIFY(!m_model->sheet() && !m_model->error());

        m_model->chooseMedia();
        m_panels->answerOpen(QStringList{media(QStringLiteral("Интервью.mp3"))});
        // The file is looked at off the main thread; the guards stay closed until it answers.
        QVERIFY(m_model->isReadingDrop() && !m_model->canImport() && !m_model->sheet());
        CRM_TRY_VERIFY(m_model->sheet());
        QVERIFY(!m_model->isReadingDrop());
        QCOMPARE(m_model->sheet()->kind(), LibrarySheet::Kind::importMedia);
        QCOMPARE(m_model->sheet()->request()->source, media(QStringLiteral("Интервью.mp3")));

        // An open sheet blocks chooseMedia, so it is closed before the panel is asked for again.
        m_model->setSheet(std::nullopt);
        m_model->chooseMedia();
        m_panels->answerOpen(QStringList{});
        QCOMPARE(m_model->error(), std::optional<QString>(unreadable));

        // The panel's answer arrives after the controller is gone: nothing happens.
        m_model->setError(std::nullopt);
        m_model->chooseMedia();
        // The panels object outlives the model and still holds the pending request, so the answer
        // below reaches a callback whose model no longer exists.
        m_model.reset();
        m_panels->answerOpen(QStringList{media(QStringLiteral("Интервью.mp3"))});
        // cleanup uses m_model without checking it, so a model has to be there again when the test
        // ends.
        m_model = std::make_unique<LibraryModel>([] { return true; }, nullptr);
    }

    // Signing out while the real open panel is up cancels it; nothing is routed.
    void lockCancelsTheOpenPanel() {
        m_model->setFilePanels(std::make_shared<DialogFilePanels>());
        m_model->chooseMedia();
        QFileDialog *panel = nullptr;
        // Polls until the dialog has become visible. Both returns of the lambda must have the same
        // type for it to be deduced, hence the cast of the null pointer.
        CRM_TRY_VERIFY((panel = [] {
            for (QWidget *window : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<QFileDialog *>(window);
                    dialog && dialog->isVisible())
                    return dialog;
            return static_cast<QFileDialog *>(nullptr);
        }()));
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("panelMessage"))->text(),
                 QStringLiteral("Выберите одну запись для расшифровки или несколько видео для "
                                "сохранения MP3."));
        QCOMPARE(panel->fileMode(), QFileDialog::ExistingFiles);
        // With a valid file selected the panel has something to return, so a missing sheet
        // afterwards shows that the selection was discarded.
        panel->setDirectory(m_media.path());
        panel->selectFile(media(QStringLiteral("Интервью.mp3")));

        // Becomes null if the dialog is deleted. Hiding and deleting both count as cancelled, and
        // neither leads to a dangling pointer here.
        QPointer<QFileDialog> watched(panel);
        m_model->lock();
        CRM_TRY_VERIFY(!watched || !watched->isVisible());
        QTest::qWait(20);
        QVERIFY(!m_model->sheet() && !m_model->error());
    }

    // An import from the confirmed sheet: the draft is listed and selected at once with the
    // trimmed title, the job is the only one, and success turns the draft into the meeting.
    void importSucceeds_data() {
        QTest::addColumn<bool>("groupExists");
        QTest::addColumn<Section>("section");
        QTest::addColumn<Section>("sectionAfter");
        // The shown section changes only when the new draft would not be visible in it: all
        // meetings stay, ungrouped switches to the draft's group, and a deleted group gives way to
        // ungrouped.
        QTest::newRow("into a group, all meetings shown") << true << Section::all << Section::all;
        QTest::newRow("into a group, ungrouped shown")
            << true << Section::ungrouped << Section::group;
        QTest::newRow("the group was deleted while the sheet was open")
            << false << Section::group << Section::ungrouped;
    }
    void importSucceeds() {
        QFETCH(bool, groupExists);
        QFETCH(Section, section);
        QFETCH(Section, sectionAfter);
        // A fresh id is not in the catalog, just like the id of a group deleted while the sheet
        // was open.
        const QUuid group = groupExists ? m_group.id : QUuid::createUuid();
        // An earlier import failed; its draft was removed, its message and request stay.
        QVERIFY(failImport(*m_model, m_folder->filePath(QStringLiteral("Сломанный.mp4"))));
        m_model->dismissFailedImport(m_model->failedImport()->id);
        const std::optional<QString> earlierMessage = m_model->error();
        m_model->listing()->setSection(section == Section::group ? LibrarySection::group(m_group.id)
                                       : section == Section::all ? LibrarySection::all()
                                                                 : LibrarySection::ungrouped());
        MeetingImport request(media(QStringLiteral("Интервью.mp3")), group, m_catalog.retention);
        request.title = QStringLiteral("  Интервью с клиентом\n");
        // An unknown group is not an error; the draft and the meeting are stored without one.
        const std::optional<QUuid> storedGroup =
            groupExists ? std::optional<QUuid>(group) : std::nullopt;

        const Date before = Date::now();
        confirm(request);
        // No event has been processed since confirm, so these checks show what addMeeting does
        // before it returns: it closes the sheet, forgets the earlier failed request, lists and
        // selects the draft and starts the job.
        QVERIFY(!m_model->sheet());
        QVERIFY(!m_model->failedImport());
        QCOMPARE(m_model->listing()->importDrafts().size(), 1);
        const ImportDraft draft = m_model->listing()->importDrafts().first();
        QCOMPARE(draft.id(), request.id);
        QCOMPARE(draft.request.title, QStringLiteral("Интервью с клиентом"));
        QCOMPARE(draft.request.groupID, storedGroup);
        QVERIFY(!draft.failure);
        QVERIFY(draft.addedAt >= before);
        QCOMPARE(m_model->selection(), std::optional<QUuid>(request.id));
        QCOMPARE(m_model->jobs()->progress()->id, request.id);
        QCOMPARE(m_model->jobs()->progress()->title, QStringLiteral("Интервью с клиентом"));
        const LibrarySection expectedSection =
            sectionAfter == Section::group ? LibrarySection::group(m_group.id)
            : sectionAfter == Section::all ? LibrarySection::all()
                                           : LibrarySection::ungrouped();
        QCOMPARE(m_model->listing()->section(), std::optional<LibrarySection>(expectedSection));

        // One job at a time: another import, a drop and removing the running draft do nothing.
        MeetingImport other(media(QStringLiteral("a.mp4")), std::nullopt, m_catalog.retention);
        confirm(other);
        // The sheet staying open with the second request's id shows that addMeeting ignored it.
        QCOMPARE(m_model->sheet()->id(), UuidText::text(other.id));
        QCOMPARE(m_model->listing()->importDrafts().size(), 1);
        // The sheet is closed first so that the running job is the only thing left to refuse the
        // drop.
        m_model->setSheet(std::nullopt);
        QVERIFY(!m_model->receiveDrop(urls({QStringLiteral("Интервью.mp3")})));
        m_model->dismissFailedImport(request.id);
        QCOMPARE(m_model->listing()->importDrafts().size(), 1);

        QVERIFY(waitForJob());
        // The old alert stays until it is dismissed; a later success does not clear it.
        QCOMPARE(m_model->error(), earlierMessage);
        QVERIFY(m_model->listing()->importDrafts().isEmpty());
        QCOMPARE(m_model->listing()->meetings().size(), 1);
        const Meeting meeting = m_model->listing()->meetings().first();
        QCOMPARE(meeting.id, request.id);
        QCOMPARE(meeting.title, QStringLiteral("Интервью с клиентом"));
        QCOMPARE(meeting.groupID, storedGroup);
        // The time comes from the draft, so the entry does not move in the list when the import
        // finishes.
        QCOMPARE(meeting.addedAt, draft.addedAt);
        QCOMPARE(meeting.audioFile, std::optional<QString>(QStringLiteral("audio.mp3")));
        QCOMPARE(m_model->selection(), std::optional<QUuid>(request.id));
        const QString folder = meetingFolder(m_root, request.id);
        QVERIFY(QFileInfo(folder + QStringLiteral("/transcript.txt")).isFile());
        QVERIFY(QFileInfo(folder + QStringLiteral("/audio.mp3")).isFile());
        QVERIFY(TempFolder::read(folder + QStringLiteral("/transcript.txt")).contains("Тон"));
    }

    // A failing import stays as a draft with its failure and can be retried in place; a
    // removed draft comes back as a new one.
    void failedImportIsKeptForRetry() {
        // This file is overwritten halfway through, so it lives in the test's own folder.
        const QString source = m_folder->filePath(QStringLiteral("Тишина.wav"));
        // The last argument is 0, which makes the file silent; the import then finds no speech and
        // fails.
        MediaFixtures::create(MediaFixtures::wav, source, 2.0, 0);
        const Meeting listed = meeting(QStringLiteral("Раньше"), QDateTime::currentDateTime());
        QVERIFY(writeLibrary(m_root, m_catalog, {listed}));
        // The meeting was written to disk behind the model's back, so the model has to read the
        // library again.
        QVERIFY(refresh(*m_model));
        MeetingImport request(source, m_group.id, m_catalog.retention);
        request.title = QStringLiteral(" Тишина ");
        // addMeeting trims the title before keeping the request, so the failed request equals this
        // copy and not the one passed in.
        MeetingImport prepared = request;
        prepared.title = QStringLiteral("Тишина");

        confirm(request);
        const Date addedAt = m_model->listing()->importDrafts().first().addedAt;
        QVERIFY(waitForJob());
        QCOMPARE(m_model->listing()->importDrafts().size(), 1);
        const std::optional<QString> failure = m_model->listing()->importDrafts().first().failure;
        QVERIFY(failure && !failure->isEmpty());
        QCOMPARE(m_model->error(), std::optional<QString>(
                                       QStringLiteral("Не удалось добавить встречу. ") + *failure));
        QCOMPARE(m_model->failedImport(), std::optional<MeetingImport>(prepared));
        QCOMPARE(m_model->listing()->meetings(), QList<Meeting>{listed});
        // The failed import left no meeting folder; only the one that was there before remains.
        QCOMPARE(meetingFolders(), QStringList{UuidText::text(listed.id)});
        QCOMPARE(TempFolder::entries(m_root), (QStringList{"Meetings", "library.json"}));

        // Retried with sound in the file: the same draft, its first time, no failure.
        MediaFixtures::create(MediaFixtures::wav, source, 2.0, 880);
        // The request has the same id and path, so the existing draft is reused and its failure
        // cleared, while its first time is kept and later passed to the meeting.
        confirm(prepared);
        QVERIFY(!m_model->failedImport());
        m_model->setError(std::nullopt);
        QCOMPARE(m_model->listing()->importDrafts().size(), 1);
        QCOMPARE(m_model->listing()->importDrafts().first().addedAt, addedAt);
        QVERIFY(!m_model->listing()->importDrafts().first().failure);
        QVERIFY(waitForJob());
        QVERIFY(m_model->listing()->importDrafts().isEmpty());
        QCOMPARE(m_model->listing()->meetings().size(), 2);
        QCOMPARE(m_model->listing()->meetings().last().addedAt, addedAt);

        // A listed meeting's id: nothing happens and the sheet stays open.
        m_model->setSheet(LibrarySheet::importMedia(prepared));
        m_model->addMeeting(prepared);
        // The id now belongs to a finished meeting, so running it again could collide with that
        // meeting's folder.
        QVERIFY(m_model->sheet());
        QVERIFY(!m_model->jobs()->progress());
    }

    void dismissedDraftComesBackNew() {
        const QString source = m_folder->filePath(QStringLiteral("Тишина.wav"));
        MediaFixtures::create(MediaFixtures::wav, source, 1.0, 0);
        const MeetingImport request(source, std::nullopt, m_catalog.retention);
        confirm(request);
        const Date firstAdded = m_model->listing()->importDrafts().first().addedAt;
        QVERIFY(waitForJob());
        const std::optional<QString> message = m_model->error();
        QVERIFY(message);

        // Removing keeps the alert and the request for a retry.
        m_model->dismissFailedImport(QUuid::createUuid());
        // An id that matches no draft removes nothing.
        QCOMPARE(m_model->listing()->importDrafts().size(), 1);
        m_model->dismissFailedImport(request.id);
        QVERIFY(m_model->listing()->importDrafts().isEmpty());
        QCOMPARE(m_model->error(), message);
        QCOMPARE(m_model->failedImport(), std::optional<MeetingImport>(request));

        // Lets the clock move on, since the new draft's time must be strictly later than the
        // first.
        QTest::qWait(5);
        confirm(*m_model->failedImport());
        QCOMPARE(m_model->listing()->importDrafts().size(), 1);
        // With the draft gone there is no earlier time to take over, unlike a retry in place.
        QVERIFY(m_model->listing()->importDrafts().first().addedAt > firstAdded);
        QVERIFY(waitForJob());
    }
};

// Creates a full application object, which the real QFileDialog in lockCancelsTheOpenPanel needs.
QTEST_MAIN(ImportingMediaTest)
#include "tst_importingmedia.moc"
