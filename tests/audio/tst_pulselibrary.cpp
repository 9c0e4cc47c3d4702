#include "OwnProcess.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "Thrown.h"
#include "audio/MicrophoneCapture.h"
#include "audio/PulseRecorder.h"
#include "audio/SystemAudioCapture.h"
#include "platform/InstallationError.h"
#include "platform/LibraryOnFirstUse.h"

#include <QtTest>

#include <optional>

namespace {

// The text of what `error` holds when it is an InstallationError, else none.
std::optional<QString> installationText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const InstallationError &failure) {
        return failure.localizedDescription();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

// An installation without libpulse, with a damaged one, or with one that lacks the functions the
// recorders call: every way into recording fails with the message of a broken installation,
// again at the next try, and leaves no file; nothing aborts. libpulse is opened once per
// process, so each case runs in a process of its own.
class PulseLibraryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void recordingFailsWithoutLibpulse_data() {
        QTest::addColumn<QString>("file"); // what libpulse.so.0 is opened from
        QTest::addColumn<QString>("text");
        QTest::newRow("no libpulse")
            << "missing/libpulse.so.0"
            << "Не найдена системная библиотека libpulse.so.0: запись звука недоступна. "
               "Установите пакет libpulse0.";
        QTest::newRow("libpulse an empty file")
            << "empty/libpulse.so.0"
            << "Системная библиотека libpulse.so.0 повреждена или другой версии: запись звука "
               "недоступна. Переустановите пакет libpulse0.";
        // The first function in the list of PulseLibrary.cpp.
        QTest::newRow("libpulse without its functions")
            << "libm.so.6"
            << "В системной библиотеке libpulse.so.0 нет функции pa_context_connect: библиотека "
               "повреждена или другой версии, запись звука недоступна. Переустановите пакет "
               "libpulse0.";
    }
    void recordingFailsWithoutLibpulse() {
        QFETCH(QString, file);
        QFETCH(QString, text);
        if (const QByteArray replacement = qgetenv("CRM_TEST_LIBPULSE"); !replacement.isEmpty()) {
            LibraryOnFirstUse::replaceForTesting("libpulse.so.0", replacement.constData());
            TempFolder folder;
            const QString path = folder.filePath(QStringLiteral("audio.wav"));
            for (int attempt = 0; attempt < 2; ++attempt) {
                const auto recorder = thrown<InstallationError>([] { PulseRecorder recorder; });
                QVERIFY(recorder);
                QCOMPARE(recorder->localizedDescription(), text);

                const auto probe =
                    thrown<InstallationError>([] { SystemAudioCapture::isAvailable(); });
                QVERIFY(probe);
                QCOMPARE(probe->localizedDescription(), text);

                const auto system =
                    thrown<InstallationError>([&] { SystemAudioCapture capture(path); });
                QVERIFY(system);
                QCOMPARE(system->localizedDescription(), text);

                QObject context;
                std::optional<std::exception_ptr> answer;
                MicrophoneCapture::authorize(&context,
                                             [&](std::exception_ptr error) { answer = error; });
                QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 15000);
                QCOMPARE(installationText(*answer), std::optional<QString>(text));

                const auto microphone = thrown<InstallationError>([&] {
                    MicrophoneCapture capture(path, [](const QString &) {});
                    capture.start();
                });
                QVERIFY(microphone);
                QCOMPARE(microphone->localizedDescription(), text);
                QVERIFY(folder.entries().isEmpty());
            }
            return;
        }
        TempFolder folder;
        const QString path = file.startsWith(u"empty/") ? folder.write(file)
                             : file.contains(u'/')      ? folder.filePath(file)
                                                        : file;
        const OwnProcess child = OwnProcess::run(QStringLiteral("CRM_TEST_LIBPULSE"), path);
        CRM_VERIFY_PASSED(child);
    }
};

QTEST_GUILESS_MAIN(PulseLibraryTest)
#include "tst_pulselibrary.moc"
