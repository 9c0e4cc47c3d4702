/*
 * Tests how a meeting library on disk is read: whether a folder opens as one, which entries count
 * as damaged, and which media files a meeting resolves to. Each test builds a real folder tree
 * through LibraryFixture, calls LibraryStore on it and compares the result, or the kind of
 * exception, with what the test expects. The larger tests are tables whose rows carry a Setup, a
 * function that spoils or completes the tree just before the store reads it. Several tests also
 * compare bytes on disk before and after, because loading must leave the folder untouched.
 */
#include "LibraryFixture.h"
#include "MediaFixtures.h"
#include "TestEnvironment.h"
#include "platform/JsonDecodingError.h"
#include "platform/RegularFile.h"
#include "store/LibraryStore.h"
#include "store/MeetingMedia.h"

#include <QtTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using Setup = std::function<void(const LibraryFixture &)>;
// Lets a Setup travel in a QVariant, which is how Qt Test carries a table cell from addColumn and
// newRow to QFETCH.
Q_DECLARE_METATYPE(Setup)

namespace {
// Turns the result of load into the word used in the outcome column. `contents` is assigned only
// when load returns, so after an exception it still holds what the caller put there. An exception
// of another type is not caught here and fails the test.
QString outcomeOf(const LibraryStore &store, bool allowEmptyLegacy,
                  LibraryStore::Contents *contents) {
    try {
        *contents = store.load(allowEmptyLegacy);
        return QStringLiteral("opens");
    } catch (const LibraryStore::Failure &failure) {
        // Any kind other than notLibrary reads as newerFormat, so a further kind would need its
        // own word here.
        return failure.kind() == LibraryStore::Failure::notLibrary ? QStringLiteral("notLibrary")
                                                                   : QStringLiteral("newerFormat");
    } catch (const JsonDecodingError &) {
        return QStringLiteral("undecodable");
    } catch (const SystemError &) {
        return QStringLiteral("system");
    }
}

// Valid JSON made exactly `size` bytes long with trailing blanks.
QByteArray padded(const QByteArray &json, qint64 size) {
    // Blanks after a JSON document are legal, so only the size changes, not the meaning. `size` is
    // expected to be at least json.size(): for a smaller one the padding is empty and the json
    // comes back at its own length.
    return json + QByteArray(size - json.size(), ' ');
}

// A character device as /dev/zero: a file that never ends. Only a process that may make device
// nodes (root, as CI runs the tests) can make one.
bool makeZeroDevice(const QString &path) {
    // Major 1, minor 5 is the number of the zero device on Linux. The result is false when the
    // process lacks the privilege, and also when the path already exists.
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 5)) == 0;
}

// Finds out by making a node, not by asking for the user id, since root in a container may lack
// the capability too.
bool canMakeDevices() {
    // A static initialised by a lambda runs the trial once and keeps the answer for later calls.
    static const bool can = [] {
        QTemporaryDir dir;
        // An invalid temporary folder counts as "cannot". A valid one is removed, node included,
        // when the lambda returns.
        return dir.isValid() && makeZeroDevice(dir.filePath(QStringLiteral("zero")));
    }();
    return can;
}

// Names the row and is compared with the current tag in damagedEntries, so the skip keeps working
// if the text changes.
constexpr const char *deviceRow = "description is a device";

// A meeting that was recorded but not yet transcribed. No file is created: the caller writes
// audio.wav or system.wav beside the description, or leaves them out to make the recording
// incomplete.
Meeting pendingRecording(bool online) {
    Meeting m = LibraryFixture::meeting();
    m.audioFile = Meeting::microphoneFile;
    m.transcriptionPending = true;
    // Whether onlineAudio is set decides if system.wav counts as part of the recording.
    if (online)
        m.onlineAudio = OnlineAudio();
    return m;
}
} // namespace

