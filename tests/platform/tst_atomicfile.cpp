#include "ScopedUmask.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "platform/AtomicFile.h"
#include "platform/LocalizedError.h"

#include <QtTest>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// write(), or writeThroughName() as on a file system without unnamed files.
void write(bool named, const QString &target, const QByteArray &data,
           AtomicFile::Access access = AtomicFile::Access::owner) {
    if (named)
        AtomicFile::writeThroughName(target, data, access);
    else
        AtomicFile::write(target, data, access);
}

mode_t modeOf(const QString &path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

class AtomicFileTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    // Each case both ways: through an unnamed file, and through a named one as on a file system
    // without unnamed files.
    void writes_data() {
        QTest::addColumn<QString>("existing"); // none, file, link, folder, missing-folder
        QTest::addColumn<int>("error");        // 0: written
        QTest::addColumn<bool>("exclusive");   // create() rather than write()
        QTest::addColumn<bool>("named");       // writeThroughName() / createThroughName()
        for (const bool named : {false, true}) {
            const auto row = [named](const char *name) {
                return &QTest::addRow("%s%s", named ? "named: " : "", name);
            };
            *row("new file") << "none" << 0 << false << named;
            *row("replaces a file") << "file" << 0 << false << named;
            *row("refuses a symbolic link") << "link" << ELOOP << false << named;
            *row("refuses a dangling link") << "dangling" << ELOOP << false << named;
            *row("folder in the way") << "folder" << EISDIR << false << named;
            *row("folder missing") << "missing-folder" << ENOENT << false << named;
            // A new file only: whatever has the name stays as it is.
            *row("create: new file") << "none" << 0 << true << named;
            *row("create: a file exists") << "file" << EEXIST << true << named;
            *row("create: a link exists") << "link" << EEXIST << true << named;
            *row("create: a dangling link exists") << "dangling" << EEXIST << true << named;
            *row("create: a folder exists") << "folder" << EEXIST << true << named;
            *row("create: folder missing") << "missing-folder" << ENOENT << true << named;
        }
    }
    void writes() {
        QFETCH(QString, existing);
        QFETCH(int, error);
        QFETCH(bool, exclusive);
        QFETCH(bool, named);
        TempFolder dir;
        QString target = dir.filePath("meeting.json");
        const QString elsewhere = dir.write("outside/real.json", "old");
        if (existing == u"file")
            dir.write("meeting.json", "old content that is longer");
        else if (existing == u"link")
            QVERIFY(QFile::link(elsewhere, target));
        else if (existing == u"dangling")
            QVERIFY(QFile::link(dir.filePath("outside/none.json"), target));
        else if (existing == u"folder")
            dir.mkdir("meeting.json/inside");
        else if (existing == u"missing-folder")
            target = dir.filePath("gone/meeting.json");
        const QStringList before = TempFolder::entries(dir.path());
        const QByteArray content = TempFolder::read(target);

        int thrown = 0;
        try {
            if (exclusive)
                (named ? AtomicFile::createThroughName : AtomicFile::create)(target, "{\"a\":1}");
            else
                write(named, target, "{\"a\":1}");
        } catch (const SystemError &e) {
            thrown = e.code();
            QCOMPARE(e.path(), target);
        }
        QCOMPARE(thrown, error);
        if (error == 0) {
            QCOMPARE(TempFolder::read(target), QByteArray("{\"a\":1}"));
            QVERIFY(!QFileInfo(target).isSymLink());
            QCOMPARE(modeOf(target), 0600u); // private, as any temporary file of ours
        } else {
            QCOMPARE(TempFolder::entries(dir.path()), before); // no temporary file left
            QCOMPARE(TempFolder::read(target), content);
        }
        QCOMPARE(TempFolder::read(elsewhere), QByteArray("old"));
        QCOMPARE(TempFolder::entries(dir.filePath("outside")), QStringList{"real.json"});
    }

    // A target name up to the system's limit of 255 bytes is written even though the temporary
    // name beside it must be shorter.
    void longNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("named");
        const QString zhe(1, QChar(0x0416)); // two bytes in UTF-8
        for (const bool named : {false, true}) {
            const char *way = named ? "named: " : "";
            QTest::addRow("%s255 Latin letters", way) << QString(255, u'x') << named;
            QTest::addRow("%sCyrillic, 255 bytes", way) << zhe.repeated(127) + u'x' << named;
            QTest::addRow("%scut inside a letter", way)
                << QStringLiteral("xx") + zhe.repeated(126) + u'x' << named;
            QTest::addRow("%sjust fits as it is", way) << zhe.repeated(123) + u'x' << named;
        }
    }
    void longNames() {
        QFETCH(QString, name);
        QFETCH(bool, named);
        QVERIFY(QFile::encodeName(name).size() <= 255);
        TempFolder dir;
        const QString target = dir.filePath(name);
        write(named, target, "text");
        QCOMPARE(TempFolder::read(target), QByteArray("text"));
        QCOMPARE(TempFolder::entries(dir.path()), QStringList{name});
    }

    // The program's own files are private whatever they replace. A file written for the user to
    // use gets the mode the user's umask gives any new file, or keeps the mode of the file it
    // replaces, less the bits that would run it as another user.
    void modes_data() {
        QTest::addColumn<bool>("usual");   // Access::usual rather than Access::owner
        QTest::addColumn<int>("umask");    // the process's while it writes
        QTest::addColumn<int>("replaced"); // the mode of the file replaced; -1: a new file
        QTest::addColumn<bool>("named");
        QTest::addColumn<int>("mode");
        for (const bool named : {false, true}) {
            const auto row = [named](const char *name) {
                return &QTest::addRow("%s%s", named ? "named: " : "", name);
            };
            *row("own file") << false << 022 << -1 << named << 0600;
            *row("own file over a readable one") << false << 022 << 0644 << named << 0600;
            *row("user's file, umask 022") << true << 022 << -1 << named << 0644;
            *row("user's file, umask 002") << true << 002 << -1 << named << 0664;
            *row("user's file, umask 077") << true << 077 << -1 << named << 0600;
            *row("user's file over a private one") << true << 022 << 0600 << named << 0600;
            *row("user's file over a shared one, umask 077")
                << true << 077 << 0664 << named << 0664;
            *row("user's file over a set-user-ID program") << true << 022 << 04755 << named << 0755;
        }
    }
    void modes() {
        QFETCH(bool, usual);
        QFETCH(int, umask);
        QFETCH(int, replaced);
        QFETCH(bool, named);
        TempFolder dir;
        const QString target = dir.filePath("export.txt");
        if (replaced >= 0) {
            dir.write("export.txt", "old");
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(replaced)), 0);
        }
        {
            const ScopedUmask mask{mode_t(umask)};
            write(named, target, "new",
                  usual ? AtomicFile::Access::usual : AtomicFile::Access::owner);
        }
        QCOMPARE(TempFolder::read(target), QByteArray("new"));
        QFETCH(int, mode);
        QCOMPARE(modeOf(target), mode_t(mode));
        QCOMPARE(TempFolder::entries(dir.path()), QStringList{"export.txt"});
    }

    // A writer killed at any moment leaves the old content or the new one, whole, and nothing
    // else: the file being written has no name until it is complete.
    void killedWriter() {
        TempFolder dir;
        const QString target = dir.write("meeting.json", "old");
        const QByteArray written(32 << 20, 'n');
        int caughtWriting = 0;
        for (int round = 0; round < 8; ++round) {
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                try {
                    for (;;)
                        AtomicFile::write(target, written);
                } catch (...) {
                    ::_exit(1);
                }
            }
            // Killed as soon as it holds a file in the folder open: in the middle of a write.
            const bool writing =
                QTest::qWaitFor([&] { return holdsFileIn(child, dir.path()); }, 20000);
            ::kill(child, SIGKILL);
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY(WIFSIGNALED(status));
            caughtWriting += writing;
            QCOMPARE(dir.entries(), QStringList{"meeting.json"});
            const QByteArray content = TempFolder::read(target);
            QVERIFY2(content == "old" || content == written,
                     qPrintable(QString::number(content.size())));
        }
        QVERIFY(caughtWriting > 0);
    }

private:
    // Whether the process `pid` has a descriptor open on an item inside `folder`.
    static bool holdsFileIn(pid_t pid, const QString &folder) {
        const QString descriptors = QStringLiteral("/proc/%1/fd").arg(pid);
        for (const QString &fd : QDir(descriptors).entryList(QDir::Files | QDir::System)) {
            const QString opened = QFile::symLinkTarget(descriptors + u'/' + fd);
            if (opened.startsWith(folder + u'/'))
                return true;
        }
        return false;
    }
};

QTEST_GUILESS_MAIN(AtomicFileTest)
#include "tst_atomicfile.moc"
