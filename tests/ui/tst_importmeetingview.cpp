/*
 * Checks the sheet that adds a recording to the library, from the request it is opened with to the
 * import it starts. Each test builds a MeetingImport, opens the view on it, edits the fields or
 * presses keys, and then reads either the view's request or the model's sheet and import drafts.
 * Where submitting or cancelling matters, the model's sheet is set first, because its closing is
 * part of what is checked. Imports run in the background, so a test that starts one has to see it
 * end before the library goes away.
 */
#include "LibraryStates.h"
#include "TestEnvironment.h"
#include "WindowFixture.h"
#include "ui/import/ImportMeetingView.h"
#include "ui/widgets/ElidedLabel.h"
#include "ui/widgets/GroupPicker.h"
#include "ui/widgets/SheetButtons.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace ControllerFixture;

namespace {

const QUuid salesID = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid clientsID = QUuid::fromString(QStringLiteral("22222222-2222-4222-8222-222222222222"));

// Listed with Продажи first; the view is expected to offer the groups in alphabetical order.
LibraryCatalog twoGroups() {
    LibraryCatalog catalog;
    catalog.groups = {{salesID, QStringLiteral("Продажи")}, {clientsID, QStringLiteral("Клиенты")}};
    return catalog;
}

} // namespace

class ImportMeetingViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }

    void init() {
        // Each test and data row gets its own library with the two groups and no meetings. The
        // check below stops a test whose library could not be written.
        m_library.reset(new WindowFixture::Library(twoGroups(), {}));
        QVERIFY(m_library->written);
    }

    void cleanup() {
        // An import started by a test ends before its folder goes away.
        CRM_TRY_VERIFY(!m_library->model.jobs()->progress());
    }

    void mediaKinds_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("videoToggle");
        QTest::addColumn<QString>("audioLabel");
        // A video offers two things to keep, the video itself and its sound as MP3. An audio file
        // has just the one toggle, under another label.
        QTest::newRow("video") << QStringLiteral("Встреча.mp4") << QStringLiteral("film") << true
                               << QStringLiteral("Аудиодорожку в MP3");
        QTest::newRow("audio") << QStringLiteral("Встреча.m4a") << QStringLiteral("waveform")
                               << false << QStringLiteral("Исходный аудиофайл");
    }

    void mediaKinds() {
        QFETCH(QString, file);
        QFETCH(QString, symbol);
        QFETCH(bool, videoToggle);
        QFETCH(QString, audioLabel);
        // The test writes no media at this path: the view tells video from audio by the name
        // alone.
        const MeetingImport request(m_library->filePath(file), std::nullopt, RetentionSettings());
        ImportMeetingView view(&m_library->model, request);
        QCOMPARE(view.fileIcon()->property("symbol").toString(), symbol);
        QCOMPARE(view.fileName()->fullText(), file);
        // For audio the video toggle is a null pointer, not a hidden widget, so its text is read
        // only in the video case.
        QCOMPARE(view.videoToggle() != nullptr, videoToggle);
        if (videoToggle)
            QCOMPARE(view.videoToggle()->text(), QStringLiteral("Исходное видео"));
        QCOMPARE(view.audioToggle()->text(), audioLabel);
        const QStringList shown = WindowFixture::shownTexts(view);
        QVERIFY(shown.contains(QStringLiteral("Добавить встречу")));
        QVERIFY(shown.contains(QStringLiteral("Сохранить в библиотеке")));
        QVERIFY(shown.contains(QStringLiteral("Расшифровка сохраняется всегда.")));
        // The entry for no group comes first, then the sorted groups.
        QCOMPARE(WindowFixture::entries(*view.groupPicker()),
                 (QStringList{QStringLiteral("Без группы"), QStringLiteral("Клиенты"),
                              QStringLiteral("Продажи")}));
        QCOMPARE(view.width(), 490);
    }

    void longFileNameKeepsItsExtension() {
        // 204 characters, far more than the sheet can show in one line.
        const QString file = QString(200, QChar(u'ж')) + QStringLiteral(".mp3");
        ImportMeetingView view(&m_library->model, MeetingImport(m_library->filePath(file),
                                                                std::nullopt, RetentionSettings()));
        view.show();
        // The text is shortened to the width the label really gets, so the window has to be on
        // screen before it is read.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QString shown = view.fileName()->text();
        QVERIFY(shown.size() < file.size());
        // The ellipsis falls inside the name: both the first letter and the extension are still
        // there.
        QVERIFY(shown.contains(QChar(0x2026)));
        QVERIFY(shown.endsWith(QStringLiteral(".mp3")));
        QVERIFY(shown.startsWith(QChar(u'ж')));
    }

    // Every edit lands in the request, which keeps its id; the day changes, the time of day
    // stays.
    void editsReachTheRequest() {
        MeetingImport request(m_library->filePath(QStringLiteral("Встреча.mp4")), salesID,
                              RetentionSettings{true, true});
        // The time is set to 15:30 so that a date field that resets it to midnight would be
        // noticed.
        request.date = Date::fromDateTime(QDateTime(QDate(2026, 4, 10), QTime(15, 30)));
        ImportMeetingView view(&m_library->model, request);
        // The title starts as the file name without its extension.
        QCOMPARE(view.titleField()->text(), QStringLiteral("Встреча"));
        QCOMPARE(view.groupPicker()->currentText(), QStringLiteral("Продажи"));
        QCOMPARE(view.dateField()->date(), QDate(2026, 4, 10));

        view.titleField()->setText(QStringLiteral("Планёрка"));
        view.dateField()->setDate(QDate(2026, 4, 8));
        // Index 0 is the entry for no group, which reaches the request as nullopt.
        view.groupPicker()->setCurrentIndex(0);
        view.videoToggle()->setChecked(false);
        // Starts from the original request, so the comparison also covers the fields that no edit
        // touched.
        MeetingImport expected = request;
        expected.title = QStringLiteral("Планёрка");
        // The day goes from 10 to 8 April while 15:30 stays.
        expected.date = Date::fromDateTime(QDateTime(QDate(2026, 4, 8), QTime(15, 30)));
        expected.groupID = std::nullopt;
        expected.retention.video = false;
        QCOMPARE(view.request(), expected);
        view.audioToggle()->setChecked(false);
        QCOMPARE(view.request().retention.audio, false);
    }

    void blankTitleBlocksSubmitting_data() {
        QTest::addColumn<QString>("title");
        QTest::newRow("empty") << QString();
        // Not empty as a string, yet blank once trimmed.
        QTest::newRow("spaces and a tab") << QStringLiteral("  \t ");
    }

    void blankTitleBlocksSubmitting() {
        QFETCH(QString, title);
        const MeetingImport request(m_library->filePath(QStringLiteral("a.mp3")), std::nullopt,
                                    RetentionSettings());
        m_library->model.setSheet(LibrarySheet::importMedia(request));
        ImportMeetingView view(&m_library->model, request);
        // Shown and active first, because Qt handles the shortcuts of a window only while it is
        // active.
        QVERIFY(WindowFixture::showActive(view));
        view.titleField()->setText(title);
        QVERIFY(!view.buttons()->confirmButton()->isEnabled());
        // Return must not get round the disabled button. The sheet stays open and no draft
        // appears.
        QTest::keyClick(view.titleField(), Qt::Key_Return);
        QVERIFY(m_library->model.sheet());
        QVERIFY(m_library->model.listing()->importDrafts().isEmpty());
    }

    void escapeCancels() {
        const MeetingImport request(m_library->filePath(QStringLiteral("a.mp3")), std::nullopt,
                                    RetentionSettings());
        m_library->model.setSheet(LibrarySheet::importMedia(request));
        ImportMeetingView view(&m_library->model, request);
        // Closing takes two steps that are checked separately: the model drops its sheet, and the
        // view asks its window to close, exactly once.
        QSignalSpy closed(&view, &ImportMeetingView::closeRequested);
        QVERIFY(WindowFixture::showActive(view));
        QTest::keyClick(view.titleField(), Qt::Key_Escape);
        QCOMPARE(m_library->model.sheet(), std::nullopt);
        QCOMPARE(closed.size(), 1);
        QVERIFY(m_library->model.listing()->importDrafts().isEmpty());
    }

    // Submitting a retried import replaces its failed draft instead of adding a second one;
    // the edited title goes to the controller, which trims it.
    void retrySubmitsTheEditedRequest() {
        const QString source = m_library->filePath(QStringLiteral("запись.mp3"));
        // The content is no audio, so the import fails and leaves a draft behind.
        QVERIFY(writeFile(source, "not audio"));
        MeetingImport request(source, clientsID, RetentionSettings());
        // The same request, with the same id, is then opened again; that id ties the retry to the
        // failed draft.
        QVERIFY(LibraryStates::failImport(m_library->model, request));
        m_library->model.setSheet(LibrarySheet::importMedia(request));
        ImportMeetingView view(&m_library->model, request);
        QCOMPARE(view.groupPicker()->currentText(), QStringLiteral("Клиенты"));
        view.titleField()->setText(QStringLiteral("  Повтор "));
        QVERIFY(WindowFixture::showActive(view));
        QTest::keyClick(view.titleField(), Qt::Key_Return);
        // Read right after the key press, without waiting: the sheet has to be closed and the
        // draft replaced by then.
        QCOMPARE(m_library->model.sheet(), std::nullopt);
        QCOMPARE(m_library->model.listing()->importDrafts().size(), 1);
        QCOMPARE(m_library->model.listing()->importDrafts().first().id(), request.id);
        // Typed with two spaces before and one after, and stored without them.
        QCOMPARE(m_library->model.listing()->importDrafts().first().request.title,
                 QStringLiteral("Повтор"));
        QCOMPARE(m_library->model.listing()->importDrafts().first().request.groupID, clientsID);
        // The retry fails as well; nothing of it outlives the library.
        QVERIFY(patientlyWaitFor([this] { return !m_library->model.jobs()->isRunning(); }));
    }

private:
    std::unique_ptr<WindowFixture::Library> m_library;
};

QTEST_MAIN(ImportMeetingViewTest)
#include "tst_importmeetingview.moc"
