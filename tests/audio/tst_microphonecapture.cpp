#include "HeldSyncs.h"
#include "MediaFixtures.h"
#include "PatientWaits.h"
#include "SoundServer.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "ToneAnalysis.h"
#include "audio/MicrophoneCapture.h"
#include "audio/TrackWriter.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <chrono>
#include <future>
#include <optional>

namespace {

const QString finished = QStringLiteral("Микрофон завершил запись.");
const QString stoppedByItself = QStringLiteral("Микрофон перестал записывать звук.");
const QString diskFellBehind = QStringLiteral("Диск не успевал сохранять звук микрофона.");
// How far a recorded sample may stray from what the sine makes of the two before it: the
// rounding to 16 bits and the server's resampling stay far below it, a lost or doubled piece
// of sound goes far beyond.
constexpr double sineTolerance = 0.002;

// The samples at which the recorded sine breaks, but for the first few, in which the server's
// resampler settles.
QList<qsizetype> sineBreaks(const QByteArray &samples, int frequency) {
    constexpr qsizetype settling = 32;
    QList<qsizetype> breaks =
        ToneAnalysis::toneBreaks(samples.mid(2 * settling), frequency, sineTolerance);
    for (qsizetype &at : breaks)
        at += settling;
    return breaks;
}

// codec, sample rate and channels of the first audio stream, by the real ffprobe.
QString streamFormat(const QString &path) {
    QProcess ffprobe;
    ffprobe.start(MediaFixtures::ffprobe(),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                   QStringLiteral("a:0"), QStringLiteral("-show_entries"),
                   QStringLiteral("stream=codec_name,sample_rate,channels"), QStringLiteral("-of"),
                   QStringLiteral("csv=p=0"), path});
    ffprobe.waitForFinished();
    return QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed();
}

} // namespace

class MicrophoneCaptureTest : public QObject {
    Q_OBJECT

private:
    SoundServer m_server;
    QStringList m_reports;

    MicrophoneCapture::Interrupted collector() {
        return [this](const QString &text) { m_reports.append(text); };
    }

    // Changes the server as a row asks; returns false when pactl failed.
    bool arrange(const QString &situation, const TempFolder &folder) {
        if (situation == QLatin1String("monitor as default input"))
            return !m_server.pactl({QStringLiteral("set-default-source"), m_server.monitor()})
                        .isNull();
        if (situation == QLatin1String("only monitors")) {
            for (const QString &device : {m_server.source(), m_server.sink()})
                if (m_server
                        .pactl({QStringLiteral("unload-module"),
                                QString::number(m_server.moduleOf(device))})
                        .isNull())
                    return false;
            return true;
        }
        if (situation == QLatin1String("no sound server"))
            qputenv("PULSE_SERVER",
                    ("unix:" + folder.filePath(QStringLiteral("none"))).toLocal8Bit());
        return true;
    }

private slots:
    void initTestCase() {
        TestEnvironment::prepare();
        if (!qEnvironmentVariableIsSet("PULSE_SERVER"))
            QSKIP("No sound server for the tests (PULSE_SERVER is unset).");
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    }

    void init() {
        qputenv("PULSE_SERVER", m_server.serverAddress().toLocal8Bit());
        QVERIFY2(m_server.restoreDefaults(), qPrintable(m_server.errorString()));
        m_reports.clear();
    }

    void cleanup() { TrackWriter::setBufferSecondsForTesting(0); }

