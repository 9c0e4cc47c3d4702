/*
 * Checks the report view: the file names it proposes, what an export writes, how export failures
 * are shown, and how the view closes and lays out its content. An export runs in stages that the
 * tests step through: triggering a menu action leaves a request with the scripted file panels,
 * answerSave() supplies the path, and the write then happens in the background. Results may
 * therefore be checked after finishBackgroundWork() has returned. Where the order of writes
 * matters, HeldCalls stops them at a gate, keyed by target path. The view and the tests share the
 * panels and the login.
 */
#include "../analysis/AnalysisFixtures.h"
#include "../analysis/AnalysisPeer.h"
#include "HeldCalls.h"
#include "PatientWaits.h"
#include "ScriptedFilePanels.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "WindowFixture.h"

#include "ui/analysis/MeetingAnalysisActions.h"
#include "ui/analysis/MeetingAnalysisReportView.h"
#include "ui/report/ReportMarkdownView.h"

#include "platform/FileExport.h"
#include "signin/CRMLogin.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

class TestMeetingAnalysisReportView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestEnvironment::prepare(); }
    void init();
    void cleanup();

    void proposedName_data();
    void proposedName();
    void exportWritesTheServersText_data();
    void exportWritesTheServersText();
    void longTitleExportsUnderItsProposedName();
    void failedExportShowsUntilASuccess();
    void signedOutExportWritesNothing();
    void exportAnswersBeforeTheDisk_data();
    void exportAnswersBeforeTheDisk();
    void overtakenExportIsNotShown();
    void backAndEscapeClose();
    void showsDateAndReport();

private:
    // These tests load nothing from the analysis server, so the session goes without an address.
    void signIn();
    MeetingAnalysisReportView *view(const AnalysisReport &report);
    QAction *exportAction(const QString &title) const;
    // Null when the label is missing or hidden, so a null result means that the user sees no
    // error.
    QLabel *errorText() const {
        auto *label = m_view->findChild<QLabel *>(QStringLiteral("exportErrorText"));
        return label && label->isVisibleTo(m_view) ? label : nullptr;
    }

    std::unique_ptr<TestLogin> m_signIn;
    // Shared with the view, which receives a copy of this pointer; the test keeps its own to read
    // requests and answer them.
    std::shared_ptr<ScriptedFilePanels> m_panels;
    std::unique_ptr<TempFolder> m_folder;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window and cleared by itself when the window is destroyed.
    QPointer<MeetingAnalysisReportView> m_view;
    // Counts calls of the view's close callback. The callback does nothing else, so the view
    // survives being closed and can be used again.
    int m_closed = 0;
};

void TestMeetingAnalysisReportView::init() {
    m_signIn = std::make_unique<TestLogin>();
    m_panels = std::make_shared<ScriptedFilePanels>();
    m_folder = std::make_unique<TempFolder>();
    m_window = std::make_unique<QWidget>();
    m_closed = 0;
}

// The view holds a pointer to the login, so the window that owns it has to go first.
void TestMeetingAnalysisReportView::cleanup() {
    m_window.reset();
    m_signIn.reset();
    deliver();
}

void TestMeetingAnalysisReportView::signIn() {
    m_signIn->signIn(QStringLiteral("subject-1"), std::nullopt);
}

// Call after init(). The size is fixed because the layout test depends on a window wider than the
// report column and lower than a long report.
MeetingAnalysisReportView *TestMeetingAnalysisReportView::view(const AnalysisReport &report) {
    m_view = new MeetingAnalysisReportView(
        report, &m_signIn->login, [this] { ++m_closed; }, m_panels, m_window.get());
    m_view->setGeometry(0, 0, 1000, 500);
    m_window->resize(1000, 500);
    m_window->show();
    return m_view;
}

