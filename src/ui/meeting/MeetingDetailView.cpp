/*
 * Builds the page of a single meeting and keeps it in step with the library, the sign-in and the
 * running jobs. The constructor creates the fixed widgets once; connected signals then lead to
 * three redraw steps: refresh for the header, refreshAnalysisRow for the stored analyses and
 * refreshOverlay for a report on top. These work from the current members, not from what a signal
 * carried, so they can be repeated at will. Work that finishes later, such as saving a date,
 * opening a file or exporting, tests again what may have changed in the meantime.
 */
#include "MeetingDetailView.h"

#include "TranscriptPage.h"
#include "analysis/AnalysisContext.h"
#include "analysis/MeetingAnalysis.h"
#include "audio/AudioFragmentPlayer.h"
#include "controller/LibraryModel.h"
#include "platform/BackgroundTasks.h"
#include "platform/FileExport.h"
#include "platform/FileNames.h"
#include "platform/FileReveal.h"
#include "platform/SystemImage.h"
#include "signin/CRMLogin.h"
#include "ui/analysis/MeetingAnalysisActions.h"
#include "ui/analysis/MeetingAnalysisPicker.h"
#include "ui/analysis/MeetingAnalysisReportView.h"
#include "ui/filepanels/DialogFilePanels.h"
#include "ui/widgets/BusyIndicator.h"
#include "ui/widgets/FlowRow.h"
#include "ui/widgets/GroupMoveOptions.h"
#include "ui/widgets/ScreenRoom.h"
#include "ui/widgets/TitleLabel.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QDateEdit>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString openHelp = QStringLiteral("Открыть файл из библиотеки");
const QString unavailableMessage = QStringLiteral("Файл недоступен в папке этой встречи.");

// The text doubles as tooltip and accessible name, so a caller can hide it with ToolButtonIconOnly
// and the button still explains itself.
QToolButton *iconButton(const QString &text, const QString &icon, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setIcon(SystemImage::icon(icon));
    button->setToolTip(text);
    button->setAccessibleName(text);
    button->setAutoRaise(true);
    return button;
}

} // namespace

