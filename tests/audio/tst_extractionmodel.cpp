/*
 * Drives the audio extraction model through its public calls, with file panels answered by script
 * and media work replaced by recording functions, and ends with one batch run by the real FFmpeg.
 * One video from a selection, a panel or a drop becomes the source for a later save, while several
 * entries start a batch at once. The replaced work runs in background tasks and is recorded under
 * a lock, and published statuses are collected in order. Tests start a job, check what changed at
 * once, wait for the final status and then read the records.
 */
#include "MediaFixtures.h"
#include "PatientWaits.h"
#include "ScriptedFilePanels.h"
#include "TempFolder.h"
#include "TestBundle.h"
#include "TestEnvironment.h"
#include "audio/AudioExtraction.h"
#include "audio/ExtractionModel.h"

#include <QtTest>

using AudioExtraction::BatchOutcome;
using Status = ExtractionModel::Status;

// Lets droppedURLs_data use this list as a column type, since Qt Test stores column values by meta
// type.
Q_DECLARE_METATYPE(QList<std::optional<QString>>)

namespace {

// Expected both for an entry that has no path and for a selection with no entries at all.
const QString unreadable = QStringLiteral("Не удалось прочитать путь к файлу.");
// Expected when a single selected entry is not a video file. A batch words the same refusal
// differently, as realBatch shows.
const QString videoWanted =
    QStringLiteral("Выберите видео в формате WebM, MP4, MOV, MKV, AVI, M4V.");

// Calls of the injected media work, as seen by the background tasks.
struct Calls {
    // Guards both lists while background tasks append to them. The tests read them without the
    // lock, so they must first wait for the final status or know that no work was started.
    QMutex mutex;
    QList<QPair<QString, bool>> beside; // video, keepVideoExtension
    struct Extract {
        QString source, destination;
        QString format;
        bool replace = false;
    };
    // One entry for each single extraction that reached the media work, recorded before it
    // succeeds or fails. An empty list therefore proves that the model refused earlier.
    QList<Extract> extracts;
};

// A model with scripted panels, injected media work, an access switch and a record of every
// status it published.
struct Harness {
    // The model asks for this through its callback, so a test can change it between opening a
    // panel and answering it, or while a drop is being read.
    bool access = true;
    std::shared_ptr<ScriptedFilePanels> panels = std::make_shared<ScriptedFilePanels>();
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    ExtractionModel model{[this] { return access; }};
    QList<Status> statuses;
    // Result of one batch item, by default a save under the name the real code would choose. A
    // test may replace it with a function that throws.
    std::function<BatchOutcome(const QString &, bool)> besideResult = [](const QString &video,
                                                                         bool keep) {
        return BatchOutcome::savedTo(AudioExtraction::mp3BesidePath(video, keep));
    };
    QString extractError; // non-empty: the single extraction fails with this text

    Harness() {
        model.setPanels(panels);
        auto calls = this->calls;
        model.setOperations(
            {[calls, this](const QString &source, const QString &destination, AudioFormat format,
                           bool replace) {
                 {
                     // The lock ends with this inner block, before the call throws or computes its
                     // result, so a failing call is still recorded and no other work runs under
                     // the lock.
                     QMutexLocker lock(&calls->mutex);
                     calls->extracts.append({source, destination, format.rawValue(), replace});
                 }
                 if (!extractError.isEmpty())
                     throw SystemError::withText(extractError, destination);
             },
             [calls, this](const QString &video, bool keep) {
                 {
                     QMutexLocker lock(&calls->mutex);
                     calls->beside.append({video, keep});
                 }
                 return besideResult(video, keep);
             }});
        // Reads the status when the signal arrives, so the list also keeps short-lived states and
        // repeated equal ones that a check of the final status would miss.
        QObject::connect(&model, &ExtractionModel::statusChanged, &model,
                         [this] { statuses.append(model.status()); });
    }
};

QList<std::optional<QString>> entries(std::initializer_list<std::optional<QString>> list) {
    return QList<std::optional<QString>>(list);
}

} // namespace

