#include "ControllerFixture.h"
#include "HeldSyncs.h"
#include "LibraryStates.h"
#include "MediaFixtures.h"
#include "PatientWaits.h"
#include "SoundServer.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "WindowFixture.h"

#include "audio/SystemAudioCapture.h"
#include "audio/TrackWriter.h"
#include "ui/app/ProgramStyle.h"
#include "ui/recording/RecordingBar.h"
#include "ui/widgets/Accent.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <optional>

class TestRecordingBar : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void elapsedText_data();
    void elapsedText();
    void microphoneOnly();
    void groupLabelFollowsCatalog();
    void longTitleAndGroupFit_data();
    void longTitleAndGroupFit();
    void systemSoundAndStop();
    void systemTrackStops_data();
    void systemTrackStops();

private:
    // Starts a two-track recording through the model, as the setup sheet does.
    bool startTwoTracks();
    QLabel *label(RecordingBar &bar, const QString &name) const {
        return bar.findChild<QLabel *>(name);
    }
    ActiveRecording fakeRecording(std::optional<QUuid> group,
                                  const QString &title = QStringLiteral("<b>Созвон</b>")) const;

    SoundServer m_server;
    TempFolder m_media;
    std::unique_ptr<TempFolder> m_folder;
    std::unique_ptr<LibraryModel> m_model;
    MeetingGroup m_group{QUuid::createUuid(), QStringLiteral("Клиенты")};
    bool m_access = true;
};

void TestRecordingBar::initTestCase() {
    TestEnvironment::prepare();
    // Colours as the program paints them.
    QApplication::setStyle(new ProgramStyle);
}

void TestRecordingBar::init() {
    m_folder = std::make_unique<TempFolder>();
    m_model = std::make_unique<LibraryModel>([this] { return m_access; }, nullptr);
    LibraryCatalog catalog;
    catalog.groups << m_group;
    const QString root = m_folder->filePath(QStringLiteral("Библиотека"));
    QVERIFY(ControllerFixture::show(*m_model, root, catalog, {}));
}

void TestRecordingBar::cleanup() {
    TrackWriter::setBufferSecondsForTesting(0);
    if (m_model && m_model->recording() && m_model->recording()->capture)
        m_model->stopRecording(false);
    m_model.reset();
}

ActiveRecording TestRecordingBar::fakeRecording(std::optional<QUuid> group,
                                                const QString &title) const {
    Meeting meeting = ControllerFixture::meeting(title, QDateTime::currentDateTime(), group);
    return ActiveRecording{meeting, nullptr, 1, nullptr};
}

void TestRecordingBar::elapsedText_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("start") << qint64(0) << "0:00";
    QTest::newRow("seconds") << qint64(9) << "0:09";
    QTest::newRow("minutes") << qint64(65) << "1:05";
    QTest::newRow("last before an hour") << qint64(3599) << "59:59";
    QTest::newRow("hour") << qint64(3600) << "1:00:00";
    QTest::newRow("hours") << qint64(37325) << "10:22:05";
    QTest::newRow("clock set back") << qint64(-5) << "0:00";
}

void TestRecordingBar::elapsedText() {
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(RecordingBar::elapsedText(seconds), text);
}

void TestRecordingBar::microphoneOnly() {
    RecordingBar bar(m_model.get(), fakeRecording(std::nullopt));
    bar.resize(900, 60);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QCOMPARE(label(bar, "recordingHeading")->text(), QStringLiteral("Идёт запись"));
    QCOMPARE(label(bar, "title")->text(), QStringLiteral("<b>Созвон</b>"));
    QCOMPARE(label(bar, "title")->textFormat(), Qt::PlainText);
    QVERIFY(!label(bar, "systemSound"));
    QVERIFY(!label(bar, "group")->isVisible());
    // Near zero: a slow machine may have taken a few seconds to show the window.
    const QString elapsed = label(bar, "elapsed")->text();
    QVERIFY2(QRegularExpression(QStringLiteral("^0:0\\d$")).match(elapsed).hasMatch(),
             qPrintable(elapsed));
    QCOMPARE(label(bar, "elapsed")->accessibleName(), QStringLiteral("Длительность записи"));
    auto *stop = bar.findChild<QPushButton *>("stop");
    QCOMPARE(stop->text(), QStringLiteral("Остановить и сохранить"));
    QVERIFY(stop->isEnabled());
    // The spacer pushes the button to the right edge.
    QVERIFY(bar.width() - stop->geometry().right() <= 20);
    // The red heading and the white on red of the button read at 4.5:1 at least.
    QVERIFY(WindowFixture::textContrast(*label(bar, "recordingHeading")) >= 4.5);
    const double stopContrast = WindowFixture::textContrast(*stop);
    QVERIFY2(stopContrast >= 4.5, qPrintable(QString::number(stopContrast)));
}

