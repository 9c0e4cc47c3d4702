#include "LibraryView.h"

#include "DetailColumn.h"
#include "LibrarySidebar.h"
#include "MeetingListView.h"
#include "ui/import/ImportMeetingView.h"
#include "ui/meeting/MeetingDetailView.h"
#include "ui/meeting/SpeakerCorrectionView.h"
#include "ui/meeting/SpeakerNamesView.h"
#include "ui/recording/RecordSetupView.h"
#include "ui/recording/RecordingBar.h"
#include "ui/widgets/Accent.h"
#include "ui/widgets/GroupMoveOptions.h"
#include "ui/widgets/NameEditorView.h"
#include "ui/widgets/ScreenRoom.h"
#include "ui/widgets/SheetDialog.h"
#include "ui/widgets/SheetEditor.h"

#include "analysis/MeetingAnalysis.h"
#include "platform/SystemImage.h"
#include "signin/CRMLogin.h"
#include "ui/analysis/TemplateAdminView.h"
#include "ui/extraction/ExtractorView.h"

#include <QAction>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSplitter>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <numeric>

namespace {

const QColor teal(48, 176, 199);

// The least widths of the sidebar, the meeting list and the detail column.
constexpr int leastWidths[] = {175, 235, 410};

// The teal frame over the window while a drag that would be taken is over it.
class DropHighlight : public QWidget {
public:
    explicit DropHighlight(QWidget *parent)
        : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(QString());
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A line of width 2 drawn inside the rectangle inset by 4 on every side.
        const QRectF frame = QRectF(rect()).adjusted(5, 5, -5, -5);
        QPen pen(teal, 2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame, 7, 7);
    }
};

QFrame *divider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QWidget *column(QWidget *parent, int minimum, int ideal, int maximum) {
    auto *area = new QWidget(parent);
    area->setMinimumWidth(minimum);
    area->setMaximumWidth(maximum);
    area->resize(ideal, area->height());
    auto *layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return area;
}

QMessageBox *alert(QWidget *parent, const QString &title, const QString &text) {
    auto *box = new QMessageBox(parent);
    box->setWindowTitle(title);
    box->setIcon(QMessageBox::Warning);
    // Window-modal boxes show no title bar on most desktops: the title leads in the box
    // itself, in bold, with the message below it. Both may carry user data, never markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(text);
    int titleWidth = 0;
    if (auto *heading = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        QFont font = heading->font();
        font.setBold(true);
        heading->setFont(font);
        titleWidth = QFontMetrics(font).horizontalAdvance(title);
        // The box lets its heading be squeezed to make room for the message; a title is
        // short and shown whole.
        heading->setMinimumWidth(std::min(titleWidth, 480));
    }
    if (auto *message = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        message->setTextFormat(Qt::PlainText);
        // The box is only as wide as its title and buttons; a message would wrap every few
        // words in so narrow a column. It is also wide enough for the window manager to show
        // the title in the title bar beside its icon and buttons, not cut short.
        message->setMinimumWidth(
            std::max(message->fontMetrics().averageCharWidth() * 40, titleWidth + 160));
    }
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

} // namespace

