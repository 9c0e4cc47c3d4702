#include "PatientWaits.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "audio/TranscriptLoader.h"
#include "platform/BackgroundTasks.h"

#include <QFile>
#include <QSaveFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using Track = SpeakerTranscript::AudioTrack;

namespace {

// A two-track transcript of `lines` lines, long enough for the background from a few hundred.
QString transcript(int lines, const QString &tag = QString()) {
    QString text;
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("[00:%1:%2] %3: Реплика %4%5\n")
                    .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                    .arg(i % 2 ? QStringLiteral("Вы") : QStringLiteral("Спикер 1"))
                    .arg(i)
                    .arg(tag);
    return text;
}

TranscriptLoader::Options interactive() {
    TranscriptLoader::Options options;
    options.correctable = true;
    options.separateTracks = true;
    options.playableTracks = {Track::primary, Track::system};
    return options;
}

// Holds the background pool's one worker, so that jobs run, and their results come back, in an
// order the test chooses instead of one the machine's load chooses.
class PoolGate {
public:
    PoolGate()
        : m_threads(BackgroundTasks::pool()->maxThreadCount()) {
        BackgroundTasks::pool()->setMaxThreadCount(1);
    }
    ~PoolGate() {
        m_open->release(1 << 16);
        BackgroundTasks::pool()->setMaxThreadCount(m_threads);
    }

    // Queues a stop: the jobs queued after it wait until release().
    void hold() {
        (void)QtConcurrent::run(BackgroundTasks::pool(), [held = m_held, open = m_open] {
            held->release();
            open->acquire();
        });
    }
    // Waits, without running the main thread's events, until the worker stands at the oldest
    // stop not yet reached: every job queued before it has run, its result not yet delivered.
    void waitHeld() { m_held->acquire(); }
    // Lets the worker past the stop it stands at.
    void release() { m_open->release(); }

private:
    int m_threads;
    std::shared_ptr<QSemaphore> m_held = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> m_open = std::make_shared<QSemaphore>();
};

} // namespace