// The model, the login and the analysis are kept in QPointers, which become null when the object
// is deleted. That is why the handlers below test them at each use and not only here.
MeetingDetailView::MeetingDetailView(LibraryModel *model, CRMLogin *login,
                                     MeetingAnalysis *analysis, LibraryStore store, Meeting meeting,
                                     std::function<void()> confirmDeletion,
                                     std::shared_ptr<FilePanels> panels, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_login(login)
    , m_analysis(analysis)
    , m_store(std::move(store))
    , m_meeting(std::move(meeting))
    , m_confirmDeletion(std::move(confirmDeletion))
    , m_panels(std::move(panels))
    , m_openFile(
          [](const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); })
    , m_player(new AudioFragmentPlayer(this)) {
    // Filled before anything else is built, since both exportText and the report view use the
    // panels without a test for null.
    if (!m_panels)
        m_panels = std::make_shared<DialogFilePanels>(this);
    // Set before sessionChanged is connected, so that the first signal is compared with the user
    // the page was opened for.
    m_shownIdentity = identity();

    // The page stays in the stack for good; refreshOverlay adds a report view as a second entry
    // and chooses which of the two is in front.
    m_layers = new QStackedLayout(this);
    m_page = new QWidget(this);
    m_page->setAutoFillBackground(true);
    m_page->setBackgroundRole(QPalette::Base);
    // A click anywhere on the page takes the focus from a field being typed into, so that the
    // field is left and its edit saved, as Tab and Return do.
    m_page->setFocusPolicy(Qt::ClickFocus);
    m_layers->addWidget(m_page);
    auto *pageLayout = new QVBoxLayout(m_page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);

    auto *header = new QWidget(m_page);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(24, 24, 24, 24);
    headerLayout->setSpacing(15);
    pageLayout->addWidget(header);

    // Title.
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    // Two lines at most; a longer title ends in "…" and shows whole in its tooltip.
    m_title = new TitleLabel(2, header);
    QFont titleFont = m_title->font();
    titleFont.setPointSize(28);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_title->setAccessibleDescription(QStringLiteral("heading"));
    titleRow->addWidget(m_title);
    m_rename =
        iconButton(QStringLiteral("Переименовать запись…"), QStringLiteral("pencil"), header);
    m_rename->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // m_meeting is read at the click, so the sheet gets the meeting as last set, not as it was
    // when the page opened.
    connect(m_rename, &QToolButton::clicked, this, [this] {
        if (m_model)
            m_model->setSheet(LibrarySheet::renameMeeting(m_meeting));
    });
    titleRow->addWidget(m_rename, 0, Qt::AlignTop);
    titleRow->addStretch(1);
    headerLayout->addLayout(titleRow);

    // Date and group.
    // Rows of controls wrap in a narrow window rather than run past its edge.
    auto *dateRow = new FlowRow;
    dateRow->setHorizontalSpacing(14);
    m_date = new QDateEdit(header);
    m_date->setCalendarPopup(true);
    m_date->setAccessibleName(QStringLiteral("Дата встречи"));
    m_date->setToolTip(QStringLiteral("Дата встречи"));
    // Saved once per choice: a day picked in the calendar, or the field left or confirmed
    // after typing; never for each digit on the way.
    connect(m_date, &QDateEdit::editingFinished, this, [this] { chooseDate(m_date->date()); });
    m_calendar = m_date->calendarWidget();
    // One choice may arrive by more than one of these signals; saveDate drops a day that the
    // meeting already has.
    connect(m_calendar, &QCalendarWidget::clicked, this, &MeetingDetailView::chooseDate);
    connect(m_calendar, &QCalendarWidget::activated, this, &MeetingDetailView::chooseDate);
    dateRow->addWidget(m_date);
    m_group = new QToolButton(header);
    m_group->setIcon(SystemImage::icon(QStringLiteral("folder")));
    m_group->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_group->setPopupMode(QToolButton::InstantPopup);
    m_group->setToolTip(QStringLiteral("Переместить в группу"));
    m_group->setAccessibleName(QStringLiteral("Переместить в группу"));
    auto *groupMenu = new QMenu(m_group);
    // Filled on opening, from the model and the meeting as they are at that moment.
    connect(groupMenu, &QMenu::aboutToShow, this, [this, groupMenu] {
        if (m_model)
            GroupMoveOptions(m_model, m_meeting).fill(groupMenu);
    });
    m_group->setMenu(groupMenu);
    dateRow->addWidget(m_group);
    m_analyze = new QPushButton(QStringLiteral("Проанализировать…"), header);
    connect(m_analyze, &QPushButton::clicked, this, &MeetingDetailView::showAnalysisPicker);
    dateRow->addTrailingWidget(m_analyze);
    headerLayout->addLayout(dateRow);

    // Stored analyses, while signed in.
    m_analysisRow = new QWidget(header);
    m_analysisLayout = new QVBoxLayout(m_analysisRow);
    m_analysisLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(m_analysisRow);

    // The two tracks of a recording with system sound.
    m_trackRow = new QWidget(header);
    auto *trackColumn = new QVBoxLayout(m_trackRow);
    trackColumn->setContentsMargins(0, 0, 0, 0);
    // This layout holds nothing but the buttons that refresh deletes and builds again. The notice
    // sits in the outer column for that reason, and nothing permanent may be added here or to
    // m_mediaLayout.
    m_trackLayout = new QHBoxLayout;
    m_trackLayout->setSpacing(8);
    trackColumn->addLayout(m_trackLayout);
    m_notice = new QLabel(m_trackRow);
    m_notice->setWordWrap(true);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setForegroundRole(QPalette::PlaceholderText);
    trackColumn->addWidget(m_notice);
    headerLayout->addWidget(m_trackRow);

    // Files and actions.
    auto *actionRow = new FlowRow;
    m_media = new QWidget(header);
    m_mediaLayout = new QHBoxLayout(m_media);
    m_mediaLayout->setContentsMargins(0, 0, 0, 0);
    m_mediaLayout->setSpacing(8);
    actionRow->addWidget(m_media);
    m_nameSpeakers = new QPushButton(SystemImage::icon(QStringLiteral("person.2")),
                                     QStringLiteral("Имена спикеров…"), header);
    connect(m_nameSpeakers, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->setSheet(
                LibrarySheet::nameSpeakers(m_meeting, m_transcriptPage->speakerNumbers()));
    });
    actionRow->addWidget(m_nameSpeakers);
    m_diarize = new QPushButton(SystemImage::icon(QStringLiteral("person.2")),
                                QStringLiteral("Разметить спикеров"), header);
    connect(m_diarize, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->transcribeRecording(m_meeting.id, true);
    });
    actionRow->addWidget(m_diarize);
    m_diarizing = new QWidget(header);
    auto *diarizingLayout = new QHBoxLayout(m_diarizing);
    diarizingLayout->setContentsMargins(0, 0, 0, 0);
    diarizingLayout->addWidget(new BusyIndicator(16, m_diarizing));
    diarizingLayout->addWidget(new QLabel(QStringLiteral("Размечаю спикеров…"), m_diarizing));
    actionRow->addWidget(m_diarizing);
    m_copy = iconButton(QStringLiteral("Копировать текст"), QStringLiteral("doc.on.doc"), header);
    m_copy->setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect(m_copy, &QToolButton::clicked, this, [this] {
        // Rendered only now, at the click; without a text the clipboard keeps what it had.
        if (const auto text = renderedText()) {
            QApplication::clipboard()->clear();
            QApplication::clipboard()->setText(*text);
        }
    });
    actionRow->addTrailingWidget(m_copy);
    m_export = new QPushButton(SystemImage::icon(QStringLiteral("square.and.arrow.up")),
                               QStringLiteral("Экспорт TXT…"), header);
    connect(m_export, &QPushButton::clicked, this, [this] {
        if (const auto text = renderedText())
            exportText(*text);
    });
    actionRow->addTrailingWidget(m_export);
    m_delete = iconButton(QStringLiteral("Удалить встречу…"), QStringLiteral("trash"), header);
    m_delete->setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect(m_delete, &QToolButton::clicked, this, [this] {
        // The page deletes nothing itself and leaves the question to its creator. Calling an empty
        // std::function would throw, hence the test.
        if (m_confirmDeletion)
            m_confirmDeletion();
    });
    actionRow->addTrailingWidget(m_delete);
    headerLayout->addLayout(actionRow);

    auto *divider = new QFrame(m_page);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    pageLayout->addWidget(divider);

    // refresh reads the transcript, the media and the speakers from this page, so it has to exist
    // before the signals below are connected and refresh first runs.
    m_transcriptPage = new TranscriptPage(model, login, m_store, m_meeting, m_player, m_page);
    pageLayout->addWidget(m_transcriptPage, 1);

    for (auto signal : {&TranscriptPage::transcriptChanged, &TranscriptPage::mediaChanged})
        connect(m_transcriptPage, signal, this, &MeetingDetailView::refresh);
    if (m_model) {
        // The signal does not say which meeting changed, so this one is looked up by its id. If it
        // is no longer listed, the page keeps showing the last known state.
        connect(m_model->listing(), &LibraryListing::meetingsChanged, this, [this] {
            if (const Meeting *listed = m_model->listing()->meeting(m_meeting.id))
                setMeeting(*listed);
        });
        for (auto signal : {&LibraryModel::catalogChanged, &LibraryModel::guardsChanged})
            connect(m_model, signal, this, &MeetingDetailView::refresh);
        // Each progress signal runs a full refresh; this is how the diarize button gives way to
        // the busy sign when a job for this meeting starts, and comes back when it ends.
        connect(m_model->jobs(), &JobRunner::progressChanged, this, &MeetingDetailView::refresh);
    }
    if (m_analysis)
        connect(m_analysis, &MeetingAnalysis::jobChanged, this, &MeetingDetailView::refresh);
    if (m_login)
        connect(m_login, &CRMLogin::sessionChanged, this, [this] {
            // Another user (or nobody) signed in: their reports are not this report.
            const auto now = identity();
            // refreshOverlay already hides a report of another owner. Forgetting it here also
            // keeps it from reappearing when the first user signs in again.
            if (now != m_shownIdentity) {
                m_shownIdentity = now;
                m_openedReport.reset();
            }
            refreshAnalysisRow();
            refreshOverlay();
        });

    // The signals tell only of changes, so the first state is drawn by hand.
    refresh();
    refreshAnalysisRow();
    refreshOverlay();
}

