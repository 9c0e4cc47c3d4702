/*
 * Exercises LibraryModel as a plain object, with no window: what it holds right after
 * construction, which actions its three guards allow in each busy state, how an error message and
 * a failed import are tied together, and which signals its setters send. Table-driven tests come
 * as a pair, where the _data slot fills the rows and the slot of the same name runs once per row.
 * Tests that need a model build their own from an access callback and a settings object or null,
 * and ControllerFixture helpers bring it into the wanted state. LibrarySheet and EntryReveal are
 * also tested alone, for how their values are told apart.
 */
#include "ControllerFixture.h"
#include "TestEnvironment.h"
#include "audio/ExtractionModel.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using ControllerFixture::Busy;
using ControllerFixture::makeBusy;
using Sheet = LibrarySheet;

namespace {

MeetingImport importRequest() {
    return MeetingImport(QStringLiteral("/tmp/Встреча.mp4"), std::nullopt, RetentionSettings());
}

} // namespace

class LibraryStateTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        TestEnvironment::prepare();
        // Made once and shared by the rows of newController(), which keep their settings file in
        // it. QTemporaryDir removes the folder when the test object is destroyed.
        m_settingsFolder.reset(new QTemporaryDir);
    }

    void newController_data() {
        QTest::addColumn<bool>("access");
        QTest::newRow("signed in") << true;
        QTest::newRow("signed out") << false;
    }
    void newController() {
        QFETCH(bool, access);
        // A remembered library must not be opened or even read at creation.
        QSettings settings(m_settingsFolder->filePath(QStringLiteral("new.ini")),
                           QSettings::IniFormat);
        // The remembered path is a folder that exists, so the checks for no store and no opening
        // below cannot pass merely because the path leads nowhere.
        settings.setValue(QStringLiteral("activeLibraryPath"), m_settingsFolder->path());
        // The two clock readings bracket the construction. The listing's dates come from the clock
        // and have no exact expected value, so the test asks for before <= startDate <= endDate <=
        // after.
        const Date before = Date::now();
        LibraryModel model([access] { return access; }, &settings);
        const Date after = Date::now();

        QCOMPARE(model.canReload(), access);
        QCOMPARE(model.canTranscribeRecording(), access);
        // Refused in both rows, because no library is open; access alone is not enough to import.
        QVERIFY(!model.canImport());
        QVERIFY(model.listing()->section() == LibrarySection::all());
        QVERIFY(model.listing()->period() == MeetingPeriod::all);
        QVERIFY(before <= model.listing()->startDate() && model.listing()->startDate() <= after);
        QVERIFY(model.listing()->startDate() <= model.listing()->endDate() &&
                model.listing()->endDate() <= after);
        QVERIFY(model.catalog() == LibraryCatalog());
        // Comparing with a default LibraryCatalog would still pass if the defaults themselves
        // changed, so the next lines pin them one by one.
        QCOMPARE(model.catalog().formatVersion, 1);
        QVERIFY(model.catalog().groups.isEmpty());
        QVERIFY(model.catalog().retention.video && model.catalog().retention.audio);
        QVERIFY(!model.store());
        QVERIFY(model.listing()->meetings().isEmpty() && model.listing()->importDrafts().isEmpty());
        QVERIFY(!model.selection() && !model.entryReveal() && !model.sheet() && !model.error());
        QVERIFY(!model.jobs()->progress() && !model.recording() && !model.failedImport());
        QVERIFY(!model.isOpeningLibrary() && !model.isReadingDrop() &&
                !model.recordingStarter()->isStarting());
        QCOMPARE(model.damagedCount(), 0);
        QCOMPARE(model.sectionTitle(), QStringLiteral("Все встречи"));

        // The extractor is made with the same access test and belongs to the controller.
        QVERIFY(model.extraction());
        // As a QObject child the extractor is deleted together with the model, so nobody else may
        // delete it.
        QCOMPARE(model.extraction()->parent(), &model);
        QVERIFY(!model.extraction()->isWorking());
        if (!access)
            QVERIFY(!model.extraction()->receiveDrop(
                {QUrl::fromLocalFile(QStringLiteral("/tmp/clip.mp4"))}));
    }

    // The three guards in every busy state, with a library open unless the row says otherwise.
    void guards_data() {
        QTest::addColumn<Busy>("busy");
        QTest::addColumn<bool>("canTranscribe");
        QTest::addColumn<bool>("canImport");
        QTest::addColumn<bool>("canReload");
        QTest::newRow("idle") << Busy::none << true << true << true;
        QTest::newRow("signed out") << Busy::signedOut << false << false << false;
        // Without a library only importing is refused; transcribing a recording and reloading need
        // no open library.
        QTest::newRow("no library open") << Busy::noLibrary << true << false << true;
        QTest::newRow("transcribing") << Busy::progress << false << false << false;
        QTest::newRow("recording") << Busy::recording << false << false << false;
        QTest::newRow("starting a recording") << Busy::startingRecording << false << false << false;
        QTest::newRow("opening a library") << Busy::opening << false << false << false;
        // This row and the next one leave transcribing allowed while importing and reloading are
        // refused, so the guards cannot be folded into a single busy flag.
        QTest::newRow("reading a drop") << Busy::readingDrop << true << false << false;
        QTest::newRow("sheet shown") << Busy::sheet << true << false << false;
    }
    void guards() {
        QFETCH(Busy, busy);
        QFETCH(bool, canTranscribe);
        QFETCH(bool, canImport);
        QFETCH(bool, canReload);
        if (ControllerFixture::needsSoundServer(busy) && !qEnvironmentVariableIsSet("PULSE_SERVER"))
            QSKIP("No sound server for the tests (PULSE_SERVER is unset).");
        // Before the model: its writes end before the folder goes, and none makes it again.
        QTemporaryDir folder;
        // Captured by reference, unlike in newController(), so that changing it later in the test
        // reaches the model's callback.
        bool access = true;
        LibraryModel model([&access] { return access; }, nullptr);
        LibraryCatalog catalog;
        catalog.groups = {MeetingGroup{QUuid::createUuid(), QStringLiteral("Клиенты")}};
        // Leaving the model without a library is all that sets the noLibrary row apart at this
        // point.
        if (busy != Busy::noLibrary)
            QVERIFY(ControllerFixture::show(model, folder.filePath(QStringLiteral("Библиотека")),
                                            catalog, {}));
        // Created after the library is shown, so the signals sent while opening it are not
        // counted.
        QSignalSpy guardsChanged(&model, &LibraryModel::guardsChanged);
        // The result is held in a local until the test returns, and as it is declared after the
        // model it is destroyed before it.
        const auto state = makeBusy(model, busy, access);
        QVERIFY(state);
        QCOMPARE(model.canTranscribeRecording(), canTranscribe);
        QCOMPARE(model.canImport(), canImport);
        QCOMPARE(model.canReload(), canReload);
        // A real import closes the sheet first, and a real recording's start passes through
        // the sheet and the starter.
        if (busy == Busy::progress || busy == Busy::recording || busy == Busy::startingRecording)
            QVERIFY(guardsChanged.count() >= 1);
        else if (busy != Busy::none && busy != Busy::noLibrary && busy != Busy::signedOut)
            QCOMPARE(guardsChanged.count(), 1);
        // The access test is asked afresh every time, never remembered.
        access = !access;
        // Only the signed-out row gains access by the flip. There access goes from false to true
        // and nothing else is busy, so all three guards open; in the idle row it goes from true to
        // false and all three close.
        const bool idleNow = busy == Busy::signedOut;
        QCOMPARE(model.canTranscribeRecording(), idleNow);
        QCOMPARE(model.canImport(), idleNow);
        QCOMPARE(model.canReload(), idleNow);
    }

    void clearingErrorClearsFailedImport() {
        QTemporaryDir folder;
        LibraryModel model([] { return true; }, nullptr);
        QVERIFY(ControllerFixture::show(model, folder.filePath(QStringLiteral("Библиотека")),
                                        LibraryCatalog(), {}));
        QSignalSpy errorChanged(&model, &LibraryModel::errorChanged);
        QSignalSpy failedImportChanged(&model, &LibraryModel::failedImportChanged);
        const QString broken = folder.filePath(QStringLiteral("Встреча.mp4"));

        // A failed import comes with its message; clearing it drops the remembered import.
        QVERIFY(ControllerFixture::failImport(model, broken));
        QVERIFY(model.error());
        // Drops the signals sent by the failing import itself, so the counts of one below belong
        // to setError(std::nullopt) alone.
        errorChanged.clear();
        failedImportChanged.clear();
        model.setError(std::nullopt);
        QVERIFY(!model.failedImport());
        QCOMPARE(errorChanged.count(), 1);
        QCOMPARE(failedImportChanged.count(), 1);

        QVERIFY(ControllerFixture::failImport(model, broken));
        errorChanged.clear();
        failedImportChanged.clear();
        // Replacing the message with another one keeps the failed import; only clearing the
        // message drops it.
        model.setError(QStringLiteral("Первое сообщение"));
        QVERIFY(model.failedImport());
        model.setError(QStringLiteral("Второе сообщение"));
        QVERIFY(model.failedImport());
        QCOMPARE(model.error(), QStringLiteral("Второе сообщение"));
        model.setError(std::nullopt);
        QVERIFY(!model.error());
        QVERIFY(!model.failedImport());
        // Two messages and one clearing make three error signals, while the failed import changed
        // just once, at the clearing.
        QCOMPARE(errorChanged.count(), 3);
        QCOMPARE(failedImportChanged.count(), 1);
    }

    void report_data() {
        QTest::addColumn<bool>("withError");
        QTest::addColumn<QString>("expected");
        QTest::newRow("with a description")
            << true
            << QStringLiteral("Не удалось удалить группу. Эта библиотека создана в более новой "
                              "версии приложения.");
        QTest::newRow("without an error") << false << QStringLiteral("Не удалось удалить группу");
    }
    void report() {
        QFETCH(bool, withError);
        QFETCH(QString, expected);
        LibraryModel model([] { return true; }, nullptr);
        // A default-made exception_ptr is null and stands for no error. The title is then shown
        // alone, without the full stop that otherwise joins it to the description.
        std::exception_ptr error;
        if (withError)
            error =
                std::make_exception_ptr(LibraryStore::Failure(LibraryStore::Failure::newerFormat));
        model.report(QStringLiteral("Не удалось удалить группу"), error);
        QCOMPARE(model.error(), expected);
    }

    void sheetIds_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        const QUuid meetingID =
            QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
        // The same id as meetingID in capitals. QUuid writes its text in lower case, so the rows
        // fail if a sheet id takes that text unchanged.
        const QString upper = QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
        Meeting meeting;
        meeting.id = meetingID;
        MeetingGroup group{meetingID, QStringLiteral("Продажи")};
        MeetingImport request = importRequest();
        request.id = meetingID;
        SpeakerTranscript::Utterance utterance;
        utterance.line = 12;
        // An import sheet's id is the bare id of the request, with no prefix, which is why
        // importRequest()'s own id is replaced by the known one above.
        QTest::newRow("import") << Sheet::importMedia(request).id() << upper;
        QTest::newRow("rename group")
            << Sheet::renameGroup(group).id() << QStringLiteral("rename-group-") + upper;
        QTest::newRow("rename meeting")
            << Sheet::renameMeeting(meeting).id() << QStringLiteral("rename-meeting-") + upper;
        QTest::newRow("name speakers") << Sheet::nameSpeakers(meeting, {1, 2}).id()
                                       << QStringLiteral("speaker-names-") + upper;
        QTest::newRow("correct speaker")
            << Sheet::correctSpeaker(meeting, utterance, {1}).id()
            << QStringLiteral("speaker-correction-") + upper + QStringLiteral("-12");
        // Sheets that concern no particular meeting, group or import have a fixed word as their
        // id.
        QTest::newRow("add group") << Sheet::addGroup().id() << QStringLiteral("group");
        QTest::newRow("extract audio")
            << Sheet::extractAudio().id() << QStringLiteral("extraction");
        QTest::newRow("record") << Sheet::recordMicrophone().id() << QStringLiteral("microphone");
        QTest::newRow("templates")
            << Sheet::analysisTemplates().id() << QStringLiteral("analysis-templates");
    }
    void sheetIds() {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        QCOMPARE(id, expected);
    }

    void sheetIdentity() {
        Meeting meeting;
        meeting.id = QUuid::createUuid();
        meeting.title = QStringLiteral("Старое");
        Meeting retitled = meeting;
        retitled.title = QStringLiteral("Новое");
        // The same sheet for the same meeting, whatever its payload says now.
        QCOMPARE(Sheet::renameMeeting(meeting).id(), Sheet::renameMeeting(retitled).id());
        SpeakerTranscript::Utterance first;
        first.line = 1;
        SpeakerTranscript::Utterance second;
        second.line = 2;
        // The line number is part of a correction's id, so two lines of one meeting give two
        // different sheets.
        QVERIFY(Sheet::correctSpeaker(meeting, first, {1}).id() !=
                Sheet::correctSpeaker(meeting, second, {1}).id());
        QVERIFY(Sheet::renameMeeting(meeting).id() != Sheet::nameSpeakers(meeting, {}).id());
        const Sheet sheet = Sheet::correctSpeaker(meeting, second, {1, 3});
        QCOMPARE(sheet.kind(), Sheet::Kind::correctSpeaker);
        QCOMPARE(sheet.utterance()->line, 2);
        QCOMPARE(sheet.speakers(), (QList<qint64>{1, 3}));
        QCOMPARE(sheet.meeting()->title, QStringLiteral("Старое"));
    }

    void entryReveal() {
        const QUuid id = QUuid::createUuid();
        const EntryReveal first(id);
        const EntryReveal second(id);
        QCOMPARE(first.id(), id);
        QCOMPARE(second.id(), id);
        // Equality is not decided by the meeting id: two reveals of the same meeting differ, and
        // just a copy equals its source. A repeated request for the same row can therefore be told
        // from the first.
        QVERIFY(!(first == second));
        const EntryReveal copy = first;
        QVERIFY(copy == first);
    }

    // The window's writes notify every time, also when the value stays the same.
    void windowWritesNotify() {
        LibraryModel model([] { return true; }, nullptr);
        QSignalSpy period(model.listing(), &LibraryListing::periodChanged);
        QSignalSpy section(model.listing(), &LibraryListing::sectionChanged);
        QSignalSpy sheet(&model, &LibraryModel::sheetChanged);
        QSignalSpy guards(&model, &LibraryModel::guardsChanged);
        // A new listing already has this period, as newController() checks, so neither of the two
        // calls changes the value and both must still notify.
        model.listing()->setPeriod(MeetingPeriod::all);
        model.listing()->setPeriod(MeetingPeriod::all);
        model.listing()->setSection(std::nullopt);
        // Setting the sheet also sends guardsChanged, since a shown sheet closes two of the
        // guards.
        model.setSheet(std::nullopt);
        QCOMPARE(period.count(), 2);
        QCOMPARE(section.count(), 1);
        QCOMPARE(sheet.count(), 1);
        QCOMPARE(guards.count(), 1);
        // The same through the property system of the listing that keeps it, as bindings use it.
        QVERIFY(model.listing()->setProperty(
            "period", QVariant::fromValue(MeetingPeriod(MeetingPeriod::week))));
        // setProperty() returns true only for a declared property that takes the value, so this
        // write went through the property's setter and adds the third signal.
        QVERIFY(model.listing()->period() == MeetingPeriod::week);
        QCOMPARE(period.count(), 3);
    }

private:
    std::unique_ptr<QTemporaryDir> m_settingsFolder;
};

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(LibraryStateTest)
#include "tst_librarystate.moc"
