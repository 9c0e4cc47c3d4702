#include "Answered.h"
#include "HeldJob.h"
#include "MediaFixtures.h"
#include "PatientWaits.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "WindowFixture.h"

#include "audio/AudioFragmentPlayer.h"
#include "platform/BackgroundTasks.h"
#include "signin/CRMLogin.h"
#include "ui/library/LibraryView.h"
#include "ui/library/MeetingListModel.h"
#include "ui/meeting/SpeakerTextView.h"
#include "ui/meeting/TranscriptPage.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace ControllerFixture;

// The whole library window over a library on disk, at the sizes a person uses it: the
// transcript of the selected meeting takes the page's width and opens at its first line and
// keeps the reader's place when it is drawn again or the fragment bar comes above it; the list
// keeps its place and selection when a job reports progress or the library is read again.
class WindowTranscriptTest : public QObject, private WindowFixture::FakeSignIn {
    Q_OBJECT

private:
    static constexpr int transcriptLines = 3000;

    std::unique_ptr<TempFolder> m_folder;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<LibraryModel> m_model;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<LibraryView> m_view; // in m_window
    QList<Meeting> m_meetings;
    Meeting m_long;

    // A two-track recording with both tracks kept and a long merged transcript, its remote side
    // under `remote`.
    static QString transcript(int lines = transcriptLines,
                              const QString &remote = QStringLiteral("Спикер 1")) {
        QString text;
        for (int i = 0; i < lines; ++i)
            text += QStringLiteral("[%1:%2:%3] %4: Реплика номер %5, довольно длинная, чтобы "
                                   "переноситься на узкой странице.\n")
                        .arg(i / 3600)
                        .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                        .arg(i % 60, 2, 10, QLatin1Char('0'))
                        .arg(i % 2 ? QStringLiteral("Вы") : remote)
                        .arg(i);
        return text;
    }

    // As the program shows it: in a window whose minimum size is fixed, so content that wants
    // more room is squeezed rather than making the window taller.
    void openWindow(QSize size) {
        m_window = std::make_unique<QWidget>();
        m_window->setMinimumSize(880, 520);
        auto *box = new QVBoxLayout(m_window.get());
        box->setContentsMargins(0, 0, 0, 0);
        m_view = std::make_unique<LibraryView>(m_model.get(), m_login.get());
        box->addWidget(m_view.get());
        QVERIFY(WindowFixture::showAt(*m_window, QSize(size)));
    }

    SpeakerTextView *transcriptView() const { return m_view->findChild<SpeakerTextView *>(); }
    QListView *list() const { return m_view->findChild<QListView *>(QStringLiteral("entries")); }

    // Selects the long transcript and waits until its text is on screen.
    void showLongTranscript() {
        m_model->setSelection(m_long.id);
        CRM_TRY_VERIFY(transcriptView() && transcriptView()->isVisible() &&
                       transcriptView()->isShowingContent());
    }

    void refresh() {
        m_model->reload();
        QVERIFY(m_model->isOpeningLibrary());
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        QVERIFY(!m_model->error());
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void init() {
        m_folder = std::make_unique<TempFolder>();
        const QString root = m_folder->filePath(QStringLiteral("Библиотека"));
        m_meetings.clear();
        for (int i = 0; i < 80; ++i)
            m_meetings << meeting(QStringLiteral("Встреча %1").arg(i),
                                  QDateTime::currentDateTime().addDays(-1 - i));
        m_long = meeting(QStringLiteral("Длинная встреча"), QDateTime::currentDateTime());
        m_long.audioFile = Meeting::microphoneFile;
        m_long.onlineAudio = OnlineAudio{0, 0, std::nullopt};
        m_long.speakerDiarized = true;
        QVERIFY(writeLibrary(root, LibraryCatalog(), m_meetings + QList<Meeting>{m_long}));
        const QString folder = meetingFolder(root, m_long.id);
        QVERIFY(writeFile(folder + QStringLiteral("/transcript.txt"), transcript().toUtf8()));
        QVERIFY(writeFile(folder + QStringLiteral("/audio.wav"), "RIFF"));
        QVERIFY(writeFile(folder + QStringLiteral("/system.wav"), "RIFF"));

        m_settings = std::make_unique<QSettings>(m_folder->filePath(QStringLiteral("settings.ini")),
                                                 QSettings::IniFormat);
        m_settings->setValue(QStringLiteral("activeLibraryPath"), root);
        m_model = std::make_unique<LibraryModel>([] { return true; }, m_settings.get());
        makeLogin();
        m_model->reload();
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        QCOMPARE(m_model->listing()->meetings().size(), m_meetings.size() + 1);
    }

    void cleanup() {
        m_view.reset();
        m_window.reset();
        QVERIFY(WindowFixture::finishBackgroundWork());
        m_model.reset();
        dropLogin();
        m_settings.reset();
        m_folder.reset();
    }

    void transcriptTakesThePage_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("default size") << QSize(1120, 700);
        QTest::newRow("minimum size") << QSize(880, 520);
    }

