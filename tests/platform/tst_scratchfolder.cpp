/*
 * Checks how scratch folders are made, removed with their owner, and swept up after a process that
 * died. The sweep must take a folder whose holder was killed, but leave those still held and those
 * that merely resemble one, so the tests compare directory listings taken before and after it. To
 * get a holder that really dies, the program starts itself again with an environment variable set;
 * main then makes one scratch folder, prints its path and waits for its input to end instead of
 * running tests. Holder is the parent's side of that exchange: start() reads the path, then kill()
 * or finish() ends the child.
 */
#include "OtherUser.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "platform/DirectoryHandle.h"
#include "platform/LocalizedError.h"
#include "platform/ScratchFolder.h"

#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

class ScratchFolderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void besideIsPrivateAndGoesAway() {
        TempFolder dir;
        TempFolder outside;
        const QString keep = outside.write(QStringLiteral("keep/data.txt"), "keep");
        QString path;
        {
            // The inner block ends the life of scratch before the checks below it, which look for
            // what its destructor left behind.
            const ScratchFolder scratch =
                ScratchFolder::beside(dir.filePath(QStringLiteral("result.mp3")));
            path = scratch.path();
            QCOMPARE(QFileInfo(path).absolutePath(), dir.path());
            struct stat info {};
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
            // The mask keeps the permission bits and drops the file type that st_mode also holds;
            // 0700 gives access to the owner alone.
            QCOMPARE(info.st_mode & 0777, mode_t(0700));
            // Content of every kind, including a link to a folder elsewhere.
            dir.write(QFileInfo(path).fileName() + QStringLiteral("/sub/audio.mp3"), "x");
            QVERIFY(QFile::link(outside.filePath(QStringLiteral("keep")),
                                scratch.filePath(QStringLiteral("link"))));
            QVERIFY(QFileInfo(scratch.filePath(QStringLiteral("sub/audio.mp3"))).isFile());
        }
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(dir.entries().isEmpty());
        // The link was removed, not followed.
        QCOMPARE(TempFolder::read(keep), QByteArray("keep"));
    }

    // A place below a trusted folder (a meeting folder below the library root) gets its scratch
    // folder in that folder, so that every scratch folder of a library is in its root.
    void placeBelowAFolderWorksInThatFolder() {
        TempFolder dir;
        dir.mkdir(QStringLiteral("Meetings/ID"));
        const ScratchFolder scratch = ScratchFolder::beside(
            BeneathPath(dir.path(), QStringLiteral("Meetings/ID/transcript.txt")));
        QCOMPARE(QFileInfo(scratch.path()).absolutePath(), dir.path());
        QVERIFY(TempFolder::entries(dir.filePath(QStringLiteral("Meetings/ID"))).isEmpty());
        // A new scratch folder already holds its marker and nothing else. The sweep depends on
        // that marker, as userFoldersStay() shows.
        QCOMPARE(TempFolder::entries(scratch.path()), QStringList{ScratchFolder::markerName});
    }

    void twoAtOnceAreDistinct() {
        TempFolder dir;
        const QString destination = dir.filePath(QStringLiteral("a.ogg"));
        const ScratchFolder first = ScratchFolder::beside(destination);
        const ScratchFolder second = ScratchFolder::beside(destination);
        // Both objects are alive here, so the second call finds the first folder still in place
        // and must choose another name.
        QVERIFY(first.path() != second.path());
        QCOMPARE(dir.entries().size(), 2);
    }

    void failures_data() {
        QTest::addColumn<QString>(
            "kind"); // beside-missing-folder, create-existing, create-no-parent
        QTest::addColumn<int>("error");
        QTest::newRow("beside a file in a missing folder") << "beside-missing-folder" << ENOENT;
        QTest::newRow("create an existing folder") << "create-existing" << EEXIST;
        QTest::newRow("create without its parent") << "create-no-parent" << ENOENT;
        // Here the parent "plain" exists but is a regular file, hence ENOTDIR and not the ENOENT
        // of an absent folder.
        QTest::newRow("beside a file whose folder is a file") << "beside-file-parent" << ENOTDIR;
    }
    void failures() {
        QFETCH(QString, kind);
        QFETCH(int, error);
        TempFolder dir;
        dir.mkdir(QStringLiteral("existing"));
        dir.write(QStringLiteral("plain"), "x");
        const QStringList before = dir.entries();
        try {
            if (kind == QLatin1String("beside-missing-folder"))
                ScratchFolder::beside(dir.filePath(QStringLiteral("gone/a.mp3")));
            else if (kind == QLatin1String("beside-file-parent"))
                ScratchFolder::beside(dir.filePath(QStringLiteral("plain/a.mp3")));
            else if (kind == QLatin1String("create-existing"))
                ScratchFolder::create(dir.filePath(QStringLiteral("existing")));
            else
                ScratchFolder::create(dir.filePath(QStringLiteral("gone/preview")));
            // A folder made by mistake belongs to a temporary that is already destroyed here, so
            // the listing below might look unchanged. This line is what reports the missing
            // exception.
            QFAIL("no error");
        } catch (const SystemError &e) {
            QCOMPARE(e.code(), error);
        }
        // A failed call must leave no half-made folder and must not take away the one that stood
        // there before.
        QCOMPARE(dir.entries(), before);
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("existing"))).isDir());
    }

    void removeAllLiveAtQuit() {
        TempFolder dir;
        const ScratchFolder scratch = ScratchFolder::create(dir.filePath(QStringLiteral("work")));
        dir.write(QStringLiteral("work/partial.mp3"), "half");
        // scratch is still in scope, so its destructor runs later on a folder that is already
        // gone.
        ScratchFolder::removeAllLive();
        QVERIFY(dir.entries().isEmpty());
    }

    // Folders left by work that no longer runs go; everything else stays. The work is a real
    // child process (this program, see main) that makes a scratch folder and holds it.
    void removeAbandonedTakesOnlyFreeFoldersOfOurs() {
        TempFolder dir;
        TempFolder elsewhere;
        const QString destination = dir.filePath(QStringLiteral("result.mp3"));

        Holder killed(destination);
        Holder running(destination);
        QVERIFY(killed.start() && running.start());
        // The sweep has to remove the folder with its content, not just an empty one or the
        // marker.
        dir.write(QFileInfo(killed.folder()).fileName() + QStringLiteral("/input.pcm"), "pcm");
        // A killed process runs no destructors, so its folder stays on disk. kill() also waits for
        // the exit, so the holder is gone before the sweep starts.
        killed.kill();
        // Held by the process that runs the sweep itself, whereas the folder of running is held by
        // another one; both must be left alone.
        const ScratchFolder ownLive = ScratchFolder::beside(destination);

        // Look-alikes and other people's things.
        elsewhere.write(QStringLiteral("target/keep.txt"), "keep");
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("target")),
                            dir.filePath(QStringLiteral(".corvane-work-Link01"))));
        dir.write(QStringLiteral(".corvane-work-File01"), "a file");
        // The next three names vary the pattern: "short" has five characters after the prefix
        // where Link01 has six, "ab_123" contains an underscore, and the last one lacks the
        // leading dot.
        dir.write(QStringLiteral(".corvane-work-short/keep.txt"), "keep");
        dir.write(QStringLiteral(".corvane-work-ab_123/keep.txt"), "keep");
        dir.write(QStringLiteral("corvane-work-Hidden/keep.txt"), "keep");
        dir.write(QStringLiteral(".corvane-work-Other1/keep.txt"), "keep");
        // Another user's folder where this process may make one; else one of its own without a
        // marker, which must stay as well.
        if (OtherUser::canGiveFilesAway())
            QCOMPARE(::chown(QFile::encodeName(dir.filePath(QStringLiteral(".corvane-work-Other1")))
                                 .constData(),
                             OtherUser::id, OtherUser::id),
                     0);

        // Taken once everything is in place. Nine things were put into dir: three scratch folders
        // and six look-alikes. Dropping the killed child's folder leaves eight that must survive.
        QStringList expected = dir.entries();
        expected.removeOne(QFileInfo(killed.folder()).fileName());
        // The return value is the number of folders removed, here the killed child's alone.
        QCOMPARE(ScratchFolder::removeAbandoned(DirectoryHandle::open(dir.path())), 1);
        QCOMPARE(dir.entries(), expected);
        QCOMPARE(TempFolder::read(elsewhere.filePath(QStringLiteral("target/keep.txt"))),
                 QByteArray("keep"));
        QVERIFY(QFileInfo(running.folder()).isDir());
        QVERIFY(QFileInfo(ownLive.path()).isDir());

        // The running child ends normally and takes its folder away itself.
        QVERIFY(running.finish());
        // finish() has waited for the child to exit, so its destructor has already run.
        QVERIFY(!QFileInfo::exists(running.folder()));
    }

    // A folder of a user that merely looks like a scratch folder stays, whatever its name and
    // content: only the marker made with a scratch folder, checked on the folder as opened, is
    // proof. Each row is a folder named like one the sweep looks at.
    void userFoldersStay_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a user's folder") << "plain";
        QTest::newRow("earlier version's lock file") << "old-lock";
        QTest::newRow("marker with other content") << "other-content";
        QTest::newRow("marker with more content") << "longer";
        QTest::newRow("marker that is a link") << "marker-link";
        QTest::newRow("marker with a second name") << "hard-link";
        QTest::newRow("marker of another user") << "marker-owner";
        QTest::newRow("folder of another user") << "folder-owner";
        QTest::newRow("marker that is a folder") << "marker-folder";
        QTest::newRow("marker that is a FIFO") << "marker-fifo";
    }
    void userFoldersStay() {
        QFETCH(QString, kind);
        TempFolder dir;
        TempFolder elsewhere;
        const QByteArray marker(ScratchFolder::markerContent);
        const QString name = QStringLiteral(".corvane-work-backup");
        // Stands for data the user would lose. It is in the folder for each row, and "plain" adds
        // nothing to it before the first sweep.
        const QString notes = dir.write(name + QStringLiteral("/notes.txt"), "notes");
        const QString markerPath = dir.filePath(name + u'/' + ScratchFolder::markerName);
        const QByteArray markerFile = QFile::encodeName(markerPath);
        if (kind == u"old-lock") {
            dir.write(name + QStringLiteral("/.lock"));
        } else if (kind == u"other-content") {
            dir.write(name + u'/' + ScratchFolder::markerName, "my own notes\n");
        } else if (kind == u"longer") {
            // The file begins with exactly the right bytes, so comparing just the length of the
            // expected content would wrongly accept it.
            dir.write(name + u'/' + ScratchFolder::markerName, marker + "more");
        } else if (kind == u"marker-link") {
            // Read through the link, the content is right; what must rule it out is that the entry
            // itself is a link.
            QVERIFY(QFile::link(elsewhere.write(QStringLiteral("marker"), marker), markerPath));
        } else if (kind == u"hard-link") {
            // Content, owner and file type all match a real marker here; the link count of 2 is
            // what differs. A hard link cannot cross file systems, so both temporary folders must
            // be on the same one.
            QCOMPARE(::link(QFile::encodeName(elsewhere.write(QStringLiteral("marker"), marker))
                                .constData(),
                            markerFile.constData()),
                     0);
        } else if (kind == u"marker-owner") {
            if (!OtherUser::canGiveFilesAway())
                QSKIP(OtherUser::cannotGiveAway);
            dir.write(name + u'/' + ScratchFolder::markerName, marker);
            // The marker changes hands while the folder stays with this user; the next branch does
            // the reverse.
            QCOMPARE(::chown(markerFile.constData(), OtherUser::id, OtherUser::id), 0);
        } else if (kind == u"folder-owner") {
            if (!OtherUser::canGiveFilesAway())
                QSKIP(OtherUser::cannotGiveAway);
            dir.write(name + u'/' + ScratchFolder::markerName, marker);
            QCOMPARE(::chown(QFile::encodeName(dir.filePath(name)).constData(), OtherUser::id,
                             OtherUser::id),
                     0);
        } else if (kind == u"marker-folder") {
            dir.mkdir(name + u'/' + ScratchFolder::markerName);
        } else if (kind == u"marker-fifo") {
            // No writer ever opens this FIFO, so a sweep that opened it in blocking mode would
            // hang here.
            QCOMPARE(::mkfifo(markerFile.constData(), 0600), 0);
        }
        // Listed after the row's marker is set up, so that a sweep which removed just the marker
        // would be noticed too.
        const QStringList inside = TempFolder::entries(dir.filePath(name));

        QCOMPARE(ScratchFolder::removeAbandoned(DirectoryHandle::open(dir.path())), 0);
        QCOMPARE(TempFolder::entries(dir.filePath(name)), inside);
        QCOMPARE(TempFolder::read(notes), QByteArray("notes"));

        // The same folder with the marker as a scratch folder leaves it does go.
        if (kind == u"plain") {
            // Shows that the name and place of this folder are acceptable to the sweep, so the 0
            // above was due to the marker and not to something else about the folder.
            dir.write(name + u'/' + ScratchFolder::markerName, marker);
            QCOMPARE(ScratchFolder::removeAbandoned(DirectoryHandle::open(dir.path())), 1);
            QVERIFY(dir.entries().isEmpty());
        }
    }

