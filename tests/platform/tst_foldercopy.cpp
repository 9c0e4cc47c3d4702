/*
 * Checks copying of a folder tree, a single file or a single link, and that a refused copy leaves
 * nothing behind. The tests build a source in a temporary folder, copy it to a sibling path and
 * compare contents, permission bits and link texts through two small helpers that look at links
 * themselves, not at their targets. Refusals come as a SystemError, and a listing of the folder
 * taken before the call must match the one after it.
 */
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "platform/FolderCopy.h"
#include "platform/LocalizedError.h"

#include <QLocalServer>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The text stored in a link, whether or not its target exists. readlink adds no terminating zero,
// so the array is built from the returned length; a failure, such as a path that is no link, gives
// an empty array.
QByteArray linkText(const QString &path) {
    char buffer[4096];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return length < 0 ? QByteArray() : QByteArray(buffer, length);
}

// The permission bits with set-id and sticky bits, without the file type. -1 on failure equals no
// real mode, so a comparison with an expected mode then fails.
int mode(const QString &path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
} // namespace

class FolderCopyTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void copiesATree() {
        TempFolder dir;
        const QString outside = dir.write("outside/secret.txt", "вне");
        dir.write("tree/a.txt", "первый");
        dir.write("tree/.hidden", "скрытый");
        // Long enough that a copy through a buffer of, say, 64 KiB needs five rounds, the last one
        // partly filled.
        dir.write("tree/sub/deeper/b.bin", QByteArray(300000, '\x07'));
        // Read and execute for the owner is 0500. Without the write bit, the copy has to be filled
        // even though its final mode forbids writing.
        QFile::setPermissions(dir.filePath("tree/a.txt"), QFile::ReadOwner | QFile::ExeOwner);
        QVERIFY(QFile::link(dir.filePath("outside"), dir.filePath("tree/folder-link")));
        // The relative text must arrive as it is; turning it into an absolute path would change
        // where the link leads.
        QVERIFY(QFile::link("../outside/secret.txt", dir.filePath("tree/sub/relative-link")));
        QVERIFY(QFile::link(dir.filePath("nowhere"), dir.filePath("tree/dangling")));
        // Opening a FIFO for reading blocks until a writer comes, so a copy that treated it as a
        // plain file would hang here.
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("tree/pipe")).constData(), 0600) == 0);

        FolderCopy::copy(dir.filePath("tree"), dir.filePath("copy"));

        QCOMPARE(TempFolder::entries(dir.filePath("copy")),
                 (QStringList{".hidden", "a.txt", "dangling", "folder-link", "pipe", "sub"}));
        QCOMPARE(TempFolder::read(dir.filePath("copy/a.txt")), QByteArray("первый"));
        QCOMPARE(mode(dir.filePath("copy/a.txt")), 0500);
        QCOMPARE(TempFolder::read(dir.filePath("copy/.hidden")), QByteArray("скрытый"));
        QCOMPARE(TempFolder::read(dir.filePath("copy/sub/deeper/b.bin")),
                 QByteArray(300000, '\x07'));
        // Copied folders are open to their owner alone, at the top and further down.
        QCOMPARE(mode(dir.filePath("copy")), 0700);
        QCOMPARE(mode(dir.filePath("copy/sub/deeper")), 0700);
        // Links stay links with the same text; what they point to is neither copied nor changed.
        QCOMPARE(linkText(dir.filePath("copy/folder-link")),
                 QFile::encodeName(dir.filePath("outside")));
        QCOMPARE(linkText(dir.filePath("copy/sub/relative-link")),
                 QByteArray("../outside/secret.txt"));
        QCOMPARE(linkText(dir.filePath("copy/dangling")),
                 QFile::encodeName(dir.filePath("nowhere")));
        QCOMPARE(TempFolder::entries(dir.filePath("outside")), QStringList{"secret.txt"});
        QCOMPARE(TempFolder::read(outside), QByteArray("вне"));
        QVERIFY(QFileInfo(dir.filePath("copy/pipe")).isFile() == false);
        // The source must still have all its entries: this is a copy, not a move.
        QCOMPARE(TempFolder::entries(dir.filePath("tree")),
                 (QStringList{".hidden", "a.txt", "dangling", "folder-link", "pipe", "sub"}));
    }

    void copiesSingleItems_data() {
        QTest::addColumn<QString>("item"); // file or link
        QTest::newRow("file") << "file";
        QTest::newRow("link to a folder") << "link";
    }
    void copiesSingleItems() {
        QFETCH(QString, item);
        TempFolder dir;
        QString from = dir.write("memo.m4a", "звук");
        if (item == u"link") {
            from = dir.filePath("link");
            // The link leads to a folder, so following it would produce a folder at the
            // destination instead of a link.
            QVERIFY(QFile::link(dir.mkdir("target"), from));
        }
        FolderCopy::copy(from, dir.filePath("copied"));
        if (item == u"link")
            QCOMPARE(linkText(dir.filePath("copied")), QFile::encodeName(dir.filePath("target")));
        else
            QCOMPARE(TempFolder::read(dir.filePath("copied")), QByteArray("звук"));
    }

    void refusals_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("error");
        QTest::newRow("destination exists as an empty folder") << "exists" << EEXIST;
        QTest::newRow("source missing") << "missing" << ENOENT;
        QTest::newRow("destination folder missing") << "no-parent" << ENOENT;
        // The socket lies two levels down beside a plain file, so folders of the copy may exist by
        // the time it is met.
        QTest::newRow("a socket inside") << "socket" << EOPNOTSUPP;
    }
    void refusals() {
        QFETCH(QString, fault);
        QFETCH(int, error);
        TempFolder dir;
        dir.write("tree/sub/a.txt", "a");
        QString from = dir.filePath("tree");
        QString to = dir.filePath("copy");
        if (fault == u"exists")
            dir.mkdir("copy");
        else if (fault == u"missing")
            from = dir.filePath("none");
        else if (fault == u"no-parent")
            to = dir.filePath("none/copy");
        // Declared outside the branch because the server removes its socket file when it goes; the
        // socket has to exist during the copy.
        QLocalServer server;
        if (fault == u"socket")
            QVERIFY(server.listen(dir.filePath("tree/sub/z.sock")));
        // Taken after the setup, so in the "exists" case it already holds the empty folder, which
        // the refusal must leave in place.
        const QStringList before = TempFolder::entries(dir.path());
        int thrown = 0;
        try {
            FolderCopy::copy(from, to);
        } catch (const SystemError &e) {
            thrown = e.code();
        }
        QCOMPARE(thrown, error);
        // Nothing of a partial copy stays.
        QCOMPARE(TempFolder::entries(dir.path()), before);
    }
};

QTEST_GUILESS_MAIN(FolderCopyTest)
#include "tst_foldercopy.moc"
