/*
 * Tests how the default library folder is set up, how a catalog is saved and which paths the store
 * picks as standard locations. The main test is table-driven: each row supplies one action that
 * fills the earlier library and one that shapes the target path, and both run before
 * prepareDefault is called. Snapshots taken around that call show what changed on disk, while a
 * caught exception is turned into a short word to compare with the row's expected result. The
 * actions must finish before the first snapshot, or their own files would count as changes.
 */
#include "LibraryFixture.h"
#include "TestEnvironment.h"
#include "platform/JsonDecodingError.h"
#include "store/LibraryStore.h"

#include <QtTest>

#include <cerrno>

using Setup = std::function<void(const QString &folder, const TempFolder &temp)>;
// Lets QTest keep a std::function in a table column and hand it back through QFETCH.
Q_DECLARE_METATYPE(Setup)

namespace {
// Compared as a parsed object, so key order and spacing in the written file do not matter.
const QByteArray defaultCatalog =
    R"({"formatVersion":1,"groups":[],"retention":{"video":true,"audio":true}})";

QJsonObject jsonOf(const QString &path) {
    return QJsonDocument::fromJson(TempFolder::read(path)).object();
}

// QVERIFY leaves only this helper when it fails. The test is marked as failed, but the calling
// code carries on, so later failures in the same row may just follow from this one. The same holds
// for the checks inside the setup lambdas.
void writeFile(const QString &path, const QByteArray &data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Takes the library folder as an argument because these tests place libraries at paths of their
// own, outside a fixture's root. The id is random, so two calls never share a folder even with
// equal titles.
Meeting addMeeting(const QString &library, const QString &title) {
    Meeting m = LibraryFixture::meeting(title);
    const QString folder = library + "/Meetings/" + LibraryFixture::folderName(m);
    writeFile(folder + "/meeting.json", m.encoded());
    writeFile(folder + "/transcript.txt", "[0:00:01] Вы: Здравствуйте\n");
    return m;
}

// An earlier library as older versions left it: no "library.json", two meetings, a damaged
// entry, an unrelated file and a symbolic link.
void earlierLibrary(const QString &folder, const TempFolder &temp) {
    addMeeting(folder, "Первая");
    addMeeting(folder, "Вторая");
    // The damaged entry: a folder with a valid id as its name but no meeting.json inside.
    QDir().mkpath(folder + "/Meetings/" + LibraryFixture::folderName(LibraryFixture::meeting()));
    writeFile(folder + "/notes.txt", "заметки");
    // The link points outside the library, so a copy that followed it would hold a plain file here
    // and its snapshot would differ ("f:" instead of "l:").
    QVERIFY(
        QFile::link(temp.write("outside.txt", "вне библиотеки"), folder + "/Meetings/link.txt"));
}

// Rethrows the stored exception to sort it by type. The words for failures match the result column
// of prepare_data. A system error also carries its code, so an unexpected one can be read from the
// test output.
QString describe(const std::exception_ptr &error) {
    if (!error)
        return "no error";
    try {
        std::rethrow_exception(error);
    } catch (const LibraryStore::Failure &f) {
        return f.kind() == LibraryStore::Failure::notLibrary ? "notLibrary" : "newerFormat";
    } catch (const SystemError &e) {
        return "system " + QString::number(e.code());
    } catch (const JsonDecodingError &) {
        return "undecodable";
    } catch (...) {
        return "other";
    }
}

// The names start with a dot, so without QDir::Hidden the list would be empty even when a folder
// was left behind.
QStringList stagingFolders(const QString &parent) {
    return QDir(parent).entryList({".TessalyLibrary-*"}, QDir::AllEntries | QDir::Hidden);
}
} // namespace

// Qt Test runs the private slots by itself, and a slot ending in _data fills the table for the
// slot of the same name.
class DefaultLibraryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void prepare_data() {
        QTest::addColumn<Setup>("legacy");   // builds the earlier library in the given folder
        QTest::addColumn<Setup>("target");   // prepares the target path
        QTest::addColumn<QString>("result"); // fresh, migrated, unchanged or the error
        // As a target action this leaves the path missing; as a legacy action it leaves the empty
        // folder that prepare() has already created.
        const Setup none = [](const QString &, const TempFolder &) {};
        const Setup emptyFolder = [](const QString &folder, const TempFolder &) {
            QVERIFY(QDir().mkpath(folder));
        };
        const Setup withCatalog2 = [](const QString &folder, const TempFolder &temp) {
            earlierLibrary(folder, temp);
            writeFile(folder + "/library.json",
                      R"({"formatVersion":2,"groups":[],"retention":{"video":true,"audio":true}})");
        };
        const Setup meetingsIsAFile = [](const QString &folder, const TempFolder &) {
            writeFile(folder + "/Meetings", "x");
        };

