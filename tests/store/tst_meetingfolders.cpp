#include "LibraryFixture.h"
#include "MediaFixtures.h"
#include "TestEnvironment.h"
#include "audio/AudioExtractionFailure.h"
#include "store/LibraryStore.h"

#include <QCryptographicHash>
#include <QtTest>

#include <cerrno>

namespace {
QJsonObject jsonOf(const QString &path) {
    return QJsonDocument::fromJson(TempFolder::read(path)).object();
}

QByteArray digest(const QString &path) {
    return QCryptographicHash::hash(TempFolder::read(path), QCryptographicHash::Sha256);
}

Date date(double seconds) {
    return *Date::fromSecondsSinceReferenceDate(seconds);
}

} // namespace

class MeetingFoldersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void prepareRecording_data() {
        QTest::addColumn<bool>("systemAudio");
        QTest::newRow("microphone only") << false;
        QTest::newRow("with system sound") << true;
    }
    void prepareRecording() {
        QFETCH(bool, systemAudio);
        const LibraryFixture library;
        const QUuid group = QUuid::createUuid();
        const Meeting m = library.store().prepareRecording(QStringLiteral("  Созвон  "), group,
                                                           date(760000000.5), systemAudio);
        const QString folder = library.path("Meetings/" + LibraryFixture::folderName(m));
        QCOMPARE(LibraryFixture::mode(folder), 0700);
        QCOMPARE(TempFolder::entries(folder), QStringList{"meeting.json"});

        QJsonObject expected{{"id", LibraryFixture::folderName(m)},
                             {"title", "  Созвон  "},
                             {"date", 760000000.5},
                             {"addedAt", 760000000.5},
                             {"groupID", UuidText::text(group)},
                             {"audioFile", "audio.wav"},
                             {"transcriptionPending", true}};
        if (systemAudio)
            expected.insert("onlineAudio",
                            QJsonObject{{"microphoneOffset", 0}, {"systemOffset", 0}});
        QCOMPARE(jsonOf(folder + "/meeting.json"), expected);
        QCOMPARE(library.store().file(Meeting::microphoneFile, m), folder + "/audio.wav");

        // A prepared recording without any audio yet is not a meeting to list.
        QCOMPARE(library.store().load(false).damagedCount, 1);
        library.store().discardUnstartedRecording(m);
        QVERIFY(!QFileInfo::exists(folder));
        library.store().discardUnstartedRecording(m); // gone already: nothing to report
    }

    void prepareRecordingWithoutMeetingsFolder() {
        const LibraryFixture library;
        QVERIFY(QDir(library.meetings()).removeRecursively());
        const auto before = LibraryFixture::snapshot(library.root());
        QVERIFY_THROWS_EXCEPTION(
            SystemError,
            library.store().prepareRecording("Созвон", QUuid::createUuid(), Date::now(), false));
        QCOMPARE(LibraryFixture::snapshot(library.root()), before);
    }

    void saveMeeting() {
        const LibraryFixture library;
        Meeting m = LibraryFixture::meeting();
        const QString folder = library.add(m);
        m.speakerNames = QMap<int, QString>{{1, "Анна"}};
        library.store().save(m);
        QCOMPARE(Meeting::decode(TempFolder::read(folder + "/meeting.json")), m);
        QCOMPARE(TempFolder::entries(folder), (QStringList{"meeting.json", "transcript.txt"}));

        // A description replaced by a link is not written through.
        const QString elsewhere = library.temp().write("elsewhere.json", "keep");
        QFile::remove(folder + "/meeting.json");
        QVERIFY(QFile::link(elsewhere, folder + "/meeting.json"));
        QVERIFY_THROWS_EXCEPTION(SystemError, library.store().save(m));
        QCOMPARE(TempFolder::read(elsewhere), QByteArray("keep"));

        // A folder removed meanwhile is not made again.
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY_THROWS_EXCEPTION(SystemError, library.store().save(m));
        QVERIFY(!QFileInfo::exists(folder));
    }

    void trashMeeting() {
        const LibraryFixture library;
        const Meeting m = LibraryFixture::meeting();
        const QString folder = library.add(m);

        // The test profile's private data folder holds the Trash.
        library.store().trashMeeting(m.id);
        QVERIFY(!QFileInfo::exists(folder));
        const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash";
        const QString name = LibraryFixture::folderName(m);
        QCOMPARE(TempFolder::entries(trash + "/files/" + name),
                 (QStringList{"meeting.json", "transcript.txt"}));
        const QByteArray info = TempFolder::read(trash + "/info/" + name + ".trashinfo");
        QVERIFY2(info.startsWith(
                     "[Trash Info]\nPath=" + QFile::encodeName(folder).toPercentEncoding("/") +
                     "\nDeletionDate="),
                 info.constData());
        QCOMPARE(LibraryFixture::mode(trash), 0700);

        try {
            library.store().trashMeeting(m.id);
            QFAIL("trashed twice");
        } catch (const SystemError &e) {
            QCOMPARE(e.code(), ENOENT);
        }
    }

    void importMeeting_data() {
        QTest::addColumn<int>("kind"); // MediaFixtures::Kind
        QTest::addColumn<QString>("sourceName");
        QTest::addColumn<bool>("keepVideo");
        QTest::addColumn<bool>("keepAudio");
        QTest::addColumn<bool>("throughLink");  // the chosen file is a symbolic link to it
        QTest::addColumn<QString>("videoFile"); // "" absent
        QTest::addColumn<QString>("audioFile");
        QTest::addColumn<QStringList>("folder");
        const QStringList base{"meeting.json", "transcript.txt"};
        QTest::newRow("video, keep both")
            << int(MediaFixtures::mp4Aac) << "Talk.MP4" << true << true << false << "video.mp4"
            << "audio.mp3"
            << QStringList{"audio.mp3", "meeting.json", "transcript.txt", "video.mp4"};
        QTest::newRow("video, keep video")
            << int(MediaFixtures::webmOpus) << "talk.webm" << true << false << false << "video.webm"
            << "" << QStringList{"meeting.json", "transcript.txt", "video.webm"};
        QTest::newRow("video, keep audio")
            << int(MediaFixtures::mkvMp3) << "talk.mkv" << false << true << false << ""
            << "audio.mp3" << QStringList{"audio.mp3", "meeting.json", "transcript.txt"};
        QTest::newRow("video, keep nothing")
            << int(MediaFixtures::mp4Aac) << "talk.mp4" << false << false << false << ""
            << "" << base;
        QTest::newRow("audio, keep audio")
            << int(MediaFixtures::m4a) << "Memo.M4A" << false << true << false << ""
            << "audio.m4a" << QStringList{"audio.m4a", "meeting.json", "transcript.txt"};
        // For an audio file only the audio setting counts.
        QTest::newRow("audio, keep both")
            << int(MediaFixtures::oggVorbis) << "call.Ogg" << true << true << false << ""
            << "audio.ogg" << QStringList{"audio.ogg", "meeting.json", "transcript.txt"};
        QTest::newRow("audio, keep video only")
            << int(MediaFixtures::mp3) << "memo.mp3" << true << false << false << ""
            << "" << base;
        QTest::newRow("linked video, keep both")
            << int(MediaFixtures::mp4Aac) << "talk.mp4" << true << true << true << "video.mp4"
            << "audio.mp3"
            << QStringList{"audio.mp3", "meeting.json", "transcript.txt", "video.mp4"};
        QTest::newRow("linked audio, keep nothing")
            << int(MediaFixtures::wav) << "memo.wav" << true << false << true << ""
            << "" << base;
    }
    void importMeeting() {
        QFETCH(int, kind);
        QFETCH(QString, sourceName);
        QFETCH(bool, keepVideo);
        QFETCH(bool, keepAudio);
        QFETCH(bool, throughLink);
        QFETCH(QString, videoFile);
        QFETCH(QString, audioFile);
        QFETCH(QStringList, folder);

        const LibraryFixture library;
        const QString media = MediaFixtures::create(MediaFixtures::Kind(kind),
                                                    library.temp().filePath(sourceName), 2.0, 440);
        QString source = media;
        if (throughLink) {
            source = library.temp().filePath("chosen-" + sourceName);
            QVERIFY(QFile::link(media, source));
        }
        const QByteArray sourceDigest = digest(media);

        MeetingImport request(source, QUuid::createUuid(), RetentionSettings{keepVideo, keepAudio});
        request.title = QStringLiteral(" \n Интервью \t\n");
        request.date = date(750000000.75);
        QList<int> progress;
        const Meeting m = library.store().importMeeting(request, date(750000100),
                                                        [&](int p) { progress.append(p); });

        const QString stored = library.path("Meetings/" + UuidText::text(request.id));
        QCOMPARE(TempFolder::entries(stored), folder);
        QCOMPARE(TempFolder::entries(library.root()), (QStringList{"Meetings", "library.json"}));
        QCOMPARE(LibraryFixture::mode(stored), 0700);

        QCOMPARE(m.id, request.id);
        QCOMPARE(m.title, QStringLiteral("Интервью"));
        QCOMPARE(m.date, request.date);
        QCOMPARE(m.addedAt, date(750000100));
        QCOMPARE(m.groupID, request.groupID);
        QCOMPARE(m.videoFile.value_or(QString()), videoFile);
        QCOMPARE(m.audioFile.value_or(QString()), audioFile);
        QVERIFY(!m.transcriptionPending && !m.onlineAudio && !m.speakerDiarized &&
                !m.speakerNames && !m.speakerAssignments);
        QCOMPARE(Meeting::decode(TempFolder::read(stored + "/meeting.json")), m);

        QVERIFY(!TempFolder::read(stored + "/transcript.txt").isEmpty());
        QVERIFY(!progress.isEmpty());
        for (int p : progress)
            QVERIFY(p >= 0 && p <= 100);
        // The kept copy is the file itself, never a link; the source stays as it was.
        for (const QString &name : folder) {
            if (name.startsWith("video.") || (name.startsWith("audio.") && !request.isVideo)) {
                QVERIFY(!QFileInfo(stored + '/' + name).isSymLink());
                QCOMPARE(digest(stored + '/' + name), sourceDigest);
            }
        }
        if (folder.contains("audio.mp3") && request.isVideo)
            QCOMPARE(MediaFixtures::audioCodec(stored + "/audio.mp3"), QStringLiteral("mp3"));
        QCOMPARE(digest(media), sourceDigest);
        if (throughLink)
            QVERIFY(QFileInfo(source).isSymLink());

        const auto contents = library.store().load(false);
        QCOMPARE(contents.meetings.size(), 1);
        QCOMPARE(contents.damagedCount, 0);
    }

    // A meeting folder, or "Meetings" itself, swapped for a symbolic link after the library was
    // loaded: no write, folder or removal goes through it to the folder it points to.
    void swappedFolderIsNeverFollowed_data() {
        QTest::addColumn<QString>("swapped"); // "meeting": Meetings/<ID>; "meetings": Meetings
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("fails");
        QTest::newRow("meeting folder, rename") << "meeting"
                                                << "rename" << true;
        QTest::newRow("meeting folder, discard") << "meeting"
                                                 << "discard" << false;
        QTest::newRow("meeting folder, trash") << "meeting"
                                               << "trash" << false;
        QTest::newRow("Meetings, rename") << "meetings"
                                          << "rename" << true;
        QTest::newRow("Meetings, prepare recording") << "meetings"
                                                     << "prepare" << true;
        QTest::newRow("Meetings, discard") << "meetings"
                                           << "discard" << false;
        QTest::newRow("Meetings, trash") << "meetings"
                                         << "trash" << true;
        QTest::newRow("Meetings, import") << "meetings"
                                          << "import" << true;
    }
    void swappedFolderIsNeverFollowed() {
        QFETCH(QString, swapped);
        QFETCH(QString, operation);
        QFETCH(bool, fails);
        const LibraryFixture library;
        Meeting m = LibraryFixture::meeting();
        library.add(m);
        QCOMPARE(library.store().load(false).meetings, QList<Meeting>{m});
        QString source;
        if (operation == u"import")
            source = MediaFixtures::create(MediaFixtures::wav, library.temp().filePath("memo.wav"),
                                           2.0, 440);

        const QString inside = swapped == u"meeting"
                                   ? QStringLiteral("Meetings/") + LibraryFixture::folderName(m)
                                   : QStringLiteral("Meetings");
        const QString outside = library.temp().mkdir("outside") + "/moved";
        QVERIFY(QDir().rename(library.path(inside), outside));
        library.symlink(outside, inside);
        const auto before = LibraryFixture::snapshot(library.temp().filePath("outside"));

        bool failed = false;
        try {
            if (operation == u"rename") {
                m.title = QStringLiteral("Новое название");
                library.store().save(m);
            } else if (operation == u"prepare") {
                library.store().prepareRecording("Созвон", QUuid::createUuid(), Date::now(), true);
            } else if (operation == u"discard") {
                library.store().discardUnstartedRecording(m);
            } else if (operation == u"trash") {
                library.store().trashMeeting(m.id);
            } else {
                library.store().importMeeting(
                    MeetingImport(source, std::nullopt, RetentionSettings()), Date::now());
            }
        } catch (const SystemError &error) {
            failed = true;
            QVERIFY2(error.code() == ENOTDIR || error.code() == ELOOP,
                     qPrintable(error.localizedDescription()));
        }
        QCOMPARE(failed, fails);
        QCOMPARE(LibraryFixture::snapshot(library.temp().filePath("outside")), before);
        // Nothing of the work stays in the library either.
        QCOMPARE(TempFolder::entries(library.root()).filter(".corvane-work-"), QStringList{});
    }

    void failedImportLeavesNothing_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("no speech") << "silence";
        QTest::newRow("meeting folder taken") << "taken";
        QTest::newRow("source missing") << "missing";
    }
    void failedImportLeavesNothing() {
        QFETCH(QString, fault);
        const LibraryFixture library;
        const QString source = library.temp().filePath("call.mp4");
        if (fault != u"missing")
            MediaFixtures::create(MediaFixtures::mp4Aac, source, 2.0,
                                  fault == u"silence" ? 0 : 440);
        MeetingImport request(source, std::nullopt, RetentionSettings());
        QString taken;
        if (fault == u"taken")
            taken = library.write("Meetings/" + UuidText::text(request.id) + "/mine.txt", "мое");
        const QByteArray sourceDigest = digest(source);
        const auto before = LibraryFixture::snapshot(library.root());

        std::exception_ptr error;
        try {
            library.store().importMeeting(request, Date::now());
        } catch (...) {
            error = std::current_exception();
        }
        QVERIFY(error);
        if (fault == u"silence")
            QVERIFY_THROWS_EXCEPTION(AudioExtraction::Failure, std::rethrow_exception(error));
        else
            QVERIFY_THROWS_EXCEPTION(SystemError, std::rethrow_exception(error));
        QCOMPARE(LibraryFixture::snapshot(library.root()), before);
        QCOMPARE(digest(source), sourceDigest);
    }
};

QTEST_GUILESS_MAIN(MeetingFoldersTest)
#include "tst_meetingfolders.moc"