// Each test builds its own model and folder, so the tests share no state beyond the environment
// prepared once in initTestCase and can run alone or in any order.
class ExtractionModelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    // Ready says only that no job is running or has failed: here the status is ready while
    // canExtract is false, because there is no source yet.
    void initialState() {
        Harness h;
        QCOMPARE(h.model.status(), Status::makeReady());
        QVERIFY(h.model.source().isEmpty());
        QCOMPARE(h.model.format(), AudioFormat(AudioFormat::mp3));
        QVERIFY(!h.model.isWorking());
        QVERIFY(!h.model.canExtract());
        QVERIFY(!h.model.showsBatch());
        QVERIFY(h.panels->openRequests.isEmpty());
    }

    // The rows separate three results for the earlier source: a good video replaces it, a readable
    // path that is no video file clears it, and an unreadable entry, an empty selection or missing
    // access leaves it in place.
    void selection_data() {
        QTest::addColumn<bool>("access");
        QTest::addColumn<QStringList>("chosen"); // "-": an unreadable entry
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("source"); // "old": the earlier source stays
        QTest::newRow("one video") << true << QStringList{"Talk.MOV"} << int(Status::ready) << ""
                                   << "Talk.MOV";
        QTest::newRow("no access") << false << QStringList{"Talk.MOV"} << int(Status::ready) << ""
                                   << "old";
        QTest::newRow("not a video")
            << true << QStringList{"report.pdf"} << int(Status::failed) << videoWanted << "";
        QTest::newRow("audio file")
            << true << QStringList{"voice.mp3"} << int(Status::failed) << videoWanted << "";
        // The name ends in mp4 but selection creates it as a directory, so a check of the
        // extension alone would wrongly accept it.
        QTest::newRow("folder named like a video")
            << true << QStringList{"clip.mp4"} << int(Status::failed) << videoWanted << "";
        QTest::newRow("missing video")
            << true << QStringList{"gone.mkv"} << int(Status::failed) << videoWanted << "";
        QTest::newRow("unreadable entry")
            << true << QStringList{"-"} << int(Status::failed) << unreadable << "old";
        QTest::newRow("nothing") << true << QStringList{} << int(Status::failed) << unreadable
                                 << "old";
    }
    void selection() {
        QFETCH(bool, access);
        QFETCH(QStringList, chosen);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(QString, source);
        TempFolder dir;
        const QString old = dir.write(QStringLiteral("old.webm"), "v");
        dir.write(QStringLiteral("Talk.MOV"), "v");
        dir.write(QStringLiteral("report.pdf"), "p");
        dir.write(QStringLiteral("voice.mp3"), "a");
        dir.mkdir(QStringLiteral("clip.mp4"));
        Harness h;
        // Selected while access is still granted, so that every row starts from a known source and
        // can show whether it was kept, replaced or cleared.
        h.model.selectSources({old});
        QCOMPARE(h.model.source(), old);
        h.access = access;
        QList<std::optional<QString>> list;
        for (const QString &name : chosen)
            list.append(name == QLatin1String("-") ? std::nullopt
                                                   : std::optional(dir.filePath(name)));
        h.model.selectSources(list);
        QCOMPARE(int(h.model.status().kind()), kind);
        QCOMPARE(h.model.status().message(), message);
        const QString want = source == QLatin1String("old") ? old
                             : source.isEmpty()             ? QString()
                                                            : dir.filePath(source);
        QCOMPARE(h.model.source(), want);
        // Whether extraction is possible follows the source and not the status. For the unreadable
        // entry the status is failed, yet the old video is still there and can be extracted.
        QCOMPARE(h.model.canExtract(), !want.isEmpty());
    }

    // Goes through the open panel's outcomes on one model: refused without access, cancelled,
    // answered with one file, and answered with two.
    void openPanel() {
        TempFolder dir;
        const QString a = dir.write(QStringLiteral("a.mp4"), "v");
        const QString b = dir.write(QStringLiteral("b.mkv"), "v");
        Harness h;
        h.access = false;
        h.model.chooseSource();
        QCOMPARE(h.panels->openRequests.size(), 0);
        h.access = true;
        h.model.chooseSource();
        QCOMPARE(h.panels->openRequests.size(), 1);
        const auto request = h.panels->openRequests.last();
        QCOMPARE(request.message,
                 QStringLiteral("Выберите одно или несколько видео для извлечения аудио."));
        QCOMPARE(request.prompt, QStringLiteral("Выбрать"));
        QVERIFY(request.canChooseFiles);
        QVERIFY(!request.canChooseDirectories);
        QVERIFY(request.allowsMultipleSelection);

        h.panels->answerOpen(std::nullopt); // cancelled: nothing changes
        QVERIFY(h.statuses.isEmpty());

        h.model.chooseSource();
        h.panels->answerOpen(QStringList{a});
        QCOMPARE(h.model.source(), a);

        // Two files start a batch at once, MP3 whatever the format.
        h.model.setFormat(AudioFormat::ogg);
        h.model.chooseSource();
        h.panels->answerOpen(QStringList{b, a});
        QVERIFY(h.model.isWorking());
        // Starting a batch drops the single source, here the file chosen just before.
        QVERIFY(h.model.source().isEmpty());
        h.model.chooseSource(); // refused while working
        // The three requests are the cancelled one, the one answered with a single file and the
        // one answered with two. The calls without access and during the batch add none.
        QCOMPARE(h.panels->openRequests.size(), 3);
        CRM_TRY_COMPARE(h.model.status().kind(), Status::batchFinished);
        QCOMPARE(h.calls->beside.size(), 2);
        // The batch keeps the order of the panel's answer, so b comes first although a sorts
        // before it.
        QCOMPARE(h.calls->beside.at(0).first, b);
    }

    // A panel stays open while other events arrive, so the model has to check again when the
    // answer comes. Each half opens a panel while idle, starts a job by a drop and then answers
    // the panel.
    void panelAnsweredAfterAnotherJobStarted() {
        TempFolder dir;
        const QString a = dir.write(QStringLiteral("a.mp4"), "v");
        Harness h;
        h.model.chooseSource();
        // The same file given twice still makes two entries, which is enough for a batch, and the
        // job counts as running as soon as this call returns.
        QVERIFY(h.model.receiveDrop({QUrl::fromLocalFile(a), QUrl::fromLocalFile(a)}));
        h.panels->answerOpen(QStringList{a}); // the drop is being read: dropped
        QVERIFY(h.model.source().isEmpty());
        CRM_TRY_COMPARE(h.model.status().kind(), Status::batchFinished);

        h.model.selectSources({a});
        h.model.save();
        QCOMPARE(h.panels->pendingSaves(), 1);
        QVERIFY(h.model.receiveDrop({QUrl::fromLocalFile(a), QUrl::fromLocalFile(a)}));
        h.panels->answerSave(dir.filePath(QStringLiteral("a.mp3"))); // dropped too
        CRM_TRY_COMPARE(h.model.status().kind(), Status::batchFinished);
        // The confirmed save panel would have started a single extraction. The batches go through
        // the other operation, so this list stays empty only if the answer was ignored.
        QVERIFY(h.calls->extracts.isEmpty());
    }

    void saveRequestAndExtraction_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("mime");
        QTest::newRow("mp3") << "mp3"
                             << "talk.mov"
                             << "talk.mp3"
                             << "audio/mpeg";
        QTest::newRow("ogg") << "ogg"
                             << "clip.webm"
                             << "clip.ogg"
                             << "audio/ogg";
        // Only the part after the last dot is replaced: v1.final.MKV gives v1.final.mp3, not
        // v1.mp3.
        QTest::newRow("last extension only") << "mp3"
                                             << "v1.final.MKV"
                                             << "v1.final.mp3"
                                             << "audio/mpeg";
    }
    void saveRequestAndExtraction() {
        QFETCH(QString, format);
        QFETCH(QString, source);
        QFETCH(QString, proposed);
        QFETCH(QString, mime);
        TempFolder dir;
        const QString video = dir.write(source, "v");
        Harness h;
        h.model.selectSources({video});
        h.model.setFormat(*AudioFormat::fromRawValue(format));
        h.model.save();
        QCOMPARE(h.panels->saveRequests.size(), 1);
        const auto request = h.panels->saveRequests.last();
        QCOMPARE(request.message, QStringLiteral("Укажите, куда сохранить аудиодорожку."));
        QCOMPARE(request.prompt, QStringLiteral("Сохранить"));
        QCOMPARE(request.startFolder, dir.path());
        QCOMPARE(request.proposedName, proposed);
        // Accepts the expected type or one derived from it, so the panel may ask for a more
        // specific type.
        QVERIFY(QMimeDatabase().mimeTypeForName(request.mimeType).inherits(mime));
        QCOMPARE(request.suffix, format);
        QVERIFY(request.canCreateDirectories);

        // Changing the format while the panel is open does not change this extraction.
        h.model.setFormat(format == QLatin1String("mp3") ? AudioFormat::ogg : AudioFormat::mp3);
        // Nothing creates the out folder or a file in it, because the replaced extraction only
        // records its arguments. The destination therefore does not exist, and replace is expected
        // to be false below.
        const QString destination = dir.filePath(QStringLiteral("out/") + proposed);
        h.panels->answerSave(destination);
        // The working state is set within the panel's answer, before the event loop runs, while
        // the saved state has to be waited for.
        QCOMPARE(h.model.status(), Status::makeWorking());
        CRM_TRY_COMPARE(h.model.status(), Status::makeSaved(destination));
        QCOMPARE(h.calls->extracts.size(), 1);
        QCOMPARE(h.calls->extracts[0].source, video);
        QCOMPARE(h.calls->extracts[0].destination, destination);
        QCOMPARE(h.calls->extracts[0].format, format);
        QVERIFY(!h.calls->extracts[0].replace);
        // The first ready comes from selectSources, which publishes even though the model was
        // ready before. Changing the format and opening the panel publish nothing.
        QCOMPARE(h.statuses, (QList<Status>{Status::makeReady(), Status::makeWorking(),
                                            Status::makeSaved(destination)}));
    }

    // The destination exists on disk when the panel is confirmed, and the model then tells the
    // extraction to replace it. With a new name, as in saveRequestAndExtraction, the same flag is
    // false.
    void saveOverExistingReplaces() {
        TempFolder dir;
        const QString video = dir.write(QStringLiteral("a.mp4"), "v");
        const QString existing = dir.write(QStringLiteral("a.mp3"), "old");
        Harness h;
        h.model.selectSources({video});
        h.model.save();
        h.panels->answerSave(existing);
        CRM_TRY_COMPARE(h.model.status().kind(), Status::saved);
        QVERIFY(h.calls->extracts[0].replace);
    }

    void failedExtractionKeepsSourceAndFormat() {
        TempFolder dir;
        const QString video = dir.write(QStringLiteral("a.mp4"), "v");
        Harness h;
        h.extractError = QStringLiteral("Не удалось прочитать или преобразовать запись. boom");
        h.model.selectSources({video});
        h.model.setFormat(AudioFormat::ogg);
        h.model.save();
        h.panels->answerSave(dir.filePath(QStringLiteral("a.ogg")));
        // The message is the text of the thrown error and nothing more; the destination handed
        // over with the error does not appear in it.
        CRM_TRY_COMPARE(h.model.status(), Status::makeFailed(h.extractError));
        QCOMPARE(h.model.source(), video);
        QCOMPARE(h.model.format(), AudioFormat(AudioFormat::ogg));
        QVERIFY(h.model.canExtract());
        // Saving again works.
        h.model.save();
        QCOMPARE(h.panels->saveRequests.size(), 2);
        h.panels->answerSave(std::nullopt); // cancelled: nothing happens
        // Cancelling leaves the earlier failure on show instead of going back to ready.
        QCOMPARE(h.model.status().kind(), Status::failed);
    }

    // Each refused call must open no panel and start no work, which is why the request counts are
    // checked along with the status.
    void refusals() {
        TempFolder dir;
        const QString video = dir.write(QStringLiteral("a.mp4"), "v");
        Harness h;
        h.model.save(); // no source
        QCOMPARE(h.panels->saveRequests.size(), 0);
        h.model.selectSources({video});
        h.access = false;
        h.model.save();
        h.model.chooseSource();
        QVERIFY(!h.model.receiveDrop({QUrl::fromLocalFile(video)}));
        QCOMPARE(h.panels->saveRequests.size(), 0);
        QCOMPARE(h.panels->openRequests.size(), 0);
        h.access = true;
        // An empty list of URLs is refused even with access, so the false here comes from the
        // list.
        QVERIFY(!h.model.receiveDrop({}));
        // A save panel confirmed after access ended does nothing.
        h.model.save();
        // Access is taken away between opening the panel and answering it, so the check made in
        // save is not enough and has to be repeated on the answer.
        h.access = false;
        h.panels->answerSave(dir.filePath(QStringLiteral("a.mp3")));
        QCOMPARE(h.model.status().kind(), Status::ready);
        QVERIFY(h.calls->extracts.isEmpty());
    }

    // The flag says whether the video's extension stays in the name, as in talk.mp4.mp3 against
    // talk.mp3. It is expected where different videos in one folder share a stem, with letter case
    // and Unicode composition ignored, because their plain names would collide.
    void batchStatesAndNames_data() {
        QTest::addColumn<QStringList>("names"); // "-": unreadable
        QTest::addColumn<QList<bool>>("keep");  // per present entry, in order
        QTest::newRow("same stem in one folder")
            << QStringList{"Talk.mp4", "talk.MOV"} << QList<bool>{true, true};
        QTest::newRow("different stems")
            << QStringList{"a.mp4", "b.mp4"} << QList<bool>{false, false};
        // One path listed twice is one video, so it does not collide with itself and keeps the
        // plain name.
        QTest::newRow("same video twice counts once")
            << QStringList{"a.mp4", "a.mp4"} << QList<bool>{false, false};
        QTest::newRow("composed and decomposed accent")
            << QStringList{QString::fromUtf8("caf\u00e9.mp4"), QString::fromUtf8("cafe\u0301.mkv")}
            << QList<bool>{true, true};
        // The two videos make the group, and the text file with the same stem gets the flag as
        // well. In the next row a text file beside a single video makes no group.
        QTest::newRow("non-video sharing a group's stem")
            << QStringList{"t.mp4", "t.mov", "t.txt"} << QList<bool>{true, true, true};
        QTest::newRow("non-video alone")
            << QStringList{"t.mp4", "t.txt"} << QList<bool>{false, false};
        QTest::newRow("other folder, same name")
            << QStringList{"x/t.mp4", "y/t.mp4"} << QList<bool>{false, false};
        QTest::newRow("unreadable in the middle")
            << QStringList{"a.mp4", "-", "c.mov"} << QList<bool>{false, false};
    }
    // The files named in the rows are not created, so the flags must follow from the paths alone.
    // The expected statuses and results are built from the same list and compared whole, which
    // also fixes their order.
    void batchStatesAndNames() {
        QFETCH(QStringList, names);
        QFETCH(QList<bool>, keep);
        TempFolder dir;
        QList<std::optional<QString>> list;
        for (const QString &name : names)
            list.append(name == QLatin1String("-") ? std::nullopt
                                                   : std::optional(dir.filePath(name)));
        Harness h;
        h.model.selectSources({dir.write(QStringLiteral("single.mp4"), "v")});
        // Forgets the ready status published for the single video, so that the recorded list
        // begins with the batch.
        h.statuses.clear();
        h.model.selectSources(list);
        QVERIFY(h.model.source().isEmpty());
        QCOMPARE(h.model.status(), Status::makeLoadingFiles());
        CRM_TRY_COMPARE(h.model.status().kind(), Status::batchFinished);

        QList<Status> expected{Status::makeLoadingFiles()};
        QList<ExtractionModel::BatchResult> results;
        int present = 0;
        for (int i = 0; i < list.size(); ++i) {
            // Names and positions count from 1 while result ids count from 0: the unreadable entry
            // at index 1 is called by the number 2.
            const QString name = list[i] ? QFileInfo(*list[i]).fileName()
                                         : QStringLiteral("Файл ") + QString::number(i + 1);
            expected.append(Status::makeBatchWorking(i + 1, int(list.size()), name));
            if (list[i]) {
                // The flags cover only entries with a path, so they need their own counter. For
                // a.mp4, an unreadable entry and c.mov, the last has index 2 but takes flag 1.
                const bool kept = keep.at(present++);
                results.append(
                    {i, list[i],
                     BatchOutcome::savedTo(AudioExtraction::mp3BesidePath(*list[i], kept))});
            } else {
                results.append({i, std::nullopt, BatchOutcome::failedWith(unreadable)});
            }
            QCOMPARE(results.last().name(), name);
        }
        expected.append(Status::makeBatchFinished(results));
        QCOMPARE(h.statuses, expected);
        // An entry without a path fails inside the model and does not reach the media work.
        QCOMPARE(h.calls->beside.size(), present);
    }

    // An exception of a type the model does not expect becomes the failure of that one item, with
    // its text as the message, and the next item is still worked on.
    void batchGoesOnAfterAFailure() {
        Harness h;
        h.besideResult = [](const QString &video, bool) {
            if (video.endsWith(QLatin1String("bad.mp4")))
                throw std::runtime_error("unexpected");
            return BatchOutcome::skippedName();
        };
        h.model.selectSources(entries({QStringLiteral("/v/bad.mp4"), QStringLiteral("/v/ok.mp4")}));
        CRM_TRY_COMPARE(h.model.status().kind(), Status::batchFinished);
        const auto results = h.model.status().results();
        QCOMPARE(results.size(), 2);
        QCOMPARE(results[0].outcome, BatchOutcome::failedWith(QStringLiteral("unexpected")));
        QCOMPARE(results[1].outcome, BatchOutcome::skippedName());
        // After a batch a single extraction needs a new selection.
        QVERIFY(h.model.source().isEmpty());
        QVERIFY(!h.model.canExtract());
    }

    // The result has one place for each URL, and one that gives no local path leaves an empty
    // place instead of vanishing. Later entries thus keep their numbers in the batch.
    void droppedURLs_data() {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QList<std::optional<QString>>>("paths");
        QTest::newRow("files in drop order")
            << QList<QUrl>{QUrl::fromLocalFile("/b/2.mp4"), QUrl::fromLocalFile("/a/1.mov")}
            << QList<std::optional<QString>>{QString("/b/2.mp4"), QString("/a/1.mov")};
        QTest::newRow("the second is not a file")
            << QList<QUrl>{QUrl::fromLocalFile("/a.mp4"), QUrl("https://example.org/b.mp4"),
                           QUrl::fromLocalFile("/c.mp4")}
            << QList<std::optional<QString>>{QString("/a.mp4"), std::nullopt, QString("/c.mp4")};
        QTest::newRow("empty and invalid")
            << QList<QUrl>{QUrl(), QUrl("file:")}
            << QList<std::optional<QString>>{std::nullopt, std::nullopt};
        // Percent escapes are decoded to the real file name, including the space.
        QTest::newRow("encoded names")
            << QList<QUrl>{QUrl("file:///tmp/%D0%B2%D0%B8%D0%B4%D0%B5%D0%BE%20one.mp4")}
            << QList<std::optional<QString>>{QStringLiteral("/tmp/видео one.mp4")};
        QTest::newRow("nothing") << QList<QUrl>{} << QList<std::optional<QString>>{};
    }
    void droppedURLs() {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QList<std::optional<QString>>, paths);
        QCOMPARE(droppedFileURLs(urls), paths);
    }

    // Index 0 of the recorded statuses is the loading state of the drop itself and index 1 that of
    // the batch it starts, so the items begin at index 2.
    void dropOfThreeWithAnUnreadableOne() {
        TempFolder dir;
        Harness h;
        const QString a = dir.write(QStringLiteral("a.mp4"), "v");
        const QString c = dir.write(QStringLiteral("c.mkv"), "v");
        QVERIFY(h.model.receiveDrop(
            {QUrl::fromLocalFile(a), QUrl("https://x/b.mp4"), QUrl::fromLocalFile(c)}));
        QCOMPARE(h.model.status(), Status::makeLoadingFiles());
        QVERIFY(!h.model.receiveDrop({QUrl::fromLocalFile(a)})); // one job at a time
        CRM_TRY_COMPARE(h.model.status().kind(), Status::batchFinished);
        QCOMPARE(h.statuses.at(1), Status::makeLoadingFiles()); // the batch's own
        QCOMPARE(h.statuses.at(2), Status::makeBatchWorking(1, 3, QStringLiteral("a.mp4")));
        QCOMPARE(h.statuses.at(3), Status::makeBatchWorking(2, 3, QStringLiteral("Файл 2")));
        QCOMPARE(h.statuses.at(4), Status::makeBatchWorking(3, 3, QStringLiteral("c.mkv")));
        const auto results = h.model.status().results();
        QCOMPARE(results[1].name(), QStringLiteral("Файл 2"));
        QCOMPARE(results[1].outcome, BatchOutcome::failedWith(unreadable));
    }

    // Both rows end in ready, so the status cannot tell them apart; the source does.
    void dropRead_data() {
        QTest::addColumn<bool>("accessAtEnd");
        QTest::addColumn<int>("kind");
        QTest::newRow("one video") << true << int(Status::ready);
        QTest::newRow("access lost while reading") << false << int(Status::ready);
    }
    void dropRead() {
        QFETCH(bool, accessAtEnd);
        QFETCH(int, kind);
        TempFolder dir;
        const QString video = dir.write(QStringLiteral("clip.webm"), "v");
        Harness h;
        QVERIFY(h.model.receiveDrop({QUrl::fromLocalFile(video)}));
        QVERIFY(h.model.isWorking());
        // Changed after the drop was accepted but before the event loop has run, so the model
        // meets the new value when the reading ends.
        h.access = accessAtEnd;
        CRM_TRY_VERIFY(!h.model.isWorking());
        QCOMPARE(int(h.model.status().kind()), kind);
        QCOMPARE(h.model.source(), accessAtEnd ? video : QString());
    }

    // ---- a real batch with the real FFmpeg ----

    void realBatch() {
        TestBundle systemTools; // the machine's own ffmpeg and ffprobe
        TempFolder dir;
        const QString talkMp4 =
            MediaFixtures::create(MediaFixtures::mp4Aac, dir.filePath("talk.mp4"));
        const QString talkMov =
            MediaFixtures::create(MediaFixtures::movAac, dir.filePath("Talk.MOV"));
        const QString solo = MediaFixtures::create(MediaFixtures::mkvMp3, dir.filePath("solo.mkv"));
        // Takes the name that solo.mkv would be saved under. The batch must skip that video and
        // leave these bytes alone, which is checked at the end.
        const QString soloTaken = dir.write(QStringLiteral("solo.mp3"), "mine");
        const QString mute =
            MediaFixtures::create(MediaFixtures::mp4NoAudio, dir.filePath("mute.mp4"));
        const QString lone =
            MediaFixtures::create(MediaFixtures::webmOpus, dir.filePath("lone.webm"));
        const QString notes = dir.write(QStringLiteral("notes.txt"), "text");

        ExtractionModel model([] { return true; });
        // The two talk videos share a stem apart from case, so both keep their extensions. The
        // second lone finds the lone.mp3 made by the first and is skipped, which relies on the
        // items being worked on one after another.
        model.selectSources({talkMp4, solo, mute, std::nullopt, talkMov, lone, lone, notes});
        // Six real conversions; a batch that stops says where it stood.
        QTRY_VERIFY2_WITH_TIMEOUT(model.status().kind() == Status::batchFinished,
                                  qPrintable(QStringLiteral("batch still at %1 of %2 (%3)")
                                                 .arg(model.status().position())
                                                 .arg(model.status().total())
                                                 .arg(model.status().filename())),
                                  60000);

        const auto results = model.status().results();
        QCOMPARE(results.size(), 8);
        const QList<BatchOutcome> expected{
            BatchOutcome::savedTo(dir.filePath("talk.mp4.mp3")),
            BatchOutcome::skippedName(),
            BatchOutcome::failedWith(QStringLiteral("В этой записи нет аудиодорожки.")),
            BatchOutcome::failedWith(unreadable),
            BatchOutcome::savedTo(dir.filePath("Talk.MOV.mp3")),
            BatchOutcome::savedTo(dir.filePath("lone.mp3")),
            BatchOutcome::skippedName(),
            BatchOutcome::failedWith(
                QStringLiteral("Поддерживаются видео в форматах WebM, MP4, MOV, MKV, AVI, M4V.")),
        };
        for (int i = 0; i < results.size(); ++i) {
            QCOMPARE(results[i].id, i);
            QCOMPARE(results[i].outcome, expected[i]);
        }
        QCOMPARE(TempFolder::read(soloTaken), QByteArray("mine"));
        for (const char *name : {"talk.mp4.mp3", "Talk.MOV.mp3", "lone.mp3"})
            QCOMPARE(MediaFixtures::audioCodec(dir.filePath(name)), QStringLiteral("mp3"));
        // Compares the whole folder, so a leftover temporary file, or any output for the mute
        // video or the text file, would fail the test. Capital letters sort first.
        QCOMPARE(dir.entries(),
                 (QStringList{"Talk.MOV", "Talk.MOV.mp3", "lone.mp3", "lone.webm", "mute.mp4",
                              "notes.txt", "solo.mkv", "solo.mp3", "talk.mp4", "talk.mp4.mp3"}));
    }
};

// Runs an event loop without a GUI, which suffices because the panels are scripted; the waits need
// that loop to receive results from background tasks.
QTEST_GUILESS_MAIN(ExtractionModelTest)
#include "tst_extractionmodel.moc"