// Also checks the menu button's own title, so a renamed or missing menu gives null just as an
// unknown entry does.
QAction *TestMeetingAnalysisReportView::exportAction(const QString &title) const {
    auto *menuButton = m_view->findChild<QToolButton *>(QStringLiteral("exportMenu"));
    if (!menuButton || menuButton->text() != QStringLiteral("Экспорт") || !menuButton->menu())
        return nullptr;
    for (QAction *action : menuButton->menu()->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

void TestMeetingAnalysisReportView::proposedName_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("proposed");

    QTest::newRow("slash and colon, Markdown") << "Q3/Q4: plan"
                                               << ".md"
                                               << "Q3_Q4_ plan.md";
    QTest::newRow("slash and colon, HTML") << "Q3/Q4: plan"
                                           << ".html"
                                           << "Q3_Q4_ plan.html";
    // An empty title is not replaced by a default; the extension alone remains.
    QTest::newRow("empty") << ""
                           << ".md"
                           << ".md";
    // Here the limit of 150 characters decides: 150 letters and the extension make 153 bytes, far
    // below the byte limit.
    QTest::newRow("200 Latin letters") << QString(200, u'x') << ".md" << QString(150, u'x') + ".md";
    // Names are limited to 255 bytes, and the atomic writer's temporary name adds 8: the name
    // keeps at most 247 bytes, cut between user-perceived characters.
    const QString zhe(1, QChar(0x0416)); // two bytes in UTF-8
    // 121 letters take 242 bytes and .html takes 5, which gives exactly 247; one more letter would
    // make 249.
    QTest::newRow("200 Cyrillic letters")
        << zhe.repeated(200) << ".html" << zhe.repeated(121) + ".html";
    // The shorter extension leaves room for one more letter: 123 letters would need 246 + 3 = 249
    // bytes, 122 need 244 + 3 = 247.
    QTest::newRow("123 Cyrillic letters")
        << zhe.repeated(123) << ".md" << zhe.repeated(122) + ".md";
    // Exactly 247 bytes with the extension, so nothing is cut.
    QTest::newRow("122 Cyrillic letters")
        << zhe.repeated(122) << ".md" << zhe.repeated(122) + ".md";
    const QString accented = QStringLiteral("e\u0301");
    // Each letter with its accent takes 3 bytes, so 81 of them and .md make 246 and another would
    // make 249. The 81 pairs are 162 UTF-16 units, which shows that the 150 limit counts
    // user-perceived characters.
    QTest::newRow("letters with combining accents")
        << accented.repeated(200) << ".md" << accented.repeated(81) + ".md";
    // 242 bytes and the extension leave 2 free. The bare letter would fit into 1, but with its
    // accent it needs 3, so both are dropped.
    QTest::newRow("an accent is not cut from its letter")
        << zhe.repeated(121) + accented << ".md" << zhe.repeated(121) + ".md";
    const QString emoji = QStringLiteral("\U0001F600");
    // Each emoji takes 4 bytes in UTF-8: 61 of them and .md make exactly 247. A cut by UTF-16
    // units could split a surrogate pair.
    QTest::newRow("characters outside the basic plane")
        << emoji.repeated(151) << ".md" << emoji.repeated(61) + ".md";
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD"); // a hand with a skin tone
    // 240 bytes and the extension leave 4, just enough for the hand without its skin tone.
    // Together they need 8, so the pair is dropped whole.
    QTest::newRow("a modifier stays with its emoji")
        << zhe.repeated(120) + thumb << ".md" << zhe.repeated(120) + ".md";
}

void TestMeetingAnalysisReportView::proposedName() {
    QFETCH(QString, title);
    QFETCH(QString, extension);
    QFETCH(QString, proposed);
    QCOMPARE(MeetingAnalysisReportView::proposedName(title, extension), proposed);
    // Guards the table too: an expected name over the limit would fail even if the function agreed
    // with it.
    QVERIFY(proposed.toUtf8().size() <= 247);
}

void TestMeetingAnalysisReportView::exportWritesTheServersText_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("html");
    QTest::addColumn<bool>("replace");
    QTest::newRow("Markdown") << "Markdown…" << false << false;
    QTest::newRow("HTML") << "HTML…" << true << false;
    QTest::newRow("HTML over an existing file") << "HTML…" << true << true;
}