LibraryView::LibraryView(LibraryModel *model, CRMLogin *login, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_login(login)
    , m_analysis(new MeetingAnalysis(this)) {
    Q_ASSERT(QThread::currentThread() == thread());
    setAcceptDrops(true);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(buildToolBar());

    m_recordingArea = new QWidget(this);
    m_recordingLayout = new QVBoxLayout(m_recordingArea);
    m_recordingLayout->setContentsMargins(0, 0, 0, 0);
    m_recordingLayout->setSpacing(0);
    m_recordingLayout->addWidget(divider(m_recordingArea), 0);
    stack->addWidget(m_recordingArea);

    m_columns = new QSplitter(Qt::Horizontal, this);
    m_columns->setChildrenCollapsible(false);
    QWidget *sidebar = column(m_columns, leastWidths[0], 200, 225);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    QWidget *list = column(m_columns, leastWidths[1], 265, 315);
    list->setObjectName(QStringLiteral("meetingList"));
    QWidget *detail = column(m_columns, leastWidths[2], 410, QWIDGETSIZE_MAX);
    detail->setObjectName(QStringLiteral("detailColumn"));
    auto *sidebarView = new LibrarySidebar(model, login, sidebar);
    sidebar->layout()->addWidget(sidebarView);
    connect(sidebarView, &LibrarySidebar::groupDeletionRequested, this,
            [this](const MeetingGroup &group) { setPendingGroupDeletion(group); });
    connect(sidebarView, &LibrarySidebar::storageSettingsRequested, this,
            &LibraryView::settingsRequested);
    auto *listView = new MeetingListView(model, m_analysis, list);
    list->layout()->addWidget(listView);
    connect(listView, &MeetingListView::deletionRequested, this,
            [this](const Meeting &meeting) { setPendingDeletion(meeting); });
    listView->setGroupMenuFiller([this](QMenu *menu, const Meeting &meeting) {
        if (m_model)
            GroupMoveOptions(m_model, meeting).fill(menu);
    });
    m_detailColumn = new DetailColumn(model, login, m_analysis, detail);
    m_detailColumn->setPageFactory(
        [this](const Meeting &meeting, std::function<void()> confirmDeletion) -> QWidget * {
            if (!m_model || !m_model->store())
                return new QWidget;
            return new MeetingDetailView(m_model, m_detailColumn->login(), m_analysis,
                                         *m_model->store(), meeting, std::move(confirmDeletion),
                                         nullptr);
        });
    detail->layout()->addWidget(m_detailColumn);
    connect(m_detailColumn, &DetailColumn::deletionRequested, this,
            [this](const Meeting &meeting) { setPendingDeletion(meeting); });
    // The keys go on in the list, where the next meeting is chosen.
    connect(m_detailColumn, &DetailColumn::focusReleased, listView,
            [list = listView->list()] { list->setFocus(Qt::OtherFocusReason); });
    m_columns->addWidget(sidebar);
    m_columns->addWidget(list);
    m_columns->addWidget(detail);
    m_columns->setStretchFactor(2, 1);
    m_columns->setSizes({200, 265, 655});
    stack->addWidget(m_columns, 1);

    m_highlight = new DropHighlight(this);
    m_highlight->hide();

    for (auto signal : {&LibraryModel::guardsChanged, &LibraryModel::storeChanged})
        connect(model, signal, this, [this] { refreshGuards(); });
    connect(model, &LibraryModel::recordingChanged, this, [this] { refreshRecording(); });
    // Whenever the entries on show come, go or move.
    LibraryListing *rows = model->listing();
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(rows, signal, this, [this] { keepSelection(); });
    connect(rows, &QAbstractItemModel::rowsMoved, this, [this] { keepSelection(); });
    connect(rows, &QAbstractItemModel::modelReset, this, [this] { keepSelection(); });
    connect(rows, &LibraryListing::filterShown, this, [this] { keepSelection(); });
    connect(model, &LibraryModel::sheetChanged, this, [this] { presentSheet(); });
    connect(model, &LibraryModel::errorChanged, this, [this] { presentError(); });
    // The retry button follows the failed import.
    connect(model, &LibraryModel::failedImportChanged, this, [this] { presentError(); });

    refreshGuards();
    refreshRecording();
    keepSelection();
    presentSheet();
    presentError();
}

LibraryView::~LibraryView() {
    m_analysis->clearSession();
    // The sheet and alerts belong to this view's session; none outlives it.
    if (m_sheetDialog) {
        m_sheetDialog->disconnect(this);
        delete m_sheetDialog;
    }
    for (QMessageBox *box :
         {m_errorAlert.data(), m_deletionAlert.data(), m_groupDeletionAlert.data()})
        if (box) {
            box->disconnect(this);
            delete box;
        }
}

void LibraryView::fitColumns(int width) {
    const int handles = m_columns->handleWidth() * (m_columns->count() - 1);
    const int least = std::accumulate(std::begin(leastWidths), std::end(leastWidths), 0);
    const int room = std::min(least, width - handles);
    for (int index = 0; index < int(std::size(leastWidths)); ++index)
        m_columns->widget(index)->setMinimumWidth(leastWidths[index] * room / least);
}

QWidget *LibraryView::buildToolBar() {
    m_toolBar = new QToolBar(this);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Symbolic icons beside their titles at the size of the sidebar's and the page's.
    m_toolBar->setIconSize(QSize(16, 16));
    m_toolBar->setMovable(false);
    auto *spacer = new QWidget(m_toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spacer);

    m_recordAction = m_toolBar->addAction(SystemImage::icon(QStringLiteral("mic")),
                                          QStringLiteral("Записать встречу"));
    m_recordAction->setToolTip(QStringLiteral("Записать встречу (Ctrl+Shift+R)"));
    connect(m_recordAction, &QAction::triggered, this, [this] {
        if (m_model && m_model->canImport())
            m_model->setSheet(LibrarySheet::recordMicrophone());
    });

    m_extractAction = m_toolBar->addAction(SystemImage::icon(QStringLiteral("waveform")),
                                           QStringLiteral("Извлечь аудио"));
    m_extractAction->setToolTip(QStringLiteral("Извлечь аудио из видео"));
    connect(m_extractAction, &QAction::triggered, this, [this] {
        if (m_model)
            m_model->setSheet(LibrarySheet::extractAudio());
    });

    m_addAction = m_toolBar->addAction(SystemImage::icon(QStringLiteral("plus")),
                                       QStringLiteral("Добавить запись"));
    m_addAction->setToolTip(QStringLiteral("Добавить запись в библиотеку (Ctrl+O)"));
    if (auto *button = qobject_cast<QToolButton *>(m_toolBar->widgetForAction(m_addAction))) {
        // Teal only while it can be used; disabled, it greys out like the other actions.
        QPalette palette = button->palette();
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            palette.setColor(group, QPalette::ButtonText, Accent::teal());
        button->setPalette(palette);
    }
    connect(m_addAction, &QAction::triggered, this, [this] {
        if (m_model)
            m_model->chooseMedia();
    });
    return m_toolBar;
}

void LibraryView::refreshGuards() {
    const bool canImport = m_model && m_model->canImport();
    m_recordAction->setEnabled(canImport);
    m_addAction->setEnabled(canImport);
    m_highlight->setVisible(m_isDropTarget && canImport);
}

void LibraryView::refreshRecording() {
    // The bar's own stop button ends the recording: the bar goes once that click has returned.
    if (m_recordingBar) {
        m_recordingBar->hide();
        m_recordingBar->deleteLater();
        m_recordingBar = nullptr;
    }
    const bool recording = m_model && m_model->recording().has_value();
    if (recording) {
        m_recordingBar = new RecordingBar(m_model, *m_model->recording(), m_recordingArea);
        m_recordingLayout->insertWidget(0, m_recordingBar);
    }
    m_recordingArea->setVisible(recording);
}

bool LibraryView::isDropHighlighted() const {
    return !m_highlight->isHidden();
}

void LibraryView::setDropTarget(bool target) {
    if (m_isDropTarget != target) {
        m_isDropTarget = target;
        emit isDropTargetChanged();
    }
    refreshGuards();
    if (!m_highlight->isHidden())
        m_highlight->raise();
}

void LibraryView::dragEnterEvent(QDragEnterEvent *event) {
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    setDropTarget(true);
    // Every file drag is followed to its end, so the flag always comes down again; one that
    // the controller would refuse shows no highlight and its drop is answered false.
    dragMoveEvent(event);
}

void LibraryView::dragMoveEvent(QDragMoveEvent *event) {
    if (m_model && m_model->canImport()) {
        event->acceptProposedAction();
    } else {
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
    }
}

void LibraryView::dragLeaveEvent(QDragLeaveEvent *event) {
    setDropTarget(false);
    QWidget::dragLeaveEvent(event);
}

void LibraryView::dropEvent(QDropEvent *event) {
    setDropTarget(false);
    const QList<QUrl> urls = event->mimeData()->urls();
    const bool taken =
        m_model && m_model->canImport() && !urls.isEmpty() && m_model->receiveDrop(urls);
    if (taken)
        event->acceptProposedAction();
    else
        event->ignore();
}

void LibraryView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    m_highlight->setGeometry(rect());
}

