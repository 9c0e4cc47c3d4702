/*
 * Moves real files, folders and links to the Trash and inspects what is left on disk: the item
 * under `files`, its record under `info`, and the place it came from. Most cases point
 * XDG_DATA_HOME at a temporary folder for the length of one test, so the home Trash of the person
 * running them stays untouched. Failure cases also check that the item is still where it was. The
 * case for another volume has to use that volume's own Trash, so it removes its traces by hand.
 */
#include "OtherUser.h"
#include "ScopedVariable.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "platform/LocalizedError.h"
#include "platform/Trash.h"

#include <QtTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads a .trashinfo file into a map of its "key=value" lines, and stores its first line under
// "header". Values stay percent-encoded as written; callers decode them or compare them raw.
QMap<QString, QString> infoOf(const QString &path) {
    QMap<QString, QString> fields;
    const QList<QByteArray> lines = TempFolder::read(path).split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype eq = line.indexOf('=');
        // Splits at the first "=" only, so "Path=/a=b" gives "Path" and "/a=b". The heading has no
        // "=" (position -1) and a line starting with "=" has no key (position 0); both are passed
        // over.
        if (eq > 0)
            fields.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    if (!lines.isEmpty())
        fields.insert("header", QString::fromUtf8(lines.first()));
    return fields;
}

// The number of the volume that holds `path`, after following links. A path that cannot be
// examined gives dev_t(-1), so two such paths compare as equal.
dev_t deviceOf(const QString &path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}
} // namespace

class TrashTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void homeTrash_data() {
        QTest::addColumn<QString>("item"); // folder, file, link
        QTest::newRow("folder") << "folder";
        QTest::newRow("file") << "file";
        QTest::newRow("link to a folder") << "link";
    }
    void homeTrash() {
        QFETCH(QString, item);
        TempFolder dir;
        // The data folder is missing: the Trash is made there, not somewhere else.
        const ScopedVariable home("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
        // This file lies behind the link of the third row. If the link were followed instead of
        // moved, the file would be gone or changed at the end.
        const QString target = dir.write("elsewhere/keep.txt", "keep");
        // The space, the "#" and the Cyrillic letters all need percent-encoding in the record,
        // which is checked further down.
        const QString name = QStringLiteral("Встреча %1#.dir").arg(item);
        QString path = dir.filePath(name);
        if (item == u"folder")
            dir.write(name + "/meeting.json", "{}");
        else if (item == u"file")
            dir.write(name, "текст");
        else
            QVERIFY(QFile::link(dir.filePath("elsewhere"), path));

        const QString trashed = Trash::moveToTrash(path);
        const QString trash = dir.filePath("data/Trash");
        QCOMPARE(trashed, trash + "/files/" + name);
        // exists() follows links and is false for a dangling one, so isSymLink() is asked as well
        // to be sure that no link is left behind.
        QVERIFY(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink());
        QCOMPARE(QFileInfo(trashed).isSymLink(), item == u"link");
        if (item == u"folder")
            QCOMPARE(TempFolder::entries(trashed), QStringList{"meeting.json"});
        QCOMPARE(TempFolder::read(target), QByteArray("keep"));

        const auto info = infoOf(trash + "/info/" + name + ".trashinfo");
        QCOMPARE(info.value("header"), QStringLiteral("[Trash Info]"));
        // Decoding gives bytes, so they are compared with the file name's bytes on disk and not
        // with a QString.
        QCOMPARE(QByteArray::fromPercentEncoding(info.value("Path").toLatin1()),
                 QFile::encodeName(path));
        QVERIFY(!info.value("Path").contains(' ') && !info.value("Path").contains('#'));
        const QDateTime deleted =
            QDateTime::fromString(info.value("DeletionDate"), "yyyy-MM-ddTHH:mm:ss");
        QVERIFY(deleted.isValid());
        // The stamp carries no zone and is read as local time. The tolerance of an hour forgives a
        // slow run, yet a stamp written in UTC would fail wherever local time is more than an hour
        // away from it.
        QVERIFY(qAbs(deleted.secsTo(QDateTime::currentDateTime())) < 3600);
        // The Trash and both of its folders must be open to their owner alone. The mask drops the
        // file type bits, so the comparison is with the exact permissions.
        for (const char *folder : {"", "/files", "/info"}) {
            struct stat st;
            QVERIFY(::stat(QFile::encodeName(trash + folder).constData(), &st) == 0);
            QCOMPARE(int(st.st_mode & 0777), 0700);
        }
    }

    void sameNameTwice() {
        TempFolder dir;
        const ScopedVariable home("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
        dir.write("a/report.txt", "first");
        dir.write("b/report.txt", "second");
        const QString first = Trash::moveToTrash(dir.filePath("a/report.txt"));
        const QString second = Trash::moveToTrash(dir.filePath("b/report.txt"));
        QVERIFY(first != second);
        QCOMPARE(TempFolder::read(first), QByteArray("first"));
        QCOMPARE(TempFolder::read(second), QByteArray("second"));
        const QString infoFolder = dir.filePath("data/Trash/info");
        QCOMPARE(TempFolder::entries(infoFolder).size(), 2);
        // The record is named after the file's new name in the Trash, not its original one.
        // Without that pairing the second record would collide with the first.
        QVERIFY(QFile::exists(infoFolder + '/' + QFileInfo(second).fileName() + ".trashinfo"));
    }

    void failures_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("error");
        QTest::newRow("item missing") << "missing" << ENOENT;
        QTest::newRow("Trash is a file") << "trash-file" << ENOTDIR;
    }
    void failures() {
        QFETCH(QString, fault);
        QFETCH(int, error);
        TempFolder dir;
        const ScopedVariable home("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
        QString item = dir.write("meeting/meeting.json", "{}");
        // The folder is what gets trashed; the path of the file inside it, returned by write, is
        // replaced here.
        item = dir.filePath("meeting");
        if (fault == u"missing")
            item = dir.filePath("gone");
        else
            dir.write("data/Trash", "not a folder");
        // Zero stands for "nothing was thrown". No row expects 0, so a move that wrongly succeeds
        // fails the comparison.
        int thrown = 0;
        try {
            Trash::moveToTrash(item);
        } catch (const SystemError &e) {
            thrown = e.code();
        }
        QCOMPARE(thrown, error);
        if (fault != u"missing")
            QCOMPARE(TempFolder::read(item + "/meeting.json"), QByteArray("{}"));
    }

    // A home Trash that is a link of the user's own (to a folder on another disk, say) is
    // followed once, to a real folder of this user; anything else is refused with its reason.
    void homeTrashLink_data() {
        // `fault` selects how the link and its target are built. In `message`, %1 becomes the
        // link's path and %2 its target's.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message"); // empty: the item goes to the linked folder
        QTest::newRow("link to a folder of ours") << ""
                                                  << "";
        QTest::newRow("absolute link") << "absolute"
                                       << "";
        QTest::newRow("link to another user's folder")
            << "other-owner"
            << "Корзина «%1» ведёт на папку другого пользователя.";
        QTest::newRow("link to a file") << "file"
                                        << "Корзина «%1» ведёт не на папку.";
        QTest::newRow("link to a link") << "link"
                                        << "Корзина «%1» ведёт на другую символическую ссылку.";
        QTest::newRow("link to nothing") << "missing"
                                         << "Не удалось найти «%2».";
        QTest::newRow("link of another user")
            << "link-owner"
            << "Ссылка на корзину «%1» принадлежит другому пользователю.";
    }
    void homeTrashLink() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        TempFolder dir;
        const ScopedVariable home("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
        dir.mkdir("data");
        const QString link = dir.filePath("data/Trash");
        const QString target = dir.filePath("disk/Trash");
        if (fault == u"file") {
            dir.write("disk/Trash", "not a folder");
        } else if (fault == u"link") {
            // Makes two hops: data/Trash leads to disk/Trash, which is itself a link to disk/Real.
            // Only the first hop may be followed, even though a real folder waits at the end.
            dir.mkdir("disk/Real");
            QVERIFY(QFile::link(dir.filePath("disk/Real"), target));
        } else if (fault != u"missing") {
            dir.mkdir("disk/Trash");
        }
        // Giving a file to another user takes privileges that an ordinary run lacks, so these two
        // rows are skipped there.
        if ((fault == u"other-owner" || fault == u"link-owner") && !OtherUser::canGiveFilesAway())
            QSKIP(OtherUser::cannotGiveAway);
        if (fault == u"other-owner")
            QCOMPARE(::chown(QFile::encodeName(target).constData(), OtherUser::id, OtherUser::id),
                     0);
        // The relative form counts from the folder that holds the link: from data/,
        // "../disk/Trash" is disk/Trash. Resolving it against the working directory would miss the
        // target.
        const QByteArray written =
            fault == u"absolute" ? QFile::encodeName(target) : QByteArray("../disk/Trash");
        QCOMPARE(::symlink(written.constData(), QFile::encodeName(link).constData()), 0);
        // lchown changes the link itself. chown would follow it and change the target, which is
        // the case of the other row.
        if (fault == u"link-owner")
            QCOMPARE(::lchown(QFile::encodeName(link).constData(), OtherUser::id, OtherUser::id),
                     0);
        dir.write("meeting/meeting.json", "{}");
        const QString item = dir.filePath("meeting");

        QString failure;
        QString trashed;
        try {
            trashed = Trash::moveToTrash(item);
        } catch (const SystemError &e) {
            failure = e.localizedDescription();
        }
        // An empty message demands an empty failure, that is, success. replace() is used because a
        // message may lack either placeholder.
        QCOMPARE(failure, QString(message).replace("%1", link).replace("%2", target));
        QVERIFY(QFileInfo(link).isSymLink());
        if (!message.isEmpty()) {
            QCOMPARE(TempFolder::read(item + "/meeting.json"), QByteArray("{}"));
            return;
        }
        // The returned path goes through the link's target and not through data/Trash.
        QCOMPARE(trashed, target + "/files/meeting");
        QCOMPARE(TempFolder::read(trashed + "/meeting.json"), QByteArray("{}"));
        QVERIFY(!QFileInfo::exists(item));
        QCOMPARE(infoOf(target + "/info/meeting.trashinfo").value("Path"),
                 QString::fromLatin1(QFile::encodeName(item).toPercentEncoding("/")));
    }

    // An item on another volume goes to that volume's own Trash, never across volumes.
    void otherVolume() {
        const QString shm = QStringLiteral("/dev/shm");
        // The case needs a volume different from that of the temporary folder; with one device for
        // both, the move would prove nothing about volumes.
        if (!QFileInfo(shm).isDir() || deviceOf(shm) == deviceOf(QDir::tempPath()))
            QSKIP("no second writable volume here");
        QTemporaryDir volumeDir(shm + "/corvane-trash-test-XXXXXX");
        QVERIFY(volumeDir.isValid());
        TempFolder dir;
        const ScopedVariable home("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
        const QString item = volumeDir.filePath("meeting");
        QDir().mkpath(item);

        // Asked before the move, while the item still exists. Whether the Trash was there already
        // decides what the cleanup may remove.
        const QString trash = Trash::trashFor(item);
        const bool trashExisted = QFileInfo::exists(trash);
        const QString trashed = Trash::moveToTrash(item);
        QCOMPARE(QFileInfo(trashed).absolutePath(), trash + "/files");
        QCOMPARE(deviceOf(trashed), deviceOf(shm));
        QVERIFY(!QFileInfo::exists(dir.filePath("data/Trash")));
        // The name is taken from the result: this Trash outlives the test and may already hold a
        // "meeting", in which case the item gets another name.
        const QString infoPath = trash + "/info/" + QFileInfo(trashed).fileName() + ".trashinfo";
        // Relative to the volume's top folder.
        QCOMPARE(infoOf(infoPath).value("Path"),
                 QFileInfo(volumeDir.path()).fileName() + "/meeting");

        // The item has left the temporary folder, so that folder's automatic removal no longer
        // reaches it.
        QDir(trashed).removeRecursively();
        QFile::remove(infoPath);
        // rmdir removes only empty folders, so anything put there meanwhile survives. The inner
        // folders go first, since the outer one is not empty before that.
        if (!trashExisted) {
            QDir().rmdir(trash + "/files");
            QDir().rmdir(trash + "/info");
            QDir().rmdir(trash);
        }
    }
};

QTEST_GUILESS_MAIN(TrashTest)
#include "tst_trash.moc"