void TestMeetingAnalysisReportView::exportWritesTheServersText() {
    QFETCH(QString, entry);
    QFETCH(bool, html);
    QFETCH(bool, replace);
    signIn();
    AnalysisReport report = sampleReport();
    report.title = QStringLiteral("Итоги Q3/Q4: план");
    // Mixed line ends and characters outside ASCII: the export must neither normalise the first
    // nor use an encoding other than UTF-8.
    report.markdown = QStringLiteral("# Итоги\r\n\n- «Первое» — ✓\n");
    report.html = QStringLiteral("<h1>Итоги</h1>\n<p>«Первое» — ✓</p>");
    view(report);
    const QString target = m_folder->filePath(html ? "out.html" : "out.md");
    // Much longer than the report, so leftover bytes would show if the old content were
    // overwritten without being replaced.
    if (replace)
        m_folder->write(QFileInfo(target).fileName(), QByteArray(10000, 'z'));

    QAction *action = exportAction(entry);
    QVERIFY(action);
    action->trigger();
    // Triggering just asks for a path; the request waits here until the test answers it.
    QCOMPARE(m_panels->pendingSaves(), 1);
    const FilePanels::SaveRequest request = m_panels->saveRequests.last();
    QCOMPARE(request.proposedName, html ? QStringLiteral("Итоги Q3_Q4_ план.html")
                                        : QStringLiteral("Итоги Q3_Q4_ план.md"));
    QCOMPARE(request.suffix, html ? QStringLiteral("html") : QStringLiteral("md"));
    QCOMPARE(request.mimeType,
             html ? QStringLiteral("text/html") : MeetingAnalysisReportView::markdownMimeType());
    QVERIFY(request.message.isEmpty());
    QVERIFY(request.startFolder.isEmpty());

    // The answer starts the write, so the file may be read after the background work below has
    // finished.
    m_panels->answerSave(target);

    QVERIFY(WindowFixture::finishBackgroundWork());
    const QByteArray expected = (html ? report.html : report.markdown).toUtf8();
    QCOMPARE(TempFolder::read(target), expected);
    // Those three bytes are the UTF-8 byte order mark, which must not be put before the server's
    // text.
    QVERIFY(!TempFolder::read(target).startsWith("\xEF\xBB\xBF"));
    QCOMPARE(m_folder->entries().size(), 1); // no temporary file left beside it
    QVERIFY(!m_view->exportError());
    QVERIFY(!errorText());
}

// A long Cyrillic title still gives a name the file system takes, temporary file included.
void TestMeetingAnalysisReportView::longTitleExportsUnderItsProposedName() {
    signIn();
    AnalysisReport report = sampleReport();
    // 24 characters repeated ten times make 240, beyond both the character limit and the byte
    // limit.
    report.title = QStringLiteral("Планёрка отдела продаж: ").repeated(10);
    view(report);
    for (const QString &entry : {QStringLiteral("Markdown…"), QStringLiteral("HTML…")}) {
        exportAction(entry)->trigger();
        // Taken from each request because the cut depends on the extension: .md leaves 244 bytes
        // for the title and .html leaves 242.
        const QString name = m_panels->saveRequests.last().proposedName;
        m_panels->answerSave(m_folder->filePath(name));
        QVERIFY(WindowFixture::finishBackgroundWork());
        QVERIFY2(!m_view->exportError(), qPrintable(m_view->exportError().value_or(QString())));
        QVERIFY(QFileInfo(m_folder->filePath(name)).isFile());
    }
    QCOMPARE(m_folder->entries().size(), 2);
}

// Walks one view through failure, cancellation, another failure and success, because the error
// line carries over from one export to the next.
void TestMeetingAnalysisReportView::failedExportShowsUntilASuccess() {
    signIn();
    view(sampleReport());
    // The folder gone is not created, so writing below it fails.
    const QString vanished = m_folder->filePath(QStringLiteral("gone/report.md"));
    exportAction(QStringLiteral("Markdown…"))->trigger();
    m_panels->answerSave(vanished);
    QVERIFY(WindowFixture::finishBackgroundWork());
    QVERIFY(m_view->exportError());
    QVERIFY(!m_view->exportError()->isEmpty());
    QVERIFY(errorText());
    QCOMPARE(errorText()->text(), *m_view->exportError());
    QCOMPARE(errorText()->textFormat(), Qt::PlainText);
    const QString message = *m_view->exportError();

    // A cancelled export leaves the line as it was.
    exportAction(QStringLiteral("HTML…"))->trigger();
    // An answer without a path stands for a cancelled panel. Nothing is written, so the result can
    // be compared without waiting.
    m_panels->answerSave(std::nullopt);
    QCOMPARE(m_view->exportError(), std::optional<QString>(message));
    QVERIFY(errorText());

    // A folder where the file should be fails too, with its own text.
    const QString occupied = m_folder->mkdir(QStringLiteral("occupied.md"));
    exportAction(QStringLiteral("Markdown…"))->trigger();
    m_panels->answerSave(occupied);
    QVERIFY(WindowFixture::finishBackgroundWork());
    QVERIFY(m_view->exportError());
    // The failed write must not have replaced the folder with a file.
    QVERIFY(QFileInfo(occupied).isDir());

    exportAction(QStringLiteral("Markdown…"))->trigger();
    m_panels->answerSave(m_folder->filePath(QStringLiteral("report.md")));
    QVERIFY(WindowFixture::finishBackgroundWork());
    QVERIFY(!m_view->exportError());
    QVERIFY(!errorText());
    QCOMPARE(TempFolder::read(m_folder->filePath(QStringLiteral("report.md"))),
             sampleReport().markdown.toUtf8());
}