// The child widgets are deleted by the QWidget destructor, after the members of this class are
// gone. A slot called at that point would read a destroyed m_meeting, so the date signals are cut
// off first.
MeetingDetailView::~MeetingDetailView() {
    // Losing the focus while the children go would otherwise still report a finished edit.
    m_date->disconnect(this);
    m_calendar->disconnect(this);
    m_player->stop();
}

void MeetingDetailView::chooseDate(QDate day) {
    // Saved on the next turn of the event loop, once the field has finished handling the event
    // (the new list may take the page away); a page that is gone by then saves nothing.
    QMetaObject::invokeMethod(
        this, [this, day] { saveDate(day); }, Qt::QueuedConnection);
}

void MeetingDetailView::saveDate(QDate day) {
    // Only the day is chosen; the time of day stays as recorded. The page shows the meeting as
    // listed, with the edits still being written: a further step builds on the last one.
    const QDateTime old = m_meeting.date.toDateTime().toLocalTime();
    // The new list may take the page away before setMeetingDate returns; showDate would then work
    // on a deleted object.
    const QPointer<MeetingDetailView> self(this);
    // A meeting of 3 May, 14:20 local time, moved to 5 May is saved as 5 May, 14:20. Choosing 3
    // May again, or an invalid day, saves nothing.
    if (m_model && day.isValid() && day != old.date())
        m_model->setMeetingDate(m_meeting.id,
                                Date::fromDateTime(QDateTime(day, old.time(), Qt::LocalTime)));
    // A refused change puts the listed day back into the field.
    if (self)
        showDate();
}