void LibraryView::keepSelection() {
    if (!m_model)
        return;
    const LibraryListing *rows = m_model->listing();
    const std::optional<QUuid> selection = m_model->selection();
    if (selection && rows->willShow(*selection))
        return;
    // While a long list works out the rows of a new filter, the first row on show may be about
    // to go: the choice waits for the new rows.
    if (rows->isFiltering())
        return;
    const std::optional<QUuid> first =
        rows->rowCount() > 0 ? std::optional(rows->at(0).id()) : std::nullopt;
    if (first != selection)
        m_model->setSelection(first);
}

// ----- Sheets -----

void LibraryView::presentSheet() {
    Q_ASSERT(QThread::currentThread() == thread());
    const std::optional<LibrarySheet> &sheet = m_model->sheet();
    if (!sheet) {
        dismissSheet();
        return;
    }
    if (m_sheetDialog && m_sheetID == sheet->id())
        return;
    dismissSheet();

    // A content that is a dialog of its own is the sheet; any other is framed in one.
    QWidget *content = sheetContent(*sheet);
    if (auto *editor = qobject_cast<SheetEditor *>(content)) {
        // A save that fails after its sheet was closed still tells the user, in the window's
        // alert, naming what it changed: the meeting or group edited, or the new group as typed.
        std::function<QString()> subject;
        if (sheet->meeting())
            subject = [title = sheet->meeting()->title] { return title; };
        else if (sheet->group())
            subject = [name = sheet->group()->name] { return name; };
        else if (auto *names = qobject_cast<NameEditorView *>(editor))
            subject = [names] { return names->name().trimmed(); };
        LibraryModel *model = m_model;
        editor->setLateAnswers(model, std::move(subject),
                               [model](const QString &text) { model->setError(text); });
    }
    auto *dialog = qobject_cast<QDialog *>(content);
    if (dialog) {
        dialog->setParent(this, dialog->windowFlags() | Qt::Dialog);
        // No larger than the screen and the window hold: its content scrolls instead.
        ScreenRoom::bound(dialog);
    } else {
        // The editing sheets ask to close after a cancel or a save without a message.
        dialog = new SheetDialog(content, this);
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    m_sheetDialog = dialog;
    m_sheetID = sheet->id();
    const QString id = m_sheetID;
    // Closed from inside (its own buttons or Escape): the sheet is no longer wanted.
    connect(dialog, &QDialog::finished, this, [this, id] {
        m_sheetDialog = nullptr;
        if (m_model && m_model->sheet() && m_model->sheet()->id() == id)
            m_model->setSheet(std::nullopt);
    });
    dialog->open();
}

void LibraryView::dismissSheet() {
    if (!m_sheetDialog)
        return;
    QDialog *dialog = m_sheetDialog;
    m_sheetDialog = nullptr;
    m_sheetID.clear();
    dialog->disconnect(this);
    // Closed by the controller: no sheet may hold the closing back (unsaved-changes prompts).
    dialog->hide();
    dialog->deleteLater();
}

QWidget *LibraryView::sheetContent(const LibrarySheet &sheet) {
    Q_ASSERT(QThread::currentThread() == thread());
    using Kind = LibrarySheet::Kind;
    // The save functions only call the controller and hand back its message.
    const QPointer<LibraryModel> model = m_model;
    switch (sheet.kind()) {
    case Kind::importMedia:
        return new ImportMeetingView(model, *sheet.request());
    case Kind::renameGroup: {
        const MeetingGroup group = *sheet.group();
        return new NameEditorView(
            QStringLiteral("Переименовать группу"), QStringLiteral("Название группы"),
            QStringLiteral("Сохранить"),
            [model, id = group.id](const QString &name) -> EditAnswer {
                return model ? model->renameGroup(id, name) : EditAnswer();
            },
            group.name);
    }
    case Kind::renameMeeting: {
        const Meeting meeting = *sheet.meeting();
        return new NameEditorView(
            QStringLiteral("Переименовать запись"), QStringLiteral("Название записи"),
            QStringLiteral("Сохранить"),
            [model, id = meeting.id](const QString &name) -> EditAnswer {
                return model ? model->renameMeeting(id, name) : EditAnswer();
            },
            meeting.title);
    }
    case Kind::nameSpeakers: {
        const Meeting meeting = *sheet.meeting();
        return new SpeakerNamesView(
            sheet.speakers(), meeting.speakerNames.value_or(QMap<int, QString>()),
            [model, id = meeting.id](const QMap<int, QString> &names) -> EditAnswer {
                return model ? model->nameSpeakers(id, names) : EditAnswer();
            });
    }
    case Kind::correctSpeaker: {
        const Meeting meeting = *sheet.meeting();
        const SpeakerTranscript::Utterance utterance = *sheet.utterance();
        return new SpeakerCorrectionView(
            utterance, sheet.speakers(), meeting.speakerNames.value_or(QMap<int, QString>()),
            [model, id = meeting.id, utterance](qint64 speaker) -> EditAnswer {
                return model ? model->correctSpeaker(id, utterance, speaker) : EditAnswer();
            });
    }
    case Kind::addGroup:
        return new NameEditorView(QStringLiteral("Новая группа"), QStringLiteral("Название группы"),
                                  QStringLiteral("Создать"),
                                  [model](const QString &name) -> EditAnswer {
                                      return model ? model->createGroup(name) : EditAnswer();
                                  });
    case Kind::extractAudio:
        return extractorFrame();
    case Kind::recordMicrophone:
        return new RecordSetupView(model);
    case Kind::analysisTemplates:
        return new TemplateAdminView(m_login);
    }
    return nullptr;
}

QWidget *LibraryView::extractorFrame() {
    auto *frame = new QWidget;
    auto *stack = new QVBoxLayout(frame);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(new ExtractorView(m_model->extraction(), frame), 0, Qt::AlignHCenter);
    auto *footer = new QWidget;
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 24, 24);
    row->addStretch();
    auto *close = new QPushButton(QStringLiteral("Закрыть"), footer);
    close->setObjectName(QStringLiteral("extractorClose"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->setSheet(std::nullopt);
    });
    row->addWidget(close);
    // Its own frame, so that the button stays below the results however low the screen.
    return new SheetDialog(frame, nullptr, footer);
}