        QTest::newRow("nothing anywhere") << none << none << "fresh";
        QTest::newRow("earlier library") << Setup(earlierLibrary) << none << "migrated";
        QTest::newRow("earlier library into an empty folder")
            << Setup(earlierLibrary) << emptyFolder << "migrated";
        // Data folders are often links to another disk: the folder behind it is copied.
        QTest::newRow("earlier library reached through a link")
            << Setup([](const QString &folder, const TempFolder &temp) {
                   const QString real = temp.mkdir("other-disk/com.corvane.quillet");
                   earlierLibrary(real, temp);
                   // prepare() has already made an empty folder at this path, and a link cannot be
                   // created over an existing name, so the folder goes first.
                   QVERIFY(QDir().rmdir(folder));
                   QVERIFY(QFile::link(real, folder));
               })
            << none << "migrated";
        // Without Meetings the folder does not count as an earlier library: the result is a new
        // one, and notes.txt is not carried over.
        QTest::newRow("earlier folder without Meetings")
            << Setup([](const QString &folder, const TempFolder &) {
                   writeFile(folder + "/notes.txt", "x");
               })
            << none << "fresh";
        QTest::newRow("earlier Meetings is a file") << meetingsIsAFile << none << "notLibrary";
        QTest::newRow("earlier Meetings is a file, empty target")
            << meetingsIsAFile << emptyFolder << "notLibrary";
        QTest::newRow("earlier library of a newer format") << withCatalog2 << none << "newerFormat";
        // Paired with an empty target to show that a failed migration leaves that folder in place
        // and still empty.
        QTest::newRow("earlier catalog undecodable")
            << Setup([](const QString &folder, const TempFolder &temp) {
                   earlierLibrary(folder, temp);
                   writeFile(folder + "/library.json", "{");
               })
            << emptyFolder << "undecodable";
        QTest::newRow("empty target, no earlier library") << none << emptyFolder << "fresh";
        // One hidden file is enough to make the target count as not empty, so nothing is migrated
        // although an earlier library exists.
        QTest::newRow("target holds a hidden file")
            << Setup(earlierLibrary) << Setup([](const QString &folder, const TempFolder &) {
                   writeFile(folder + "/.directory", "x");
               })
            << "unchanged";
        QTest::newRow("target is a file")
            << Setup(earlierLibrary)
            << Setup([](const QString &folder, const TempFolder &) { writeFile(folder, "x"); })
            << "notLibrary";
        // The folder behind the link is empty, yet the target is refused; an empty folder standing
        // there directly would give "fresh".
        QTest::newRow("target links to a folder")
            << none << Setup([](const QString &folder, const TempFolder &temp) {
                   QVERIFY(QFile::link(temp.mkdir("real"), folder));
               })
            << "notLibrary";
    }
    void prepare() {
        QFETCH(Setup, legacy);
        QFETCH(Setup, target);
        QFETCH(QString, result);
        const TempFolder temp;
        const QString legacyPath = temp.filePath("data/com.corvane.quillet");
        QDir().mkpath(legacyPath);
        legacy(legacyPath, temp);
        const QString parent = temp.mkdir("Documents");
        const QString targetPath = parent + "/TessalyLibrary";
        target(targetPath, temp);
        const auto legacyBefore = LibraryFixture::snapshot(legacyPath);
        // Taken of the parent, so that it also records whether the target exists at all and would
        // show a stray item beside it.
        const auto targetBefore = LibraryFixture::snapshot(parent);

        // The exception is kept instead of being checked in the handler, so the checks on the
        // earlier library and staging folders run for successes and failures alike.
        std::exception_ptr error;
        try {
            const LibraryStore store = LibraryStore::prepareDefault(targetPath, legacyPath);
            QCOMPARE(store.root(), targetPath);
        } catch (...) {
            error = std::current_exception();
        }

        // The earlier library is never written to, and no staging folder stays behind.
        QCOMPARE(LibraryFixture::snapshot(legacyPath), legacyBefore);
        QCOMPARE(stagingFolders(parent), QStringList());

        if (result == u"fresh" || result == u"migrated") {
            QVERIFY2(!error, qPrintable(describe(error)));
            QCOMPARE(LibraryFixture::mode(targetPath), 0700);
            QCOMPARE(LibraryFixture::mode(targetPath + "/Meetings"), 0700);
            QCOMPARE(jsonOf(targetPath + "/library.json"),
                     QJsonDocument::fromJson(defaultCatalog).object());
            const auto contents = LibraryStore(targetPath).load(false);
            if (result == u"fresh") {
                QCOMPARE(TempFolder::entries(targetPath),
                         (QStringList{"Meetings", "library.json"}));
                QCOMPARE(TempFolder::entries(targetPath + "/Meetings"), QStringList());
                QCOMPARE(contents.meetings.size(), 0);
            } else {
                // A copy of everything, links as links, plus the catalog the copy gained.
                auto copied = LibraryFixture::snapshot(targetPath);
                // remove() returns how many entries it took out, so this also proves the catalog
                // exists. With it gone, the rest must equal the earlier library exactly.
                QVERIFY(copied.remove("library.json"));
                QCOMPARE(copied, legacyBefore);
                QCOMPARE(contents.meetings.size(), 2);
                // Meetings holds four entries: two full meetings, the folder without meeting.json
                // and the link. That gives 2 meetings and 1 damaged entry, so the link counts as
                // neither.
                QCOMPARE(contents.damagedCount, 1);
            }
        } else if (result == u"unchanged") {
            QVERIFY2(!error, qPrintable(describe(error)));
            QCOMPARE(LibraryFixture::snapshot(parent), targetBefore);
            // prepareDefault accepted the folder without an error, but it is still no library, and
            // loading is what reports that.
            QVERIFY_THROWS_EXCEPTION(LibraryStore::Failure, LibraryStore(targetPath).load(false));
        } else {
            QVERIFY(error);
            QCOMPARE(describe(error), result);
            // The target is as it was: missing, or the same empty folder.
            QCOMPARE(LibraryFixture::snapshot(parent), targetBefore);
        }
    }

