#include "TempFolder.h"
#include "TestEnvironment.h"
#include "platform/LocalizedError.h"
#include "platform/ScratchFolder.h"

#include <QFileInfo>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>

class ScratchFolderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void besideIsPrivateAndGoesAway()
    {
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

    void twoAtOnceAreDistinct()
    {
        TempFolder dir;
        const QString destination = dir.filePath(QStringLiteral("a.ogg"));
        const ScratchFolder first = ScratchFolder::beside(destination);
        const ScratchFolder second = ScratchFolder::beside(destination);
        QVERIFY(first.path() != second.path());
        QCOMPARE(dir.entries().size(), 2);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("kind"); // beside-missing-folder, create-existing, create-no-parent
        QTest::addColumn<int>("error");
        QTest::newRow("beside a file in a missing folder") << "beside-missing-folder" << ENOENT;
        QTest::newRow("create an existing folder") << "create-existing" << EEXIST;
        QTest::newRow("create without its parent") << "create-no-parent" << ENOENT;
        QTest::newRow("beside a file whose folder is a file") << "beside-file-parent" << ENOTDIR;
    }
    void failures()
    {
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

    void removeAllLiveAtQuit()
    {
        TempFolder dir;
        const ScratchFolder scratch = ScratchFolder::create(dir.filePath(QStringLiteral("work")));
        dir.write(QStringLiteral("work/partial.mp3"), "half");
        ScratchFolder::removeAllLive();
        QVERIFY(dir.entries().isEmpty());
    }
};

QTEST_GUILESS_MAIN(ScratchFolderTest)
#include "tst_scratchfolder.moc"
