#include "MediaFixtures.h"
#include "OwnProcess.h"
#include "PatientWaits.h"
#include "SoundServer.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "ToneAnalysis.h"
#include "audio/AudioExtraction.h"
#include "audio/AudioFragmentPlayer.h"
#include "platform/BundleLocations.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSemaphore>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <map>
#include <memory>

namespace {

const QString prefix = QStringLiteral("Не удалось прослушать фрагмент. ");

// Clips cut on command: each source's preview waits until the test releases it, then returns
// the clip named after the source ("fail" throws instead).
struct ScriptedPreview {
    std::map<QString, QSemaphore> gates; // fixed before the first preview runs
    std::map<QString, QByteArray> clips;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};

    QByteArray cut(const QString &source) {
        ++started;
        gates.at(source).acquire();
        ++finished;
        if (source == QLatin1String("fail"))
            throw AudioExtraction::Failure(AudioExtraction::Failure::noAudio);
        return clips.at(source);
    }
};

AudioFragment fragment(const QString &source, double duration = 1) {
    AudioFragment result;
    result.source = source;
    result.timestamp = QStringLiteral("[0:00:01]");
    result.trackName = QStringLiteral("Запись");
    result.start = 1;
    result.duration = duration;
    return result;
}

QString describe(const AudioFragmentPlayer::State &state) {
    switch (state.kind) {
    case AudioFragmentPlayer::State::idle:
        return QStringLiteral("idle");
    case AudioFragmentPlayer::State::loading:
        return QStringLiteral("loading ") + state.fragment.source;
    case AudioFragmentPlayer::State::playing:
        return QStringLiteral("playing ") + state.fragment.source;
    case AudioFragmentPlayer::State::failed:
        return QStringLiteral("failed ") + state.message;
    }
    return {};
}

} // namespace

class AudioFragmentPlayerTest : public QObject {
    Q_OBJECT

private:
    SoundServer m_server;
    TempFolder m_media;
    QByteArray m_shortClip; // MP3, 0.4 s
    QByteArray m_longClip;  // MP3, 3 s

    std::shared_ptr<ScriptedPreview> script() {
        auto preview = std::make_shared<ScriptedPreview>();
        for (const char *name : {"a", "b", "long", "fail", "garbage"})
            preview->gates[QString::fromLatin1(name)];
        preview->clips[QStringLiteral("a")] = m_shortClip;
        preview->clips[QStringLiteral("b")] = m_shortClip;
        preview->clips[QStringLiteral("long")] = m_longClip;
        preview->clips[QStringLiteral("garbage")] = QByteArray(4096, 'x');
        return preview;
    }

private slots:
    void initTestCase() {
        // As the program's main does, before anything of Qt Multimedia is used.
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        TestEnvironment::prepare();
        if (!qEnvironmentVariableIsSet("PULSE_SERVER"))
            QSKIP("No sound server for the tests (PULSE_SERVER is unset).");
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_shortClip = TempFolder::read(MediaFixtures::create(
            MediaFixtures::mp3, m_media.filePath(QStringLiteral("short.mp3")), 0.4, 1000));
        m_longClip = TempFolder::read(MediaFixtures::create(
            MediaFixtures::mp3, m_media.filePath(QStringLiteral("long.mp3")), 3.0, 1000));
        QVERIFY(!m_shortClip.isEmpty() && !m_longClip.isEmpty());
    }

    void fragmentFromCue_data() {
        QTest::addColumn<double>("cueStart");
        QTest::addColumn<double>("nextStart"); // negative: none
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("duration");
        QTest::newRow("no next line") << 10.0 << -1.0 << 0.0 << 10.0 << 23.0;
        QTest::newRow("next line 0.2 s later") << 10.0 << 10.2 << 0.0 << 10.0 << 0.5;
        QTest::newRow("next line 40 s later") << 10.0 << 50.0 << 0.0 << 10.0 << 23.0;
        QTest::newRow("within bounds, with offset") << 12.5 << 15.0 << 0.5 << 12.0 << 2.5;
        QTest::newRow("offset beyond the start") << 1.0 << 4.0 << 2.5 << 0.0 << 1.5;
        QTest::newRow("offset beyond, no next line") << 1.0 << -1.0 << 2.5 << 0.0 << 23.0;
    }
    void fragmentFromCue() {
        QFETCH(double, cueStart);
        QFETCH(double, nextStart);
        QFETCH(double, offset);
        QFETCH(double, start);
        QFETCH(double, duration);
        SpeakerTranscript::PlaybackCue cue;
        cue.track = SpeakerTranscript::AudioTrack::system;
        cue.timestamp = QStringLiteral("[0:00:10]");
        cue.start = cueStart;
        if (nextStart >= 0)
            cue.nextStart = nextStart;
        const AudioFragment made(QStringLiteral("/m/system.wav"), cue,
                                 QStringLiteral("Системный звук"), offset);
        QCOMPARE(made.source, QStringLiteral("/m/system.wav"));
        QCOMPARE(made.timestamp, QStringLiteral("[0:00:10]"));
        QCOMPARE(made.trackName, QStringLiteral("Системный звук"));
        QCOMPARE(made.start, start);
        QCOMPARE(made.duration, duration);
    }