    void secondOpeningCopiesNothing() {
        const TempFolder temp;
        const QString legacyPath = temp.mkdir("data/com.corvane.quillet");
        earlierLibrary(legacyPath, temp);
        const QString targetPath = temp.mkdir("Documents") + "/TessalyLibrary";

        LibraryStore::prepareDefault(targetPath, legacyPath);
        const auto first = LibraryFixture::snapshot(targetPath);
        // Added only to the earlier library after the first opening. A second copy would bring the
        // count to 3; it has to stay at 2.
        addMeeting(legacyPath, "Поздняя");
        LibraryStore::prepareDefault(targetPath, legacyPath);
        QCOMPARE(LibraryFixture::snapshot(targetPath), first);
        QCOMPARE(LibraryStore(targetPath).load(false).meetings.size(), 2);
    }

    // With no earlier location given, a new library is created.
    void withoutEarlierLocation() {
        const TempFolder temp;
        const QString targetPath = temp.filePath("TessalyLibrary");
        LibraryStore::prepareDefault(targetPath, std::nullopt);
        QCOMPARE(TempFolder::entries(targetPath), (QStringList{"Meetings", "library.json"}));
    }

    void saveCatalog_data() {
        QTest::addColumn<int>("formatVersion"); // -1: absent
        QTest::newRow("version absent") << -1;
        QTest::newRow("version 5") << 5;
        QTest::newRow("version 1") << 1;
    }
    void saveCatalog() {
        QFETCH(int, formatVersion);
        const LibraryFixture library;
        LibraryCatalog catalog;
        catalog.formatVersion =
            formatVersion < 0 ? std::nullopt : std::optional<int>(formatVersion);
        catalog.groups = {{QUuid::createUuid(), "Продажи"}};
        catalog.retention = {true, false};
        library.store().save(catalog);

        const QJsonObject written = jsonOf(library.path("library.json"));
        // The version in memory is ignored on saving: absent, 5 and 1 all end up as 1 in the file.
        QCOMPARE(written.value("formatVersion"), QJsonValue(1));
        const LibraryCatalog back = library.store().load(false).catalog;
        QCOMPARE(back.groups, catalog.groups);
        QCOMPARE(back.retention, catalog.retention);
        QCOMPARE(TempFolder::entries(library.root()), (QStringList{"Meetings", "library.json"}));
    }

    // Saving does not create the root folder; it fails with ENOENT and leaves the path missing.
    void saveCatalogIntoMissingRoot() {
        const LibraryFixture library(QStringLiteral("none"));
        try {
            library.store().save(LibraryCatalog());
            QFAIL("saved");
        } catch (const SystemError &e) {
            QCOMPARE(e.code(), ENOENT);
        }
        QVERIFY(!QFileInfo::exists(library.root()));
    }

    void standardLocations() {
        const TempFolder temp;
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldData = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", QFile::encodeName(temp.filePath("home")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(temp.filePath("data")));
        // The paths are collected first and compared later, because a failed QCOMPARE returns at
        // once and would skip the lines that write the saved environment values back.
        const QString legacy = LibraryStore::legacyURL();
        const QString documents = LibraryStore::documentsURL();
        // With the variable unset, the data folder falls back to .local/share under HOME.
        qunsetenv("XDG_DATA_HOME");
        const QString legacyWithoutXdg = LibraryStore::legacyURL();
        qputenv("HOME", oldHome);
        qputenv("XDG_DATA_HOME", oldData);

        QCOMPARE(legacy, temp.filePath("data/com.corvane.quillet"));
        QCOMPARE(legacyWithoutXdg, temp.filePath("home/.local/share/com.corvane.quillet"));
        // Asking for the earlier location creates nothing, whereas asking for the documents
        // location creates Documents but not the library folder in it.
        QVERIFY(!QFileInfo::exists(temp.filePath("data")));
        QCOMPARE(documents, temp.filePath("home/Documents/TessalyLibrary"));
        QVERIFY(QFileInfo(temp.filePath("home/Documents")).isDir());
        QVERIFY(!QFileInfo::exists(documents));
    }
};

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(DefaultLibraryTest)
#include "tst_defaultlibrary.moc"