// ----- Alerts -----

void LibraryView::presentError() {
    Q_ASSERT(QThread::currentThread() == thread());
    closeAlert(m_errorAlert);
    const std::optional<QString> error = m_model->error();
    if (!error)
        return;

    QMessageBox *box = alert(this, QStringLiteral("Corvane CRM"), *error);
    QPushButton *retry = nullptr;
    if (m_model->failedImport())
        retry = box->addButton(QStringLiteral("Повторить…"), QMessageBox::AcceptRole);
    QPushButton *close = box->addButton(QStringLiteral("Закрыть"), QMessageBox::RejectRole);
    box->setEscapeButton(close);
    m_errorAlert = box;
    if (retry) {
        // A retry opens the import sheet: offered only while an import could start, so it
        // never replaces an open sheet, a running job or a recording.
        const auto follow = [this, box, retry, close] {
            const bool allowed = m_model && m_model->canImport();
            retry->setEnabled(allowed);
            box->setDefaultButton(allowed ? retry : close);
        };
        for (auto signal : {&LibraryModel::guardsChanged, &LibraryModel::storeChanged})
            connect(m_model, signal, box, follow);
        follow();
    } else {
        box->setDefaultButton(close);
    }
    connect(box, &QMessageBox::finished, this, [this, box, retry] {
        m_errorAlert = nullptr;
        if (!m_model)
            return;
        // The request goes with the message, so it is taken before the message is cleared.
        const std::optional<MeetingImport> failed = m_model->failedImport();
        const bool retrying =
            retry && box->clickedButton() == retry && failed && m_model->canImport();
        m_model->setError(std::nullopt);
        if (retrying)
            m_model->setSheet(LibrarySheet::importMedia(*failed));
    });
    box->open();
}

