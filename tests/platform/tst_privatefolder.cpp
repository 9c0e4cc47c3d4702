/*
 * Checks that folders are created with mode 0700 whatever the umask of the process, and that
 * existing items are not taken over or changed. One call creates a single folder and refuses an
 * existing one; the other creates the missing folders of a path and accepts those already there.
 * Failures come as a SystemError with an errno code.
 */
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "platform/LocalizedError.h"
#include "platform/PrivateFolder.h"

#include <QtTest>

#include <cerrno>
#include <sys/stat.h>

namespace {
// Permission bits of the item itself, without following a link; -1, which equals no real mode,
// when it cannot be examined.
int mode(const QString &path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Sets the umask for a scope. It belongs to the whole process, so it has to be put back or later
// tests would create files under it.
class Umask {
public:
    explicit Umask(mode_t mask)
        : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};
} // namespace

class PrivateFolderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void modes_data() {
        QTest::addColumn<int>("umask");
        QTest::newRow("usual umask") << 022;
        QTest::newRow("open umask") << 0;
        // A plain mkdir with 0700 would give 0700 & ~0700 = 0 here, a folder in which an ordinary
        // user could not create the next level.
        QTest::newRow("umask without owner bits") << 0700;
    }
    void modes() {
        QFETCH(int, umask);
        TempFolder dir;
        // Declared after the temporary folder, so that folder is made under the usual umask and
        // the old mask is back before it is removed.
        const Umask scoped{mode_t(umask)};
        PrivateFolder::create(dir.filePath("one"));
        PrivateFolder::createPath(dir.filePath("a/b/c"));
        for (const char *name : {"one", "a", "a/b", "a/b/c"})
            QCOMPARE(mode(dir.filePath(name)), 0700);
    }

    void existingItems_data() {
        QTest::addColumn<QString>("how"); // create or createPath
        QTest::addColumn<QString>("in_the_way");
        QTest::addColumn<int>("error");
        QTest::newRow("create onto a folder") << "create"
                                              << "folder" << EEXIST;
        // "no-parent" matches no setup branch, so x does not exist and creating x/y fails.
        QTest::newRow("create without parent") << "create"
                                               << "no-parent" << ENOENT;
        QTest::newRow("path through existing folders") << "createPath"
                                                       << "folder" << 0;
        QTest::newRow("path onto a file") << "createPath"
                                          << "file" << ENOTDIR;
        QTest::newRow("path through a file") << "createPath"
                                             << "file-above" << ENOTDIR;
    }
    void existingItems() {
        QFETCH(QString, how);
        QFETCH(QString, in_the_way);
        QFETCH(int, error);
        TempFolder dir;
        QString target = dir.filePath("x/y");
        if (in_the_way == u"folder")
            dir.mkdir("x/y");
        else if (in_the_way == u"file")
            dir.write("x/y", "file");
        else if (in_the_way == u"file-above")
            dir.write("x", "file");
        int thrown = 0;
        try {
            if (how == u"create")
                PrivateFolder::create(target);
            else
                PrivateFolder::createPath(target);
        } catch (const SystemError &e) {
            thrown = e.code();
        }
        QCOMPARE(thrown, error);
        // 0755 is what the setup left; a path call that tightened folders it passes through would
        // show 0700.
        if (in_the_way == u"folder") // an existing folder keeps its mode
            QCOMPARE(mode(target), 0755);
    }
};

QTEST_GUILESS_MAIN(PrivateFolderTest)
#include "tst_privatefolder.moc"