void MeetingDetailView::showDate() {
    // A date set from code is not an edit by the user, so the field's signals are held back until
    // the end of this scope.
    const QSignalBlocker blocker(m_date);
    m_date->setDate(m_meeting.date.toDateTime().toLocalTime().date());
}

// A meeting with another id is ignored, because the transcript page and the analysis row were made
// for this one. An equal meeting returns early too, which spares a refresh and the rebuilding of
// the file buttons.
void MeetingDetailView::setMeeting(const Meeting &meeting) {
    if (meeting.id != m_meeting.id || meeting == m_meeting)
        return;
    // Stored before the transcript page is told, since a signal from that page runs refresh, which
    // reads m_meeting.
    m_meeting = meeting;
    m_transcriptPage->setMeeting(meeting);
    refresh();
}

QString MeetingDetailView::groupName() const {
    if (m_model && m_meeting.groupID)
        for (const MeetingGroup &group : m_model->catalog().groups)
            if (group.id == *m_meeting.groupID)
                return group.name;
    return QStringLiteral("Без группы");
}

// Used to start an analysis, to fill the row of stored ones and to recognise a running job as this
// meeting's own. The three must agree on the folder, as refresh compares it with the job's.
BeneathPath MeetingDetailView::analysisFolder() const {
    return m_store.place(QStringLiteral("Analysis"), m_meeting);
}

// The slash is replaced first because it would separate folders in a path: "План 3/4" becomes
// "План 3-4" before it is fitted together with the suffix.
QString MeetingDetailView::proposedExportName(const QString &title) {
    return FileNames::fitted(QString(title).replace(u'/', u'-'), QStringLiteral(".txt"));
}

// Empty without a login object or without a session, so it also serves as the test for being
// signed in. It is read afresh at each call; m_shownIdentity and m_actionsIdentity only remember
// earlier answers for comparison.
std::optional<AnalysisIdentity> MeetingDetailView::identity() const {
    if (!m_login)
        return std::nullopt;
    const auto session = m_login->session();
    if (!session)
        return std::nullopt;
    return AnalysisIdentity::of(*session);
}

std::optional<QString> MeetingDetailView::renderedText() const {
    return m_transcriptPage->renderedText();
}

