/*
 * Checks the three ways of moving a file: one that replaces the destination file and two that
 * refuse when anything is there. The data rows name the way as a word, which a helper turns into
 * the call, so a single test body covers the whole table. A refusal arrives as a SystemError whose
 * code is an errno value and whose path is the destination, and both files must then be as they
 * were.
 */
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "platform/FileRename.h"
#include "platform/LocalizedError.h"

#include <QtTest>

#include <cerrno>

namespace {
// "replacing", "exclusive" or "link" (the link + unlink form of exclusive).
void move(const QString &how, const QString &from, const QString &to) {
    // A word that is neither of the first two takes the link form, so a new row needs its word
    // spelled exactly.
    if (how == QLatin1String("replacing"))
        FileRename::replacing(from, to);
    else if (how == QLatin1String("exclusive"))
        FileRename::exclusive(from, to);
    else
        FileRename::exclusiveByLink(from, to);
}
} // namespace

class FileRenameTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void moves_data() {
        QTest::addColumn<QString>("how");         // replacing, exclusive, link
        QTest::addColumn<QString>("destination"); // none, file, folder
        QTest::addColumn<int>("error");           // 0: moved
        QTest::newRow("replace onto nothing") << "replacing"
                                              << "none" << 0;
        QTest::newRow("replace onto a file") << "replacing"
                                             << "file" << 0;
        // A file cannot take the place of a folder even when replacing is allowed; rename reports
        // this as EISDIR.
        QTest::newRow("replace onto a folder") << "replacing"
                                               << "folder" << EISDIR;
        QTest::newRow("exclusive onto nothing") << "exclusive"
                                                << "none" << 0;
        QTest::newRow("exclusive onto a file") << "exclusive"
                                               << "file" << EEXIST;
        // The exclusive form reports EEXIST here, not EISDIR: that something is there matters
        // before what it is.
        QTest::newRow("exclusive onto a folder") << "exclusive"
                                                 << "folder" << EEXIST;
        QTest::newRow("link onto nothing") << "link"
                                           << "none" << 0;
        QTest::newRow("link onto a file") << "link"
                                          << "file" << EEXIST;
    }
    void moves() {
        QFETCH(QString, how);
        QFETCH(QString, destination);
        QFETCH(int, error);
        TempFolder dir;
        const QString from = dir.write(QStringLiteral("new.mp3"), "new");
        const QString to = dir.filePath(QStringLiteral("old.mp3"));
        // "none" matches neither branch and leaves the destination free. The folder is given a
        // child, so it is not empty.
        if (destination == QLatin1String("file"))
            dir.write(QStringLiteral("old.mp3"), "old");
        else if (destination == QLatin1String("folder"))
            dir.mkdir(QStringLiteral("old.mp3/inside"));

        // Stays 0 when nothing is thrown, so success and refusal share the one comparison with the
        // row's error.
        int thrown = 0;
        QString path;
        try {
            move(how, from, to);
        } catch (const SystemError &e) {
            thrown = e.code();
            path = e.path();
            QVERIFY(!e.localizedDescription().isEmpty());
        }
        QCOMPARE(thrown, error);
        if (error == 0) {
            QCOMPARE(TempFolder::read(to), QByteArray("new"));
            QVERIFY(!QFile::exists(from));
        } else {
            // A refused move changes neither side.
            QCOMPARE(path, to);
            QCOMPARE(TempFolder::read(from), QByteArray("new"));
            // The source is checked for every refusal, but only a file at the destination has
            // content to compare.
            if (destination == QLatin1String("file"))
                QCOMPARE(TempFolder::read(to), QByteArray("old"));
        }
    }

    void missingSource_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("replacing") << "replacing";
        QTest::newRow("exclusive") << "exclusive";
        QTest::newRow("link") << "link";
    }
    void missingSource() {
        QFETCH(QString, how);
        TempFolder dir;
        const QString to = dir.filePath(QStringLiteral("b"));
        try {
            move(how, dir.filePath(QStringLiteral("a")), to);
            QFAIL("moved a missing file");
        } catch (const SystemError &e) {
            QCOMPARE(e.code(), ENOENT);
            // The error carries the destination path even though it is the source that is missing.
            QCOMPARE(e.path(), to);
        }
        // The folder was empty before the call, so an entry here would be something the failed
        // move left at the destination.
        QVERIFY(dir.entries().isEmpty());
    }
};

QTEST_GUILESS_MAIN(FileRenameTest)
#include "tst_filerename.moc"
