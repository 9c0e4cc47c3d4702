/*
 * Runs ImportJob synchronously on a fresh library on disk and compares the meeting folder, the
 * returned Meeting and the reloaded library with what the retention settings and the kind of
 * source call for. The failure tests snapshot the files before the run and compare them
 * afterwards, so leftovers and changes both show up. Where a source digest is taken, it is
 * compared again at the end, because an import may read the chosen file but not alter it.
 */
#include "../store/LibraryFixture.h"
#include "MediaFixtures.h"
#include "TestEnvironment.h"
#include "audio/AudioExtractionFailure.h"
#include "controller/ImportJob.h"

#include <QCryptographicHash>
#include <QtTest>

#include <cerrno>

namespace {
// Also called on a path without a file in the "source missing" row, where all that counts is that
// the value is the same before and after.
QByteArray digest(const QString &path) {
    return QCryptographicHash::hash(TempFolder::read(path), QCryptographicHash::Sha256);
}

// Takes the result without checking it, so it may be called only with seconds that Date can
// represent.
Date date(double seconds) {
    return *Date::fromSecondsSinceReferenceDate(seconds);
}

} // namespace

// A media file made into a meeting folder: what is kept, what is written, and that a failure
// leaves the library as it was.
class ImportJobTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void importMeeting_data() {
        // Stored as an int and cast back to MediaFixtures::Kind in the test.
        QTest::addColumn<int>("kind"); // MediaFixtures::Kind
        QTest::addColumn<QString>("sourceName");
        QTest::addColumn<bool>("keepVideo");
        QTest::addColumn<bool>("keepAudio");
        QTest::addColumn<bool>("throughLink");  // the chosen file is a symbolic link to it
        QTest::addColumn<QString>("videoFile"); // "" absent
        QTest::addColumn<QString>("audioFile");
        QTest::addColumn<QStringList>("folder");
        // These two files are written whatever the retention settings say.
        const QStringList base{"meeting.json", "transcript.txt"};
        // The stored name is fixed and its suffix becomes lower case: "Talk.MP4" is kept as
        // "video.mp4".
        QTest::newRow("video, keep both")
            << int(MediaFixtures::mp4Aac) << "Talk.MP4" << true << true << false << "video.mp4"
            << "audio.mp3"
            << QStringList{"audio.mp3", "meeting.json", "transcript.txt", "video.mp4"};
        QTest::newRow("video, keep video")
            << int(MediaFixtures::webmOpus) << "talk.webm" << true << false << false << "video.webm"
            << "" << QStringList{"meeting.json", "transcript.txt", "video.webm"};
        // The audio of a video is stored as MP3 in a file of its own, even when the video itself
        // is not kept.
        QTest::newRow("video, keep audio")
            << int(MediaFixtures::mkvMp3) << "talk.mkv" << false << true << false << ""
            << "audio.mp3" << QStringList{"audio.mp3", "meeting.json", "transcript.txt"};
        QTest::newRow("video, keep nothing")
            << int(MediaFixtures::mp4Aac) << "talk.mp4" << false << false << false << ""
            << "" << base;
        // A kept audio file is not converted: "Memo.M4A" becomes "audio.m4a" with the same bytes.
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
            // The link keeps the suffix, as in "chosen-talk.mp4", so the kind of media can still
            // be told from the chosen name.
            source = library.temp().filePath("chosen-" + sourceName);
            QVERIFY(QFile::link(media, source));
        }
        // Taken from the real file before the run, to be compared with both the kept copy and the
        // source.
        const QByteArray sourceDigest = digest(media);

        MeetingImport request(source, QUuid::createUuid(), RetentionSettings{keepVideo, keepAudio});
        request.title = QStringLiteral(" \n Интервью \t\n");
        // The fraction of a second must survive being written to meeting.json, since the decoded
        // meeting is compared as a whole below.
        request.date = date(750000000.75);
        QList<int> progress;
        // The time passed in becomes addedAt, which makes it predictable. run returns when the
        // import is done, so the callback's reference to the local list stays valid.
        const Meeting m = ImportJob(library.store(), request, date(750000100)).run([&](int p) {
            progress.append(p);
        });

        const QString stored = library.path("Meetings/" + UuidText::text(request.id));
        QCOMPARE(TempFolder::entries(stored), folder);
        // No temporary work may remain beside the two regular entries of the library.
        QCOMPARE(TempFolder::entries(library.root()), (QStringList{"Meetings", "library.json"}));
        // Only the owner may enter the meeting folder.
        QCOMPARE(LibraryFixture::mode(stored), 0700);

        QCOMPARE(m.id, request.id);
        QCOMPARE(m.title, QStringLiteral("Интервью"));
        QCOMPARE(m.date, request.date);
        QCOMPARE(m.addedAt, date(750000100));
        QCOMPARE(m.groupID, request.groupID);
        QCOMPARE(m.videoFile.value_or(QString()), videoFile);
        QCOMPARE(m.audioFile.value_or(QString()), audioFile);
        // A plain import is complete at once and carries no speaker data, so these fields stay
        // unset.
        QVERIFY(!m.transcriptionPending && !m.onlineAudio && !m.speakerDiarized &&
                !m.speakerNames && !m.speakerAssignments);
        QCOMPARE(Meeting::decode(TempFolder::read(stored + "/meeting.json")), m);

        QVERIFY(!TempFolder::read(stored + "/transcript.txt").isEmpty());
        QVERIFY(!progress.isEmpty());
        // Only the range of the values is checked, not that they rise.
        for (int p : progress)
            QVERIFY(p >= 0 && p <= 100);
        // The kept copy is the file itself, never a link; the source stays as it was.
        for (const QString &name : folder) {
            // A video is copied as it is, and so is the audio of an audio source. The audio.mp3
            // made from a video is a new file with other bytes, so it is left out here and its
            // codec is checked below.
            if (name.startsWith("video.") || (name.startsWith("audio.") && !request.isVideo)) {
                QVERIFY(!QFileInfo(stored + '/' + name).isSymLink());
                QCOMPARE(digest(stored + '/' + name), sourceDigest);
            }
        }
        if (folder.contains("audio.mp3") && request.isVideo)
            QCOMPARE(MediaFixtures::audioCodec(stored + "/audio.mp3"), QStringLiteral("mp3"));
        QCOMPARE(digest(media), sourceDigest);
        // The link itself must not have been replaced by a file.
        if (throughLink)
            QVERIFY(QFileInfo(source).isSymLink());

        // Loading from disk shows that the store accepts the new folder as a sound meeting.
        const auto contents = library.store().load(false);
        QCOMPARE(contents.meetings.size(), 1);
        QCOMPARE(contents.damagedCount, 0);
    }

    // "Meetings" swapped for a symbolic link after the library was loaded: the import's folder
    // never goes through it to the folder it points to.
    void swappedMeetingsIsNeverFollowed() {
        const LibraryFixture library;
        const QString source = MediaFixtures::create(MediaFixtures::wav,
                                                     library.temp().filePath("memo.wav"), 2.0, 440);
        const QString outside = library.temp().mkdir("outside") + "/moved";
        // The folder is moved away and a link put in its place, so following the link would still
        // reach a working Meetings folder and the import could succeed there.
        QVERIFY(QDir().rename(library.path("Meetings"), outside));
        library.symlink(outside, "Meetings");
        const auto before = LibraryFixture::snapshot(library.temp().filePath("outside"));
        try {
            ImportJob(library.store(), MeetingImport(source, std::nullopt, RetentionSettings()),
                      Date::now())
                .run();
            QFAIL("imported through a link");
        } catch (const SystemError &error) {
            // Opening a symbolic link without following it fails with ELOOP on Linux, or with
            // ENOTDIR when a directory is asked for. Both mean that the link was refused.
            QVERIFY2(error.code() == ENOTDIR || error.code() == ELOOP,
                     qPrintable(error.localizedDescription()));
        }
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
        // Silence is the only fault that lies in the media; the "taken" row uses a file with
        // sound, so it cannot fail for lack of speech.
        if (fault != u"missing")
            MediaFixtures::create(MediaFixtures::mp4Aac, source, 2.0,
                                  fault == u"silence" ? 0 : 440);
        MeetingImport request(source, std::nullopt, RetentionSettings());
        QString taken;
        // Someone else's file already sits in the folder this import would create. It is written
        // before the snapshot, so the comparison also proves that it survives.
        if (fault == u"taken")
            taken = library.write("Meetings/" + UuidText::text(request.id) + "/mine.txt", "мое");
        const QByteArray sourceDigest = digest(source);
        const auto before = LibraryFixture::snapshot(library.root());

        // The exception is kept so that its type and the state of the library can both be checked
        // after the run.
        std::exception_ptr error;
        try {
            ImportJob(library.store(), request, Date::now()).run();
        } catch (...) {
            error = std::current_exception();
        }
        // Must come first, because rethrowing an empty exception pointer is undefined.
        QVERIFY(error);
        // Missing speech is reported as an extraction failure, while a taken folder and a missing
        // source come from the file system.
        if (fault == u"silence")
            QVERIFY_THROWS_EXCEPTION(AudioExtraction::Failure, std::rethrow_exception(error));
        else
            QVERIFY_THROWS_EXCEPTION(SystemError, std::rethrow_exception(error));
        QCOMPARE(LibraryFixture::snapshot(library.root()), before);
        QCOMPARE(digest(source), sourceDigest);
    }
};

// Needs no display, since the job works with files and without windows.
QTEST_GUILESS_MAIN(ImportJobTest)
#include "tst_importjob.moc"
