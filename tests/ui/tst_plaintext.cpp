#include "../analysis/AnalysisFixtures.h"
#include "ControllerFixture.h"
#include "FakeClock.h"
#include "FakeLoginOperations.h"
#include "PatientWaits.h"
#include "TempFolder.h"
#include "TestEnvironment.h"

#include "analysis/ReportFiles.h"
#include "platform/BackgroundTasks.h"
#include "signin/CRMLogin.h"
#include "ui/analysis/MeetingAnalysisActions.h"
#include "ui/library/DetailColumn.h"
#include "ui/library/LibraryView.h"
#include "ui/meeting/MeetingDetailView.h"
#include "ui/widgets/PlainToolTips.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

using namespace ControllerFixture;

namespace {

// Markup that Qt would interpret if it took a text for rich text: an image from a local file
// and bold type. Each field below holds its own, so that the walk can tell them apart.
QString markup(const QString &field) {
    return QStringLiteral("<b>%1</b> <img src=\"file:///etc/hostname\">").arg(field);
}

// What a tooltip shows, as text.
QString shownToolTip() {
    QTextDocument document;
    document.setHtml(QToolTip::text());
    return document.toPlainText();
}

} // namespace

// Every text that comes from a server, a file or a user is shown as the text it is, never
// interpreted as markup: labels, buttons, lists, alerts and tooltips alike. The views are
// walked with markup in each such field.
class TestPlainText : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempFolder> m_folder;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<FakeLoginOperations> m_provider;
    std::unique_ptr<CRMLogin> m_login;
    std::unique_ptr<LibraryModel> m_model;
    std::unique_ptr<LibraryView> m_view;
    MeetingGroup m_group;
    Meeting m_meeting;
    QStringList m_seen; // every outside text met on the walk, as shown

    // Shows the tooltip of `widget` (at `pos`, for an item view's viewport) and checks that
    // it reads literally.
    void verifyToolTip(QWidget *widget, const QPoint &pos, const QString &expected) {
        QHelpEvent help(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
        QApplication::sendEvent(widget, &help);
        QVERIFY2(QToolTip::isVisible(), qPrintable(expected));
        QCOMPARE(shownToolTip(), expected);
        m_seen << expected;
        QToolTip::hideText();
    }

    // Walks `root` and every widget in it.
    void walk(QWidget *root) {
        QList<QWidget *> widgets = root->findChildren<QWidget *>();
        widgets.prepend(root);
        for (QWidget *widget : widgets) {
            if (auto *label = qobject_cast<QLabel *>(widget)) {
                if (label->text().contains(u'<')) {
                    QVERIFY2(label->textFormat() == Qt::PlainText ||
                                 (label->textFormat() == Qt::AutoText &&
                                  !Qt::mightBeRichText(label->text())),
                             qPrintable(label->text()));
                    m_seen << label->text();
                }
            }
            if (auto *button = qobject_cast<QAbstractButton *>(widget))
                m_seen << button->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
            if (auto *combo = qobject_cast<QComboBox *>(widget))
                for (int i = 0; i < combo->count(); ++i)
                    m_seen << combo->itemText(i);
            if (auto *field = qobject_cast<QLineEdit *>(widget))
                m_seen << field->text();
            if (widget->toolTip().contains(u'<'))
                verifyToolTip(widget, QPoint(1, 1), widget->toolTip());
            if (auto *view = qobject_cast<QAbstractItemView *>(widget);
                view && view->model() && view->isVisible()) {
                for (int row = 0; row < view->model()->rowCount(); ++row) {
                    const QModelIndex index = view->model()->index(row, 0);
                    const QString text = index.data(Qt::DisplayRole).toString();
                    m_seen << text;
                    const QRect rect = view->visualRect(index);
                    if (!text.contains(u'<') || !view->viewport()->rect().intersects(rect))
                        continue;
                    // An item's tooltip, from its model or from the view's delegate.
                    QHelpEvent help(QEvent::ToolTip, rect.center(),
                                    view->viewport()->mapToGlobal(rect.center()));
                    QApplication::sendEvent(view->viewport(), &help);
                    if (QToolTip::isVisible()) {
                        QCOMPARE(shownToolTip(), text);
                        QToolTip::hideText();
                    }
                }
            }
        }
    }

    void verifySeen(const QString &field) {
        const QString text = markup(field);
        QVERIFY2(std::any_of(m_seen.cbegin(), m_seen.cend(),
                             [&](const QString &seen) { return seen.contains(text); }),
                 qPrintable(field + QStringLiteral(" was not shown")));
    }

    QDialog *sheet(const LibrarySheet &value) {
        m_model->setSheet(value);
        QDialog *dialog = m_view->presentedSheet();
        return dialog && QTest::qWaitForWindowExposed(dialog) ? dialog : nullptr;
    }

private slots:
    void initTestCase() {
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        TestEnvironment::prepare();
        PlainToolTips::install();
    }

    void init() {
        m_seen.clear();
        m_folder = std::make_unique<TempFolder>();
        m_clock = std::make_unique<FakeClock>();
        m_provider = std::make_unique<FakeLoginOperations>();
        m_login = std::make_unique<CRMLogin>(m_provider->operations(), *m_clock);
        m_login->signIn();
        auto signedIn = makeSession(m_clock->now(), 3600, 60, QStringLiteral("t"));
        signedIn.account.name = markup(QStringLiteral("account"));
        m_provider->signIns.back()->succeed(signedIn);
        deliver();
        QVERIFY(m_login->session());

        const QString root = m_folder->filePath(QStringLiteral("Library"));
        // A long group name and title, so that the places that shorten them show tooltips.
        m_group = {QUuid::createUuid(), markup(QStringLiteral("group")) +
                                            QStringLiteral(" Отдел по работе с ключевыми "
                                                           "клиентами и партнёрами компании")};
        m_meeting = meeting(markup(QStringLiteral("title")) +
                                QStringLiteral(" Еженедельная встреча отдела продаж с "
                                               "руководителями региональных представительств"),
                            QDateTime::currentDateTime(), m_group.id);
        m_meeting.onlineAudio = OnlineAudio{0.5, 2, markup(QStringLiteral("notice"))};
        m_meeting.speakerNames = QMap<int, QString>{{1, markup(QStringLiteral("speaker"))}};
        LibraryCatalog catalog;
        catalog.groups = {m_group};
        m_model = std::make_unique<LibraryModel>([] { return true; }, nullptr);
        QVERIFY(show(*m_model, root, catalog, {m_meeting}));
        // A stored report whose every field came from the server.
        const auto session = *m_login->session();
        AnalysisReport report =
            sampleReport(session.subject, session.issuer(), markup(QStringLiteral("created_at")));
        report.title = markup(QStringLiteral("report"));
        report.template_title = markup(QStringLiteral("template"));
        ReportFiles{m_model->store()->place(QStringLiteral("Analysis"), m_meeting)}.save(report);

        m_view = std::make_unique<LibraryView>(m_model.get(), m_login.get());
        m_view->resize(1120, 700);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        m_model->listing()->setSection(LibrarySection::group(m_group.id));
        m_model->setSelection(m_meeting.id);
        CRM_TRY_VERIFY(qobject_cast<MeetingDetailView *>(m_view->detailColumn()->page()));
        auto *page = qobject_cast<MeetingDetailView *>(m_view->detailColumn()->page());
        CRM_TRY_VERIFY(page->analysisActions() && !page->analysisActions()->saved().isEmpty());
        QCoreApplication::processEvents();
    }

    void cleanup() {
        CRM_TRY_COMPARE(BackgroundTasks::pool()->activeThreadCount(), 0);
        m_view.reset();
        m_model.reset();
        m_login.reset();
        deliver();
        m_folder.reset();
    }

    // The window: the sidebar, the list, the meeting page with its stored analyses.
    void window() {
        walk(m_view.get());
        for (const char *field : {"group", "title", "notice", "template", "created_at", "account"})
            verifySeen(QString::fromLatin1(field));
    }

    // The alerts: an error with a server's message, and the two questions that name a meeting
    // and a group.
    void alerts() {
        m_model->setError(markup(QStringLiteral("server")));
        QVERIFY(m_view->errorAlert());
        walk(m_view->errorAlert());
        m_view->errorAlert()->reject();
        m_view->setPendingDeletion(m_meeting);
        walk(m_view->deletionAlert());
        m_view->deletionAlert()->reject();
        m_view->setPendingGroupDeletion(m_group);
        walk(m_view->groupDeletionAlert());
        m_view->groupDeletionAlert()->reject();
        for (const char *field : {"server", "title", "group"})
            verifySeen(QString::fromLatin1(field));
    }

    // The sheets that show names, speakers and file names.
    void sheets() {
        walk(sheet(LibrarySheet::renameMeeting(m_meeting)));
        walk(sheet(LibrarySheet::renameGroup(m_group)));
        walk(sheet(LibrarySheet::nameSpeakers(m_meeting, {1, 2})));
        SpeakerTranscript::Utterance utterance;
        utterance.originalSpeaker = 1;
        utterance.currentSpeaker = 1;
        utterance.timestamp = QStringLiteral("0:00:01");
        utterance.text = markup(QStringLiteral("utterance"));
        walk(sheet(LibrarySheet::correctSpeaker(m_meeting, utterance, {1, 2})));
        walk(sheet(LibrarySheet::recordMicrophone()));
        MeetingImport request(
            m_folder->write(markup(QStringLiteral("file")).remove(u'/') + QStringLiteral(".m4a")),
            m_group.id, RetentionSettings{});
        walk(sheet(LibrarySheet::importMedia(request)));
        m_model->setSheet(std::nullopt);
        for (const char *field : {"title", "group", "speaker", "utterance"})
            verifySeen(QString::fromLatin1(field));
        // File names cannot hold "/": the rest of the markup is shown as it is.
        QVERIFY(std::any_of(m_seen.cbegin(), m_seen.cend(), [](const QString &seen) {
            return seen.contains(QStringLiteral("<b>file<b> <img src=\"file:etchostname\">"));
        }));
    }
};

QTEST_MAIN(TestPlainText)
#include "tst_plaintext.moc"
