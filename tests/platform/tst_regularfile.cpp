/*
 * Puts one kind of file system object at a name in a fresh temporary folder, reads that name with
 * a cap of 100 bytes and compares the bytes or the error with what the row expects. A row names
 * the object, says whether links are followed and gives an errno, with 0 for success. A failed
 * read must arrive as a SystemError that carries the errno and the path asked for.
 */
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "platform/LocalizedError.h"
#include "platform/RegularFile.h"

#include <QtTest>

#include <cerrno>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using Links = RegularFile::Links;
Q_DECLARE_METATYPE(RegularFile::Links)

class RegularFileTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void reads_data() {
        QTest::addColumn<QString>("item"); // what stands at the name
        QTest::addColumn<Links>("links");
        QTest::addColumn<int>("error"); // 0: read whole
        QTest::newRow("file") << "file" << Links::refuse << 0;
        QTest::newRow("empty file") << "empty" << Links::refuse << 0;
        QTest::newRow("file at the cap") << "at-cap" << Links::refuse << 0;
        QTest::newRow("file over the cap") << "over-cap" << Links::refuse << EFBIG;
        QTest::newRow("missing") << "missing" << Links::follow << ENOENT;
        QTest::newRow("folder") << "folder" << Links::follow << EISDIR;
        QTest::newRow("FIFO without a writer") << "fifo" << Links::follow << EINVAL;
        QTest::newRow("endless device") << "device" << Links::follow << EINVAL;
        QTest::newRow("link followed") << "link" << Links::follow << 0;
        QTest::newRow("link refused") << "link" << Links::refuse << ELOOP;
        QTest::newRow("link to a FIFO") << "link-fifo" << Links::follow << EINVAL;
    }
    void reads() {
        QFETCH(QString, item);
        QFETCH(Links, links);
        QFETCH(int, error);
        constexpr qint64 cap = 100;
        const QByteArray content = "[00:00:01] Вы: Добрый день\n";
        TempFolder dir;
        const QString path = dir.filePath("item");
        const QByteArray name = QFile::encodeName(path);
        QByteArray expected = content;
        // The row "missing" has no branch, so nothing is made and the read meets an absent name.
        if (item == u"file") {
            dir.write("item", content);
        } else if (item == u"empty") {
            expected.clear();
            dir.write("item");
        } else if (item == u"at-cap" || item == u"over-cap") {
            // The comparison adds 0 or 1 to the cap: 100 bytes must be read whole, 101 must give
            // EFBIG.
            expected = QByteArray(cap + (item == u"over-cap"), 'x');
            dir.write("item", expected);
        } else if (item == u"folder") {
            dir.mkdir("item");
        } else if (item == u"fifo") {
            // Opening a FIFO for reading normally blocks until a writer comes, and none does here,
            // so a blocking open would hang the test instead of giving EINVAL.
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        } else if (item == u"device") {
            // As /dev/zero. Only a process that may make device nodes (root, as CI runs the
            // tests) can make one.
            if (::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 5)) != 0 && errno == EPERM)
                QSKIP("Only a process that may make device nodes (root) can make one.");
            // A mknod failure other than EPERM is not skipped but fails here, as nothing exists at
            // the path.
            QVERIFY(QFileInfo(path).exists());
        } else if (item == u"link") {
            QVERIFY(QFile::link(dir.write("real", content), path));
        } else if (item == u"link-fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);
            QVERIFY(QFile::link(dir.filePath("pipe"), path));
        }

        try {
            const QByteArray data = RegularFile::read(path, cap, links);
            // Reached when nothing was thrown, so a row that expects an error fails here.
            QCOMPARE(error, 0);
            QCOMPARE(data, expected);
        } catch (const SystemError &failure) {
            QCOMPARE(failure.code(), error);
            // For link-fifo this is the name of the link, not of the pipe it leads to.
            QCOMPARE(failure.path(), path);
        }
    }
};

QTEST_GUILESS_MAIN(RegularFileTest)
#include "tst_regularfile.moc"
