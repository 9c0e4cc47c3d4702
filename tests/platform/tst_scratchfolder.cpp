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
            const ScratchFolder scratch =
                ScratchFolder::beside(dir.filePath(QStringLiteral("result.mp3")));
            path = scratch.path();
            QCOMPARE(QFileInfo(path).absolutePath(), dir.path());
            struct stat info {};
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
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

    void twoAtOnceAreDistinct() {
        TempFolder dir;
        const QString destination = dir.filePath(QStringLiteral("a.ogg"));
        const ScratchFolder first = ScratchFolder::beside(destination);
        const ScratchFolder second = ScratchFolder::beside(destination);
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
            QFAIL("no error");
        } catch (const SystemError &e) {
            QCOMPARE(e.code(), error);
        }
        QCOMPARE(dir.entries(), before);
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("existing"))).isDir());
    }

    void removeAllLiveAtQuit() {
        TempFolder dir;
        const ScratchFolder scratch = ScratchFolder::create(dir.filePath(QStringLiteral("work")));
        dir.write(QStringLiteral("work/partial.mp3"), "half");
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
        dir.write(QFileInfo(killed.folder()).fileName() + QStringLiteral("/input.pcm"), "pcm");
        killed.kill();
        const ScratchFolder ownLive = ScratchFolder::beside(destination);
        // A folder of an earlier version, made before folders had locks.
        dir.write(QStringLiteral(".corvane-work-Old001/input.pcm"), "pcm");

        // Look-alikes and other people's things.
        elsewhere.write(QStringLiteral("target/keep.txt"), "keep");
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("target")),
                            dir.filePath(QStringLiteral(".corvane-work-Link01"))));
        dir.write(QStringLiteral(".corvane-work-File01"), "a file");
        dir.write(QStringLiteral(".corvane-work-short/keep.txt"), "keep");
        dir.write(QStringLiteral(".corvane-work-ab_123/keep.txt"), "keep");
        dir.write(QStringLiteral("corvane-work-Hidden/keep.txt"), "keep");
        dir.write(QStringLiteral(".corvane-work-Other1/keep.txt"), "keep");
        QCOMPARE(
            ::chown(
                QFile::encodeName(dir.filePath(QStringLiteral(".corvane-work-Other1"))).constData(),
                65534, 65534),
            0);

        QStringList expected = dir.entries();
        expected.removeOne(QFileInfo(killed.folder()).fileName());
        expected.removeOne(QStringLiteral(".corvane-work-Old001"));
        QCOMPARE(ScratchFolder::removeAbandoned(DirectoryHandle::open(dir.path())), 2);
        QCOMPARE(dir.entries(), expected);
        QCOMPARE(TempFolder::read(elsewhere.filePath(QStringLiteral("target/keep.txt"))),
                 QByteArray("keep"));
        QVERIFY(QFileInfo(running.folder()).isDir());
        QVERIFY(QFileInfo(ownLive.path()).isDir());

        // The running child ends normally and takes its folder away itself.
        QVERIFY(running.finish());
        QVERIFY(!QFileInfo::exists(running.folder()));
    }

private:
    // A child process holding a scratch folder beside `destination` until its input ends.
    class Holder {
    public:
        explicit Holder(const QString &destination) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("CRM_TEST_HOLD_SCRATCH_BESIDE"), destination);
            m_process.setProcessEnvironment(environment);
        }
        ~Holder() {
            m_process.kill();
            m_process.waitForFinished();
        }
        bool start() {
            m_process.start(QCoreApplication::applicationFilePath(), {});
            if (!m_process.waitForStarted())
                return false;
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
            m_process.closeWriteChannel();
            return m_process.waitForFinished() && m_process.exitCode() == 0;
        }
        QString folder() const { return m_folder; }

    private:
        QProcess m_process;
        QString m_folder;
    };
};

// As the child of removeAbandonedTakesOnlyFreeFoldersOfOurs(): makes a scratch folder, tells
// its path and holds it until standard input ends.
static int holdScratchFolder(const QString &destination) {
    const ScratchFolder scratch = ScratchFolder::beside(destination);
    std::printf("%s\n", QFile::encodeName(scratch.path()).constData());
    std::fflush(stdout);
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}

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
