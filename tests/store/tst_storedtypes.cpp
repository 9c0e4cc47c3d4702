/*
 * Checks how meetings and the library catalog turn into JSON and back, and which texts their
 * decoders refuse. Most tests work on values and byte strings in memory; tables of rows feed a
 * shared test body, and the expected error kind tells a missing value from a corrupted one. A
 * meeting with only its required members is the base that other tests extend. The later tests
 * cover the range of dates, the clearing of unknown groups, the values an import request derives
 * from its source path, and the texts of library failures.
 */
#include "TestEnvironment.h"
#include "platform/JsonDecodingError.h"
#include "platform/UuidText.h"
#include "store/LibraryCatalog.h"
#include "store/LibraryStore.h"
#include "store/Meeting.h"
#include "store/MeetingImport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {
// Upper case matters: the tests compare these strings with the text the code writes for an ID, not
// only with parsed values.
const QString id1 = QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const QString id2 = QStringLiteral("0B3F9D1A-6C1E-4F0E-9E51-2D8C7A4B5F60");

// Comparing parsed objects leaves member order and spacing out of the check.
QJsonObject parse(const QByteArray &json) {
    return QJsonDocument::fromJson(json).object();
}

Date date(double seconds) {
    return *Date::fromSecondsSinceReferenceDate(seconds);
}

// Sets the four required members and leaves the optional ones unset. The negative addedAt, one day
// and half a second before the reference instant, stands for 2000-12-30T23:59:59.500Z.
Meeting minimalMeeting() {
    Meeting m;
    m.id = *UuidText::parse(id1);
    m.title = QStringLiteral("Планёрка");
    m.date = date(0);
    m.addedAt = date(-86400.5);
    return m;
}
} // namespace

class StoredTypesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void minimalMeetingIsWrittenWithTheRequiredMembersOnly() {
        const QByteArray json = minimalMeeting().encoded();
        // The title has no space of its own, so a space found here could only come from the
        // layout.
        QVERIFY(!json.contains('\n') && !json.contains(' ')); // compact
        // Optional members that are unset must be left out altogether, not written as null.
        QCOMPARE(parse(json), parse(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
            "title":"Планёрка","date":0,"addedAt":-86400.5})"));
    }

    void fullMeetingRoundTrips() {
        Meeting m = minimalMeeting();
        // A date with a fraction below a millisecond must come back bit for bit.
        m.date = date(757382400.1234567);
        m.groupID = *UuidText::parse(id2);
        m.videoFile = QStringLiteral("video.mp4");
        m.audioFile = QStringLiteral("audio.mp3");
        // False but set: the member must still appear among the keys below, because unset and
        // false are different states.
        m.transcriptionPending = false;
        m.onlineAudio =
            OnlineAudio{0.25, 0, QStringLiteral("Системный звук записан не полностью.")};
        m.speakerDiarized = true;
        m.speakerNames =
            QMap<int, QString>{{1, QStringLiteral("Анна")}, {7, QStringLiteral("Олег")}};
        // JSON member names are text, so the integer keys 0 and 12 become "0" and "12" while the
        // values 2 and 1 stay numbers.
        m.speakerAssignments = QMap<int, int>{{0, 2}, {12, 1}};

        const QJsonObject object = parse(m.encoded());
        // QJsonObject::keys() is sorted, so the list is alphabetical: the four required members
        // and the eight optional ones set above.
        QCOMPARE(object.keys(),
                 (QStringList{"addedAt", "audioFile", "date", "groupID", "id", "onlineAudio",
                              "speakerAssignments", "speakerDiarized", "speakerNames", "title",
                              "transcriptionPending", "videoFile"}));
        QCOMPARE(object.value("groupID").toString(), id2);
        QCOMPARE(object.value("speakerNames").toObject(), parse(R"({"1":"Анна","7":"Олег"})"));
        QCOMPARE(object.value("speakerAssignments").toObject(), parse(R"({"0":2,"12":1})"));
        QCOMPARE(object.value("onlineAudio").toObject(),
                 parse(R"({"microphoneOffset":0.25,"systemOffset":0,
                           "notice":"Системный звук записан не полностью."})"));

        const Meeting back = Meeting::decode(m.encoded());
        QCOMPARE(back, m);
        // 8766 days of 86400 seconds make 757382400, so this is 2025-01-01T00:00:00Z plus
        // 0.1234567 s, of which whole milliseconds could hold only 0.123.
        QCOMPARE(back.date.secondsSinceReferenceDate(), 757382400.1234567);
    }

    void meetingDecoding_data() {
        QTest::addColumn<QByteArray>("members"); // added to the required ones
        QTest::addColumn<int>("error");          // -1: readable; else JsonDecodingError::Kind
        // Stands for "no error", so it must stay different from the values of
        // JsonDecodingError::Kind.
        const int ok = -1;
        const int corrupted = JsonDecodingError::corrupted;
        const int missing = JsonDecodingError::valueMissing;
        QTest::newRow("null group means ungrouped") << QByteArray(R"("groupID":null)") << ok;
        QTest::newRow("null notice")
            << QByteArray(R"("onlineAudio":{"microphoneOffset":1,"systemOffset":0,"notice":null})")
            << ok;
        // Members the decoder does not know are skipped, not refused.
        QTest::newRow("unknown member") << QByteArray(R"("colour":"red")") << ok;
        QTest::newRow("lower-case group id")
            << QByteArray(R"("groupID":"0b3f9d1a-6c1e-4f0e-9e51-2d8c7a4b5f60")") << ok;
        QTest::newRow("speaker 7") << QByteArray(R"("speakerNames":{"7":"Олег"})") << ok;
        // QUuid itself can read the braced form, so the decoder has to be stricter than QUuid.
        QTest::newRow("braced group id")
            << QByteArray(R"("groupID":"{0B3F9D1A-6C1E-4F0E-9E51-2D8C7A4B5F60}")") << corrupted;
        QTest::newRow("group id not a uuid") << QByteArray(R"("groupID":"team")") << corrupted;
        QTest::newRow("speaker name key not decimal")
            << QByteArray(R"("speakerNames":{"seven":"Олег"})") << corrupted;
        QTest::newRow("speaker name key with fraction")
            << QByteArray(R"("speakerNames":{"1.5":"Олег"})") << corrupted;
        // 99999999999 is above 2147483647, the largest 32-bit int, and must be refused instead of
        // wrapping to another speaker.
        QTest::newRow("speaker name key beyond int")
            << QByteArray(R"("speakerNames":{"99999999999":"Олег"})") << corrupted;
        QTest::newRow("speaker name not text")
            << QByteArray(R"("speakerNames":{"1":2})") << corrupted;
        // Must not be cut down to speaker 2.
        QTest::newRow("assignment with fraction")
            << QByteArray(R"("speakerAssignments":{"3":2.5})") << corrupted;
        QTest::newRow("assignment as text")
            << QByteArray(R"("speakerAssignments":{"3":"2"})") << corrupted;
        QTest::newRow("pending as text")
            << QByteArray(R"("transcriptionPending":"true")") << corrupted;
        QTest::newRow("file name as number") << QByteArray(R"("audioFile":5)") << corrupted;
        // The optional object may be absent, but once present it needs both offsets; a lack inside
        // it counts as a missing value.
        QTest::newRow("online audio without system offset")
            << QByteArray(R"("onlineAudio":{"microphoneOffset":1})") << missing;
        QTest::newRow("online audio as array") << QByteArray(R"("onlineAudio":[])") << corrupted;
    }
    void meetingDecoding() {
        QFETCH(QByteArray, members);
        QFETCH(int, error);
        // The fixed part ends in a comma, so a row must supply at least one member. The first row,
        // for example, ends the text with "addedAt":-86400.5,"groupID":null}.
        const QByteArray json =
            R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"Планёрка",)"
            R"("date":0,"addedAt":-86400.5,)" +
            members + "}";
        try {
            const Meeting m = Meeting::decode(json);
            // Reached only when decoding succeeded, so a row that expects an error fails here.
            QCOMPARE(error, -1);
            QCOMPARE(m.id, minimalMeeting().id);
            // The tag is a plain char pointer; wrapping the other side in QByteArray compares the
            // characters instead of the addresses.
            if (QTest::currentDataTag() == QByteArray("null group means ungrouped"))
                QVERIFY(!m.groupID);
            if (QTest::currentDataTag() == QByteArray("lower-case group id"))
                QCOMPARE(UuidText::text(*m.groupID), id2);
            if (QTest::currentDataTag() == QByteArray("speaker 7"))
                QCOMPARE(m.speakerNames->value(7), QStringLiteral("Олег"));
            if (QTest::currentDataTag() == QByteArray("null notice"))
                QVERIFY(!m.onlineAudio->notice);
        } catch (const JsonDecodingError &e) {
            // A readable row that throws fails here too, since its expected value is -1.
            QCOMPARE(int(e.kind()), error);
        }
    }

    void unreadableFiles_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("catalog"); // "library.json" rather than "meeting.json"
        const int corrupted = JsonDecodingError::corrupted;
        const int missing = JsonDecodingError::valueMissing;
        QTest::newRow("without addedAt")
            << QByteArray(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"x","date":0})")
            << missing << false;
        // For a required member null counts as missing, while a value of the wrong type counts as
        // corrupted.
        QTest::newRow("title null")
            << QByteArray(
                   R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":null,"date":0,"addedAt":0})")
            << missing << false;
        QTest::newRow("date as text")
            << QByteArray(
                   R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"x","date":"0","addedAt":0})")
            << corrupted << false;
        // Far beyond what a date-time can hold: refused, never overflowed.
        QTest::newRow("date out of range")
            << QByteArray(
                   R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"x","date":1e300,"addedAt":0})")
            << corrupted << false;
        QTest::newRow("id too short")
            << QByteArray(R"({"id":"E621E1F8-C36C-495A-93FC","title":"x","date":0,"addedAt":0})")
            << corrupted << false;
        // Valid JSON, but a meeting has to be an object.
        QTest::newRow("array at the top") << QByteArray("[]") << corrupted << false;
        QTest::newRow("text after the object")
            << QByteArray(
                   R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","title":"x","date":0,"addedAt":0} x)")
            << corrupted << false;
        // The byte 0xFF never occurs in UTF-8. A raw literal would keep the escape as plain
        // characters, so this row uses an ordinary one.
        QTest::newRow("invalid UTF-8")
            << QByteArray("{\"id\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\",\"title\":\"\xff\","
                          "\"date\":0,\"addedAt\":0}")
            << corrupted << false;
        QTest::newRow("empty file") << QByteArray() << corrupted << false;
        QTest::newRow("without groups")
            << QByteArray(R"({"retention":{"video":true,"audio":true}})") << missing << true;
        QTest::newRow("without retention") << QByteArray(R"({"groups":[]})") << missing << true;
        QTest::newRow("retention without audio")
            << QByteArray(R"({"groups":[],"retention":{"video":true}})") << missing << true;
        QTest::newRow("group without name")
            << QByteArray(
                   R"({"groups":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}],"retention":{"video":true,"audio":true}})")
            << missing << true;
        // The 32 digits are all there, but an ID without its hyphens is refused.
        QTest::newRow("group id malformed")
            << QByteArray(
                   R"({"groups":[{"id":"E621E1F8C36C495A93FC0C247A3E6E5F","name":"A"}],"retention":{"video":true,"audio":true}})")
            << corrupted << true;
        // The version may be absent, as catalogJson() shows, but when present it has to be a
        // number.
        QTest::newRow("version as text")
            << QByteArray(
                   R"({"formatVersion":"1","groups":[],"retention":{"video":true,"audio":true}})")
            << corrupted << true;
        // 1 is not taken for true.
        QTest::newRow("retention as numbers")
            << QByteArray(R"({"groups":[],"retention":{"video":1,"audio":1}})") << corrupted
            << true;
    }
    void unreadableFiles() {
        QFETCH(QByteArray, json);
        QFETCH(int, error);
        QFETCH(bool, catalog);
        try {
            if (catalog)
                LibraryCatalog::decode(json);
            else
                Meeting::decode(json);
            // Reached only when the decoder accepted the text; QFAIL records the failure and
            // returns.
            QFAIL("decoded");
        } catch (const JsonDecodingError &e) {
            QCOMPARE(int(e.kind()), error);
            QVERIFY(!e.localizedDescription().isEmpty());
        }
    }

    void dates_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("utc"); // empty: refused
        QTest::newRow("reference instant") << 0.0 << "2001-01-01T00:00:00.000Z";
        // One and a half seconds before midnight: a negative fraction has to count backwards,
        // giving 58.500 and not 59.500.
        QTest::newRow("before it") << -1.5 << "2000-12-31T23:59:58.500Z";
        // 0.9 ms is shown as .000, so the conversion drops the rest of a millisecond instead of
        // rounding to the nearest.
        QTest::newRow("sub-millisecond") << 0.0009 << "2001-01-01T00:00:00.000Z";
        // 1095362 days of 86400 seconds.
        QTest::newRow("year 5000") << 94639276800.0 << "5000-01-01T00:00:00.000Z";
        // 1e17 s is 1e20 ms, beyond the roughly 9.2e18 that a signed 64-bit count of milliseconds
        // can hold.
        QTest::newRow("too far") << 1e17 << "";
        QTest::newRow("too far back") << -1e17 << "";
        QTest::newRow("infinity") << qInf() << "";
        // NaN compares false with both ends of a range, so a check written as "below the minimum
        // or above the maximum" would let it through.
        QTest::newRow("not a number") << qQNaN() << "";
    }
    void dates() {
        QFETCH(double, seconds);
        QFETCH(QString, utc);
        const auto d = Date::fromSecondsSinceReferenceDate(seconds);
        QCOMPARE(d.has_value(), !utc.isEmpty());
        if (d) {
            QCOMPARE(d->secondsSinceReferenceDate(), seconds);
            // The trailing Z in the expected text appears only for a UTC date-time, so this also
            // checks the time zone.
            QCOMPARE(d->toDateTime().toString(Qt::ISODateWithMs), utc);
        }
    }

    void catalogJson() {
        // A new catalog carries format version 1, has no groups and keeps both video and audio.
        QCOMPARE(
            parse(LibraryCatalog().encoded()),
            parse(R"({"formatVersion":1,"groups":[],"retention":{"video":true,"audio":true}})"));

        LibraryCatalog catalog;
        catalog.groups = {{*UuidText::parse(id1), QStringLiteral("Продажи")},
                          {*UuidText::parse(id2), QStringLiteral("Поддержка")}};
        // Two different values, so swapping the members while writing or reading would show.
        catalog.retention = RetentionSettings{false, true};
        QCOMPARE(LibraryCatalog::decode(catalog.encoded()), catalog);
        QCOMPARE(catalog.groupIDs(), (QSet<QUuid>{*UuidText::parse(id1), *UuidText::parse(id2)}));

        // A catalog of the first version could lack the member; it stays absent when read.
        const LibraryCatalog old = LibraryCatalog::decode(
            R"({"groups":[{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"A"}],)"
            R"("retention":{"video":false,"audio":false}})");
        // A default catalog has version 1, so the decoder must not leave that default in place
        // when the member is absent.
        QVERIFY(!old.formatVersion);
        QCOMPARE(old.groups.at(0).id, *UuidText::parse(id1));
        QCOMPARE(old.retention, (RetentionSettings{false, false}));
    }

    void resolvingGroup_data() {
        QTest::addColumn<QString>("group"); // "" : ungrouped
        QTest::addColumn<QString>("expected");
        QTest::newRow("ungrouped stays ungrouped") << ""
                                                   << "";
        QTest::newRow("known group kept") << id1 << id1;
        // Only id1 is passed as known below, so a meeting in id2 loses its group.
        QTest::newRow("unknown group cleared") << id2 << "";
    }
    void resolvingGroup() {
        QFETCH(QString, group);
        QFETCH(QString, expected);
        Meeting m = minimalMeeting();
        if (!group.isEmpty())
            m.groupID = UuidText::parse(group);
        // The result is a separate value; the title check below makes sure that the rest of the
        // meeting is carried over.
        const Meeting resolved = m.resolvingGroup({*UuidText::parse(id1)});
        QCOMPARE(resolved.groupID ? UuidText::text(*resolved.groupID) : QString(), expected);
        QCOMPARE(resolved.title, m.title);
    }

    void newImport_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("isVideo");
        QTest::addColumn<QString>("title");
        // The test creates no files at these paths, so the kind and title have to come from the
        // name alone.
        QTest::newRow("video") << "/media/Talk.mp4" << true << "Talk";
        QTest::newRow("upper-case video extension") << "/media/Talk.MOV" << true << "Talk";
        // Only the last extension is cut off: "team.call.webm" becomes "team.call".
        QTest::newRow("two extensions") << "/media/team.call.webm" << true << "team.call";
        QTest::newRow("audio") << "/media/memo.m4a" << false << "memo";
        QTest::newRow("no extension") << "/media/voice note" << false << "voice note";
        QTest::newRow("other file") << "/media/notes.txt" << false << "notes";
        // The leading dot belongs to a hidden file's name and starts no extension, so this is not
        // a video and the title keeps the whole name.
        QTest::newRow("hidden name") << "/media/.mp4" << false << ".mp4";
    }
    void newImport() {
        QFETCH(QString, source);
        QFETCH(bool, isVideo);
        QFETCH(QString, title);
        const Date before = Date::now();
        const auto group = UuidText::parse(id1);
        const MeetingImport request(source, group, RetentionSettings{false, true});
        QCOMPARE(request.source, source);
        QCOMPARE(request.isVideo, isVideo);
        QCOMPARE(request.title, title);
        QCOMPARE(request.groupID, group);
        QCOMPARE(request.retention, (RetentionSettings{false, true}));
        QVERIFY(!request.id.isNull());
        // The request takes the current time itself, so the date is checked against the moments
        // before and after its creation.
        QVERIFY(request.date >= before && request.date <= Date::now());
        // The ID belongs to the request, not to the file: importing the same source twice must
        // give two meetings.
        QVERIFY(MeetingImport(source, std::nullopt, {}).id != request.id);
    }

    void failureTexts() {
        QCOMPARE(LibraryStore::Failure(LibraryStore::Failure::notLibrary).localizedDescription(),
                 QStringLiteral("Выберите папку библиотеки целиком. Внутри должна быть папка "
                                "Meetings и файл library.json или записи прежнего формата."));
        QCOMPARE(LibraryStore::Failure(LibraryStore::Failure::newerFormat).localizedDescription(),
                 QStringLiteral("Эта библиотека создана в более новой версии приложения."));
        QVERIFY(LibraryStore::Failure(LibraryStore::Failure::notLibrary) !=
                LibraryStore::Failure(LibraryStore::Failure::newerFormat));
        // A trailing slash in the root makes no difference when two stores are compared.
        QCOMPARE(LibraryStore(QStringLiteral("/a/b/")), LibraryStore(QStringLiteral("/a/b")));
    }
};

QTEST_GUILESS_MAIN(StoredTypesTest)
#include "tst_storedtypes.moc"