private:
    // A child process holding a scratch folder beside `destination` until its input ends.
    class Holder {
    public:
        // The variable is added to a copy of this process's environment, so the child keeps the
        // other settings and the parent itself never enters the holding mode.
        explicit Holder(const QString &destination) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("CRM_TEST_HOLD_SCRATCH_BESIDE"), destination);
            m_process.setProcessEnvironment(environment);
        }
        // A failed check returns from the test early, so the child is ended here whatever state it
        // is in, and waited for.
        ~Holder() {
            m_process.kill();
            m_process.waitForFinished();
        }
        bool start() {
            // Runs this same executable without arguments; the environment variable alone makes
            // main() take the other path.
            m_process.start(QCoreApplication::applicationFilePath(), {});
            if (!m_process.waitForStarted())
                return false;
            // Output may arrive in pieces, so this waits for a whole line. The 30 seconds apply to
            // each wait, and a child that exits without printing a line also ends the loop with
            // false.
            while (!m_process.canReadLine()) {
                if (!m_process.waitForReadyRead(30000))
                    return false;
            }
            m_folder = QString::fromUtf8(m_process.readLine()).trimmed();
            return QFileInfo(m_folder).isDir();
        }
        void kill() {
            m_process.kill();
            m_process.waitForFinished();
        }
        bool finish() {
            // Closing the pipe gives the child end of file on its standard input. Its read loop
            // then stops, its scratch folder is destroyed and it exits with 0.
            m_process.closeWriteChannel();
            return m_process.waitForFinished() && m_process.exitCode() == 0;
        }
        QString folder() const { return m_folder; }

    private:
        QProcess m_process;
        // Empty until start() has read the child's line. It is kept after the child ends, so that
        // a test can still check whether the folder is gone.
        QString m_folder;
    };
};

// As the child of removeAbandonedTakesOnlyFreeFoldersOfOurs(): makes a scratch folder, tells
// its path and holds it until standard input ends.
static int holdScratchFolder(const QString &destination) {
    // A local object, so that the folder is removed on return, before the process exits.
    const ScratchFolder scratch = ScratchFolder::beside(destination);
    std::printf("%s\n", QFile::encodeName(scratch.path()).constData());
    // Standard output is a pipe here and therefore fully buffered. Without the flush the line
    // would stay in this process while it waits below, and start() would time out.
    std::fflush(stdout);
    char byte;
    // The bytes themselves do not matter. End of file gives 0 and an error gives -1, and both end
    // the wait.
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}

// Written out instead of using a QTest main macro, because the variable must be looked at first: a
// child that ran the tests would start further children of its own.
int main(int argc, char *argv[]) {
    const QString destination = qEnvironmentVariable("CRM_TEST_HOLD_SCRATCH_BESIDE");
    if (!destination.isEmpty())
        return holdScratchFolder(destination);
    QCoreApplication application(argc, argv);
    ScratchFolderTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scratchfolder.moc"
