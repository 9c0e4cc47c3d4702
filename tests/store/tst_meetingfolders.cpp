/*
 * Exercises a meeting's folder on disk as LibraryStore prepares, saves, discards and trashes it.
 * Each test builds its own temporary library through LibraryFixture, calls the store, and compares
 * modes, directory entries, JSON or whole-tree snapshots with what the call should leave behind.
 * Refused calls matter as much as successful ones: several tests check that a failure neither
 * changed nor created files. The last test repeats the operations on a library in which a folder
 * has become a symbolic link.
 */
#include "LibraryFixture.h"
#include "TestEnvironment.h"
#include "store/LibraryStore.h"

#include <QtTest>

#include <cerrno>

namespace {
// Text that is not a JSON object comes back as an empty object, so a broken description shows up
// as a failed comparison.
QJsonObject jsonOf(const QString &path) {
    return QJsonDocument::fromJson(TempFolder::read(path)).object();
}

// The optional is dereferenced unchecked, so pass only seconds that Date accepts.
Date date(double seconds) {
    return *Date::fromSecondsSinceReferenceDate(seconds);
}

} // namespace

class MeetingFoldersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void prepareRecording_data() {
        QTest::addColumn<bool>("systemAudio");
        QTest::newRow("microphone only") << false;
        QTest::newRow("with system sound") << true;
    }
    void prepareRecording() {
        QFETCH(bool, systemAudio);
        const LibraryFixture library;
        const QUuid group = QUuid::createUuid();
        // The title's outer spaces must survive. 760000000.5 is exact in a double, so the JSON
        // number can be compared directly.
        const Meeting m = library.store().prepareRecording(QStringLiteral("  Созвон  "), group,
                                                           date(760000000.5), systemAudio);
        const QString folder = library.path("Meetings/" + LibraryFixture::folderName(m));
        // Octal 0700: the owner alone may list, enter or change the folder.
        QCOMPARE(LibraryFixture::mode(folder), 0700);
        QCOMPARE(TempFolder::entries(folder), QStringList{"meeting.json"});

        // The single date argument fills both "date" and "addedAt". "audioFile" and the pending
        // mark are written before there is a recording.
        QJsonObject expected{{"id", LibraryFixture::folderName(m)},
                             {"title", "  Созвон  "},
                             {"date", 760000000.5},
                             {"addedAt", 760000000.5},
                             {"groupID", UuidText::text(group)},
                             {"audioFile", "audio.wav"},
                             {"transcriptionPending", true}};
        // Only a recording with system sound gets this member; both offsets start at 0 and no
        // "notice" is written.
        if (systemAudio)
            expected.insert("onlineAudio",
                            QJsonObject{{"microphoneOffset", 0}, {"systemOffset", 0}});
        QCOMPARE(jsonOf(folder + "/meeting.json"), expected);
        QCOMPARE(library.store().file(Meeting::microphoneFile, m), folder + "/audio.wav");

        // A prepared recording without any audio yet is not a meeting to list.
        QCOMPARE(library.store().load(false).damagedCount, 1);
        library.store().discardUnstartedRecording(m);
        QVERIFY(!QFileInfo::exists(folder));
        library.store().discardUnstartedRecording(m); // gone already: nothing to report
    }

    void prepareRecordingWithoutMeetingsFolder() {
        const LibraryFixture library;
        QVERIFY(QDir(library.meetings()).removeRecursively());
        // Taken after the removal, so the comparison below also shows that "Meetings" was not
        // created again.
        const auto before = LibraryFixture::snapshot(library.root());
        QVERIFY_THROWS_EXCEPTION(
            SystemError,
            library.store().prepareRecording("Созвон", QUuid::createUuid(), Date::now(), false));
        QCOMPARE(LibraryFixture::snapshot(library.root()), before);
    }

    void saveMeeting() {
        const LibraryFixture library;
        Meeting m = LibraryFixture::meeting();
        const QString folder = library.add(m);
        m.speakerNames = QMap<int, QString>{{1, "Анна"}};
        library.store().save(m);
        QCOMPARE(Meeting::decode(TempFolder::read(folder + "/meeting.json")), m);
        // Exactly these two names: saving leaves no temporary file beside the description and
        // keeps the transcript.
        QCOMPARE(TempFolder::entries(folder), (QStringList{"meeting.json", "transcript.txt"}));

        // A description replaced by a link is not written through.
        const QString elsewhere = library.temp().write("elsewhere.json", "keep");
        // QFile::link does not replace an existing file, so the description has to go first.
        QFile::remove(folder + "/meeting.json");
        QVERIFY(QFile::link(elsewhere, folder + "/meeting.json"));
        QVERIFY_THROWS_EXCEPTION(SystemError, library.store().save(m));
        QCOMPARE(TempFolder::read(elsewhere), QByteArray("keep"));

        // A folder removed meanwhile is not made again.
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY_THROWS_EXCEPTION(SystemError, library.store().save(m));
        QVERIFY(!QFileInfo::exists(folder));
    }

    void trashMeeting() {
        const LibraryFixture library;
        const Meeting m = LibraryFixture::meeting();
        const QString folder = library.add(m);

        // The test profile's private data folder holds the Trash.
        library.store().trashMeeting(m.id);
        QVERIFY(!QFileInfo::exists(folder));
        const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash";
        const QString name = LibraryFixture::folderName(m);
        QCOMPARE(TempFolder::entries(trash + "/files/" + name),
                 (QStringList{"meeting.json", "transcript.txt"}));
        // The Trash keeps the folder under files/ and its record under info/, with the same name
        // plus ".trashinfo".
        const QByteArray info = TempFolder::read(trash + "/info/" + name + ".trashinfo");
        // The path is percent-encoded with its slashes kept. The deletion time differs between
        // runs, so the comparison stops just before it.
        QVERIFY2(info.startsWith(
                     "[Trash Info]\nPath=" + QFile::encodeName(folder).toPercentEncoding("/") +
                     "\nDeletionDate="),
                 info.constData());
        QCOMPARE(LibraryFixture::mode(trash), 0700);

        // A plain try block gives access to the error code: the second call must report a missing
        // folder, not just some failure.
        try {
            library.store().trashMeeting(m.id);
            QFAIL("trashed twice");
        } catch (const SystemError &e) {
            QCOMPARE(e.code(), ENOENT);
        }
    }

    // A meeting folder, or "Meetings" itself, swapped for a symbolic link after the library was
    // loaded: no write, folder or removal goes through it to the folder it points to.
    void swappedFolderIsNeverFollowed_data() {
        QTest::addColumn<QString>("swapped"); // "meeting": Meetings/<ID>; "meetings": Meetings
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("fails");
        QTest::newRow("meeting folder, rename") << "meeting"
                                                << "rename" << true;
        QTest::newRow("meeting folder, discard") << "meeting"
                                                 << "discard" << false;
        QTest::newRow("meeting folder, trash") << "meeting"
                                               << "trash" << false;
        QTest::newRow("Meetings, rename") << "meetings"
                                          << "rename" << true;
        // Preparing makes a folder for a new meeting directly in "Meetings", so this operation is
        // tried only with "Meetings" itself swapped.
        QTest::newRow("Meetings, prepare recording") << "meetings"
                                                     << "prepare" << true;
        QTest::newRow("Meetings, discard") << "meetings"
                                           << "discard" << false;
        QTest::newRow("Meetings, trash") << "meetings"
                                         << "trash" << true;
    }
    void swappedFolderIsNeverFollowed() {
        QFETCH(QString, swapped);
        QFETCH(QString, operation);
        QFETCH(bool, fails);
        const LibraryFixture library;
        Meeting m = LibraryFixture::meeting();
        library.add(m);
        QCOMPARE(library.store().load(false).meetings, QList<Meeting>{m});

        const QString inside = swapped == u"meeting"
                                   ? QStringLiteral("Meetings/") + LibraryFixture::folderName(m)
                                   : QStringLiteral("Meetings");
        // The real folder is moved out with its contents, so an operation that followed the link
        // would find genuine files to change.
        const QString outside = library.temp().mkdir("outside") + "/moved";
        QVERIFY(QDir().rename(library.path(inside), outside));
        library.symlink(outside, inside);
        // Covers the parent "outside", not just "moved", so something created or removed beside
        // the moved folder would show too.
        const auto before = LibraryFixture::snapshot(library.temp().filePath("outside"));

        // Some rows expect an exception and some do not, so the outcome is recorded here and
        // compared with the row afterwards.
        bool failed = false;
        try {
            if (operation == u"rename") {
                // The new title makes a save through the link visible: the description outside
                // would no longer match the snapshot.
                m.title = QStringLiteral("Новое название");
                library.store().save(m);
            } else if (operation == u"prepare") {
                library.store().prepareRecording("Созвон", QUuid::createUuid(), Date::now(), true);
            } else if (operation == u"discard") {
                library.store().discardUnstartedRecording(m);
            } else {
                library.store().trashMeeting(m.id);
            }
        } catch (const SystemError &error) {
            failed = true;
            // These codes mean a link was met where a real directory was demanded. Another code
            // would be a failure for a different reason and must not pass as the expected one.
            QVERIFY2(error.code() == ENOTDIR || error.code() == ELOOP,
                     qPrintable(error.localizedDescription()));
        }
        QCOMPARE(failed, fails);
        QCOMPARE(LibraryFixture::snapshot(library.temp().filePath("outside")), before);
        // Nothing of the work stays in the library either.
        QCOMPARE(TempFolder::entries(library.root()).filter(".corvane-work-"), QStringList{});
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc include below supplies the
// meta-object code for a Q_OBJECT class defined in a source file.
QTEST_GUILESS_MAIN(MeetingFoldersTest)
#include "tst_meetingfolders.moc"
