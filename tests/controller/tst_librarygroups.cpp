/*
 * Runs group and retention edits on a LibraryModel over a library in a temporary folder and checks
 * that memory, disk, section and selection agree afterwards. init() writes a library with two
 * groups and one meeting in the first, then opens it with access granted. A test edits through
 * m_model, takes the outcome from answered() or, after a deletion, from settled() and error(), and
 * compares the model's catalog with stored(), which reads the files anew. The model asks for
 * access through a lambda over m_access, so a test can withdraw it later. Blocking library.json
 * makes a write fail.
 */
#include "Answered.h"
#include "ControllerFixture.h"
#include "HeldWrites.h"
#include "TestEnvironment.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace ControllerFixture;

namespace {

// The edits that failedWrite() puts through one shared set of checks.
enum class Operation { create, rename, remove, retention };

// Fixed ids let a catalog built again by twoGroups() compare equal to the one that init() wrote.
const QUuid salesID = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid purchasesID = QUuid::fromString(QStringLiteral("22222222-2222-4222-8222-222222222222"));

// Gives an equal value at each call, so a test can compare whole catalogs to show that nothing
// changed. Sales stands first, which renameGroup() relies on when it reads groups.first().
LibraryCatalog twoGroups() {
    LibraryCatalog catalog;
    catalog.groups = {{salesID, QStringLiteral("Продажи")},
                      {purchasesID, QStringLiteral("Закупки 2")}};
    return catalog;
}

} // namespace

// Has to stand at global scope, and ahead of the class, whose data function keeps Operation values
// in a QVariant.
Q_DECLARE_METATYPE(Operation)

class LibraryGroupsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    // Qt Test calls this before each test function and again before each data row, so a row starts
    // from a library that earlier rows have not touched.
    void init() {
        m_folder.reset(new QTemporaryDir);
        m_root = m_folder->filePath(QStringLiteral("Библиотека"));
        m_meeting = meeting(QStringLiteral("Встреча"), QDateTime::currentDateTime(), salesID);
        QVERIFY(writeLibrary(m_root, twoGroups(), {m_meeting}));
        // The lambda reads m_access at the moment the model asks, so a test can change the member
        // without building a new model.
        m_model.reset(new LibraryModel([this] { return m_access; }, nullptr));
        // One test object serves all rows, and the "signed out" row leaves the flag false, so it
        // has to be raised again before opening.
        m_access = true;
        QVERIFY(open(*m_model, m_root));
    }

    // Waits for the writes that the model runs in the background.
    bool settled() const {
        // Gives false after 30 seconds. qWaitFor() keeps the event loop running meanwhile, so
        // results of background work can reach this thread.
        return QTest::qWaitFor([this] { return !m_model->writes()->isBusy(); }, 30000);
    }

    // A separate LibraryStore reads the folder, so the result owes nothing to what the model holds
    // in memory.
    LibraryCatalog stored() const { return LibraryStore(m_root).load(false).catalog; }

    // Names are trimmed and then compared without letter case: " продажи " becomes "продажи" and
    // clashes with "Продажи". A name that is empty after trimming is refused with a message of its
    // own.
    void createGroup_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message"); // empty: created
        QTest::addColumn<QString>("name");
        QTest::newRow("spaces and a line break around")
            << QStringLiteral("  Маркетинг \n") << QString() << QStringLiteral("Маркетинг");
        QTest::newRow("only letter case differs")
            << QStringLiteral("ПРОДАЖИ") << QStringLiteral("Группа с таким названием уже есть.")
            << QString();
        QTest::newRow("same name with spaces")
            << QStringLiteral(" продажи ") << QStringLiteral("Группа с таким названием уже есть.")
            << QString();
        QTest::newRow("spaces only")
            << QStringLiteral(" \t\n ") << QStringLiteral("Введите название группы.") << QString();
        // The stored group is "Закупки 2". Numbers in names count, so this one is no duplicate.
        QTest::newRow("another number")
            << QStringLiteral("Закупки 10") << QString() << QStringLiteral("Закупки 10");
    }
    // Starts in the purchases section with a meeting selected, so both outcomes can be seen: a
    // refusal leaves the section alone, a success moves to the new group and clears the selection.
    void createGroup() {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, name);
        m_model->listing()->setSection(LibrarySection::group(purchasesID));
        m_model->setSelection(m_meeting.id);
        // No value means success; otherwise the optional holds the text meant for the user.
        const std::optional<QString> result = answered(m_model->createGroup(typed));
        if (!message.isEmpty()) {
            QCOMPARE(result, message);
            QVERIFY(m_model->catalog() == twoGroups());
            QVERIFY(stored() == twoGroups());
            QVERIFY(m_model->listing()->section() == LibrarySection::group(purchasesID));
            return;
        }
        QVERIFY2(!result, qPrintable(result.value_or(QString())));
        QCOMPARE(m_model->catalog().groups.size(), 3);
        // A new group goes to the end of the catalog. Its id is made during the call, so the test
        // learns it from here.
        const MeetingGroup created = m_model->catalog().groups.last();
        QCOMPARE(created.name, name);
        QVERIFY(stored() == m_model->catalog());
        QVERIFY(m_model->listing()->section() == LibrarySection::group(created.id));
        QVERIFY(!m_model->selection());
        QCOMPARE(m_model->sectionTitle(), name);
    }

    // A new group is shown once written, unless the user chose something else to see while it
    // was being written (the sheet closed by its cancel button meanwhile).
    void createdGroupLeavesALaterChoice() {
        m_model->listing()->setSection(LibrarySection::group(purchasesID));
        m_model->setSelection(m_meeting.id);
        EditAnswer answer;
        {
            // The write is held back until this scope closes. The answer is awaited after that,
            // since an edit whose write is held could not finish.
            HeldWrites held(m_model->writes());
            answer = m_model->createGroup(QStringLiteral("Новая"));
            // Ensures that the write has begun to wait, so the choices below fall between the
            // request and its result.
            QVERIFY(held.waitForHeldCount());
            m_model->listing()->setSection(LibrarySection::all());
            m_model->setSelection(m_meeting.id);
        }
        // The edit still succeeds and the group joins the catalog; just the jump to it is left
        // out.
        QVERIFY(!answered(answer));
        QVERIFY(settled());
        QCOMPARE(m_model->catalog().groups.size(), 3);
        QVERIFY(m_model->listing()->section() == LibrarySection::all());
        QCOMPARE(m_model->selection(), m_meeting.id);
    }

    // The name column is that of the first group after the call, also in the row that addresses an
    // id the catalog does not have.
    void renameGroup_data() {
        QTest::addColumn<QUuid>("id");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message"); // empty: renamed (or nothing to do)
        QTest::addColumn<QString>("name");    // the name afterwards
        QTest::addColumn<bool>("writes");
        // The group must not count as its own duplicate, while the test for an unchanged name does
        // heed letter case. Hence this is a real rename with a write.
        QTest::newRow("letter case only") << salesID << QStringLiteral("ПРОДАЖИ") << QString()
                                          << QStringLiteral("ПРОДАЖИ") << true;
        QTest::newRow("new name trimmed") << salesID << QStringLiteral(" Продажи Москва\n")
                                          << QString() << QStringLiteral("Продажи Москва") << true;
        QTest::newRow("exact current name") << salesID << QStringLiteral("Продажи") << QString()
                                            << QStringLiteral("Продажи") << false;
        // Trimming comes before the comparison with the current name, so nothing is left to write.
        QTest::newRow("current name with spaces")
            << salesID << QStringLiteral("  Продажи  ") << QString() << QStringLiteral("Продажи")
            << false;
        QTest::newRow("another group's name")
            << salesID << QStringLiteral("закупки 2")
            << QStringLiteral("Группа с таким названием уже есть.") << QStringLiteral("Продажи")
            << false;
        QTest::newRow("empty") << salesID << QStringLiteral("\n")
                               << QStringLiteral("Введите название группы.")
                               << QStringLiteral("Продажи") << false;
        QTest::newRow("group gone")
            << QUuid::createUuid() << QStringLiteral("Новая")
            << QStringLiteral("Группа недоступна.") << QStringLiteral("Продажи") << false;
    }
    void renameGroup() {
        QFETCH(QUuid, id);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, name);
        QFETCH(bool, writes);
        // Any write would fail now: an answer without a message proves nothing was written.
        if (!writes)
            QVERIFY(blockFile(m_root + QStringLiteral("/library.json")));
        const std::optional<QString> result = answered(m_model->renameGroup(id, typed));
        QCOMPARE(result.value_or(QString()), message);
        // A rename keeps the group's place and id, so the first group is still the one that init()
        // wrote first.
        QCOMPARE(m_model->catalog().groups.first().name, name);
        QCOMPARE(m_model->catalog().groups.first().id, salesID);
        if (writes)
            QVERIFY(stored() == m_model->catalog());
    }

    // Each row takes away one of the two conditions, so either alone has to be enough for a
    // refusal.
    void refusedWithoutLibraryOrAccess_data() {
        QTest::addColumn<bool>("access");
        QTest::addColumn<bool>("library");
        QTest::newRow("signed out") << false << true;
        QTest::newRow("no library open") << true << false;
    }
    void refusedWithoutLibraryOrAccess() {
        QFETCH(bool, access);
        QFETCH(bool, library);
        m_access = access;
        if (!library) // a controller never given a library
            m_model.reset(new LibraryModel([this] { return m_access; }, nullptr));
        // Taken before the calls, because the two rows start from different catalogs: the opened
        // one, or that of a model without a library.
        const LibraryCatalog shown = m_model->catalog();
        QCOMPARE(answered(m_model->createGroup(QStringLiteral("Новая"))),
                 QStringLiteral("Сначала откройте библиотеку."));
        QCOMPARE(answered(m_model->setRetention(RetentionSettings{false, false})),
                 QStringLiteral("Сначала откройте библиотеку."));
        QCOMPARE(answered(m_model->renameGroup(salesID, QStringLiteral("Новая"))),
                 QStringLiteral("Группа недоступна."));
        // Deleting without access or library passes in silence: no error is set, unlike the edits
        // above, which answer with a text.
        m_model->deleteGroup(salesID);
        QVERIFY(settled());
        QVERIFY(!m_model->error());
        QVERIFY(m_model->catalog() == shown);
        // init() wrote the folder in both rows, so the disk can be compared even when the model
        // was replaced by one without a library.
        QVERIFY(stored() == twoGroups());
    }

    // Write first, publish second: a failed write changes nothing in memory.
    void failedWrite_data() {
        // Each prefix ends with a full stop and a space because the reason for the failure follows
        // it in the same message.
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("create") << Operation::create
                                << QStringLiteral("Не удалось создать группу. ");
        QTest::newRow("rename") << Operation::rename
                                << QStringLiteral("Не удалось переименовать группу. ");
        QTest::newRow("delete") << Operation::remove
                                << QStringLiteral("Не удалось удалить группу. ");
        QTest::newRow("retention")
            << Operation::retention << QStringLiteral("Не удалось сохранить настройки. ");
    }
    void failedWrite() {
        QFETCH(Operation, operation);
        QFETCH(QString, prefix);
        QVERIFY(blockFile(m_root + QStringLiteral("/library.json")));
        m_model->listing()->setSection(LibrarySection::group(salesID));
        m_model->setSelection(m_meeting.id);
        // Created after the section and the selection are set, so it counts just the signals of
        // the edit.
        QSignalSpy catalogChanged(m_model.get(), &LibraryModel::catalogChanged);
        std::optional<QString> message;
        switch (operation) {
        case Operation::create:
            message = answered(m_model->createGroup(QStringLiteral("Новая")));
            break;
        case Operation::rename:
            message = answered(m_model->renameGroup(salesID, QStringLiteral("Новая")));
            break;
        // A deletion hands back no answer to wait for, so its failure is read from error() once
        // the writes have ended.
        case Operation::remove:
            m_model->deleteGroup(salesID);
            QVERIFY(settled());
            message = m_model->error();
            break;
        case Operation::retention:
            message = answered(m_model->setRetention(RetentionSettings{false, true}));
            break;
        }
        QVERIFY(message);
        // The size check demands some reason after the prefix without fixing its wording.
        QVERIFY2(message->startsWith(prefix) && message->size() > prefix.size(),
                 qPrintable(*message));
        QCOMPARE(catalogChanged.count(), 0);
        QVERIFY(m_model->catalog() == twoGroups());
        QVERIFY(m_model->listing()->section() == LibrarySection::group(salesID));
        QCOMPARE(m_model->selection(), m_meeting.id);
        // A successful deletion takes the group off its meetings in the listing, so this shows
        // that the step did not run ahead of the write.
        QCOMPARE(m_model->listing()->meetings().first().groupID, salesID);
    }

    // The meeting of a deleted group becomes ungrouped. The view follows it to that section, so
    // the selected meeting stays on show and selected.
    void deleteShownGroup() {
        m_model->listing()->setSection(LibrarySection::group(salesID));
        m_model->setSelection(m_meeting.id);
        m_model->deleteGroup(salesID);
        QVERIFY(settled());
        QVERIFY(!m_model->error());
        QCOMPARE(m_model->catalog().groups.size(), 1);
        QVERIFY(m_model->listing()->section() == LibrarySection::ungrouped());
        QCOMPARE(m_model->selection(), m_meeting.id);
        QVERIFY(!m_model->listing()->meetings().first().groupID);
        QCOMPARE(titles(*m_model->listing()), QStringList{QStringLiteral("Встреча")});
        // The meeting's file keeps the old id; loading reads it as ungrouped.
        QFile file(meetingFolder(m_root, m_meeting.id) + QStringLiteral("/meeting.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains(UuidText::text(salesID).toUtf8()));
        const LibraryStore::Contents contents = LibraryStore(m_root).load(false);
        QVERIFY(!contents.meetings.first().groupID);
        QCOMPARE(contents.catalog.groups.size(), 1);

        // Another section stays; a group that is gone already changes nothing.
        m_model->listing()->setSection(LibrarySection::all());
        m_model->deleteGroup(purchasesID);
        QVERIFY(settled());
        QVERIFY(m_model->listing()->section() == LibrarySection::all());
        // Created once the deletion of purchases has settled, so a count of 0 speaks for the
        // repeated deletion of sales alone.
        QSignalSpy catalogChanged(m_model.get(), &LibraryModel::catalogChanged);
        m_model->deleteGroup(salesID);
        QVERIFY(settled());
        QCOMPARE(catalogChanged.count(), 0);
        QVERIFY(!m_model->error());
    }

    void retentionIsAlwaysWritten() {
        // A member the program does not write shows whether the file was written again.
        QVERIFY(writeFile(m_root + QStringLiteral("/library.json"),
                          R"({"groups":[],"retention":{"video":true,"audio":true},"extra":1})"));
        // Passes the values already in force. If equal settings were skipped, "extra" would still
        // be in the file.
        QVERIFY(!answered(m_model->setRetention(m_model->catalog().retention)));
        QFile file(m_root + QStringLiteral("/library.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY(!content.contains("extra"));
        // The text written above has no formatVersion, so finding one is a second sign that the
        // program wrote the file.
        QVERIFY(content.contains("\"formatVersion\":1"));

        // The initializer order is video, then audio, as the next check shows.
        QVERIFY(!answered(m_model->setRetention(RetentionSettings{false, true})));
        QVERIFY(!m_model->catalog().retention.video && m_model->catalog().retention.audio);
        QVERIFY(stored().retention == (RetentionSettings{false, true}));
    }

    // An error can be reported while access is withdrawn. The given text comes first, then a full
    // stop and the description of the failure.
    void reportWithoutGate() {
        m_access = false;
        m_model->report(
            QStringLiteral("Не удалось экспортировать текст"),
            std::make_exception_ptr(LibraryStore::Failure(LibraryStore::Failure::notLibrary)));
        QVERIFY(m_model->error()->startsWith(
            QStringLiteral("Не удалось экспортировать текст. Выберите папку")));
    }

private:
    // Declared before m_model and so destroyed after it: the folder is still there while the model
    // shuts down.
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<LibraryModel> m_model;
    QString m_root;
    Meeting m_meeting;
    bool m_access = true;
};

// Runs under QCoreApplication: the waits get an event loop, and no display is needed.
QTEST_GUILESS_MAIN(LibraryGroupsTest)
#include "tst_librarygroups.moc"