void TestRecordingBar::groupLabelFollowsCatalog() {
    RecordingBar bar(m_model.get(), fakeRecording(m_group.id));
    // As wide as the window: a longer name gets room from the space before the stop button.
    bar.resize(900, 60);
    bar.show();
    QVERIFY(label(bar, "group")->isVisible());
    QCOMPARE(label(bar, "group")->text(), QStringLiteral("Клиенты"));

    LibraryCatalog catalog = m_model->catalog();
    catalog.groups.first().name = QStringLiteral("Партнёры");
    QVERIFY(LibraryStates::storeCatalog(*m_model, catalog));
    QCOMPARE(label(bar, "group")->text(), QStringLiteral("Партнёры"));

    catalog.groups.clear();
    QVERIFY(LibraryStates::storeCatalog(*m_model, catalog));
    QVERIFY(!label(bar, "group")->isVisible());
}

void TestRecordingBar::longTitleAndGroupFit_data() {
    QTest::addColumn<QString>("title");
    QString longTitle;
    while (longTitle.size() < 200)
        longTitle += QStringLiteral("Обсуждение стратегии продаж на второе полугодие ");
    QTest::newRow("long title") << longTitle;
    QTest::newRow("short title") << QStringLiteral("Созвон с клиентом");
}

// The bar spans the window at its smallest: a long title and group name end in "…" with the
// whole text in their tooltips, a short title stays whole, and the stop button stays in the
// bar.
void TestRecordingBar::longTitleAndGroupFit() {
    QFETCH(QString, title);
    const QString name = QStringLiteral("Отдел по работе с ключевыми клиентами Северо-Западного "
                                        "региона и стратегическими партнёрами");
    LibraryCatalog catalog = m_model->catalog();
    catalog.groups.first().name = name;
    QVERIFY(LibraryStates::storeCatalog(*m_model, catalog));
    RecordingBar bar(m_model.get(), fakeRecording(m_group.id, title));
    QVERIFY(bar.minimumSizeHint().width() <= 880);
    bar.resize(880, bar.sizeHint().height());
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    for (const auto &[shown, full] :
         {std::pair{label(bar, "title"), title}, std::pair{label(bar, "group"), name}}) {
        const bool fits = shown->fontMetrics().horizontalAdvance(full) <= 200;
        if (fits) {
            QCOMPARE(shown->text(), full);
        } else {
            QVERIFY2(shown->text().endsWith(u'…'), qPrintable(shown->text()));
            QVERIFY(shown->text().size() > 10);
            QCOMPARE(shown->toolTip(), full);
        }
        QVERIFY(shown->fontMetrics().horizontalAdvance(shown->text()) <=
                shown->contentsRect().width());
    }
    // The title comes first: a long group name does not take the title's room.
    QVERIFY(label(bar, "title")->width() >=
            std::min(label(bar, "title")->sizeHint().width(), label(bar, "group")->width()));
    auto *stop = bar.findChild<QPushButton *>("stop");
    QVERIFY(bar.rect().contains(stop->geometry()));
    QVERIFY(stop->width() >= stop->sizeHint().width());
    // No room is left empty before the button while the title is shortened.
    if (label(bar, "title")->text().endsWith(u'…'))
        QVERIFY(stop->geometry().left() - label(bar, "group")->geometry().right() <= 30);
    QVERIFY(label(bar, "group")->geometry().right() < stop->geometry().left());
}

bool TestRecordingBar::startTwoTracks() {
    m_model->setSheet(LibrarySheet::recordMicrophone());
    m_model->startRecording(QStringLiteral("Созвон"), m_group.id, true);
    return QTest::qWaitFor([this] { return !m_model->recordingStarter()->isStarting(); }, 20000) &&
           m_model->recording();
}

