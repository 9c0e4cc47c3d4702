/*
 * Tests the WAV writer at three levels: what the header states during and after writing, which
 * destinations it opens or refuses, and whether a recording survives its process being killed. The
 * first two drive a `WavWriter` directly and read the file back both as raw bytes and through a
 * decoder. For the last, this same program starts itself again with an environment variable set,
 * which makes `main` record instead of running tests. The child prints one line once both captures
 * run, and the parent waits for it before timing the recording and killing the child.
 */
#include "MediaFixtures.h"
#include "SoundServer.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "ToneAnalysis.h"
#include "audio/MicrophoneCapture.h"
#include "audio/SystemAudioCapture.h"
#include "audio/WavWriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <cerrno>
#include <cstdio>

namespace {

constexpr int rate = 16000;
// Two bytes for each 16-bit sample of the single channel: 32000 bytes a second.
constexpr int bytesPerSecond = rate * 2;

// Set for the child process of the crash test: the folder it records into until it is killed.
const char *const childVariable = "CRM_TEST_RECORD_UNTIL_KILLED";

// Reads a little-endian 32-bit number by starting at its highest byte: 80 3E 00 00 gives 0x3E80,
// or 16000. The cast to `quint8` keeps a byte of 0x80 or more from being sign-extended over the
// rest.
quint32 field(const QByteArray &file, int offset) {
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | quint8(file.at(offset + i));
    return value;
}

// A 440 Hz sine as 16-bit little-endian mono: 0.5 seconds make 8000 samples, or 16000 bytes. The
// array may start uninitialized because the loop writes both bytes of each sample.
QByteArray tone(double seconds) {
    QByteArray samples(int(seconds * rate) * 2, Qt::Uninitialized);
    for (int i = 0; i < samples.size() / 2; ++i) {
        const auto value = qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
        samples[2 * i] = char(value & 0xFF);
        samples[2 * i + 1] = char((value >> 8) & 0xFF);
    }
    return samples;
}

} // namespace

class WavWriterTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    // While recording, the header states what the last commit wrote; what it states is always
    // a playable file.
    void headerWhileRecording_data() {
        QTest::addColumn<double>("written");
        QTest::addColumn<double>("statedWhileOpen"); // the seconds committed last
        QTest::newRow("before the first commit") << 0.5 << 0.0;
        // Commits fall at 1.0 and 2.0 seconds, so the last half second is in the file but not yet
        // in the header.
        QTest::newRow("between commits") << 2.5 << 2.0;
        QTest::newRow("on a commit") << 3.0 << 3.0;
    }
    void headerWhileRecording() {
        QFETCH(double, written);
        QFETCH(double, statedWhileOpen);
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("audio.wav"));
        WavWriter writer;
        QCOMPARE(writer.open(path, rate, 1, true), 0);
        const QByteArray samples = tone(written);
        // A tenth of a second, 3200 bytes. It divides a second evenly, which the commit condition
        // below needs: the tenth chunk starts at 28800 and ends at exactly 32000.
        const int chunk = bytesPerSecond / 10;
        for (int at = 0; at < samples.size(); at += chunk) {
            QCOMPARE(writer.write(samples.constData() + at, qMin(chunk, samples.size() - at)), 0);
            // A commit a second, as the track's writer makes them.
            if ((at + chunk) % bytesPerSecond == 0)
                QCOMPARE(writer.commit(), 0);
        }

        QByteArray file = TempFolder::read(path);
        // Written samples must reach the file at once, committed or not: 2.5 seconds give 80044
        // bytes while the writer is still open.
        QCOMPARE(file.size(), 44 + samples.size());
        // Offset 40 holds the size of the sample data. Offset 4 holds the size of all that follows
        // its own field, which is the data plus the 44 header bytes less the first 8, hence 36
        // more.
        QCOMPARE(field(file, 40), quint32(statedWhileOpen * bytesPerSecond));
        QCOMPARE(field(file, 4), field(file, 40) + 36);
        // Playable as it stands (a header stating no data yet reads as a stream to its end).
        const double playable = ToneAnalysis::seconds(ToneAnalysis::decode(path));
        QVERIFY(playable >= statedWhileOpen && playable <= written);

        // Closing must bring the header up to the full length without a last commit: from 64000 to
        // 80000 bytes in the "between commits" row.
        QCOMPARE(writer.close(), 0);
        QVERIFY(!writer.isOpen());
        file = TempFolder::read(path);
        QCOMPARE(file.left(4), QByteArray("RIFF"));
        QCOMPARE(field(file, 40), quint32(samples.size()));
        QCOMPARE(field(file, 4), quint32(samples.size() + 36));
        QCOMPARE(ToneAnalysis::decode(path), samples);
    }

    void opening_data() {
        QTest::addColumn<QString>("setup"); // what is at the destination beforehand
        QTest::addColumn<bool>("exclusive");
        // The `errno` value `open` returns, 0 for success.
        QTest::addColumn<int>("error");
        QTest::newRow("new file") << "" << true << 0;
        QTest::newRow("existing file kept") << "file" << true << EEXIST;
        QTest::newRow("existing file replaced") << "file" << false << 0;
        QTest::newRow("folder in the way") << "folder" << false << EISDIR;
        QTest::newRow("missing parent folder") << "no parent" << true << ENOENT;
        // Never written through a symbolic link, at the name or on the way below the base.
        QTest::newRow("link in its place") << "link" << false << ELOOP;
        QTest::newRow("meeting folder swapped for a link") << "swapped" << false << ENOTDIR;
    }
    void opening() {
        QFETCH(QString, setup);
        QFETCH(bool, exclusive);
        QFETCH(int, error);
        TempFolder folder;
        QString path = folder.filePath(QStringLiteral("system.wav"));
        const QByteArray earlier("earlier content");
        if (setup == QLatin1String("file"))
            folder.write(QStringLiteral("system.wav"), earlier);
        else if (setup == QLatin1String("folder"))
            folder.mkdir(QStringLiteral("system.wav"));
        else if (setup == QLatin1String("no parent"))
            path = folder.filePath(QStringLiteral("gone/system.wav"));
        // Made for every row: it is the target both link rows point at, and the check at the end
        // shows that no row changed it.
        const QString elsewhere = folder.write(QStringLiteral("outside/system.wav"), earlier);
        BeneathPath place(path);
        if (setup == QLatin1String("link")) {
            QVERIFY(QFile::link(elsewhere, path));
        } else if (setup == QLatin1String("swapped")) {
            QVERIFY(QFile::link(folder.filePath(QStringLiteral("outside")),
                                folder.filePath(QStringLiteral("meeting"))));
            // Given as a base and a path below it, so that the link "meeting" lies on the part
            // below the base.
            place = BeneathPath(folder.path(), QStringLiteral("meeting/system.wav"));
        }

        WavWriter writer;
        QCOMPARE(writer.open(place, rate, 1, exclusive), error);
        QCOMPARE(writer.isOpen(), error == 0);
        if (error == 0) {
            QCOMPARE(writer.close(), 0);
            // The header alone. For a replaced file this also shows that nothing of the earlier
            // content is left behind it.
            QCOMPARE(TempFolder::read(path).size(), 44);
            QCOMPARE(ToneAnalysis::decode(path), QByteArray());
        } else if (setup == QLatin1String("file")) {
            QCOMPARE(TempFolder::read(path), earlier);
        } else if (setup == QLatin1String("folder")) {
            QVERIFY(QFileInfo(path).isDir());
        }
        QCOMPARE(TempFolder::read(elsewhere), earlier);
        QCOMPARE(writer.write("\0\0", 2), EBADF); // closed, or never opened
        QCOMPARE(writer.commit(), EBADF);
    }

    // A recording process killed outright leaves both tracks playable, lacking at most the
    // last moments.
    void killedRecordingStaysPlayable() {
        if (!qEnvironmentVariableIsSet("PULSE_SERVER"))
            QSKIP("No sound server for the tests (PULSE_SERVER is unset).");
        SoundServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        TempFolder folder;

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable), folder.path());
        child.setProcessEnvironment(environment);
        // Errors of the child go straight to the test's own output, while its standard output
        // stays on the pipe for the line awaited below.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QByteArray said;
        // Output may arrive in pieces, so it is gathered up to the line's end. The loop also ends
        // when nothing comes for 15 seconds or the child exits, and the comparison after it then
        // fails.
        while (!said.contains('\n') && child.waitForReadyRead(15000))
            said += child.readAllStandardOutput();
        QCOMPARE(said.trimmed(), QByteArray("recording"));
        QTest::qWait(2500);
        child.kill(); // SIGKILL: nothing of the program runs any more
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        for (const QString &name : {QStringLiteral("audio.wav"), QStringLiteral("system.wav")}) {
            const QString path = folder.filePath(name);
            // The lower bound below is 2.5 seconds less the one second of lag, with 0.1 to spare;
            // the upper one leaves room for a slow start or kill.
            const double length = MediaFixtures::duration(path);
            // 2.5 s were recorded at least; the header may lag by up to a second.
            QVERIFY2(length >= 1.4 && length <= 6,
                     qPrintable(name + u' ' + QString::number(length)));
            QVERIFY(qAbs(ToneAnalysis::seconds(ToneAnalysis::decode(path)) - length) < 0.01);
        }
        // The microphone's sine is in its track.
        const QByteArray microphone =
            ToneAnalysis::decode(folder.filePath(QStringLiteral("audio.wav")));
        QVERIFY(ToneAnalysis::toneAmplitude(microphone, server.sineFrequency()) > 0.1);
    }
};

// The child of killedRecordingStaysPlayable: records both tracks until it is killed.
static int recordUntilKilled(int argc, char **argv) {
    // The capture objects live inside the `try` block and in this frame, so they keep recording
    // for as long as `exec` runs. An error from either ends the child with code 1 before it prints
    // its line, and the parent's comparison fails.
    QCoreApplication app(argc, argv);
    const QString folder = qEnvironmentVariable(childVariable);
    try {
        MicrophoneCapture microphone(folder + QStringLiteral("/audio.wav"), {});
        microphone.start();
        SystemAudioCapture system(folder + QStringLiteral("/system.wav"));
        system.start();
        system.beginWriting();
        std::puts("recording");
        // Standard output is a pipe here and so fully buffered; without the flush the parent would
        // wait in vain for the line.
        std::fflush(stdout);
        return app.exec();
    } catch (const LocalizedError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

int main(int argc, char **argv) {
    // Decided before any test object exists, so the child never runs the tests and cannot start
    // children of its own. The parent sets the variable only in the environment it hands to the
    // child.
    if (qEnvironmentVariableIsSet(childVariable))
        return recordUntilKilled(argc, argv);
    QCoreApplication app(argc, argv);
    WavWriterTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wavwriter.moc"
