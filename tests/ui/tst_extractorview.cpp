/*
 * Checks the audio extraction view against a real model whose file panels and media work are
 * scripted. Each test builds its own harness, brings the model into a state by choosing files,
 * saving or dropping, and compares texts, enabled states and the current status page. The scripted
 * work runs on background threads and stops at a semaphore, so a test decides how many extractions
 * finish and can look at the view while one is still running. Results arrive through the event
 * loop, so checks after a release wait for the expected state.
 */
#include "PatientWaits.h"
#include "ScriptedFilePanels.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "WindowFixture.h"
#include "audio/AudioExtraction.h"
#include "audio/ExtractionModel.h"
#include "platform/BackgroundTasks.h"
#include "ui/app/ProgramStyle.h"
#include "ui/extraction/ExtractorView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSemaphore>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

using AudioExtraction::BatchOutcome;
using Status = ExtractionModel::Status;

namespace {

// The model behind the view, with scripted panels and media work that waits for the test:
// each extraction takes one permit of `gate` before it finishes.
struct Harness {
    std::shared_ptr<ScriptedFilePanels> panels = std::make_shared<ScriptedFilePanels>();
    // Starts with no permits, so work blocks until a test releases some. It is shared, as the
    // operations keep their own reference to it.
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>(0);
    // File names in the order in which the batch handled them.
    std::shared_ptr<QStringList> besideOrder = std::make_shared<QStringList>();
    // Decides the result of a batch file; by default it is saved as an MP3 beside the video. It is
    // read on the worker thread, so a test replaces it before it starts the batch.
    std::function<BatchOutcome(const QString &)> outcome = [](const QString &video) {
        return BatchOutcome::savedTo(AudioExtraction::mp3BesidePath(video, false));
    };
    // Empty lets a single extraction succeed; any other text is thrown as its error. It is to be
    // set before the extraction starts.
    QString extractError;
    // Declared before the view, which takes its address: the model is built first and destroyed
    // after the view.
    ExtractionModel model{[] { return true; }};
    ExtractorView view{&model};
    // Paths the view asked to show in the file manager, in order.
    QStringList revealed;
    TempFolder dir;

    Harness() {
        model.setPanels(panels);
        // Local copies let the lambdas capture the shared pointers by value. They also capture
        // `this` for extractError and outcome, so the harness must outlive running work; the
        // destructor sees to that.
        auto gate = this->gate;
        auto order = besideOrder;
        // The first operation serves a single extraction to a chosen destination, the second a
        // batch file saved beside its video.
        model.setOperations(
            {[gate, this](const QString &, const QString &destination, AudioFormat, bool) {
                 // The permit is taken before the error is looked at, so a failure also waits for
                 // the test.
                 gate->acquire();
                 if (!extractError.isEmpty())
                     throw SystemError::withText(extractError, destination);
             },
             [gate, order, this](const QString &video, bool) {
                 gate->acquire();
                 order->append(QFileInfo(video).fileName()); // the model's batch is serial
                 return outcome(video);
             }});
        view.setRevealHandler([this](const QString &path) { revealed.append(path); });
        // The view has to be shown, since some tests check isVisible() on its children, which is
        // false in a hidden window.
        view.show();
    }
    // Nothing stays blocked after the test, and no extraction still running reads the harness
    // once it is gone.
    ~Harness() {
        // Far more permits than the largest batch here, which has 10 files, can need. The wait
        // comes after the release, or it would block forever on work still stopped at the gate.
        // Both run before the members are destroyed.
        gate->release(1000);
        BackgroundTasks::pool()->waitForDone();
    }

    // Searches the view's descendants by object name and gives nullptr when none of that type
    // matches.
    template <typename T = QWidget>
    T *find(const char *name) const {
        return view.findChild<T *>(QLatin1String(name));
    }
    // The object name of the status page now on top, which the tests use as the visible state of
    // the view.
    QString page() const {
        return find<QStackedWidget>("statusArea")->currentWidget()->objectName();
    }
    // Reads the property and not text(), so the comparison does not depend on the text the label
    // currently paints.
    QString full(const char *name) const {
        return find<QLabel>(name)->property("fullText").toString();
    }

