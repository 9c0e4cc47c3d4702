#include "HeldSyncs.h"
#include "MediaFixtures.h"
#include "PatientWaits.h"
#include "SoundServer.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "ToneAnalysis.h"
#include "audio/SystemAudioCapture.h"
#include "audio/TrackWriter.h"
#include "platform/HostTime.h"

#include <QDir>
#include <QtTest>

#include <chrono>
#include <future>

#include <pulse/def.h>

namespace {

constexpr int toneFrequency = 1000;
// How far a recorded sample may stray from what the tone makes of the two before it (see
// toneBreaks): the server's resampling stays below it, a lost piece of sound goes beyond.
constexpr double toneTolerance = 0.002;
// A sample this loud belongs to the played tone (an eighth of full scale).
constexpr double toneLevel = 0.02;

// Threads of this process whose system name is the capture's (the system keeps 15 bytes).
int captureThreads() {
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (TempFolder::read(tasks.filePath(task + QStringLiteral("/comm"))).trimmed() ==
            QByteArray("com.corvane.qui"))
            ++count;
    return count;
}

} // namespace

class SystemAudioCaptureTest : public QObject {
    Q_OBJECT

private:
    SoundServer m_server;
    TempFolder m_media;
    QString m_tone;     // one second of toneFrequency
    QString m_longTone; // two seconds of it

private slots:
    void initTestCase() {
        TestEnvironment::prepare();
        if (!qEnvironmentVariableIsSet("PULSE_SERVER"))
            QSKIP("No sound server for the tests (PULSE_SERVER is unset).");
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_tone = MediaFixtures::create(
            MediaFixtures::wav, m_media.filePath(QStringLiteral("tone.wav")), 1.0, toneFrequency);
        m_longTone = MediaFixtures::create(MediaFixtures::wav,
                                           m_media.filePath(QStringLiteral("long tone.wav")), 2.0,
                                           toneFrequency);
    }

    void init() {
        qputenv("PULSE_SERVER", m_server.serverAddress().toLocal8Bit());
        QVERIFY2(m_server.restoreDefaults(), qPrintable(m_server.errorString()));
    }

    void cleanup() { TrackWriter::setBufferSecondsForTesting(0); }