    void transcriptTakesThePage() {
        QFETCH(QSize, size);
        openWindow(size);
        showLongTranscript();
        SpeakerTextView *view = transcriptView();
        auto *page = m_view->findChild<TranscriptPage *>();
        QVERIFY(page);

        // As wide as the page, its lines as wide as the page allows up to the reading measure,
        // inset by 24 pixels each side and centred.
        QCOMPARE(view->width(), page->width());
        const int available = view->viewport()->width();
        QCOMPARE(available, view->width() - view->verticalScrollBar()->width());
        const QRect column = view->textColumn();
        QCOMPARE(column.width(), std::min(available, SpeakerTextView::readingMeasure) - 48);
        QVERIFY(qAbs(column.left() - (available - column.right() - 1)) <= 1);
        QVERIFY(column.width() > 300);

        // It opens at its first line, which is the first utterance.
        QCOMPARE(view->firstVisibleLine(), 0);
        QCOMPARE(view->verticalScrollBar()->value(), 0);
        QVERIFY(view->text().startsWith(QStringLiteral("[0:00:00] Спикер 1: Реплика номер 0,")));
        QVERIFY(view->characterRect(0).top() >= 0);
    }

    // A progress report, the separation of the remote speakers, which reads the transcript again,
    // and a renamed speaker keep the reader's place in it.
    void transcriptPlaceKept() {
        QVERIFY2(recognizerBuilt(), "the transcribe target must be built");
        // The long meeting as recorded before its remote speakers were separated: each track
        // sounds once a second, so the separation writes as many lines as there are now.
        constexpr int seconds = 150;
        const QString root = m_model->store()->root();
        const QString folder = meetingFolder(root, m_long.id);
        m_long.speakerDiarized.reset();
        QVERIFY(writeFile(folder + QStringLiteral("/meeting.json"), m_long.encoded()));
        QVERIFY(writeFile(folder + QStringLiteral("/transcript.txt"),
                          transcript(2 * seconds, QStringLiteral("Собеседники")).toUtf8()));
        MediaFixtures::createPulses(folder + QStringLiteral("/audio.wav"), seconds, 440);
        MediaFixtures::createPulses(folder + QStringLiteral("/system.wav"), seconds, 880, 0.5);
        refresh();
        if (QTest::currentTestFailed())
            return;

        openWindow(QSize(1120, 700));
        showLongTranscript();
        SpeakerTextView *view = transcriptView();
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
        const int line = view->firstVisibleLine();
        QVERIFY(line > 100);

        const Meeting &other = m_meetings.at(40);
        {
            HeldJob job(*m_model, other.id, other.title);
            QVERIFY(job.reached());
            QVERIFY(job.report(30));
            QVERIFY(job.report(31));
            QVERIFY(job.end());
        }
        QCoreApplication::processEvents();
        QCOMPARE(view->firstVisibleLine(), line);

        // The separation changes the meeting's transcription state: the page reads the new
        // transcript once.
        auto *page = m_view->findChild<TranscriptPage *>();
        QSignalSpy read(page, &TranscriptPage::transcriptChanged);
        QPushButton *separate = nullptr;
        for (QPushButton *button : m_view->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("Разметить спикеров"))
                separate = button;
        QVERIFY(separate);
        CRM_TRY_VERIFY(separate->isVisible() && separate->isEnabled());
        separate->click();
        CRM_TRY_COMPARE(read.count(), 1);
        CRM_TRY_VERIFY(!m_model->jobs()->progress());
        QVERIFY2(!m_model->error(), qPrintable(m_model->error().value_or(QString())));
        CRM_TRY_VERIFY(view->isShowingContent());
        QVERIFY(view->text().contains(QStringLiteral("Спикер 1: Тон")));
        QVERIFY(!view->text().contains(QStringLiteral("Собеседники")));
        QCOMPARE(view->firstVisibleLine(), line);

        const QString before = view->text();
        QVERIFY(
            !answered(m_model->nameSpeakers(m_long.id, {{1, QStringLiteral("Ольга Сергеевна")}})));
        CRM_TRY_VERIFY(view->isShowingContent() && view->text() != before);
        QVERIFY(view->text().contains(QStringLiteral("Ольга Сергеевна: ")));
        QCOMPARE(view->firstVisibleLine(), line);
        QCOMPARE(read.count(), 1);
    }