void TestMeetingAnalysisReportView::signedOutExportWritesNothing() {
    signIn();
    view(sampleReport());
    exportAction(QStringLiteral("HTML…"))->trigger();
    // Comes between the request and its answer, so the view has to look at the login again when
    // the path arrives.
    m_signIn->login.clear(); // signed out while the panel is open
    const QString target = m_folder->filePath(QStringLiteral("report.html"));
    m_panels->answerSave(target);
    // Waits even though no write is expected; otherwise a file written late would go unnoticed.
    QVERIFY(WindowFixture::finishBackgroundWork());
    QVERIFY(!QFileInfo::exists(target));
    // An export dropped because of sign-out is silent, not a failure.
    QVERIFY(!m_view->exportError());
    QVERIFY(!errorText());
}

void TestMeetingAnalysisReportView::exportAnswersBeforeTheDisk_data() {
    QTest::addColumn<bool>("fails");
    QTest::newRow("written") << false;
    QTest::newRow("failed") << true;
}

// The file is written in the background: the view goes on showing what it showed while the disk
// has not answered, and the answer's outcome shows once it comes.
void TestMeetingAnalysisReportView::exportAnswersBeforeTheDisk() {
    QFETCH(bool, fails);
    signIn();
    view(sampleReport());
    exportAction(QStringLiteral("Markdown…"))->trigger();
    // A first failure puts up a message whose survival can be observed while the second export is
    // held.
    m_panels->answerSave(m_folder->filePath(QStringLiteral("gone/first.md")));
    QVERIFY(WindowFixture::finishBackgroundWork());
    const std::optional<QString> earlier = m_view->exportError();
    QVERIFY(earlier);

    // Installed after the first export has finished, since the gate would hold that one as well.
    HeldCalls<QString> held(&FileExport::setGate);
    const QString target =
        m_folder->filePath(fails ? QStringLiteral("gone/report.md") : QStringLiteral("report.md"));
    exportAction(QStringLiteral("Markdown…"))->trigger();
    m_panels->answerSave(target);
    // From here the write is known to have started and to be waiting at the gate, so the next
    // checks see the state in between.
    QVERIFY(held.waitForHeld(target));
    QCOMPARE(m_view->exportError(), earlier);
    QVERIFY(errorText());
    QVERIFY(!QFileInfo::exists(target));

    // Must come before the wait for background work, which could not finish with a write still
    // held.
    held.releaseAll();
    QVERIFY(WindowFixture::finishBackgroundWork());
    QCOMPARE(m_view->exportError().has_value(), fails);
    QCOMPARE(errorText() != nullptr, fails);
    QCOMPARE(QFileInfo::exists(target), !fails);
    // A failing export leaves nothing at all: even the folder gone must not have been created.
    QCOMPARE(m_folder->entries().size(), fails ? 0 : 1); // no temporary file left
}

// Of two exports under way, the one asked for last decides what the view shows.
void TestMeetingAnalysisReportView::overtakenExportIsNotShown() {
    signIn();
    view(sampleReport());
    HeldCalls<QString> held(&FileExport::setGate);
    const QString failing = m_folder->filePath(QStringLiteral("gone/report.md"));
    exportAction(QStringLiteral("Markdown…"))->trigger();
    m_panels->answerSave(failing);
    // Makes certain that the first export is under way before the second is asked for.
    QVERIFY(held.waitForHeld(failing));
    const QString target = m_folder->filePath(QStringLiteral("report.md"));
    exportAction(QStringLiteral("Markdown…"))->trigger();
    m_panels->answerSave(target);
    // Lets the later export overtake: it finishes while the earlier one still stands at the gate.
    held.release(target);
    // Watches for the file itself, because finishBackgroundWork() would wait for the held export
    // too.
    CRM_TRY_VERIFY(QFileInfo::exists(target));
    // Now the earlier export fails, after the later one has succeeded; its error must not appear.
    held.releaseAll();
    QVERIFY(WindowFixture::finishBackgroundWork());
    QVERIFY(!m_view->exportError());
    QVERIFY(!errorText());
}