void LibraryView::setPendingDeletion(std::optional<Meeting> meeting) {
    m_pendingDeletion = std::move(meeting);
    emit pendingDeletionChanged();
    presentDeletion();
}

void LibraryView::setPendingGroupDeletion(std::optional<MeetingGroup> group) {
    m_pendingGroupDeletion = std::move(group);
    emit pendingGroupDeletionChanged();
    presentGroupDeletion();
}

void LibraryView::closeAlert(QPointer<QMessageBox> &slot) {
    if (QMessageBox *old = slot) {
        slot = nullptr;
        old->disconnect(this);
        old->close();
    }
}

void LibraryView::confirm(QPointer<QMessageBox> &slot, const QString &title, const QString &text,
                          const QString &action, std::function<void(bool confirmed)> done) {
    QMessageBox *box = alert(this, title, text);
    QPushButton *confirm = box->addButton(action, QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    box->setEscapeButton(cancel);
    box->setDefaultButton(cancel);
    slot = box;
    connect(box, &QMessageBox::finished, this, [&slot, box, confirm, done] {
        slot = nullptr;
        done(box->clickedButton() == confirm);
    });
    box->open();
}

void LibraryView::presentDeletion() {
    closeAlert(m_deletionAlert);
    if (!m_pendingDeletion)
        return;
    confirm(m_deletionAlert, QStringLiteral("Удалить встречу?"),
            QStringLiteral("В Корзину попадут расшифровка «") + m_pendingDeletion->title +
                QStringLiteral("» и сохранённые в библиотеке вложения."),
            QStringLiteral("Переместить в Корзину"), [this, id = m_pendingDeletion->id](bool yes) {
                m_pendingDeletion.reset();
                emit pendingDeletionChanged();
                if (yes && m_model)
                    m_model->deleteMeeting(id);
            });
}

void LibraryView::presentGroupDeletion() {
    closeAlert(m_groupDeletionAlert);
    if (!m_pendingGroupDeletion)
        return;
    confirm(m_groupDeletionAlert, QStringLiteral("Удалить группу?"),
            QStringLiteral("Встречи из группы «") + m_pendingGroupDeletion->name +
                QStringLiteral("» перейдут в раздел «Без группы» вместе с расшифровками и "
                               "вложениями."),
            QStringLiteral("Удалить группу"), [this, id = m_pendingGroupDeletion->id](bool yes) {
                m_pendingGroupDeletion.reset();
                emit pendingGroupDeletionChanged();
                if (yes && m_model)
                    m_model->deleteGroup(id);
            });
}