    // A click on a time stamp brings the fragment bar: the line at the click's place in the
    // window stays the same while the fragment loads, when it fails with a message of several
    // lines (whose height settles only once the window has laid it out), and when the bar goes.
    void fragmentBarKeepsTheClickedLine_data() { transcriptTakesThePage_data(); }
    void fragmentBarKeepsTheClickedLine() {
        QFETCH(QSize, size);
        signIn();
        openWindow(size);
        showLongTranscript();
        SpeakerTextView *view = transcriptView();
        view->scrollToLine(600);
        // The line in the middle of the text, where a click is likely.
        const int line = view->document()->lineOf(
            view->positionAt(QPoint(view->textColumn().left(), view->viewport()->height() / 2)));
        const QRect stamp = view->characterRect(view->document()->lineStart(line) + 4);
        QVERIFY(view->viewport()->rect().contains(stamp));
        const QPoint click = view->viewport()->mapTo(m_view.get(), stamp.center());
        const auto lineAtClick = [&] {
            const qsizetype position =
                view->positionAt(view->viewport()->mapFrom(m_view.get(), click), true);
            return position < 0 ? -1 : view->document()->lineOf(position);
        };
        QCOMPARE(lineAtClick(), line);
        const auto player = [&] { return m_view->findChild<AudioFragmentPlayer *>(); };
        QVERIFY(player());

        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->viewport()->mapFrom(m_view.get(), click));
        QCOMPARE(player()->state().kind, AudioFragmentPlayer::State::loading);
        QCOMPARE(lineAtClick(), line);
        CRM_TRY_COMPARE(player()->state().kind, AudioFragmentPlayer::State::failed);
        QToolButton *close = nullptr;
        for (QToolButton *button : m_view->findChildren<QToolButton *>())
            if (button->isVisible() && button->text() == QStringLiteral("Закрыть"))
                close = button;
        QVERIFY(close);
        QTest::qWait(50); // whatever the window lays out after
        QCOMPARE(lineAtClick(), line);
        // FFmpeg's output, several lines at this width, is laid out whole, scrolling within the
        // bar where the window has no room for all of it.
        QLabel *message = nullptr;
        for (QLabel *label : m_view->findChildren<QLabel *>())
            if (label->isVisible() && label->text() == player()->state().message)
                message = label;
        QVERIFY(message);
        QVERIFY(message->text().contains(QStringLiteral("Invalid data")));
        QCOMPARE(m_window->size(), size);
        QVERIFY(message->height() >= message->heightForWidth(message->width()));
        close->click();
        QCOMPARE(player()->state().kind, AudioFragmentPlayer::State::idle);
        QTest::qWait(50);
        QCOMPARE(lineAtClick(), line);
    }

    // A progress report and a refresh of the library keep the list where it was, with the
    // same entry selected.
    void listPlaceKept() {
        openWindow(QSize(1120, 700));
        const Meeting &selected = m_meetings.at(60);
        m_model->setSelection(selected.id);
        list()->verticalScrollBar()->setValue(list()->verticalScrollBar()->maximum() / 2);
        const int scrolled = list()->verticalScrollBar()->value();
        QVERIFY(scrolled > 0);
        const auto listed = [this] {
            QList<QUuid> ids;
            for (const QModelIndex &index : list()->selectionModel()->selectedIndexes())
                ids << index.data(MeetingListModel::IdRole).toUuid();
            return ids;
        };
        QCOMPARE(listed(), QList<QUuid>{selected.id});

        const Meeting &other = m_meetings.at(45);
        HeldJob job(*m_model, other.id, other.title);
        QVERIFY(job.reached());
        QVERIFY(job.report(30));
        QVERIFY(job.report(31));
        QCoreApplication::processEvents();
        QCOMPARE(list()->verticalScrollBar()->value(), scrolled);
        QCOMPARE(listed(), QList<QUuid>{selected.id});
        QVERIFY(job.end());
        QCOMPARE(list()->verticalScrollBar()->value(), scrolled);

        refresh();
        QCOMPARE(list()->verticalScrollBar()->value(), scrolled);
        QCOMPARE(m_model->selection(), std::optional(selected.id));
        QCOMPARE(listed(), QList<QUuid>{selected.id});
    }
};

QTEST_MAIN(WindowTranscriptTest)
#include "tst_windowtranscript.moc"
