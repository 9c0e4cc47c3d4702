/*
 * Runs the platform layer's file operations on paths with a symbolic link on the way, and checks
 * that the link stops the call and that nothing behind it changes. In the first test each row
 * carries a whole operation as a callable, and the body runs it on the same tree twice, with a
 * real folder and then with a link, so that the link alone can explain the failure. Further cases
 * cover tree removal, which passes over a link without throwing, the error for each kind of path
 * component, and how a plain path is split. The before and after lists compared here come from
 * snapshot().
 */
#include "ScopedVariable.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "platform/AtomicFile.h"
#include "platform/BeneathPath.h"
#include "platform/FileRename.h"
#include "platform/FolderMove.h"
#include "platform/LocalizedError.h"
#include "platform/PrivateFolder.h"
#include "platform/ScratchFolder.h"
#include "platform/Trash.h"

#include <QDirIterator>
#include <QtTest>

#include <cerrno>

namespace {

// Every item below `folder` with its kind and content, links not followed.
QStringList snapshot(const QString &folder) {
    // Hidden and System bring in dot files and dangling links, so a stray temporary file would
    // show up. Without FollowSymlinks the iterator lists a link but does not enter it.
    QStringList items;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString name = path.mid(folder.size());
        // The link test comes first because isDir() follows links: a link to a folder would
        // otherwise be listed as a folder. Names keep their leading slash, as in "/item.txt:
        // outside".
        if (info.isSymLink())
            items << name + " -> " + info.symLinkTarget();
        else if (info.isDir())
            items << name + "/";
        else
            items << name + ": " + QString::fromUtf8(TempFolder::read(path));
    }
    // The iterator promises no order, so two lists of the same tree are comparable only once
    // sorted.
    items.sort();
    return items;
}

using Operation = std::function<void(const QString &root)>;

} // namespace

Q_DECLARE_METATYPE(Operation)

class BeneathPathTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    // Every file call of the platform layer, on a place whose folder "inner" below the base is
    // either a real folder or, as after a swap, a symbolic link to a folder elsewhere.
    void linkOnTheWayFailsTheCall_data() {
        QTest::addColumn<Operation>("operation");
        // The operations copy this helper with [=] because they run after this function has
        // returned. The root is a parameter for a similar reason: its temporary folder does not
        // exist yet.
        auto in = [](const QString &root, const QString &name) {
            return BeneathPath(root, QStringLiteral("inner/") + name);
        };
        QTest::newRow("atomic write") << Operation(
            [=](const QString &root) { AtomicFile::write(in(root, "meeting.json"), "{}"); });
        QTest::newRow("atomic create") << Operation(
            [=](const QString &root) { AtomicFile::create(in(root, "report.json"), "{}"); });
        QTest::newRow("private folder")
            << Operation([=](const QString &root) { PrivateFolder::create(in(root, "Analysis")); });
        // The source lies directly in the base, so only the target's way can meet the link. The
        // next row turns this round.
        QTest::newRow("rename into") << Operation([=](const QString &root) {
            FileRename::replacing(BeneathPath(root, "loose.txt"), in(root, "moved.txt"));
        });
        QTest::newRow("rename out of") << Operation([=](const QString &root) {
            FileRename::exclusive(in(root, "item.txt"), BeneathPath(root, "taken.txt"));
        });
        QTest::newRow("rename by link") << Operation([=](const QString &root) {
            FileRename::exclusiveByLink(BeneathPath(root, "loose.txt"), in(root, "moved.txt"));
        });
        QTest::newRow("folder move into") << Operation([=](const QString &root) {
            FolderMove::exclusive(BeneathPath(root, "work"), in(root, "work"));
        });
        QTest::newRow("folder move by claim") << Operation([=](const QString &root) {
            FolderMove::exclusiveByClaim(BeneathPath(root, "work"), in(root, "work"));
        });
        // The scratch folder itself is made in the base; its result moves along the path.
        QTest::newRow("scratch folder") << Operation([=](const QString &root) {
            ScratchFolder scratch = ScratchFolder::beside(in(root, "transcript.txt"));
            AtomicFile::write(scratch.place("transcript.txt"), "text");
            FileRename::exclusive(scratch.place("transcript.txt"), in(root, "transcript.txt"));
        });
        QTest::newRow("trash") << Operation([=](const QString &root) {
            // Points the user's data folder, where a desktop trash is kept, into the test's own
            // tree.
            const ScopedVariable home("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
            Trash::moveToTrash(in(root, "item.txt"));
        });
    }
    void linkOnTheWayFailsTheCall() {
        QFETCH(Operation, operation);
        for (const bool swapped : {false, true}) {
            TempFolder dir;
            const QString root = dir.mkdir("root");
            dir.write("root/loose.txt", "loose");
            dir.write("root/work/part.txt", "part");
            // Has the same name as the file in the real "inner", so an operation that followed the
            // link would find something to take instead of failing with ENOENT.
            dir.write("outside/item.txt", "outside");
            if (swapped) {
                QVERIFY(QFile::link(dir.filePath("outside"), dir.filePath("root/inner")));
            } else {
                dir.write("root/inner/item.txt", "inside");
            }
            const QStringList outside = snapshot(dir.filePath("outside"));
            int error = 0;
            try {
                operation(root);
            } catch (const SystemError &failure) {
                // Stays 0 if nothing is thrown, so an operation that quietly succeeds through the
                // link fails the check below.
                error = failure.code();
            }
            // The run on the real folder shows that the operation works at all; without it, a row
            // failing for an unrelated reason could pass for a refusal.
            if (!swapped) {
                QCOMPARE(error, 0);
                continue;
            }
            // Linux may report a refused link as ELOOP, or as ENOTDIR where a folder was required,
            // so either code counts.
            QVERIFY2(error == ENOTDIR || error == ELOOP, qPrintable(QString::number(error)));
            QCOMPARE(snapshot(dir.filePath("outside")), outside);
            // The sources of the moves must still be in place: a refused move may not have taken
            // them away first.
            QCOMPARE(TempFolder::read(dir.filePath("root/loose.txt")), QByteArray("loose"));
            QVERIFY(QFileInfo(dir.filePath("root/work/part.txt")).isFile());
        }
    }

    // Removal never follows a link on the way: it leaves the other folder's content alone.
    void removalBehindALinkRemovesNothing() {
        TempFolder dir;
        const QString root = dir.mkdir("root");
        dir.write("outside/item/data.txt", "keep");
        QVERIFY(QFile::link(dir.filePath("outside"), dir.filePath("root/inner")));
        const QStringList outside = snapshot(dir.filePath("outside"));
        // Nothing is caught here, so the call also has to return normally when it meets the link.
        ScratchFolder::removeTree(BeneathPath(root, "inner/item"));
        QCOMPARE(snapshot(dir.filePath("outside")), outside);

        // The same call on a real folder removes the whole tree.
        dir.write("root/real/item/sub/data.txt", "gone");
        ScratchFolder::removeTree(BeneathPath(root, "real/item"));
        QCOMPARE(TempFolder::entries(dir.filePath("root/real")), QStringList{});
    }

    void componentsBelowTheBase_data() {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<int>("error");
        QTest::newRow("real folders") << "a/b" << 0;
        QTest::newRow("empty and dot components") << "a//./b/" << 0;
        QTest::newRow("link as the last component") << "a/link" << ENOTDIR;
        QTest::newRow("link in the middle") << "link/b" << ENOTDIR;
        // The path would lead back to a/b inside the base, yet it is refused for its ".." alone.
        QTest::newRow("parent component") << "a/../a/b" << EINVAL;
        QTest::newRow("missing folder") << "a/none" << ENOENT;
        QTest::newRow("file on the way") << "a/file/b" << ENOTDIR;
    }
    // The base itself is trusted as it stands, links in its path included; below it nothing
    // is followed.
    void componentsBelowTheBase() {
        QFETCH(QString, relative);
        QFETCH(int, error);
        TempFolder dir;
        dir.mkdir("root/a/b");
        dir.write("root/a/file", "x");
        // Both inner links lead to real folders inside the base, so following them would succeed;
        // ENOTDIR can come only from refusing them. The third link, "base", is the base itself and
        // has to be followed.
        QVERIFY(QFile::link(dir.filePath("root/a"), dir.filePath("root/link")));
        QVERIFY(QFile::link(dir.filePath("root/a/b"), dir.filePath("root/a/link")));
        QVERIFY(QFile::link(dir.filePath("root"), dir.filePath("base")));
        try {
            const DirectoryHandle folder = BeneathPath(dir.filePath("base"), relative).openFolder();
            // Fails a row that expects an error when openFolder() returns without throwing.
            QCOMPARE(error, 0);
            // The path is tidied below the base, so "a//./b/" gives "/a/b", while the base keeps
            // its link name and is not resolved to "root".
            QCOMPARE(folder.path(), dir.filePath("base") + "/a/b");
        } catch (const SystemError &failure) {
            QCOMPARE(failure.code(), error);
            // The error names the whole path as it was asked for, not the component that failed:
            // "link/b" is reported in full although "link" stopped it.
            QCOMPARE(failure.path(), dir.filePath("base/") + relative);
        }
    }

    // A plain path keeps its usual meaning: its folder as it stands, only the last component
    // below it.
    void plainPath() {
        const BeneathPath place(QStringLiteral("/a/b/c.json"));
        QCOMPARE(place.path(), QStringLiteral("/a/b/c.json"));
        QCOMPARE(place.name(), QStringLiteral("c.json"));
        QCOMPARE(place.child("d").path(), QStringLiteral("/a/b/c.json/d"));
        // A name directly below "/" must not gain a second slash when the path is put together
        // again.
        QCOMPARE(BeneathPath(QStringLiteral("/top")).path(), QStringLiteral("/top"));
        QCOMPARE(BeneathPath(QStringLiteral("/a/b/")).name(), QStringLiteral("b"));
        // Equality looks at the resulting path, not at where the base ends: here the base is "/a",
        // while the plain path has "/a/b".
        QVERIFY(BeneathPath(QStringLiteral("/a"), QStringLiteral("b/c.json")) == place);
    }
};

QTEST_GUILESS_MAIN(BeneathPathTest)
#include "tst_beneathpath.moc"