    void failureTexts_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("could not start")
            << int(MicrophoneCapture::Failure::couldNotStart)
            << "Проверьте, что микрофон подключён и выбран в настройках звука системы.";
    }
    void failureTexts() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QCOMPARE(MicrophoneCapture::Failure(MicrophoneCapture::Failure::Kind(kind))
                     .localizedDescription(),
                 text);
    }

    void authorize_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("granted");
        QTest::newRow("sine input") << "" << true;
        QTest::newRow("monitor as default input") << "monitor as default input" << false;
        QTest::newRow("only monitors") << "only monitors" << false;
        QTest::newRow("no sound server") << "no sound server" << false;
    }
    void authorize() {
        QFETCH(QString, situation);
        QFETCH(bool, granted);
        TempFolder folder;
        QVERIFY2(arrange(situation, folder), qPrintable(m_server.errorString()));

        QObject context;
        std::optional<std::exception_ptr> answer;
        MicrophoneCapture::authorize(&context, [&](std::exception_ptr error) { answer = error; });
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 15000);
        if (granted) {
            QVERIFY(!*answer);
            return;
        }
        QVERIFY(*answer);
        try {
            std::rethrow_exception(*answer);
        } catch (const MicrophoneCapture::Failure &failure) {
            // No sound server or no real input: the user is sent to the microphone and the
            // sound settings, not to a permission that does not exist here.
            QCOMPARE(failure.kind(), MicrophoneCapture::Failure::couldNotStart);
        }
    }

    // Three seconds of the sine input: a 16 kHz mono 16-bit file of that length with the tone.
    void recordsTheInput() {
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("audio.wav"));
        MicrophoneCapture capture(path, collector());
        capture.start();
        QTest::qWait(3000);
        capture.stop();

        QCOMPARE(streamFormat(path), QStringLiteral("pcm_s16le,16000,1"));
        const double length = MediaFixtures::duration(path);
        QVERIFY2(qAbs(length - 3.0) <= 0.15, qPrintable(QString::number(length)));
        const QByteArray samples = ToneAnalysis::decode(path);
        const double amplitude = ToneAnalysis::toneAmplitude(samples, m_server.sineFrequency());
        QVERIFY2(amplitude > 0.1, qPrintable(QString::number(amplitude)));
        QVERIFY(ToneAnalysis::toneAmplitude(samples, 1000) < amplitude / 100);

        // The stop the owner asked for is reported once, later, on the main thread.
        QVERIFY(m_reports.isEmpty());
        CRM_TRY_COMPARE(m_reports, QStringList{finished});
        QTest::qWait(100);
        QCOMPARE(m_reports, QStringList{finished});
    }

    // The input goes away: one report, and the file keeps what was recorded.
    void inputRemovedWhileRecording() {
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("audio.wav"));
        MicrophoneCapture capture(path, collector());
        capture.start();
        QTest::qWait(700);
        QVERIFY(!m_server
                     .pactl({QStringLiteral("unload-module"),
                             QString::number(m_server.moduleOf(m_server.source()))})
                     .isNull());
        CRM_TRY_COMPARE(m_reports, QStringList{stoppedByItself});

        capture.stop();
        QTest::qWait(200);
        QCOMPARE(m_reports, QStringList{stoppedByItself});
        const QByteArray samples = ToneAnalysis::decode(path);
        QVERIFY(ToneAnalysis::seconds(samples) >= 0.4);
        const double amplitude = ToneAnalysis::toneAmplitude(samples, m_server.sineFrequency());
        QVERIFY2(amplitude > 0.1, qPrintable(QString::number(amplitude)));
    }

    void startFailures_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("destination");
        QTest::newRow("monitor as default input") << "monitor as default input"
                                                  << "audio.wav";
        QTest::newRow("no sound server") << "no sound server"
                                         << "audio.wav";
        QTest::newRow("missing folder") << ""
                                        << "gone/audio.wav";
        QTest::newRow("folder in the way") << "folder"
                                           << "audio.wav";
    }
    void startFailures() {
        QFETCH(QString, situation);
        QFETCH(QString, destination);
        TempFolder folder;
        QVERIFY2(arrange(situation, folder), qPrintable(m_server.errorString()));
        if (situation == QLatin1String("folder"))
            folder.mkdir(destination);
        const QString path = folder.filePath(destination);

        MicrophoneCapture capture(path, collector());
        try {
            capture.start();
            QFAIL("the capture started");
        } catch (const MicrophoneCapture::Failure &failure) {
            QCOMPARE(failure.kind(), MicrophoneCapture::Failure::couldNotStart);
        }
        QCOMPARE(QFileInfo(path).isDir(), situation == QLatin1String("folder"));
        QCOMPARE(QFileInfo(path).isFile(), false);
        capture.stop();
        QTest::qWait(100);
        QVERIFY(m_reports.isEmpty());
    }

    // Nothing reaches the owner once the capture is gone, and the file is complete.
    void releasedCaptureIsSilent_data() {
        QTest::addColumn<bool>("stopFirst");
        QTest::newRow("stopped, released before the report") << true;
        QTest::newRow("released while recording") << false;
    }
    void releasedCaptureIsSilent() {
        QFETCH(bool, stopFirst);
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("audio.wav"));
        auto capture = std::make_unique<MicrophoneCapture>(path, collector());
        capture->start();
        QTest::qWait(1200);
        if (stopFirst)
            capture->stop();
        capture.reset();
        QTest::qWait(200);
        QVERIFY(m_reports.isEmpty());
        const double length = MediaFixtures::duration(path);
        QVERIFY2(length >= 1.0, qPrintable(QString::number(length)));
        QVERIFY(qAbs(ToneAnalysis::seconds(ToneAnalysis::decode(path)) - length) < 0.01);
    }

    // While the disk holds a sync back, the sound goes on into the track's buffer: ending the
    // stream does not wait for the disk, and the stop, once the disk answers, writes every
    // sample the input delivered, one unbroken sine. A disk that stays slower than the sound
    // until the buffer is full is told at once, naming the microphone and the disk, and the
    // track keeps what it has, without a gap.
    void slowDisk_data() { HeldSyncs::addSlowDiskRows(); }
    void slowDisk() {
        const bool fallsBehind = HeldSyncs::slowDiskFallsBehind();
        TempFolder folder;
        const QString path = folder.filePath(QStringLiteral("audio.wav"));
        MicrophoneCapture capture(path, collector());
        // Let go before the capture, whose end would wait for the disk.
        HeldSyncs syncs;
        QElapsedTimer clock;
        clock.start();
        capture.start();
        const qint64 started = clock.elapsed();
        QVERIFY(syncs.waitForHeld(path));
        const QStringList told{fallsBehind ? diskFellBehind : finished};
        if (fallsBehind)
            // The sound fills the buffer's second in real time, however busy the machine is.
            QTRY_COMPARE_WITH_TIMEOUT(m_reports, told, 15000);
        else
            QTest::qWait(2500);
        qint64 ended = 0;
        {
            // Should the end wait for the disk, the disk answers after a while, and the check
            // below fails.
            const HeldSyncs::Deadline deadline(syncs, std::chrono::seconds(10));
            capture.endStream();
            ended = clock.elapsed();
            // Ended while the disk had still not answered.
            QVERIFY(syncs.isHeld(path));
        }

        // Stopped as the library's writes stop it, in the background.
        auto stopped = std::async(std::launch::async, [&capture] { capture.stop(); });
        syncs.releaseAll();
        QVERIFY(QTest::qWaitFor(
            [&] { return stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            patientWait));
        CRM_TRY_COMPARE(m_reports, told);
        QTest::qWait(200);
        QCOMPARE(m_reports, told);

        const QByteArray samples = ToneAnalysis::decode(path);
        const double seconds = ToneAnalysis::seconds(samples);
        // All the sound from the stream's start to its end, give or take the server's
        // fragment; of a disk that fell behind, what came before the held sync and the whole
        // buffer's second.
        const double least = fallsBehind ? 1.5 : (ended - started) / 1000.0 - 0.3;
        QVERIFY2(seconds >= least && seconds <= ended / 1000.0 + 0.1,
                 qPrintable(QStringLiteral("%1 s in the file, %2 s recorded")
                                .arg(seconds)
                                .arg((ended - started) / 1000.0)));
        QVERIFY(ToneAnalysis::toneAmplitude(samples, m_server.sineFrequency()) > 0.1);
        const QList<qsizetype> breaks = sineBreaks(samples, m_server.sineFrequency());
        QVERIFY2(breaks.isEmpty(), qPrintable(QStringLiteral("%1 breaks, the first at sample %2")
                                                  .arg(breaks.size())
                                                  .arg(breaks.value(0))));
    }
};

QTEST_GUILESS_MAIN(MicrophoneCaptureTest)
#include "tst_microphonecapture.moc"