void TestMeetingAnalysisReportView::backAndEscapeClose() {
    view(sampleReport());
    auto *back = m_view->findChild<QPushButton *>(QStringLiteral("backButton"));
    QVERIFY(back);
    QCOMPARE(back->text(), QStringLiteral("К расшифровке"));
    back->click();
    QCOMPARE(m_closed, 1);

    // The key press depends on focus, so the window has to be active and the view focused before
    // Escape is sent.
    m_window->activateWindow();
    m_view->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keyClick(m_view, Qt::Key_Escape);
    QCOMPARE(m_closed, 2);

    // While the export menu is open, Escape closes the menu alone. The menu runs its own loop
    // until it closes; the keys are typed from inside it (and a late timer closes it, should
    // Escape fail to).
    auto *menuButton = m_view->findChild<QToolButton *>(QStringLiteral("exportMenu"));
    QVERIFY(menuButton && menuButton->menu());
    QMenu *menu = menuButton->menu();
    // Set from inside the menu's loop. Without it the test could pass although the menu had not
    // been open.
    bool menuWasOpen = false;
    QTimer::singleShot(100, menu, [&] {
        menuWasOpen = QApplication::activePopupWidget() == menu;
        QTest::keyClick(menu, Qt::Key_Escape);
    });
    QTimer::singleShot(5000, menu, &QMenu::close);
    menuButton->showMenu();
    QVERIFY(menuWasOpen);
    // Leaves time for an Escape passed on to the view to take effect before the count is compared
    // again.
    QTest::qWait(20);
    QCOMPARE(m_closed, 2);
}

void TestMeetingAnalysisReportView::showsDateAndReport() {
    AnalysisReport report = sampleReport();
    QString markdown;
    // Enough paragraphs to exceed the 500 pixel height, so that there is something to scroll.
    for (int i = 0; i < 200; ++i)
        markdown += QStringLiteral("Абзац ") + QString::number(i) + QStringLiteral("\n\n");
    report.markdown = markdown;
    view(report);

    auto *date = m_view->findChild<QLabel *>(QStringLiteral("reportDate"));
    QVERIFY(date);
    QCOMPARE(date->text(), MeetingAnalysisActions::displayDate(report));
    auto *scroll = m_view->findChild<QScrollArea *>(QStringLiteral("reportScroll"));
    QVERIFY(scroll);
    auto *markdownView = m_view->findChild<ReportMarkdownView *>();
    QVERIFY(markdownView);
    QCOMPARE(markdownView->markdown(), markdown);
    // Date and report scroll together, both lying within the scroll area's content.
    QVERIFY(scroll->widget()->isAncestorOf(markdownView));
    QVERIFY(scroll->widget()->isAncestorOf(date));
    // The header and the error line stay outside the scrolled content.
    QVERIFY(!scroll->widget()->isAncestorOf(
        m_view->findChild<QPushButton *>(QStringLiteral("backButton"))));
    QVERIFY(!scroll->isAncestorOf(m_view->findChild<QWidget *>(QStringLiteral("exportErrorLine"))));

    // A scroll range above zero shows that the long text has been laid out; positions read earlier
    // could be stale.
    CRM_TRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
    auto *column = m_view->findChild<QWidget *>(QStringLiteral("reportColumn"));
    QVERIFY(column->width() <= MeetingAnalysisReportView::maximumContentWidth + 48);
    // Centred in the wider scroll area.
    const int left = column->x();
    // What remains of the viewport to the right of the column. An odd remainder cannot be split
    // evenly: 285 spare pixels become 142 and 143, hence the tolerance of 1.
    const int right = scroll->viewport()->width() - column->x() - column->width();
    QVERIFY2(qAbs(left - right) <= 1, qPrintable(QStringLiteral("%1 %2").arg(left).arg(right)));
}

// As the class lives in this .cpp, its generated meta-object code is included below it.
QTEST_MAIN(TestMeetingAnalysisReportView)
#include "tst_meetinganalysisreportview.moc"