// The job runner's progress may belong to any meeting, so its id decides whether it concerns this
// page.
bool MeetingDetailView::progressIsOwn() const {
    return m_model && m_model->jobs()->progress() &&
           m_model->jobs()->progress()->id == m_meeting.id;
}

void MeetingDetailView::showAnalysisPicker() {
    // One picker at a time. With WA_DeleteOnClose the closed dialog is deleted and the QPointer
    // becomes null, so a later click can open a new one.
    if (m_picker || !m_transcriptPage->transcript())
        return;
    QPointer<MeetingDetailView> self(this);
    m_picker = new MeetingAnalysisPicker(
        m_login,
        [self](const AnalysisTemplate &chosen) {
            if (!self || !self->m_analysis)
                return false;
            // The text is rendered when a template is chosen, not when the picker opens. Returning
            // false tells the picker that nothing was started.
            const auto text = self->renderedText();
            if (!text)
                return false;
            return self->m_analysis->start(chosen, self->analysisFolder(), self->m_meeting.title,
                                           self->m_meeting.date.toDateTime(), *text, self->m_login);
        },
        this);
    m_picker->setAttribute(Qt::WA_DeleteOnClose);
    m_picker->setWindowModality(Qt::WindowModal);
    ScreenRoom::bound(m_picker);
    m_picker->open();
}

QToolButton *MeetingDetailView::attachment(const QString &title, const QString &icon,
                                           const QString &path) {
    // The page is the parent only until refresh puts the button into a row's layout, which moves
    // it under that row's widget. orderFocus depends on this when it searches the rows for
    // controls.
    auto *button = new QToolButton(this);
    button->setText(title);
    button->setIcon(SystemImage::icon(icon));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setToolTip(openHelp);
    connect(button, &QToolButton::clicked, this, [this, path] { openAttachment(path); });
    return button;
}

void MeetingDetailView::openAttachment(const QString &path) {
    if (!identity() || !m_model)
        return;
    // The file may have gone since the page looked; the disk is asked off the main thread.
    BackgroundTasks::run(
        this,
        [path] {
            // Runs off the main thread, so it captures the path alone and touches no member of the
            // page.
            const QFileInfo info(path);
            return info.isFile() && info.isReadable();
        },
        [this, path](std::exception_ptr, bool available) {
            // The user may have signed out or the model may have gone while the disk was asked, so
            // both are tested a second time.
            if (!identity() || !m_model)
                return;
            if (!available) {
                m_model->setError(unavailableMessage);
                return;
            }
            // A false result means the file could not be opened; the path then goes to FileReveal
            // as a fallback.
            if (!m_openFile(path))
                FileReveal::show(path);
        });
}

void MeetingDetailView::exportText(const QString &text) {
    FilePanels::SaveRequest request;
    request.proposedName = proposedExportName(m_meeting.title);
    request.mimeType = QStringLiteral("text/plain");
    request.suffix = QStringLiteral("txt");
    request.canCreateDirectories = true;
    QPointer<MeetingDetailView> self(this);
    // The answer may come after the page has closed or the user has signed out, and then nothing
    // is written; the same holds for a missing or empty path. The text is captured by value, so
    // the file gets what was rendered at the click.
    m_panels->save(request, [self, text](std::optional<QString> path) {
        if (!self || !path || path->isEmpty() || !self->identity() || !self->m_model)
            return;
        // Written in the background; a failure is told by the library window, which outlives
        // this page. The stored transcript is never overwritten by its own export.
        LibraryModel *model = self->m_model;
        BackgroundTasks::run(
            model,
            [path = *path, text,
             transcript = self->m_store.file(Meeting::transcriptFile, self->m_meeting)] {
                FileExport::write(path, text.toUtf8(), transcript);
            },
            [model](std::exception_ptr error) {
                // Success is silent, and so is a failure once the model no longer has access.
                if (error && model->hasAccess())
                    model->report(QStringLiteral("Не удалось экспортировать текст"), error);
            });
    });
}