// A real recording with system sound: the indicator waits, sees the played tone and keeps
// saying so; the button stops, lists and transcribes the meeting.
void TestRecordingBar::systemSoundAndStop() {
    if (!qEnvironmentVariableIsSet("PULSE_SERVER"))
        QSKIP("No sound server for the tests (PULSE_SERVER is unset).");
    QVERIFY2(ControllerFixture::recognizerBuilt(), "the transcribe target must be built");
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    const QString tone = MediaFixtures::create(
        MediaFixtures::wav, m_media.filePath(QStringLiteral("tone.wav")), 1.0, 880);

    QVERIFY2(startTwoTracks(), qPrintable(m_model->error().value_or(QString())));
    const ActiveRecording recording = *m_model->recording();
    QVERIFY(recording.system);

    auto bar = std::make_unique<RecordingBar>(m_model.get(), recording);
    bar->show();
    QLabel *indicator = label(*bar, "systemSound");
    QVERIFY(indicator);
    QCOMPARE(indicator->text(), QStringLiteral("Ожидаю системный звук"));
    QVERIFY(QTest::qWaitForWindowExposed(bar.get()));
    // Waiting, the sign is secondary yet readable; once heard, it is teal.
    const WindowFixture::PaintedText waiting = WindowFixture::paintedText(*indicator);
    QVERIFY2(waiting.contrast >= 4.5, qPrintable(QString::number(waiting.contrast)));

    QVERIFY2(m_server.play(tone), qPrintable(m_server.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(indicator->text(), QStringLiteral("Системный звук обнаружен"), 10000);
    const WindowFixture::PaintedText heard = WindowFixture::paintedText(*indicator);
    QVERIFY2(heard.contrast >= 4.5, qPrintable(QString::number(heard.contrast)));
    QCOMPARE(heard.colour, Accent::teal());
    // The tone is over; what was heard stays heard.
    QTest::qWait(1600);
    QCOMPARE(indicator->text(), QStringLiteral("Системный звук обнаружен"));

    QTest::mouseClick(bar->findChild<QPushButton *>("stop"), Qt::LeftButton);
    QVERIFY(!m_model->recording());
    // Listed and selected once its description is stored.
    CRM_TRY_COMPARE(m_model->selection(), std::optional<QUuid>(recording.meeting.id));
    // The transcription starts once the disk has told which tracks were kept.
    CRM_TRY_VERIFY(m_model->jobs()->progress() &&
                   m_model->jobs()->progress()->id == recording.meeting.id);
    bar.reset();
    QVERIFY(patientlyWaitFor([this] { return !m_model->jobs()->progress(); }));
}

// The system track stops while the recording goes on: the disk falls behind the system sound
// until its buffer is full, or the output goes away. The indicator says at once, in red, that
// the track stopped and why, with the notice the meeting will keep in its tooltip, and keeps
// saying so.
void TestRecordingBar::systemTrackStops_data() {
    QTest::addColumn<bool>("fallsBehind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("notice"); // how the tooltip starts
    QTest::newRow("the disk falls behind")
        << true << "Системная дорожка остановлена: диск не успевает"
        << "Системная дорожка записана частично: диск не успевал сохранять звук.";
    QTest::newRow("the output goes away") << false << "Системная дорожка остановлена"
                                          << "Системная дорожка записана частично. Ошибка "
                                             "PulseAudio ";
}

void TestRecordingBar::systemTrackStops() {
    const bool fallsBehind = HeldSyncs::slowDiskFallsBehind();
    QFETCH(QString, text);
    QFETCH(QString, notice);
    if (!qEnvironmentVariableIsSet("PULSE_SERVER"))
        QSKIP("No sound server for the tests (PULSE_SERVER is unset).");
    QVERIFY2(ControllerFixture::recognizerBuilt(), "the transcribe target must be built");
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    QVERIFY2(m_server.restoreDefaults(), qPrintable(m_server.errorString()));
    std::optional<HeldSyncs> syncs;
    if (fallsBehind)
        syncs.emplace(QStringLiteral("system.wav"));
    QVERIFY2(startTwoTracks(), qPrintable(m_model->error().value_or(QString())));
    const ActiveRecording recording = *m_model->recording();

    RecordingBar bar(m_model.get(), recording);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QLabel *indicator = label(bar, "systemSound");
    if (!fallsBehind)
        QVERIFY(!m_server
                     .pactl({QStringLiteral("unload-module"),
                             QString::number(m_server.moduleOf(m_server.sink()))})
                     .isNull());
    // The sound fills the buffer's second in real time, however busy the machine is.
    QTRY_COMPARE_WITH_TIMEOUT(indicator->text(), text, 15000);
    QVERIFY2(indicator->toolTip().startsWith(notice), qPrintable(indicator->toolTip()));
    const WindowFixture::PaintedText shown = WindowFixture::paintedText(*indicator);
    QCOMPARE(shown.colour, Accent::red());
    QVERIFY2(shown.contrast >= 4.5, qPrintable(QString::number(shown.contrast)));
    QVERIFY(bar.rect().contains(bar.findChild<QPushButton *>("stop")->geometry()));
    QTest::qWait(1600);
    QCOMPARE(indicator->text(), text);
    QVERIFY(m_model->recording());

    QTest::mouseClick(bar.findChild<QPushButton *>("stop"), Qt::LeftButton);
    QVERIFY(!m_model->recording());
    syncs.reset();
    CRM_TRY_COMPARE(m_model->selection(), std::optional<QUuid>(recording.meeting.id));
    QVERIFY(QTest::qWaitFor([this] { return !m_model->jobs()->progress(); }, 60000));
    QVERIFY2(m_server.restoreDefaults(), qPrintable(m_server.errorString()));
}

QTEST_MAIN(TestRecordingBar)
#include "tst_recordingbar.moc"