// The one trip from "transcript.txt" to the text the meeting page draws.
class TranscriptLoaderTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempFolder> m_folder;

    // Written as the library writes it: a new file that takes the old one's name.
    QString write(const QString &name, const QString &text) {
        const QString path = m_folder->filePath(name);
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
            return {};
        return path;
    }

    // Every job has ended and said what it had to say.
    static void settle() {
        CRM_TRY_COMPARE(BackgroundTasks::pool()->activeThreadCount(), 0);
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase() { TestEnvironment::prepare(); }
    void init() { m_folder = std::make_unique<TempFolder>(); }
    void cleanup() {
        settle();
        m_folder.reset();
    }

    // One job reads, parses and builds: the transcript, the drawn text with its links, and
    // the change from the text before (all of it, the first time).
    void readParseAndBuild() {
        const QString source = transcript(3);
        const QString path = write(QStringLiteral("transcript.txt"), source);
        TranscriptLoader loader;
        QSignalSpy loaded(&loader, &TranscriptLoader::loaded);
        loader.read(path, interactive());
        QVERIFY(!loader.result());
        CRM_TRY_COMPARE(loaded.count(), 1);
        QCOMPARE(loaded.first().first().toBool(), true);

        const TranscriptLoader::Result &result = *loader.result();
        QCOMPARE(result.transcript.source(), source);
        QVERIFY(result.canCorrect);
        QVERIFY(!result.plain);
        const TranscriptDocument &document = *result.document;
        QCOMPARE(document.text(), source);
        QCOMPARE(document.lineCount(), 4);
        QCOMPARE(document.line(1), QStringLiteral("[00:00:01] Вы: Реплика 1"));
        // Time stamps of every line, the remote speaker's labels.
        QCOMPARE(document.links().size(), size_t(5));
        QCOMPARE(document.links()[1].href, QStringLiteral("tessaly-speaker://utterance/0"));
        QCOMPARE(document.text().mid(document.links()[1].start,
                                     document.links()[1].end - document.links()[1].start),
                 QStringLiteral("Спикер 1"));
        QCOMPARE(result.change, (TranscriptDocument::Change{0, 0, source.size()}));
    }

    // A new name builds the text again from the transcript read, without a read; the change
    // covers only what differs.
    void rebuildWithoutRead() {
        const QString source = transcript(400);
        const QString path = write(QStringLiteral("transcript.txt"), source);
        TranscriptLoader loader;
        QSignalSpy loaded(&loader, &TranscriptLoader::loaded);
        loader.read(path, interactive());
        CRM_TRY_COMPARE(loaded.count(), 1);
        QVERIFY(QFile::remove(path)); // a read now would fail

        TranscriptLoader::Options renamed = interactive();
        renamed.names = {{1, QStringLiteral("Ольга")}};
        loader.rebuild(renamed);
        QCOMPARE(loader.options(), renamed);
        CRM_TRY_COMPARE(loaded.count(), 2);
        QCOMPARE(loaded.last().first().toBool(), false);
        const TranscriptLoader::Result &result = *loader.result();
        QCOMPARE(result.transcript.source(), source);
        const QString text = result.document->text();
        QVERIFY(text.startsWith(QStringLiteral("[00:00:00] Ольга: Реплика 0\n")));
        QVERIFY(text.contains(QStringLiteral("[00:06:38] Ольга: Реплика 398\n")));
        const qsizetype first = text.indexOf(QStringLiteral("Ольга"));
        const qsizetype last = text.lastIndexOf(QStringLiteral("Ольга"));
        // Every "Спикер 1" became "Ольга", three characters fewer.
        const qsizetype renamedLabels = text.count(QStringLiteral("Ольга"));
        QCOMPARE(renamedLabels, 200);
        QCOMPARE(result.change,
                 (TranscriptDocument::Change{first, last + 5 - first + 3 * renamedLabels,
                                             last + 5 - first}));
    }

    // A short transcript is built again before rebuild() returns.
    void shortTextAtOnce() {
        const QString path = write(QStringLiteral("transcript.txt"), transcript(3));
        TranscriptLoader loader;
        QSignalSpy loaded(&loader, &TranscriptLoader::loaded);
        loader.read(path, interactive());
        CRM_TRY_COMPARE(loaded.count(), 1);
        TranscriptLoader::Options plain;
        loader.rebuild(plain);
        QCOMPARE(loaded.count(), 2);
        QVERIFY(loader.result()->plain);
        QVERIFY(loader.result()->document->links().empty());
    }

    // Only the latest job's result comes back: an earlier read, or a text built for earlier
    // options, never replaces it, although it finishes first.
    void staleResultsDropped_data() {
        QTest::addColumn<QString>("second"); // what is asked for while the first read waits
        QTest::newRow("another read") << "read";
        QTest::newRow("new options") << "rebuild";
        QTest::newRow("cancel") << "cancel";
    }
    void staleResultsDropped() {
        QFETCH(QString, second);
        const QString first =
            write(QStringLiteral("first.txt"), transcript(2000, QStringLiteral("а")));
        const QString other =
            write(QStringLiteral("second.txt"), transcript(5, QStringLiteral("б")));
        TranscriptLoader loader;
        QSignalSpy loaded(&loader, &TranscriptLoader::loaded);
        QSignalSpy failed(&loader, &TranscriptLoader::readFailed);
        {
            PoolGate gate;
            gate.hold();
            gate.waitHeld();
            loader.read(first, interactive());
            TranscriptLoader::Options renamed = interactive();
            renamed.names = {{1, QStringLiteral("Ольга")}};
            if (second == u"read")
                loader.read(other, interactive());
            else if (second == u"rebuild")
                loader.rebuild(renamed);
            else
                loader.cancel();
            gate.release();
            settle();
            QVERIFY(failed.isEmpty());
            if (second == u"cancel") {
                QCOMPARE(loaded.count(), 0);
                QVERIFY(!loader.result());
                return;
            }
            QCOMPARE(loaded.count(), 1);
            // The read still under way is made for the new options.
            QCOMPARE(loaded.first().first().toBool(), true);
            const TranscriptLoader::Result &result = *loader.result();
            if (second == u"read") {
                QCOMPARE(result.transcript.source(), transcript(5, QStringLiteral("б")));
            } else {
                QCOMPARE(result.options, renamed);
                QVERIFY(result.document->text().startsWith(QStringLiteral("[00:00:00] Ольга:")));
            }
        }
    }

    // The transcript is written anew (a new transcription) after a read of it ran and before
    // its text came back; the page asks for a read of the new one. The old text, already
    // made, is never shown, not even for a moment: the new one is.
    void fileReplacedWhileLoading() {
        const QString before = transcript(300, QStringLiteral("а"));
        const QString after = transcript(40, QStringLiteral("б"));
        const QString path = write(QStringLiteral("transcript.txt"), before);
        TranscriptLoader loader;
        QStringList shown;
        connect(&loader, &TranscriptLoader::loaded, &loader,
                [&] { shown << loader.result()->transcript.source(); });
        QSignalSpy failed(&loader, &TranscriptLoader::readFailed);
        PoolGate gate;
        gate.hold();
        gate.waitHeld();
        loader.read(path, interactive());
        gate.hold();
        gate.release();
        gate.waitHeld(); // the first read has read the old text; its result waits
        QCOMPARE(write(QStringLiteral("transcript.txt"), after), path);
        loader.read(path, interactive());
        gate.release();
        settle();
        QVERIFY(failed.isEmpty());
        QCOMPARE(shown, QStringList{after});
        QCOMPARE(loader.result()->document->text(), after);
    }

    // A failed read says why and leaves the transcript read before; a stale failure is still
    // said, but the newer read's text is the one kept.
    void failedRead() {
        const QString path = write(QStringLiteral("transcript.txt"), transcript(3));
        const QString missing = m_folder->filePath(QStringLiteral("missing.txt"));
        TranscriptLoader loader;
        QSignalSpy loaded(&loader, &TranscriptLoader::loaded);
        QSignalSpy failed(&loader, &TranscriptLoader::readFailed);
        loader.read(path, interactive());
        CRM_TRY_COMPARE(loaded.count(), 1);

        loader.read(missing, interactive());
        CRM_TRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(),
                 QStringLiteral("Не удалось найти «%1».").arg(missing));
        QCOMPARE(loader.result()->transcript.source(), transcript(3));
        // The failed read is answered: new options build from the transcript kept.
        loader.rebuild({});
        QCOMPARE(loaded.count(), 2);
        QCOMPARE(loaded.last().first().toBool(), false);

        loader.read(missing, interactive());
        loader.read(path, {});
        settle();
        QCOMPARE(loaded.count(), 3);
        QCOMPARE(loaded.last().first().toBool(), true);
        QVERIFY(loader.result()->plain);
    }
};

QTEST_MAIN(TranscriptLoaderTest)
#include "tst_transcriptloader.moc"