// The report is only remembered here. Whether it is shown is decided in refreshOverlay, which
// compares its owner with the signed-in user.
void MeetingDetailView::openReport(const AnalysisReport &report) {
    m_player->stop();
    m_openedReport = report;
    refreshOverlay();
}

// Redraws the header from m_meeting, the transcript page and the running jobs. Many signals lead
// here, often with nothing changed, so each widget is set outright and no step builds on the
// previous state.
void MeetingDetailView::refresh() {
    m_title->setFullText(m_meeting.title);
    showDate();
    const QString group = groupName();
    m_group->setText(group);
    m_group->setAccessibleDescription(group);

    // Whether there is a text; rendering a long one at every redraw would cost too much.
    const bool text = m_transcriptPage->transcript().has_value();
    // An analysis of any meeting disables the button, while ownAnalysis further down counts only
    // one for this meeting.
    const bool jobRuns = m_analysis && m_analysis->job();
    m_analyze->setVisible(text);
    m_analyze->setEnabled(!jobRuns);
    m_analyze->setToolTip(jobRuns ? QStringLiteral("Дождитесь завершения текущего анализа")
                                  : QStringLiteral("Создать отчёт по расшифровке"));

    // Media files: rebuilt, since which of them exist may change with every edit. The disk is
    // asked in the background (TranscriptPage); until it answers the page shows none.
    for (QBoxLayout *layout : {m_trackLayout, m_mediaLayout})
        while (QLayoutItem *item = layout->takeAt(0)) {
            // Deleting a layout item does not delete its widget, so both go; for a stretch the
            // widget is null and the first delete does nothing. The buttons vanish at once, so
            // refresh must not be called directly from their own click handlers.
            delete item->widget();
            delete item;
        }
    const bool twoTrack = m_meeting.onlineAudio.has_value();
    // With the empty MeetingMedia, `system` is empty as well, so the diarize button and its busy
    // sign also stay hidden until the disk has answered.
    const MeetingMedia media = m_transcriptPage->media().value_or(MeetingMedia());
    const auto &recording = media.recording;
    const auto &system = media.system;
    m_trackRow->setVisible(twoTrack);
    if (twoTrack) {
        if (recording)
            m_trackLayout->addWidget(
                attachment(QStringLiteral("Микрофон"), QStringLiteral("mic"), *recording));
        if (system)
            m_trackLayout->addWidget(attachment(QStringLiteral("Системный звук"),
                                                QStringLiteral("headphones"), *system));
        m_trackLayout->addStretch(1);
        const auto notice = m_meeting.onlineAudio->notice;
        m_notice->setVisible(notice.has_value());
        m_notice->setText(notice.value_or(QString()));
    }
    if (media.video)
        m_mediaLayout->addWidget(
            attachment(QStringLiteral("Видео"), QStringLiteral("film"), *media.video));
    // With two tracks the recording already has its button above, as the microphone.
    if (!twoTrack && recording)
        m_mediaLayout->addWidget(
            attachment(QStringLiteral("Аудио"), QStringLiteral("waveform"), *recording));
    m_media->setVisible(m_mediaLayout->count() > 0);

    const bool own = progressIsOwn();
    const bool naming = twoTrack && !m_transcriptPage->speakerNumbers().isEmpty();
    // Naming and splitting exclude each other, so at most one of the next three widgets shows. Two
    // tracks with a text, a system file and no speakers yet give splitting: the button, or the
    // busy sign while this meeting's job runs. Once there are speaker numbers, naming takes over.
    const bool splitting =
        !naming && text && m_meeting.speakerDiarized != true && system.has_value();
    m_nameSpeakers->setVisible(naming);
    m_diarizing->setVisible(splitting && own);
    m_diarize->setVisible(splitting && !own);
    m_diarize->setEnabled(m_model && m_model->canTranscribeRecording());

    m_copy->setEnabled(text);
    m_export->setEnabled(text);
    // jobRuns comes first because job() is dereferenced after it. Deletion waits for a
    // transcription or analysis of this meeting; jobs for other meetings do not hold it up.
    const bool ownAnalysis = jobRuns && m_analysis->job()->context.folder == analysisFolder();
    m_delete->setEnabled(!own && !ownAnalysis);
    orderFocus();
}

