#include "MediaFixtures.h"
#include "OwnProcess.h"
#include "PatientWaits.h"
#include "SoundServer.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "ToneAnalysis.h"
#include "audio/AudioFragmentPlayer.h"

#include <QtTest>

#include <atomic>

namespace {

const char childVariable[] = "CRM_TEST_CLIP_LIBRARIES";

AudioFragment fragment() {
    AudioFragment result;
    result.source = QStringLiteral("/meeting/audio.wav");
    result.timestamp = QStringLiteral("[0:00:01]");
    result.trackName = QStringLiteral("Запись");
    result.start = 1;
    result.duration = 1;
    return result;
}

} // namespace

// The clip player on a system that lacks a library the player or Qt's media backend needs, or
// has a damaged one, for the whole process: Qt itself would abort where its backend does not
// load. This program links neither Qt Multimedia nor any of those libraries, as the program's
// start does, so that its child runs without them.
class ClipPlayerLibrariesTest : public QObject {
    Q_OBJECT

private:
    SoundServer m_server;

private slots:
    void initTestCase() {
        // As the program's main does, before anything of Qt Multimedia is used.
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        TestEnvironment::prepare();
        if (qEnvironmentVariableIsSet(childVariable))
            return;
        if (!qEnvironmentVariableIsSet("PULSE_SERVER"))
            QSKIP("No sound server for the tests (PULSE_SERVER is unset).");
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    }

    void withoutSystemLibrary_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("state"); // hidden, without functions, an empty file
        QTest::addColumn<QString>("text");
        const QList<std::pair<QString, QString>> libraries{
            {QStringLiteral("libpulse.so.0"), QStringLiteral("libpulse0")},
            {QStringLiteral("libcrypto.so.3"), QStringLiteral("libssl3")},
            {QStringLiteral("libssl.so.3"), QStringLiteral("libssl3")},
        };
        for (const auto &[library, package] : libraries) {
            const QString missing =
                QStringLiteral("Не найдена системная библиотека %1. Установите пакет %2.")
                    .arg(library, package);
            const QString damaged = QStringLiteral("Системная библиотека %1 повреждена или другой "
                                                   "версии. Переустановите пакет %2.")
                                        .arg(library, package);
            QTest::addRow("%s missing", qPrintable(library))
                << library << QStringLiteral("hidden") << missing;
            QTest::addRow("%s without functions", qPrintable(library))
                << library << QStringLiteral("without functions") << damaged;
            QTest::addRow("%s an empty file", qPrintable(library))
                << library << QStringLiteral("an empty file") << damaged;
        }
    }
    // A click fails naming the library and its package, before any clip is cut, and so does
    // the next; nothing is heard, and the program goes on.
    void withoutSystemLibrary() {
        QFETCH(QString, library);
        QFETCH(QString, state);
        QFETCH(QString, text);
        if (const QString clipPath = qEnvironmentVariable(childVariable); !clipPath.isEmpty()) {
            const QByteArray clip = TempFolder::read(clipPath);
            QVERIFY(!clip.isEmpty());
            std::atomic<int> cuts{0};
            AudioFragmentPlayer player([&](const QString &, double, double) {
                ++cuts;
                return clip;
            });
            QList<AudioFragmentPlayer::State::Kind> seen;
            connect(&player, &AudioFragmentPlayer::stateChanged, this,
                    [&] { seen.append(player.state().kind); });
            for (int click = 0; click < 2; ++click) {
                player.play(fragment());
                CRM_TRY_COMPARE(player.state().kind, AudioFragmentPlayer::State::failed);
                QCOMPARE(player.state().message,
                         QStringLiteral("Не удалось прослушать фрагмент. ") + text);
            }
            QCOMPARE(cuts.load(), 0);
            QVERIFY(!seen.contains(AudioFragmentPlayer::State::playing));
            return;
        }
        TempFolder folder;
        const QString clip = MediaFixtures::create(
            MediaFixtures::mp3, folder.filePath(QStringLiteral("clip.mp3")), 1.0, 1000);
        const QString damaged = folder.mkdir(QStringLiteral("damaged"));
        QProcessEnvironment environment =
            state == u"hidden"              ? OwnProcess::hidingLibraries({library})
            : state == u"without functions" ? OwnProcess::emptyingLibraries({library})
                                            : OwnProcess::truncatingLibraries({library}, damaged);
        // A child that aborts is reported at once: Qt Test's stack dump, which attaches a
        // debugger to it, can hang for minutes.
        environment.insert(QStringLiteral("QTEST_DISABLE_STACK_DUMP"), QStringLiteral("1"));
        auto listening = m_server.record(m_server.monitor());
        QVERIFY2(listening, qPrintable(m_server.errorString()));
        const OwnProcess child =
            OwnProcess::run(QString::fromLatin1(childVariable), clip, environment);
        CRM_VERIFY_PASSED(child);
        QCOMPARE(ToneAnalysis::rms(listening->finish()), 0.0);
    }
};

QTEST_MAIN(ClipPlayerLibrariesTest)
#include "tst_clipplayerlibraries.moc"