    void failureText_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("server code") << "Не удалось подключить системный звук" << 6
                                     << "Не удалось подключить системный звук (PulseAudio 6).";
        QTest::newRow("negative") << "Не удалось запустить системную дорожку" << -50
                                  << "Не удалось запустить системную дорожку (PulseAudio -50).";
    }
    void failureText() {
        QFETCH(QString, operation);
        QFETCH(int, status);
        QFETCH(QString, text);
        QCOMPARE(SystemAudioCapture::Failure(operation, status).localizedDescription(), text);
    }

    void constructionFailures_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::newRow("destination exists")
            << "file"
            << "Не удалось создать WAV для системного звука" << int(PA_ERR_EXIST);
        QTest::newRow("missing folder")
            << "no folder"
            << "Не удалось создать WAV для системного звука" << int(PA_ERR_NOENTITY);
        QTest::newRow("no sound server")
            << "no server"
            << "Не удалось подключить системный звук" << int(PA_ERR_CONNECTIONREFUSED);
    }
    void constructionFailures() {
        QFETCH(QString, situation);
        QFETCH(QString, operation);
        QFETCH(int, status);
        TempFolder folder;
        QString path = folder.filePath(QStringLiteral("system.wav"));
        if (situation == QLatin1String("file"))
            folder.write(QStringLiteral("system.wav"), "earlier");
        else if (situation == QLatin1String("no folder"))
            path = folder.filePath(QStringLiteral("gone/system.wav"));
        else if (situation == QLatin1String("no server"))
            qputenv("PULSE_SERVER",
                    ("unix:" + folder.filePath(QStringLiteral("none"))).toLocal8Bit());

        try {
            SystemAudioCapture capture(path);
            QFAIL("the capture was created");
        } catch (const SystemAudioCapture::Failure &failure) {
            QCOMPARE(failure.operation(), operation);
            QCOMPARE(failure.status(), status);
        }
        QCOMPARE(captureThreads(), 0);
        if (situation == QLatin1String("file"))
            QCOMPARE(TempFolder::read(path), QByteArray("earlier"));
        QCOMPARE(SystemAudioCapture::isAvailable(), situation != QLatin1String("no server"));
    }

    // Only what plays after beginWriting() is written; the file grows in silence too.
    void writesFromBeginWriting_data() {
        QTest::addColumn<bool>("toneBefore");
        QTest::addColumn<bool>("toneAfter");
        QTest::newRow("tone after beginWriting") << false << true;
        QTest::newRow("silence") << false << false;
        QTest::newRow("tone before beginWriting") << true << false;
    }
    void writesFromBeginWriting() {
        QFETCH(bool, toneBefore);
        QFETCH(bool, toneAfter);
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("system.wav"));
        const quint64 created = HostTime::now();
        SystemAudioCapture capture(path);
        capture.start();
        QCOMPARE(captureThreads(), 1);
        if (toneBefore) {
            QVERIFY2(m_server.play(m_tone), qPrintable(m_server.errorString()));
            QTest::qWait(300);
        }
        capture.beginWriting();
        if (toneAfter) {
            QVERIFY2(m_server.play(m_tone), qPrintable(m_server.errorString()));
            CRM_TRY_VERIFY(capture.hasSignal());
        }
        // The sound server's samples come in real time, and reach the file later on a busy
        // machine: it is given 0.8 s of them (16 kHz mono, 16 bits, after a 44-byte header).
        const auto written = [&] { return (QFileInfo(path).size() - 44) / 2.0 / 16000; };
        QVERIFY2(patientlyWaitFor([&] { return written() >= 0.8; }),
                 qPrintable(QString::number(written())));
        QCOMPARE(capture.hasSignal(), toneAfter);

        const SystemAudioCapture::Result result = capture.stop();
        const quint64 stopped = HostTime::now();
        QCOMPARE(captureThreads(), 0);
        QCOMPARE(result.hasSignal, toneAfter);
        QCOMPARE(result.error, 0);
        QVERIFY(result.firstHostTime);
        QVERIFY(*result.firstHostTime > created && *result.firstHostTime < stopped);
        // Stopping again changes nothing.
        QCOMPARE(capture.stop(), result);
        QCOMPARE(capture.hasSignal(), toneAfter);

        const QByteArray samples = ToneAnalysis::decode(path);
        QVERIFY2(ToneAnalysis::seconds(samples) >= 0.7,
                 qPrintable(QString::number(ToneAnalysis::seconds(samples))));
        const double tone = ToneAnalysis::toneAmplitude(samples, toneFrequency);
        if (toneAfter) {
            QVERIFY2(tone > 0.03, qPrintable(QString::number(tone)));
            // The microphone's sine plays elsewhere and is not on the output's monitor.
            QVERIFY(ToneAnalysis::toneAmplitude(samples, m_server.sineFrequency()) < tone / 100);
        } else {
            QCOMPARE(ToneAnalysis::rms(samples), 0.0);
        }
    }

    // The output goes away while recording: the track keeps what it had and the result says
    // that it ended early.
    void outputRemovedWhileRecording() {
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("system.wav"));
        SystemAudioCapture capture(path);
        capture.start();
        capture.beginWriting();
        QTest::qWait(600);
        QVERIFY(!m_server
                     .pactl({QStringLiteral("unload-module"),
                             QString::number(m_server.moduleOf(m_server.sink()))})
                     .isNull());
        QTest::qWait(300);
        const SystemAudioCapture::Result result = capture.stop();
        QVERIFY(result.error != 0);
        QVERIFY(result.firstHostTime);
        QVERIFY(ToneAnalysis::seconds(ToneAnalysis::decode(path)) >= 0.3);
    }

    // While the disk holds a sync back, the sound goes on into the track's buffer: what the
    // capture found is read and the stream ends without waiting for the disk, and the stop,
    // once the disk answers, writes every sample delivered: the whole tone, unbroken. A disk
    // that stays slower than the sound until the buffer is full is told at once in what the
    // capture found, and the track keeps what it has, ending in the tone without a gap.
    void slowDisk_data() { HeldSyncs::addSlowDiskRows(); }
    void slowDisk() {
        const bool fallsBehind = HeldSyncs::slowDiskFallsBehind();
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("system.wav"));
        SystemAudioCapture capture(path);
        // Let go before the capture, whose end would wait for the disk.
        HeldSyncs syncs;
        capture.start();
        capture.beginWriting();
        QVERIFY(syncs.waitForHeld(path));
        QVERIFY2(m_server.play(m_longTone), qPrintable(m_server.errorString()));
        SystemAudioCapture::Result sofar;
        {
            // Should a read or the end wait for the disk, the disk answers after a while, and
            // the check below fails.
            const HeldSyncs::Deadline deadline(syncs, std::chrono::seconds(10));
            CRM_TRY_VERIFY(capture.hasSignal());
            // The buffer's second filled in real time while the tone played; the tone's end has
            // passed the server's latency.
            QTRY_COMPARE_WITH_TIMEOUT(capture.resultSoFar().fellBehind, fallsBehind, 1000);
            QTest::qWait(300);
            sofar = capture.resultSoFar();
            capture.endStream();
            // Read and ended while the disk had still not answered.
            QVERIFY(syncs.isHeld(path));
        }
        QVERIFY(sofar.hasSignal);
        QVERIFY(sofar.firstHostTime);
        QCOMPARE(sofar.error, 0);
        QCOMPARE(sofar.fellBehind, fallsBehind);

        // Stopped as the library's writes stop it, in the background.
        auto stopped = std::async(std::launch::async, [&capture] { return capture.stop(); });
        syncs.releaseAll();
        QVERIFY(QTest::qWaitFor(
            [&] { return stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            patientWait));
        QCOMPARE(stopped.get(), sofar);

        const QByteArray samples = ToneAnalysis::decode(path);
        const auto tone = ToneAnalysis::loudSpan(samples, toneLevel);
        QVERIFY(tone);
        // Every sample of the tone, but for the resampler's way into and out of it: the whole
        // tone, or, when the buffer filled, the tone to the track's end.
        const qsizetype edge = 32;
        const qsizetype last = samples.size() / 2 - 1;
        if (fallsBehind) {
            QVERIFY2(last - tone->second < ToneAnalysis::sampleRate / toneFrequency,
                     qPrintable(QString::number(last - tone->second)));
            QVERIFY2(ToneAnalysis::seconds(samples) >= 1.5,
                     qPrintable(QString::number(ToneAnalysis::seconds(samples))));
        } else {
            const double seconds =
                (tone->second - tone->first + 1) / double(ToneAnalysis::sampleRate);
            QVERIFY2(qAbs(seconds - 2.0) < 0.02, qPrintable(QString::number(seconds)));
        }
        const qsizetype from = tone->first + edge;
        const qsizetype to = fallsBehind ? last : tone->second - edge;
        const QList<qsizetype> breaks = ToneAnalysis::toneBreaks(
            samples.mid(2 * from, 2 * (to - from)), toneFrequency, toneTolerance);
        QVERIFY2(breaks.isEmpty(),
                 qPrintable(QStringLiteral("%1 breaks, the first %2 samples into the tone")
                                .arg(breaks.size())
                                .arg(breaks.value(0) + edge)));
    }

    // Last: without any output the server stays without one.
    void withoutOutputs() {
        QVERIFY2(m_server.removeAllOutputs(), qPrintable(m_server.errorString()));
        QVERIFY(!SystemAudioCapture::isAvailable());
        TempFolder folder;
        try {
            SystemAudioCapture capture(folder.filePath(QStringLiteral("system.wav")));
            QFAIL("the capture was created");
        } catch (const SystemAudioCapture::Failure &failure) {
            QCOMPARE(failure.operation(),
                     QStringLiteral("Не удалось прочитать формат системного звука"));
            QCOMPARE(failure.status(), int(PA_ERR_NOENTITY));
        }
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("system.wav"))));
    }
};

QTEST_GUILESS_MAIN(SystemAudioCaptureTest)
#include "tst_systemaudiocapture.moc"
