/*
 * Checks that a folder moves to a new name only when nothing is there, in two forms that must
 * behave alike. The rows are generated for both forms over the same destinations, and the test
 * body picks the call by a flag. Success leaves the content under the new name and no source; a
 * refusal throws SystemError with the destination path and changes neither side.
 */
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "platform/FolderMove.h"
#include "platform/LocalizedError.h"

#include <QtTest>

#include <cerrno>

class FolderMoveTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void moves_data() {
        QTest::addColumn<bool>("byClaim");        // the form without RENAME_NOREPLACE
        QTest::addColumn<QString>("destination"); // none, empty, full, file, link
        QTest::addColumn<int>("error");
        // The two forms over six destinations give twelve rows; the prefix keeps their names
        // distinct.
        for (bool byClaim : {false, true}) {
            const QByteArray how = byClaim ? "claim: " : "rename: ";
            QTest::newRow(how + "onto nothing") << byClaim << "none" << 0;
            // A plain rename would replace an empty folder; an exclusive move must not.
            QTest::newRow(how + "onto an empty folder") << byClaim << "empty" << EEXIST;
            QTest::newRow(how + "onto a folder") << byClaim << "full" << EEXIST;
            QTest::newRow(how + "onto a file") << byClaim << "file" << EEXIST;
            // A check that follows links would take a dangling one for a free name, so the link
            // itself has to count as occupying it.
            QTest::newRow(how + "onto a dangling link") << byClaim << "link" << EEXIST;
            QTest::newRow(how + "into a missing folder") << byClaim << "no-parent" << ENOENT;
        }
    }
    void moves() {
        QFETCH(bool, byClaim);
        QFETCH(QString, destination);
        QFETCH(int, error);
        TempFolder dir;
        const QString from = dir.mkdir("staging");
        dir.write("staging/meeting.json", "new");
        QString to = dir.filePath("meeting");
        if (destination == u"empty")
            dir.mkdir("meeting");
        else if (destination == u"full")
            dir.write("meeting/mine.txt", "old");
        else if (destination == u"file")
            dir.write("meeting", "old");
        else if (destination == u"link")
            QVERIFY(QFile::link(dir.filePath("nowhere"), to));
        else if (destination == u"no-parent")
            to = dir.filePath("gone/meeting");
        // Taken once the obstacle is in place, so it describes what a refusal must preserve.
        const QStringList before = TempFolder::entries(dir.path());

        int thrown = 0;
        try {
            if (byClaim)
                FolderMove::exclusiveByClaim(from, to);
            else
                FolderMove::exclusive(from, to);
        } catch (const SystemError &e) {
            thrown = e.code();
            QCOMPARE(e.path(), to);
        }
        QCOMPARE(thrown, error);
        if (error == 0) {
            QCOMPARE(TempFolder::read(to + "/meeting.json"), QByteArray("new"));
            QVERIFY(!QFileInfo::exists(from));
        } else {
            // An equal listing also shows that a refused move left no new entry beside the source,
            // as with a missing parent.
            QCOMPARE(TempFolder::entries(dir.path()), before);
            QCOMPARE(TempFolder::read(from + "/meeting.json"), QByteArray("new"));
            if (destination == u"full")
                QCOMPARE(TempFolder::entries(to), QStringList{"mine.txt"});
            // The folder must not only remain but stay empty, with nothing of the source moved
            // into it.
            if (destination == u"empty")
                QCOMPARE(TempFolder::entries(to), QStringList());
        }
    }
};

QTEST_GUILESS_MAIN(FolderMoveTest)
#include "tst_foldermove.moc"