    // Each row is a script of clicks, finished clips and waits, and the states the page saw.
    // Clips that were replaced or stopped never change the state, whenever they arrive.
    void stateSequences_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("states");
        QTest::newRow("plays to the end") << QStringList{"play a", "release a", "await idle"}
                                          << QStringList{"loading a", "playing a", "idle"};
        QTest::newRow("second click, its clip first")
            << QStringList{"play a",          "play b",    "release b",
                           "await playing b", "release a", "await idle"}
            << QStringList{"loading a", "idle", "loading b", "playing b", "idle"};
        QTest::newRow("second click, the first clip first")
            << QStringList{"play a", "play b", "release a", "release b", "await idle"}
            << QStringList{"loading a", "idle", "loading b", "playing b", "idle"};
        QTest::newRow("stopped while cutting")
            << QStringList{"play a", "stop", "release a"} << QStringList{"loading a", "idle"};
        QTest::newRow("click while playing")
            << QStringList{"play long", "release long", "await playing long",
                           "play a",    "release a",    "await idle"}
            << QStringList{"loading long", "playing long", "idle",
                           "loading a",    "playing a",    "idle"};
        QTest::newRow("stopped while playing")
            << QStringList{"play long", "release long", "await playing long", "stop"}
            << QStringList{"loading long", "playing long", "idle"};
        QTest::newRow("cutting fails")
            << QStringList{"play fail", "release fail"}
            << QStringList{"loading fail", "failed " + prefix + "В этой записи нет аудиодорожки."};
        QTest::newRow("clip is not audio")
            << QStringList{"play garbage", "release garbage", "await failed"}
            << QStringList{"loading garbage", "failed " + prefix + "Ошибка чтения аудио."};
        QTest::newRow("a failure gives way to the next click")
            << QStringList{"play fail", "release fail", "await failed",
                           "play a",    "release a",    "await idle"}
            << QStringList{"loading fail", "failed " + prefix + "В этой записи нет аудиодорожки.",
                           "idle",         "loading a",
                           "playing a",    "idle"};
    }
    void stateSequences() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, states);
        auto preview = script();
        AudioFragmentPlayer player(
            [preview](const QString &source, double, double) { return preview->cut(source); });
        QStringList seen;
        connect(&player, &AudioFragmentPlayer::stateChanged, this,
                [&] { seen.append(describe(player.state())); });

        int plays = 0;
        for (const QString &step : steps) {
            const QString action = step.section(u' ', 0, 0);
            const QString argument = step.section(u' ', 1);
            if (action == QLatin1String("play")) {
                player.play(fragment(argument));
                ++plays;
            } else if (action == QLatin1String("release")) {
                preview->gates.at(argument).release();
            } else if (action == QLatin1String("stop")) {
                player.stop();
            } else if (action == QLatin1String("await")) {
                QTRY_VERIFY_WITH_TIMEOUT(describe(player.state()).startsWith(argument), 15000);
            }
        }
        // Every clip has been cut and handed back, and late reports had their chance.
        CRM_TRY_COMPARE(preview->finished.load(), plays);
        QTest::qWait(300);
        QCOMPARE(seen, states);
    }

    // The page goes away while its clip is cut: FFmpeg's result is dropped, nothing plays.
    void releasedWhileCutting() {
        auto preview = script();
        auto player = std::make_unique<AudioFragmentPlayer>(
            [preview](const QString &source, double, double) { return preview->cut(source); });
        player->play(fragment(QStringLiteral("a")));
        CRM_TRY_COMPARE(preview->started.load(), 1);
        player.reset();
        auto listening = m_server.record(m_server.monitor());
        QVERIFY(listening);
        preview->gates.at(QStringLiteral("a")).release();
        CRM_TRY_COMPARE(preview->finished.load(), 1);
        QTest::qWait(500);
        QCOMPARE(ToneAnalysis::rms(listening->finish()), 0.0);
    }

    // A real clip cut from a recording by FFmpeg comes out of the default output.
    void clipIsHeard() {
        const QString recording = MediaFixtures::create(
            MediaFixtures::wav, m_media.filePath(QStringLiteral("meeting.wav")), 4.0, 1000);
        const AudioFragment stretch = fragment(recording, 1.5);
        auto listening = m_server.record(m_server.monitor());
        QVERIFY2(listening, qPrintable(m_server.errorString()));
        AudioFragmentPlayer player;
        QStringList seen;
        connect(&player, &AudioFragmentPlayer::stateChanged, this,
                [&] { seen.append(describe(player.state())); });
        player.play(stretch);
        // Cutting and loading the clip alone take many seconds on a busy machine; a player that
        // stops on the way says in which states it has been.
        QTRY_VERIFY2_WITH_TIMEOUT(
            describe(player.state()) == QStringLiteral("idle"),
            qPrintable(QStringLiteral("states so far: ") + seen.join(QStringLiteral(" → "))),
            60000);
        QTest::qWait(200);
        const QByteArray heard = listening->finish();
        QCOMPARE(seen, (QStringList{"loading " + recording, "playing " + recording, "idle"}));

        // Where the clip plays: the 50 ms windows loud enough to be heard, about as long as the
        // stretch. The recording also holds the silence while the clip is cut and loaded, which
        // takes long on a loaded machine, so the tone is measured only from the first of them to
        // the last.
        const int window = ToneAnalysis::sampleRate / 20 * 2; // 50 ms of bytes
        int loud = 0;
        int first = -1;
        int last = -1;
        for (int at = 0; at + window <= heard.size(); at += window) {
            if (ToneAnalysis::rms(heard.mid(at, window)) > 0.02) {
                ++loud;
                first = first < 0 ? at : first;
                last = at + window;
            }
        }
        QVERIFY2(loud * 0.05 >= 1.2 && loud * 0.05 <= 1.8,
                 qPrintable(QString::number(loud * 0.05)));
        // The clip's own 1 kHz tone (an eighth of full scale in the file, about 0.08 as the sound
        // server plays it) at more than a quarter of the file's level, and nearly all of what is
        // heard: a pure tone's amplitude is √2 times its root mean square.
        const QByteArray played = heard.mid(first, last - first);
        const double tone = ToneAnalysis::toneAmplitude(played, 1000);
        const double level = ToneAnalysis::rms(played);
        QVERIFY2(tone > 0.03 && tone > 0.7 * std::sqrt(2.0) * level,
                 qPrintable(QStringLiteral("tone %1, root mean square %2").arg(tone).arg(level)));
    }

    // Clicks on time stamps in quick succession, real clips replacing each other at every
    // stage of Qt's player (opening, playing, failing on bytes that are not audio), some
    // stopped, and last the player going away while a clip plays: nothing is touched after it
    // is gone (the sanitizers watch) and the player ends in a settled state.
    void quickClicks() {
        const QByteArray clip = m_longClip;
        const QByteArray garbage(4096, 'x');
        const auto cut = [clip, garbage](const QString &source, double, double) {
            return source == QLatin1String("garbage") ? garbage : clip;
        };
        AudioFragmentPlayer player(cut);
        for (int i = 0; i < 30; ++i) {
            player.play(fragment(i % 7 == 3 ? QStringLiteral("garbage") : QStringLiteral("long")));
            QTest::qWait(i * 37 % 120);
            if (i % 5 == 4)
                player.stop();
        }
        QTRY_VERIFY_WITH_TIMEOUT(player.state().kind != AudioFragmentPlayer::State::loading, 15000);

        auto closing = std::make_unique<AudioFragmentPlayer>(cut);
        closing->play(fragment(QStringLiteral("long")));
        QTRY_COMPARE_WITH_TIMEOUT(closing->state().kind, AudioFragmentPlayer::State::playing,
                                  15000);
        closing.reset();
        QTest::qWait(300);
    }

    // An installation without the player's module: a click fails with the text of the broken
    // installation (no device or clip is blamed), before any clip is cut. The module is opened
    // once per process, so the click runs in a process of its own: this test program, asked for
    // this test alone.
    void withoutThePlaybackModule() {
        if (qEnvironmentVariableIsSet("CRM_TEST_WITHOUT_PLAYBACK")) {
            TempFolder bundle;
            BundleLocations::setRootForTesting(bundle.path());
            auto preview = script();
            AudioFragmentPlayer player(
                [preview](const QString &source, double, double) { return preview->cut(source); });
            for (int click = 0; click < 2; ++click) {
                player.play(fragment(QStringLiteral("a")));
                CRM_TRY_COMPARE(describe(player.state()),
                                "failed " + prefix +
                                    QStringLiteral("Установка программы повреждена: нет файла «") +
                                    bundle.path() +
                                    QStringLiteral("/libexec/corvane-crm/clip-playback.so». "
                                                   "Переустановите программу."));
            }
            QCOMPARE(preview->started.load(), 0);
            return;
        }
        const OwnProcess child =
            OwnProcess::run(QStringLiteral("CRM_TEST_WITHOUT_PLAYBACK"), QStringLiteral("1"));
        CRM_VERIFY_PASSED(child);
    }

    // Last: without any output device the player fails instead of hanging.
    void withoutOutputDevice() {
        QVERIFY2(m_server.removeAllOutputs(), qPrintable(m_server.errorString()));
        CRM_TRY_VERIFY(QMediaDevices::audioOutputs().isEmpty());

        auto preview = script();
        AudioFragmentPlayer player(
            [preview](const QString &source, double, double) { return preview->cut(source); });
        player.play(fragment(QStringLiteral("a")));
        preview->gates.at(QStringLiteral("a")).release();
        CRM_TRY_COMPARE(describe(player.state()),
                        "failed " + prefix + "Проверьте устройство вывода звука в системе.");
    }
};

QTEST_MAIN(AudioFragmentPlayerTest)
#include "tst_audiofragmentplayer.moc"