// The actions widget is bound to one identity. The same user keeps it, another user gets a new
// one, and with nobody signed in there is none.
void MeetingDetailView::refreshAnalysisRow() {
    const auto current = identity();
    if (!m_actions || current != m_actionsIdentity) {
        // Deletes the widget and leaves the QPointer null, so showAnalysisRow hides the row unless
        // a new widget is made below.
        delete m_actions;
        m_actionsIdentity = current;
        if (current && m_analysis) {
            QPointer<MeetingDetailView> self(this);
            m_actions = new MeetingAnalysisActions(
                m_analysis, AnalysisContext{analysisFolder(), *current},
                [self](const AnalysisReport &report) {
                    if (self)
                        self->openReport(report);
                },
                m_analysisRow);
            m_analysisLayout->addWidget(m_actions);
            // The widget may become empty or gain content later on, and the row's visibility has
            // to follow.
            connect(m_actions, &MeetingAnalysisActions::contentChanged, this,
                    &MeetingDetailView::showAnalysisRow);
        }
    }
    showAnalysisRow();
}

void MeetingDetailView::showAnalysisRow() {
    // An empty row would still take the header's spacing above and below it.
    m_analysisRow->setVisible(m_actions && !m_actions->isEmpty());
    orderFocus();
}

void MeetingDetailView::orderFocus() {
    // A control takes its place in the order when it is made: the rows built again as the
    // meeting, its files or its analyses change would otherwise come after the actions below
    // them, and after the transcript.
    QList<QWidget *> order{m_rename, m_date, m_group, m_analyze};
    // Labels and plain containers lack the TabFocus bit and are passed over; a control with
    // StrongFocus has it and is taken.
    for (QWidget *row : {m_analysisRow, m_trackRow, m_media})
        for (QWidget *control : row->findChildren<QWidget *>())
            if (control->focusPolicy() & Qt::TabFocus)
                order << control;
    // Hidden controls are listed too: Qt skips them while tabbing, and they have their place once
    // they are shown.
    order << m_nameSpeakers << m_diarize << m_copy << m_export << m_delete;
    // Each call puts the second widget behind the first, so the pairs must run from the front: for
    // A, B, C first A to B, then B to C.
    for (qsizetype index = 1; index < order.size(); ++index)
        QWidget::setTabOrder(order[index - 1], order[index]);
}

// Works in four steps: find the report that may be visible, remove a view that no longer fits,
// make a missing one, then bring the right layer forward.
void MeetingDetailView::refreshOverlay() {
    const auto current = identity();
    std::optional<AnalysisReport> visible;
    // Subject and issuer must both match, as a subject identifies a user only within its issuer.
    if (m_openedReport && current && m_openedReport->owner == current->subject &&
        m_openedReport->owner_issuer == current->issuer)
        visible = m_openedReport;
    // A view with the same id is kept, so a session change for the same user does not rebuild it.
    // Opening report B over A passes through both branches in one call: A's view goes, B's is
    // made.
    if (m_reportView && (!visible || visible->id != m_reportViewID)) {
        m_layers->removeWidget(m_reportView);
        m_reportView->deleteLater();
        // deleteLater leaves the object alive for now, so the QPointer has to be cleared by hand;
        // otherwise the next test would find the old view and make no new one.
        m_reportView = nullptr;
        m_reportViewID.reset();
    }
    if (visible && !m_reportView) {
        QPointer<MeetingDetailView> self(this);
        m_reportView = new MeetingAnalysisReportView(
            *visible, m_login,
            [self] {
                if (self) {
                    // Forgotten at once, so that the queued refreshOverlay finds no visible report
                    // and returns to the page.
                    self->m_openedReport.reset();
                    // Later: the view that calls this is the one removed.
                    QMetaObject::invokeMethod(self, &MeetingDetailView::refreshOverlay,
                                              Qt::QueuedConnection);
                }
            },
            m_panels, this);
        m_reportViewID = visible->id;
        m_layers->addWidget(m_reportView);
    }
    m_layers->setCurrentWidget(m_reportView ? static_cast<QWidget *>(m_reportView) : m_page);
}