// Qt Test runs each private slot as a test and pairs it by name with the slot ending in _data,
// running it once per row of that table. Renaming one of a pair without the other breaks the link.
class LibraryLoadTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, so the preparation is in place before any
    // fixture or store is created.
    void initTestCase() { TestEnvironment::prepare(); }

    // Whether a folder opens as a library at all.
    void libraryAsAWhole_data() {
        // The starting tree handed to the fixture. In these rows "none" has no root, "empty" a
        // root without Meetings, "legacy" a Meetings folder without library.json, and "catalog"
        // both. The cells of a row must follow the order and types of the columns declared here.
        QTest::addColumn<QString>("layout");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<bool>("allowEmptyLegacy");
        // One of the words returned by outcomeOf.
        QTest::addColumn<QString>("outcome");
        // This count and the next are compared only when the outcome is "opens"; in other rows the
        // zeros just fill the cells.
        QTest::addColumn<int>("meetings");
        QTest::addColumn<int>("damaged");
        // Typed as Setup and not auto: a bare lambda has a type of its own, which would not match
        // the column.
        const Setup nothing = [](const LibraryFixture &) {};
        const Setup catalogOnly = [](const LibraryFixture &f) {
            f.writeCatalog(LibraryCatalog().encoded());
        };
        const Setup oneMeeting = [](const LibraryFixture &f) { f.add(LibraryFixture::meeting()); };

        // The first five rows pass true for allowEmptyLegacy to show that even the lenient setting
        // does not open a path that has no real Meetings folder.
        QTest::newRow("root missing") << "none" << nothing << true << "notLibrary" << 0 << 0;
        QTest::newRow("no Meetings though catalog")
            << "empty" << catalogOnly << true << "notLibrary" << 0 << 0;
        QTest::newRow("Meetings is a file") << "empty" << Setup([](const LibraryFixture &f) {
            f.writeCatalog(LibraryCatalog().encoded());
            f.write("Meetings", "x");
        }) << true << "notLibrary" << 0 << 0;
        // The link leads to a real folder and the catalog is valid, so following the link would
        // open the library. The refusal shows that Meetings itself must be a folder.
        QTest::newRow("Meetings is a link to a folder")
            << "empty" << Setup([](const LibraryFixture &f) {
                   f.writeCatalog(LibraryCatalog().encoded());
                   f.symlink(f.temp().mkdir("elsewhere"), "Meetings");
               })
            << true << "notLibrary" << 0 << 0;
        QTest::newRow("root is a file")
            << "none" << Setup([](const LibraryFixture &f) { f.temp().write("Library", "x"); })
            << true << "notLibrary" << 0 << 0;
        // The meeting is there on purpose. With no library.json at all this tree would open as the
        // earlier layout, so the refusal shows that an unusable catalog is not treated as an
        // absent one.
        QTest::newRow("catalog is a folder") << "legacy" << Setup([](const LibraryFixture &f) {
            f.mkdir("library.json");
            f.add(LibraryFixture::meeting());
        }) << false << "notLibrary" << 0 << 0;
        // The target is a valid catalog, so following the link would give "opens".
        QTest::newRow("catalog is a link") << "legacy" << Setup([](const LibraryFixture &f) {
            f.symlink(f.temp().write("real.json", LibraryCatalog().encoded()), "library.json");
        }) << false << "notLibrary" << 0 << 0;
        // formatVersion is missing here too, but the row "without version" opens without it; the
        // missing groups are what makes this one undecodable.
        QTest::newRow("catalog without groups") << "legacy" << Setup([](const LibraryFixture &f) {
            f.writeCatalog(R"({"retention":{"video":true,"audio":true}})");
        }) << false << "undecodable" << 0 << 0;
        QTest::newRow("version 2") << "legacy" << Setup([](const LibraryFixture &f) {
            f.writeCatalog(
                R"({"formatVersion":2,"groups":[],"retention":{"video":true,"audio":true}})");
        }) << false << "newerFormat"
                                   << 0 << 0;
        // 0 gets the same outcome as 2: newerFormat stands for a version the store does not know,
        // not only for a higher one.
        QTest::newRow("version 0") << "legacy" << Setup([](const LibraryFixture &f) {
            f.writeCatalog(
                R"({"formatVersion":0,"groups":[],"retention":{"video":true,"audio":true}})");
        }) << false << "newerFormat"
                                   << 0 << 0;
        // A missing version is accepted and stays unset in the loaded catalog, which
        // libraryAsAWhole checks separately for this row.
        QTest::newRow("without version") << "legacy" << Setup([](const LibraryFixture &f) {
            f.writeCatalog(R"({"groups":[],"retention":{"video":true,"audio":true}})");
        }) << false << "opens" << 0 << 0;
        // Read only up to a cap far above any real catalog; a larger file is not read at all.
        QTest::newRow("catalog at the size cap") << "legacy" << Setup([](const LibraryFixture &f) {
            f.writeCatalog(padded(LibraryCatalog().encoded(), RegularFile::jsonLimit));
        }) << false << "opens" << 0 << 0;
        // One byte more than the row before, and still valid JSON, so the size alone causes the
        // failure. It arrives as a SystemError and not as a decoding error.
        QTest::newRow("catalog over the size cap")
            << "legacy" << Setup([](const LibraryFixture &f) {
                   f.writeCatalog(padded(LibraryCatalog().encoded(), RegularFile::jsonLimit + 1));
               })
            << false << "system" << 0 << 0;
        // A catalog is enough to make the folder a library, so no meeting and no allowEmptyLegacy
        // are needed.
        QTest::newRow("empty catalog library")
            << "catalog" << nothing << false << "opens" << 0 << 0;
        // This row and the next use the same tree, and only the flag differs. Without a catalog an
        // empty Meetings folder is no evidence of a library, so the caller has to allow it.
        QTest::newRow("empty earlier layout")
            << "legacy" << nothing << false << "notLibrary" << 0 << 0;
        QTest::newRow("empty earlier layout allowed")
            << "legacy" << nothing << true << "opens" << 0 << 0;
        QTest::newRow("earlier layout with a meeting")
            << "legacy" << oneMeeting << false << "opens" << 1 << 0;
        // Detection only asks for a readable description; the entry may still be damaged.
        QTest::newRow("earlier layout, damaged meeting")
            << "legacy" << Setup([](const LibraryFixture &f) {
                   f.write("Meetings/" + LibraryFixture::folderName(LibraryFixture::meeting()) +
                               "/meeting.json",
                           "{}");
               })
            << false << "opens" << 0 << 1;
        // Detection accepts the lower-case name, but loading wants the folder name in upper case,
        // so the library opens with one damaged entry and no meeting.
        QTest::newRow("earlier layout, lower-case folder")
            << "legacy" << Setup([](const LibraryFixture &f) {
                   const Meeting m = LibraryFixture::meeting();
                   f.write("Meetings/" + LibraryFixture::folderName(m).toLower() + "/meeting.json",
                           m.encoded());
               })
            << false << "opens" << 0 << 1;
        // The description under "old" is valid, but the folder is not named by a UUID, so it does
        // not count as a sign of a library.
        QTest::newRow("earlier layout, only other entries")
            << "legacy" << Setup([](const LibraryFixture &f) {
                   f.write("Meetings/notes.txt", "x");
                   f.write("Meetings/old/meeting.json", LibraryFixture::meeting().encoded());
               })
            << false << "notLibrary" << 0 << 0;
        QTest::newRow("earlier layout, only a hidden meeting")
            << "legacy" << Setup([](const LibraryFixture &f) {
                   const Meeting m = LibraryFixture::meeting();
                   f.write("Meetings/." + LibraryFixture::folderName(m) + "/meeting.json",
                           m.encoded());
               })
            << false << "notLibrary" << 0 << 0;
        // A UUID folder without a description is not enough to recognise the earlier layout. In a
        // library that is already recognised the same folder counts as damaged, see "folder
        // without description" below.
        QTest::newRow("earlier layout, no description")
            << "legacy" << Setup([](const LibraryFixture &f) {
                   f.mkdir("Meetings/" + LibraryFixture::folderName(LibraryFixture::meeting()));
               })
            << false << "notLibrary" << 0 << 0;
    }
    void libraryAsAWhole() {
        QFETCH(QString, layout);
        QFETCH(Setup, setup);
        QFETCH(bool, allowEmptyLegacy);
        QFETCH(QString, outcome);
        QFETCH(int, meetings);
        QFETCH(int, damaged);
        // The fixture builds the layout first, then the row's setup changes it.
        const LibraryFixture library(layout);
        setup(library);
        // Taken after the setup, so that a difference at the end can only come from load. It
        // covers the whole temporary folder, link targets outside the library included.
        const auto before = LibraryFixture::snapshot(library.temp().path());

        LibraryStore::Contents contents;
        QCOMPARE(outcomeOf(library.store(), allowEmptyLegacy, &contents), outcome);
        // After a failure contents is still default-constructed, so its counts would say nothing
        // about the load.
        if (outcome == u"opens") {
            QCOMPARE(contents.meetings.size(), meetings);
            QCOMPARE(contents.damagedCount, damaged);
            // Without library.json there is nothing to decode, and the store supplies a default
            // catalog. The legacy rows that write their own catalog are left out by the exists
            // check.
            if (layout == u"legacy" && !QFile::exists(library.path("library.json")))
                QCOMPARE(contents.catalog, LibraryCatalog());
            // Tied to the row by its tag: renaming that row would silently drop this check.
            if (QTest::currentDataTag() == QByteArray("without version"))
                QVERIFY(!contents.catalog.formatVersion);
        }
        // Loading never writes.
        QCOMPARE(LibraryFixture::snapshot(library.temp().path()), before);
    }

    // One broken entry beside a good meeting: the library opens and counts it.
    void damagedEntries_data() {
        // Each setup adds its entry to a library that already holds one good meeting. The number
        // is 1 for an entry that looks like a meeting but cannot be loaded, and 0 for one that is
        // ignored.
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<int>("damaged");
        // Makes a Setup that stores a new meeting after `change` has altered it. The transcript is
        // written by default, so that the altered field is the only reason for the damage.
        auto brokenMeeting = [](std::function<void(Meeting &)> change, bool transcript = true) {
            // Captures by copy, because the setup runs after this function has returned.
            return Setup([=](const LibraryFixture &f) {
                Meeting m = LibraryFixture::meeting();
                change(m);
                f.add(m, transcript);
            });
        };
        // The reference capture is used only while this function builds the table; the Setup it
        // returns holds copies.
        auto withAudioName = [&](const QString &name) {
            return brokenMeeting([=](Meeting &m) { m.audioFile = name; });
        };

        // The UUID name claims the entry as a meeting, so a plain file there is damage, unlike the
        // stray readme.txt further down.
        QTest::newRow("plain file named by a UUID") << Setup([](const LibraryFixture &f) {
            f.write("Meetings/" + LibraryFixture::folderName(LibraryFixture::meeting()), "x");
        }) << 1;
        // The real folder is moved to a name with a leading dot, which loading ignores. The link
        // is then the only entry that counts, and the result is exactly 1.
        QTest::newRow("link to a meeting folder") << Setup([](const LibraryFixture &f) {
            const Meeting m = LibraryFixture::meeting();
            const QString real = f.add(m);
            QDir().rename(real, f.path("Meetings/.real"));
            f.symlink(f.path("Meetings/.real"), "Meetings/" + LibraryFixture::folderName(m));
        }) << 1;
        QTest::newRow("folder without description") << Setup([](const LibraryFixture &f) {
            f.mkdir("Meetings/" + LibraryFixture::folderName(LibraryFixture::meeting()));
        }) << 1;
        QTest::newRow("unreadable description") << Setup([](const LibraryFixture &f) {
            const QString folder =
                "Meetings/" + LibraryFixture::folderName(LibraryFixture::meeting());
            // A folder in place of the file cannot be read even by root, whom permission bits
            // would not stop.
            f.mkdir(folder + "/meeting.json");
            f.write(folder + "/transcript.txt", "[0:00:00] Вы: да\n");
        }) << 1;
        // Reading must not wait for a writer that never comes.
        QTest::newRow("description is a FIFO") << Setup([](const LibraryFixture &f) {
            const QString folder =
                f.mkdir("Meetings/" + LibraryFixture::folderName(LibraryFixture::meeting()));
            // A failing check returns from this lambda and not from the test, which is why a Setup
            // has to return void.
            QCOMPARE(::mkfifo(QFile::encodeName(folder + "/meeting.json").constData(), 0600), 0);
        }) << 1;
        // A device is neither opened nor read (this one would never end).
        QTest::newRow(deviceRow) << Setup([](const LibraryFixture &f) {
            const QString folder =
                f.mkdir("Meetings/" + LibraryFixture::folderName(LibraryFixture::meeting()));
            QVERIFY(makeZeroDevice(folder + "/meeting.json"));
        }) << 1;
        QTest::newRow("description over the size cap") << Setup([](const LibraryFixture &f) {
            const Meeting m = LibraryFixture::meeting();
            const QString folder = f.add(m);
            // Overwrites the valid description that add has just written. The transcript stays, so
            // the size is the only defect.
            f.write("Meetings/" + LibraryFixture::folderName(m) + "/meeting.json",
                    padded(m.encoded(), RegularFile::jsonLimit + 1));
            QVERIFY(QFileInfo(folder + "/meeting.json").size() > RegularFile::jsonLimit);
        }) << 1;
        QTest::newRow("undecodable description") << Setup([](const LibraryFixture &f) {
            const QString folder =
                "Meetings/" + LibraryFixture::folderName(LibraryFixture::meeting());
            f.write(folder + "/meeting.json", "{\"id\":");
            f.write(folder + "/transcript.txt", "[0:00:00] Вы: да\n");
        }) << 1;
        // The link points at the valid description in the same folder and is still refused.
        QTest::newRow("description is a link") << Setup([](const LibraryFixture &f) {
            const Meeting m = LibraryFixture::meeting();
            const QString folder = f.add(m);
            QFile::rename(folder + "/meeting.json", folder + "/real.json");
            f.symlink(folder + "/real.json",
                      "Meetings/" + LibraryFixture::folderName(m) + "/meeting.json");
        }) << 1;
        // Relies on meeting() giving a new id at each call: the description of one meeting lies in
        // the folder named for another.
        QTest::newRow("id differs from folder") << Setup([](const LibraryFixture &f) {
            const Meeting m = LibraryFixture::meeting();
            const Meeting other = LibraryFixture::meeting();
            f.write("Meetings/" + LibraryFixture::folderName(other) + "/meeting.json", m.encoded());
            f.write("Meetings/" + LibraryFixture::folderName(other) + "/transcript.txt", "x");
        }) << 1;
        QTest::newRow("lower-case folder name") << Setup([](const LibraryFixture &f) {
            const Meeting m = LibraryFixture::meeting();
            const QString folder = "Meetings/" + LibraryFixture::folderName(m).toLower();
            f.write(folder + "/meeting.json", m.encoded());
            f.write(folder + "/transcript.txt", "x");
        }) << 1;
        QTest::newRow("date out of range") << Setup([](const LibraryFixture &f) {
            const Meeting m = LibraryFixture::meeting();
            QByteArray json = m.encoded();
            // 1e300 is a valid JSON number but lies far outside the dates that can be represented.
            // The search text must match the date exactly as the fixture's meeting encodes it.
            json.replace("\"date\":700000000.25", "\"date\":1e300");
            // replace does nothing when the text is not found, so this catches a change of the
            // fixture's date or of the encoding.
            QVERIFY(json.contains("1e300"));
            f.write("Meetings/" + LibraryFixture::folderName(m) + "/meeting.json", json);
            f.write("Meetings/" + LibraryFixture::folderName(m) + "/transcript.txt", "x");
        }) << 1;
        // In the rows from here to the line break the name alone damages the entry. A stored name
        // must be a single plain file name: not empty, not "." or "..", and without separators,
        // colons or control characters.
        QTest::newRow("audio name empty") << withAudioName("") << 1;
        QTest::newRow("audio name dot dot") << withAudioName("..") << 1;
        QTest::newRow("audio name dot") << withAudioName(".") << 1;
        QTest::newRow("audio name with slash") << withAudioName("../audio.wav") << 1;
        QTest::newRow("audio name with backslash") << withAudioName("a\\b.wav") << 1;
        QTest::newRow("audio name with colon") << withAudioName("a:b.wav") << 1;
        // The length is given because a string read up to its first NUL would be just "a". The 7
        // bytes are a, NUL, b, the dot, w, a and v.
        QTest::newRow("audio name with NUL")
            << withAudioName(QString::fromUtf8("a\0b.wav", 7)) << 1;
        QTest::newRow("audio name with line break") << withAudioName("a\nb.wav") << 1;
        QTest::newRow("video name with slash")
            << brokenMeeting([](Meeting &m) { m.videoFile = "/etc/passwd"; }) << 1;
        // The `false` leaves the transcript out. With no pending flag either, nothing explains why
        // it is absent.
        QTest::newRow("no transcript, nothing pending")
            << brokenMeeting([](Meeting &m) { m.audioFile = "audio.wav"; }, false) << 1;
        // Replaces the whole meeting, id included, before it is stored, so the folder is named for
        // the new id.
        QTest::newRow("pending, audio missing")
            << brokenMeeting([](Meeting &m) { m = pendingRecording(false); }, false) << 1;
        // The same four bytes in a regular file make a good recording in acceptedMeetings, so it
        // is the link that is refused.
        QTest::newRow("pending, audio is a link") << Setup([](const LibraryFixture &f) {
            const Meeting m = pendingRecording(false);
            f.add(m, false);
            f.symlink(f.temp().write("a.wav", "RIFF"),
                      "Meetings/" + LibraryFixture::folderName(m) + "/audio.wav");
        }) << 1;
        // A start cut short (the program killed before the microphone's first sample) leaves
        // such a folder: it is no recording waiting to be transcribed, and it stays where it is.
        QTest::newRow("pending, audio of a header alone") << Setup([](const LibraryFixture &f) {
            const Meeting m = pendingRecording(false);
            f.add(m, false);
            f.write("Meetings/" + LibraryFixture::folderName(m) + "/audio.wav",
                    MediaFixtures::emptyWav());
        }) << 1;
        QTest::newRow("pending, audio empty") << Setup([](const LibraryFixture &f) {
            const Meeting m = pendingRecording(false);
            f.add(m, false);
            f.write("Meetings/" + LibraryFixture::folderName(m) + "/audio.wav", "");
        }) << 1;
        // With online audio either track could save the recording, so both have to lack samples.
        QTest::newRow("pending, both tracks of a header alone")
            << Setup([](const LibraryFixture &f) {
                   const Meeting m = pendingRecording(true);
                   f.add(m, false);
                   f.write("Meetings/" + LibraryFixture::folderName(m) + "/audio.wav",
                           MediaFixtures::emptyWav());
                   f.write("Meetings/" + LibraryFixture::folderName(m) + "/system.wav",
                           MediaFixtures::emptyWav());
               })
            << 1;
        // The same system.wav is enough for an online meeting in acceptedMeetings. Here
        // onlineAudio is unset, so the file is not looked at as a track and the recording counts
        // as missing.
        QTest::newRow("pending, system sound without online audio")
            << Setup([](const LibraryFixture &f) {
                   const Meeting m = pendingRecording(false);
                   f.add(m, false);
                   f.write("Meetings/" + LibraryFixture::folderName(m) + "/system.wav", "RIFF");
               })
            << 1;
        // A linked transcript does not count as a transcript, and nothing is pending, so the entry
        // is damaged.
        QTest::newRow("transcript is a link") << Setup([](const LibraryFixture &f) {
            const Meeting m = LibraryFixture::meeting();
            f.add(m, false);
            f.symlink(f.temp().write("t.txt", "x"),
                      "Meetings/" + LibraryFixture::folderName(m) + "/transcript.txt");
        }) << 1;
        QTest::newRow("stray text file")
            << Setup([](const LibraryFixture &f) { f.write("Meetings/readme.txt", "x"); }) << 0;
        QTest::newRow("stray folder")
            << Setup([](const LibraryFixture &f) { f.mkdir("Meetings/Old meetings"); }) << 0;
        // QUuid itself parses the braced form, so the folder name has to be checked more strictly
        // than by parsing it.
        QTest::newRow("braced UUID folder") << Setup([](const LibraryFixture &f) {
            f.mkdir("Meetings/{" + LibraryFixture::folderName(LibraryFixture::meeting()) + "}");
        }) << 0;
        QTest::newRow("hidden UUID-like folder") << Setup([](const LibraryFixture &f) {
            f.mkdir("Meetings/." + LibraryFixture::folderName(LibraryFixture::meeting()));
        }) << 0;
    }
    // Runs one row: a good meeting is stored first, then the setup adds the broken entry beside
    // it. load must return normally, count the damage and still deliver the good meeting
    // unchanged.
    void damagedEntries() {
        QFETCH(Setup, setup);
        QFETCH(int, damaged);
        // Checked before the setup runs, so that a missing privilege skips the row instead of
        // failing it.
        if (QTest::currentDataTag() == QByteArray(deviceRow) && !canMakeDevices())
            QSKIP("Only a process that may make device nodes (root) can make one.");
        const LibraryFixture library;
        const Meeting good = LibraryFixture::meeting(QStringLiteral("Хорошая"));
        library.add(good);
        setup(library);

        const auto contents = library.store().load(false);
        QCOMPARE(contents.damagedCount, damaged);
        // The size comes first: a failed comparison ends the test before at(0) could reach into an
        // empty list.
        QCOMPARE(contents.meetings.size(), 1);
        QCOMPARE(contents.meetings.at(0), good);
    }

    // Five meetings that look doubtful but must load without being counted as damaged, all in one
    // library. Each is a near neighbour of a row in damagedEntries_data and shows where the line
    // runs.
    void acceptedMeetings() {
        const LibraryFixture library;
        const QUuid team = QUuid::createUuid();
        LibraryCatalog catalog;
        catalog.groups = {{team, QStringLiteral("Команда")}};
        library.writeCatalog(catalog.encoded());

        // The transcript exists: a stale pending flag gives way (in the result only).
        Meeting transcribed = LibraryFixture::meeting(QStringLiteral("Готово"));
        transcribed.transcriptionPending = true;
        transcribed.groupID = team;
        const QString transcribedFolder = library.add(transcribed);
        // Kept as raw bytes, to show later that clearing the flag did not rewrite the description.
        const QByteArray storedJson = TempFolder::read(transcribedFolder + "/meeting.json");

        Meeting microphone = pendingRecording(false);
        microphone.title = QStringLiteral("Микрофон");
        microphone.groupID = QUuid::createUuid(); // a group the catalog does not know
        library.write("Meetings/" + LibraryFixture::folderName(microphone) + "/audio.wav", "RIFF");
        library.add(microphone, false);

        // audio.wav is never written for this meeting; the system track alone is enough because
        // onlineAudio is set.
        Meeting twoTrack = pendingRecording(true);
        twoTrack.title = QStringLiteral("Созвон");
        library.add(twoTrack, false);
        library.write("Meetings/" + LibraryFixture::folderName(twoTrack) + "/system.wav", "RIFF");

        // The microphone never got a sample, the system track did.
        Meeting systemOnly = pendingRecording(true);
        systemOnly.title = QStringLiteral("Только собеседники");
        library.add(systemOnly, false);
        const QString systemOnlyFolder = "Meetings/" + LibraryFixture::folderName(systemOnly);
        library.write(systemOnlyFolder + "/audio.wav", MediaFixtures::emptyWav());
        library.write(systemOnlyFolder + "/system.wav",
                      MediaFixtures::emptyWav() + QByteArray(4800, '\1'));

        // Killed before its header was brought up to date: the samples are there all the same.
        Meeting crashed = pendingRecording(false);
        crashed.title = QStringLiteral("Оборвалась");
        library.add(crashed, false);
        // The header is the same as in the damaged row "pending, audio of a header alone"; only
        // the 4800 bytes after it make the difference. What counts is therefore the data present,
        // not the length the header declares.
        library.write("Meetings/" + LibraryFixture::folderName(crashed) + "/audio.wav",
                      MediaFixtures::emptyWav() + QByteArray(4800, '\1'));

        const auto contents = library.store().load(false);
        QCOMPARE(contents.damagedCount, 0);
        // A QMap keeps its keys sorted, so the comparison does not depend on the order in which
        // load returns the meetings. The titles must differ, or one meeting would replace another.
        QMap<QString, Meeting> byTitle;
        for (const Meeting &m : contents.meetings)
            byTitle.insert(m.title, m);
        QCOMPARE(byTitle.keys(),
                 (QStringList{"Готово", "Микрофон", "Оборвалась", "Созвон", "Только собеседники"}));

        // The flag is an optional, so this asks for it to be absent; a stored false would fail.
        QVERIFY(!byTitle["Готово"].transcriptionPending);
        QCOMPARE(byTitle["Готово"].groupID, std::optional<QUuid>(team));
        QCOMPARE(TempFolder::read(transcribedFolder + "/meeting.json"), storedJson);

        QCOMPARE(byTitle["Микрофон"].transcriptionPending, std::optional<bool>(true));
        // A group id that the catalog does not list is dropped, while the known one above is kept.
        QVERIFY(!byTitle["Микрофон"].groupID);
        // Compares the whole meeting: a recording still waiting for its transcript comes back
        // exactly as stored.
        QCOMPARE(byTitle["Созвон"], twoTrack);
    }

    // A catalog that names one id twice: the first entry is the group, later ones are left out
    // of what is loaded; the file stays as it is until the next save.
    void repeatedGroupIdKeepsTheFirst() {
        const LibraryFixture library;
        const QString team = QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
        const QString sales = QStringLiteral("0B6F1D3A-93A2-4C69-9B44-5E0B7C1A2D11");
        // The third entry repeats the first id in lower case, so duplicates must be recognised by
        // the value of the UUID and not by its text.
        const QByteArray json =
            QStringLiteral(R"({"formatVersion":1,"groups":[{"id":"%1","name":"Команда"},)"
                           R"({"id":"%2","name":"Продажи"},{"id":"%3","name":"Дубль"}],)"
                           R"("retention":{"video":true,"audio":true}})")
                .arg(team, sales, team.toLower())
                .toUtf8();
        library.writeCatalog(json);
        Meeting m = LibraryFixture::meeting();
        m.groupID = *UuidText::parse(team);
        library.add(m);

        const auto contents = library.store().load(false);
        // The remaining groups keep the order they have in the file.
        const QList<MeetingGroup> expected{{*UuidText::parse(team), QStringLiteral("Команда")},
                                           {*UuidText::parse(sales), QStringLiteral("Продажи")}};
        QCOMPARE(contents.catalog.groups, expected);
        QCOMPARE(contents.meetings.size(), 1);
        // The meeting stays in its group, since the id survives through the first entry.
        QCOMPARE(contents.meetings.at(0).groupID, m.groupID);
        QCOMPARE(TempFolder::read(library.path("library.json")), json);

        // Writing the loaded catalog back is what removes the duplicate from the file.
        library.store().save(contents.catalog);
        QCOMPARE(LibraryCatalog::decode(TempFolder::read(library.path("library.json"))).groups,
                 expected);
    }

    // The earlier layout has no catalog and so no groups. Any group id in a description is then
    // unknown, and loading clears it.
    void earlierLayoutMeetingsAreUngrouped() {
        const LibraryFixture library(QStringLiteral("legacy"));
        Meeting m = LibraryFixture::meeting();
        m.groupID = QUuid::createUuid();
        library.add(m);
        const auto contents = library.store().load(false);
        QCOMPARE(contents.meetings.size(), 1);
        QVERIFY(!contents.meetings.at(0).groupID);
    }

    // The table names files that exist on disk and what each lookup should find. "-" leaves the
    // field of the meeting unset, while an empty expected name means that the lookup finds
    // nothing.
    void mediaLookups_data() {
        QTest::addColumn<QString>("audioFile"); // "-": absent
        QTest::addColumn<QString>("videoFile");
        QTest::addColumn<bool>("online");
        QTest::addColumn<Setup>("files");       // relative to the meeting folder "M/"
        QTest::addColumn<QString>("recording"); // expected names ("" none)
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("primary");
        // Builds a Setup that creates regular files, folders and links under the given names. The
        // link targets lie outside the library and hold the same data, so only the kind of entry
        // differs.
        auto files = [](QStringList regular, QStringList folders = {}, QStringList links = {}) {
            return Setup([=](const LibraryFixture &f) {
                for (const QString &name : regular)
                    f.write("M/" + name, "data");
                for (const QString &name : folders)
                    f.mkdir("M/" + name);
                for (const QString &name : links)
                    f.symlink(f.temp().write("target-" + name, "data"), "M/" + name);
            });
        };
        QTest::newRow("recording") << "audio.wav"
                                   << "-" << false << files({"audio.wav"}) << "audio.wav"
                                   << ""
                                   << ""
                                   << "audio.wav";
        // The extension is matched without regard to case, and the name comes back as it was
        // stored.
        QTest::newRow("upper-case audio extension")
            << "Audio.MP3"
            << "-" << false << files({"Audio.MP3"}) << "Audio.MP3"
            << ""
            << ""
            << "Audio.MP3";
        // A regular file is not enough: the extension must be an audio one. With no recording
        // found, the video becomes the primary medium.
        QTest::newRow("audio with other extension")
            << "notes.txt"
            << "video.mp4" << false << files({"notes.txt", "video.mp4"}) << ""
            << "video.mp4"
            << ""
            << "video.mp4";
        QTest::newRow("audio is a link")
            << "audio.mp3"
            << "video.mkv" << false << files({"video.mkv"}, {}, {"audio.mp3"}) << ""
            << "video.mkv"
            << ""
            << "video.mkv";
        QTest::newRow("audio is a folder") << "audio.mp3"
                                           << "-" << false << files({}, {"audio.mp3"}) << ""
                                           << ""
                                           << ""
                                           << "";
        QTest::newRow("audio missing, video kept")
            << "audio.mp3"
            << "video.webm" << false << files({"video.webm"}) << ""
            << "video.webm"
            << ""
            << "video.webm";
        QTest::newRow("upper-case video extension")
            << "-"
            << "video.MOV" << false << files({"video.MOV"}) << ""
            << "video.MOV"
            << ""
            << "video.MOV";
        // The reverse case: an audio extension in the video field is not accepted as a video.
        QTest::newRow("video with audio extension")
            << "-"
            << "video.mp3" << false << files({"video.mp3"}) << ""
            << ""
            << ""
            << "";
        // audio.wav does exist in the meeting folder, so finding nothing shows that the name is
        // refused as a whole and not cut down to its last part.
        QTest::newRow("unsafe name") << "../audio.wav"
                                     << "-" << false << files({"audio.wav"}) << ""
                                     << ""
                                     << ""
                                     << "";
        QTest::newRow("system sound without online audio")
            << "audio.wav"
            << "-" << false << files({"audio.wav", "system.wav"}) << "audio.wav"
            << ""
            << ""
            << "audio.wav";
        // The recording itself is missing here. The system track is found but does not take its
        // place as the primary medium.
        QTest::newRow("system sound") << "audio.wav"
                                      << "-" << true << files({"system.wav"}) << ""
                                      << ""
                                      << "system.wav"
                                      << "";
        QTest::newRow("system sound is a link")
            << "-"
            << "-" << true << files({}, {}, {"system.wav"}) << ""
            << ""
            << ""
            << "";
    }
    // Asks the store directly, without load: the lookups work from the meeting in memory and the
    // files in its folder, so they have to refuse bad names and links themselves.
    void mediaLookups() {
        QFETCH(QString, audioFile);
        QFETCH(QString, videoFile);
        QFETCH(bool, online);
        QFETCH(Setup, files);
        QFETCH(QString, recording);
        QFETCH(QString, video);
        QFETCH(QString, system);
        QFETCH(QString, primary);

        const LibraryFixture library;
        Meeting m = LibraryFixture::meeting();
        if (audioFile != u"-")
            m.audioFile = audioFile;
        if (videoFile != u"-")
            m.videoFile = videoFile;
        if (online)
            m.onlineAudio = OnlineAudio();
        const QString folder = library.add(m);
        library.symlink(folder, "M"); // lets the table name the folder briefly
        // Must follow the link "M", since the names in the table are written through it into the
        // meeting folder.
        files(library);

        const LibraryStore store = library.store();
        // Builds the expected path on the real folder, not on "M", because the store derives it
        // from the id of the meeting.
        auto expected = [&](const QString &name) {
            return name.isEmpty() ? std::optional<QString>()
                                  : std::optional<QString>(folder + '/' + name);
        };
        QCOMPARE(store.recordingAudio(m), expected(recording));
        QCOMPARE(store.videoFile(m), expected(video));
        QCOMPARE(store.systemAudio(m), expected(system));
        // primary is the recording where there is one, otherwise the video, otherwise nothing.
        QCOMPARE(MeetingMedia::lookUp(store, m).primary(), expected(primary));
    }

    // Works on path text alone: the root here need not exist. The slash at its end is dropped, and
    // an id parsed from lower case still gives the upper-case folder name.
    void filePathsUseTheUpperCaseId() {
        const LibraryStore store(QStringLiteral("/srv/Library/"));
        Meeting m = LibraryFixture::meeting();
        m.id = *UuidText::parse(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
        QCOMPARE(
            store.file(QStringLiteral("Analysis"), m),
            QStringLiteral("/srv/Library/Meetings/E621E1F8-C36C-495A-93FC-0C247A3E6E5F/Analysis"));
        QCOMPARE(store.root(), QStringLiteral("/srv/Library"));
    }
};

// Supplies main with a core application only, so no display is needed. The moc output is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(LibraryLoadTest)
#include "tst_libraryload.moc"