    // The content is just the word "video": the operations are scripted, so no media is decoded.
    QString video(const QString &name) { return dir.write(name, "video"); }
    void chooseVideo(const QString &name) { model.selectSources({video(name)}); }
    // Goes through choosing, saving and answering the save panel. On return the extraction is
    // under way and waits for a permit.
    void startSingle() {
        chooseVideo(QStringLiteral("talk.mov"));
        model.save();
        panels->answerSave(dir.filePath(QStringLiteral("talk.mp3")));
    }
    // Writes a.mp4, b.mp4 and so on, and returns their paths in that order. The entries are
    // optional because a path may be unreadable; a test puts std::nullopt in for such a one.
    QList<std::optional<QString>> batch(int count) {
        QList<std::optional<QString>> list;
        for (int i = 0; i < count; ++i)
            list.append(video(QStringLiteral("%1.mp4").arg(QChar(u'a' + i))));
        return list;
    }
};

void dragAndDrop(QWidget *target, const QList<QUrl> &urls, bool *entered, bool *dropped) {
    // Events hold only a pointer to the data, so it has to live until both have been handled.
    QMimeData data;
    data.setUrls(urls);
    const QPoint point = target->rect().center();
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    *entered = enter.isAccepted();
    QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Starts as not accepted, so an accepted drop can only be the view's own answer.
    drop.setAccepted(false);
    QApplication::sendEvent(target, &drop);
    *dropped = drop.isAccepted();
}

} // namespace

class ExtractorViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        TestEnvironment::prepare();
        // Colours as the program paints them.
        QApplication::setStyle(new ProgramStyle);
    }

    void textsWithoutSource() {
        Harness h;
        QCOMPARE(h.view.width(), 620);
        QCOMPARE(h.find<QLabel>("title")->text(), QStringLiteral("Извлечь аудио"));
        QCOMPARE(h.find<QLabel>("subtitle")->text(),
                 QStringLiteral("Сохраните аудиодорожки из видео отдельными файлами."));
        QCOMPARE(h.full("sourceTitle"), QStringLiteral("Выбрать видео…"));
        QCOMPARE(h.find<QLabel>("sourceIcon")->property("symbol").toString(),
                 QStringLiteral("film"));
        QCOMPARE(h.find<QLabel>("sourceFormats")->text(),
                 QStringLiteral("WebM, MP4, MOV, MKV, AVI, M4V"));
        QCOMPARE(
            h.find<QLabel>("sourceHint")->text(),
            QStringLiteral("Перетащите одно видео или несколько для пакетного сохранения MP3."));
        QCOMPARE(h.find<QLabel>("formatLabel")->text(), QStringLiteral("Формат"));
        QCOMPARE(h.find<QPushButton>("format_mp3")->text(), QStringLiteral("MP3"));
        QCOMPARE(h.find<QPushButton>("format_ogg")->text(), QStringLiteral("OGG"));
        QVERIFY(h.find<QPushButton>("format_mp3")->isChecked());
        // MP3 is the format chosen at the start, so the tooltip describes it; formatPicker()
        // checks the text for OGG.
        QCOMPARE(h.find("formatPicker")->toolTip(),
                 QStringLiteral("Для прослушивания, пересылки и расшифровки."));
        QCOMPARE(h.find<QPushButton>("saveButton")->text(), QStringLiteral("Сохранить аудио…"));
        QVERIFY(!h.find("saveButton")->isEnabled());
        QVERIFY(h.find("sourcePicker")->isEnabled());
        QCOMPARE(h.page(), QStringLiteral("statusReady"));
        QVERIFY(h.find("statusArea")->minimumHeight() >= 30);
    }

    void enabledStates_data() {
        // The key selects the branch in enabledStates() that prepares the model. A key that
        // matches no branch would leave the harness in its initial state.
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("pickerEnabled");
        QTest::addColumn<bool>("formatEnabled");
        QTest::addColumn<bool>("saveEnabled");
        QTest::addColumn<bool>("formatRowShown");
        QTest::addColumn<QString>("page");
        QTest::newRow("source chosen") << "source" << true << true << true << true << "statusReady";
        QTest::newRow("reading a drop")
            << "loading" << false << false << false << true << "statusLoading";
        QTest::newRow("single extraction")
            << "working" << false << false << false << true << "statusWorking";
        QTest::newRow("saved") << "saved" << true << true << true << true << "statusSaved";
        QTest::newRow("failed") << "failed" << true << true << true << true << "statusFailed";
        // A batch is saved as MP3, and the format row is hidden both while it runs and after it.
        // Once finished, it lets a new source be chosen but leaves nothing to save.
        QTest::newRow("batch running")
            << "batch" << false << false << false << false << "statusBatchWorking";
        QTest::newRow("batch finished")
            << "finished" << true << true << false << false << "statusBatchFinished";
        // A refused file leaves the picker and the format usable, but there is no source, so
        // saving stays disabled.
        QTest::newRow("not a video")
            << "refused" << true << true << false << true << "statusFailed";
    }
    void enabledStates() {
        QFETCH(QString, state);
        QFETCH(bool, pickerEnabled);
        QFETCH(bool, formatEnabled);
        QFETCH(bool, saveEnabled);
        QFETCH(bool, formatRowShown);
        QFETCH(QString, page);
        Harness h;
        if (state == QLatin1String("source")) {
            // The extension in capitals also checks that the type is recognised regardless of
            // case.
            h.chooseVideo(QStringLiteral("Talk.MOV"));
        } else if (state == QLatin1String("loading")) {
            // No turn of the event loop follows, so the view is still seen reading the dropped
            // list.
            QVERIFY(h.model.receiveDrop({QUrl::fromLocalFile(h.video(QStringLiteral("a.mkv")))}));
        } else if (state == QLatin1String("working")) {
            h.startSingle();
        } else if (state == QLatin1String("saved") || state == QLatin1String("failed")) {
            // Set before the start, because the worker reads it as soon as it gets its permit.
            if (state == QLatin1String("failed"))
                h.extractError = QStringLiteral("Ошибка");
            h.startSingle();
            h.gate->release();
            CRM_TRY_VERIFY(!h.model.isWorking());
        } else if (state == QLatin1String("batch")) {
            h.model.selectSources(h.batch(2));
            // No permit is released, so the first file stays at the gate and the state cannot move
            // on while it is checked.
            CRM_TRY_COMPARE(h.model.status().kind(), Status::batchWorking);
        } else if (state == QLatin1String("finished")) {
            h.model.selectSources(h.batch(2));
            // One permit for each of the two files lets the batch run to its end.
            h.gate->release(2);
            CRM_TRY_COMPARE(h.model.status().kind(), Status::batchFinished);
        } else if (state == QLatin1String("refused")) {
            h.model.selectSources({h.dir.write(QStringLiteral("report.pdf"), "pdf")});
        }
        QCOMPARE(h.find("sourcePicker")->isEnabled(), pickerEnabled);
        QCOMPARE(h.find("formatPicker")->isEnabled(), formatEnabled);
        QCOMPARE(h.find("saveButton")->isEnabled(), saveEnabled);
        QCOMPARE(h.find("formatRow")->isVisible(), formatRowShown);
        QCOMPARE(h.page(), page);
    }

    void singleExtractionTexts() {
        Harness h;
        h.chooseVideo(QStringLiteral("Interview.webm"));
        QCOMPARE(h.full("sourceTitle"), QStringLiteral("Interview.webm"));
        QCOMPARE(h.find<QLabel>("sourceIcon")->property("symbol").toString(),
                 QStringLiteral("film.fill"));
        // Return saves.
        QApplication::setActiveWindow(&h.view);
        // Qt's handling of keyboard shortcuts depends on the active window, so the test waits for
        // activation before it sends the key.
        QVERIFY(QTest::qWaitForWindowActive(&h.view));
        QTest::keyClick(&h.view, Qt::Key_Return);
        QCOMPARE(h.panels->saveRequests.size(), 1);
        // The name differs from that of the source, so the label must take it from the chosen
        // destination and not from the video.
        const QString destination = h.dir.filePath(QStringLiteral("Интервью.mp3"));
        h.panels->answerSave(destination);
        QCOMPARE(h.find<QLabel>("workingLabel")->text(), QStringLiteral("Извлекаю аудио…"));
        h.gate->release();
        CRM_TRY_COMPARE(h.page(), QStringLiteral("statusSaved"));
        QCOMPARE(h.full("savedLabel"), QStringLiteral("Сохранено: Интервью.mp3"));
        QCOMPARE(h.find("savedLabel")->toolTip(), destination);
        auto *reveal = h.find<QPushButton>("revealButton");
        QCOMPARE(reveal->text(), QStringLiteral("Показать в файловом менеджере"));
        reveal->click();
        QCOMPARE(h.revealed, QStringList{destination});
    }

    void longFailure() {
        Harness h;
        // A message far longer than the space for it, with tags that must stay plain text.
        QString message = QStringLiteral("Не удалось прочитать или преобразовать запись. ");
        for (int i = 0; i < 40; ++i)
            message += QStringLiteral("строка %1 <b>не разметка</b> ").arg(i);
        h.extractError = message;
        h.startSingle();
        h.gate->release();
        CRM_TRY_COMPARE(h.page(), QStringLiteral("statusFailed"));
        auto *label = h.find<QLabel>("failedMessage");
        QCOMPARE(label->text(), message);
        QCOMPARE(label->toolTip(), message);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        // The text is kept whole and only the height is limited: to four lines, with 2 pixels to
        // spare. With a line spacing of 16, for example, the label may be at most 66 pixels high.
        QVERIFY(label->height() <= 4 * label->fontMetrics().lineSpacing() + 2);
    }

    void formatPicker() {
        Harness h;
        h.chooseVideo(QStringLiteral("clip.webm"));
        h.find<QPushButton>("format_ogg")->click();
        QCOMPARE(h.model.format(), AudioFormat(AudioFormat::ogg));
        QCOMPARE(h.find("formatPicker")->toolTip(),
                 QStringLiteral("Копирует Opus и Vorbis, остальные дорожки переводит в Opus."));
        h.find<QPushButton>("saveButton")->click();
        // The proposed name takes its extension from the chosen format: clip.webm becomes
        // clip.ogg.
        QCOMPARE(h.panels->saveRequests.last().proposedName, QStringLiteral("clip.ogg"));
        // Clicking the source area opens the open panel.
        QTest::mouseClick(h.find("sourcePicker"), Qt::LeftButton);
        QCOMPARE(h.panels->openRequests.size(), 1);
    }

    void batchProgress() {
        Harness h;
        h.model.selectSources(h.batch(10));
        // Three permits let a, b and c finish, and d.mp4 stops at the gate. The position counts
        // from one and names the file in work, so it is 4, while the bar shows the 3 files already
        // done. The position cannot go past 4, so the wait has a stable end.
        h.gate->release(3);
        CRM_TRY_COMPARE(h.model.status().position(), 4);
        QCOMPARE(h.page(), QStringLiteral("statusBatchWorking"));
        QVERIFY(!h.find("formatRow")->isVisible());
        auto *bar = h.find<QProgressBar>("batchProgress");
        QCOMPARE(bar->maximum(), 10);
        QCOMPARE(bar->value(), 3);
        QCOMPARE(h.find<QLabel>("batchLabel")->text(), QStringLiteral("Сохраняю MP3 · 4 из 10"));
        QCOMPARE(h.full("batchFilename"), QStringLiteral("d.mp4"));
    }

    void batchSummary_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("height");
        // The heights come to 45 pixels a row: 2 rows take 90 and 4 take 180. Seven rows keep the
        // height of four, and the rest is reached by scrolling.
        QTest::newRow("two results") << 2 << 90;
        QTest::newRow("four results") << 4 << 180;
        QTest::newRow("seven results scroll") << 7 << 180;
    }
    void batchSummary() {
        QFETCH(int, count);
        QFETCH(int, height);
        Harness h;
        // Set before the batch starts. b.mp4 is reported as skipped and the other files as saved.
        h.outcome = [](const QString &video) {
            return video.endsWith(QLatin1String("b.mp4"))
                       ? BatchOutcome::skippedName()
                       : BatchOutcome::savedTo(AudioExtraction::mp3BesidePath(video, false));
        };
        auto list = h.batch(count);
        list[count - 1] = std::nullopt; // the last path was unreadable
        h.model.selectSources(list);
        h.gate->release(count);
        CRM_TRY_COMPARE(h.page(), QStringLiteral("statusBatchFinished"));
        // With two files b.mp4 is the last one, and its path has been replaced by the unreadable
        // entry, so nothing is skipped. With seven, one is unreadable and one skipped, which
        // leaves 5 saved.
        const int skipped = count > 2 ? 1 : 0;
        const int saved = count - 1 - skipped;
        QCOMPARE(h.find<QLabel>("batchCounts")->text(),
                 QStringLiteral("Сохранено %1 · Пропущено %2 · Ошибок 1").arg(saved).arg(skipped));
        QCOMPARE(h.find("batchList")->height(), height);
        QCOMPARE(h.find<QScrollArea>("batchList")->verticalScrollBarPolicy(),
                 Qt::ScrollBarAlwaysOn);

        // Only direct children are taken, so widgets nested in a row are not counted. The indexes
        // below rely on the rows being in the order of the batch.
        const QList<QWidget *> rows =
            h.find("batchRows")
                ->findChildren<QWidget *>(QStringLiteral("batchRow"), Qt::FindDirectChildrenOnly);
        QCOMPARE(rows.size(), count);
        const auto text = [](QWidget *row, const char *name) {
            return row->findChild<QLabel *>(QLatin1String(name))->property("fullText").toString();
        };
        QCOMPARE(text(rows[0], "resultName"), QStringLiteral("a.mp4"));
        QCOMPARE(text(rows[0], "resultText"), QStringLiteral("MP3 сохранён"));
        QCOMPARE(rows[0]->findChild<QLabel *>(QStringLiteral("resultName"))->toolTip(),
                 h.dir.filePath(QStringLiteral("a.mp4")));
        // A saved row offers a button that reveals the MP3, not the video. The skipped and the
        // unreadable rows must have none.
        auto *reveal = rows[0]->findChild<QToolButton *>(QStringLiteral("resultReveal"));
        QVERIFY(reveal);
        QCOMPARE(reveal->toolTip(), QStringLiteral("Показать a.mp3 в файловом менеджере"));
        QCOMPARE(reveal->accessibleName(), reveal->toolTip());
        reveal->click();
        QCOMPARE(h.revealed, QStringList{h.dir.filePath(QStringLiteral("a.mp3"))});
        if (skipped) {
            QCOMPARE(text(rows[1], "resultText"), QStringLiteral("Имя MP3 уже занято"));
            QVERIFY(!rows[1]->findChild<QToolButton *>(QStringLiteral("resultReveal")));
        }
        QWidget *last = rows[count - 1];
        // An unreadable path gives no file name, so the row is called by its position counted from
        // one: "Файл 7" for the last of seven.
        QCOMPARE(text(last, "resultName"), QStringLiteral("Файл %1").arg(count));
        QCOMPARE(last->findChild<QLabel *>(QStringLiteral("resultName"))->toolTip(),
                 QStringLiteral("Файл %1").arg(count));
        QCOMPARE(text(last, "resultText"), QStringLiteral("Не удалось прочитать путь к файлу."));
        QCOMPARE(last->findChild<QLabel *>(QStringLiteral("resultText"))->toolTip(),
                 QStringLiteral("Не удалось прочитать путь к файлу."));
        QVERIFY(!last->findChild<QToolButton *>(QStringLiteral("resultReveal")));
        // Saved in green, failed in orange, skipped dimmed: each reads at 4.5:1 as painted.
        for (QWidget *row : rows) {
            auto *result = row->findChild<QLabel *>(QStringLiteral("resultText"));
            // The measured value goes into the failure message together with the text, so a
            // failure tells which kind of result is too faint.
            const double contrast = WindowFixture::textContrast(*result);
            QVERIFY2(contrast >= 4.5, qPrintable(result->property("fullText").toString() +
                                                 QStringLiteral(": ") + QString::number(contrast)));
        }
        // After a batch the source area asks for a new choice.
        QCOMPARE(h.full("sourceTitle"), QStringLiteral("Выбрать видео…"));
    }

    void dropOfSeveralFilesKeepsTheirOrder() {
        Harness h;
        // Deliberately not alphabetical, so a sorted list would not pass for the dropped order.
        const QStringList names{"c.mkv", "a.mp4", "b.webm"};
        QList<QUrl> urls;
        for (const QString &name : names)
            urls.append(QUrl::fromLocalFile(h.video(name)));
        bool entered = false;
        bool dropped = false;
        dragAndDrop(&h.view, urls, &entered, &dropped);
        QVERIFY(entered);
        QVERIFY(dropped);
        QVERIFY(!h.view.isDropTarget());
        // Checked before the event loop runs again, while the list of files is still being read.
        QCOMPARE(h.page(), QStringLiteral("statusLoading"));
        QCOMPARE(h.find<QLabel>("loadingLabel")->text(), QStringLiteral("Читаю список файлов…"));
        // May be released before the batch starts: the semaphore keeps the permits until the files
        // take them.
        h.gate->release(3);
        CRM_TRY_COMPARE(h.model.status().kind(), Status::batchFinished);
        // The batch handles one file at a time, so the recorded names give its true order.
        QCOMPARE(*h.besideOrder, names);
    }

    void dropWhileWorkingIsRefused() {
        Harness h;
        // The extraction stays at the gate for the whole test; the harness lets it go at the end.
        h.startSingle();
        const QUrl url = QUrl::fromLocalFile(h.video(QStringLiteral("other.mp4")));
        QMimeData data;
        data.setUrls({url});
        // The events are sent by hand and not with dragAndDrop(), because the highlight has to be
        // checked between entering and dropping.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&h.view, &enter);
        QVERIFY(enter.isAccepted());
        QVERIFY(h.view.isDropTarget()); // highlighted all the same
        QDropEvent drop(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        drop.setAccepted(false);
        QApplication::sendEvent(&h.view, &drop);
        // The refusal comes at the drop: it is not accepted, the highlight goes, and the running
        // extraction keeps its status.
        QVERIFY(!drop.isAccepted());
        QVERIFY(!h.view.isDropTarget());
        QCOMPARE(h.model.status(), Status::makeWorking());
    }
};

QTEST_MAIN(ExtractorViewTest)
#include "tst_extractorview.moc"
