/*
 * Checks the tables of video, audio input and output formats, and the texts and demuxer names
 * derived from them. Lookups by name need no file, whereas the checks of a source also look at the
 * disk.
 */
#include "TestEnvironment.h"
#include "audio/AudioExtraction.h"
#include "audio/AudioFormat.h"
#include "audio/AudioInput.h"
#include "audio/VideoFormat.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class MediaFormatsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    // Both lists are shown to users, so their order matters as well as their content, and the
    // failure text repeats the video list.
    void displayLists() {
        QCOMPARE(VideoFormat::supportedNames(), QStringLiteral("WebM, MP4, MOV, MKV, AVI, M4V"));
        QCOMPARE(AudioInput::supportedNames(),
                 QStringLiteral("MP3, WAV, M4A, AAC, OGG, Opus, FLAC"));
        QCOMPARE(AudioExtraction::Failure(AudioExtraction::Failure::unsupportedVideo)
                     .localizedDescription(),
                 QStringLiteral("Поддерживаются видео в форматах WebM, MP4, MOV, MKV, AVI, M4V."));
        QCOMPARE(AudioExtraction::Failure(AudioExtraction::Failure::ffmpeg).localizedDescription(),
                 QStringLiteral("Не удалось прочитать или преобразовать запись. "));
    }

    // The paths do not exist, so the demuxer must come from the last extension alone, whatever its
    // case: talk.tar.webm is read as webm and gives matroska.
    void demuxerByName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("demuxer"); // empty: none
        QTest::newRow("upper-case video") << "Interview.MKV"
                                          << "matroska";
        QTest::newRow("last extension only") << "talk.tar.webm"
                                             << "matroska";
        QTest::newRow("opus is ogg") << "voice.opus"
                                     << "ogg";
        QTest::newRow("m4a is mov") << "memo.m4a"
                                    << "mov";
        QTest::newRow("wav") << "a.wav"
                             << "wav";
        QTest::newRow("no extension") << "README"
                                      << "";
        QTest::newRow("text") << "notes.txt"
                              << "";
        QTest::newRow("picture") << "photo.jpg"
                                 << "";
    }
    void demuxerByName() {
        QFETCH(QString, name);
        QFETCH(QString, demuxer);
        // No demuxer is turned into an empty string, to match the empty column.
        QCOMPARE(AudioExtraction::demuxer(QStringLiteral("/x/") + name).value_or(QString()),
                 demuxer);
    }

    void fileChecks() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("clip.mov")));
        const QString folder = dir.filePath(QStringLiteral("clip.mov"));
        QVERIFY(!VideoFormat::fromFile(folder));
        QVERIFY(!AudioExtraction::supportedSource(folder));
        // The same extension is known by its raw value, so the refusal above is due to the
        // directory and not to the name.
        QCOMPARE(VideoFormat::fromRawValue(QStringLiteral("mov"))->demuxer(),
                 QStringLiteral("mov"));

        const QString missing = dir.filePath(QStringLiteral("gone.mp4"));
        QVERIFY(!VideoFormat::fromFile(missing));
        QVERIFY(!AudioExtraction::supportedSource(missing));

        const QString video = dir.filePath(QStringLiteral("Interview.MKV"));
        QFile file(video);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file stays empty and is still accepted: the check needs an existing file with a
        // known extension and does not look at its content.
        file.close();
        QCOMPARE(VideoFormat::fromFile(video)->value(), VideoFormat::mkv);
        QVERIFY(AudioExtraction::supportedSource(video));
        QVERIFY(!VideoFormat::fromRawValue(QStringLiteral("opus")));
        QCOMPARE(AudioInput::fromRawValue(QStringLiteral("opus"))->demuxer(),
                 QStringLiteral("ogg"));
    }

    // Output has fewer formats than input: wav can be read, as demuxerByName shows, but cannot be
    // chosen for saving.
    void outputFormats() {
        QCOMPARE(AudioFormat::allCases().size(), 2);
        QCOMPARE(AudioFormat::allCases().first().title(), QStringLiteral("MP3"));
        QCOMPARE(AudioFormat(AudioFormat::ogg).id(), QStringLiteral("ogg"));
        QVERIFY(!AudioFormat::fromRawValue(QStringLiteral("wav")));
    }
};

QTEST_GUILESS_MAIN(MediaFormatsTest)
#include "tst_mediaformats.moc"
