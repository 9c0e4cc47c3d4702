/*
 * Lists the analysis templates on the left and edits one of them on the right, with the draft,
 * permissions and requests held by a TemplateAdminModel. Typing flows from the fields into the
 * model through its setters. In return, draftReplaced runs fill(), which rewrites the fields, and
 * stateChanged runs refresh(), which sets visibility, enabling and the status line. `m_filling`
 * separates the two directions so that filling does not count as typing. Closing goes through
 * reject(), which asks about unsaved edits, and ends in dismiss() and done().
 */
#include "TemplateAdminView.h"

#include "analysis/TemplateAdminModel.h"
#include "ui/widgets/Accent.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace {

// Works on its own copy of the font, so the caller's stays unchanged. A factor of 1.4 turns 10
// points into 14; a factor of 1.0 with `bold` changes only the weight.
QFont scaled(QFont font, double factor, bool bold) {
    font.setPointSizeF(font.pointSizeF() * factor);
    if (bold)
        font.setWeight(QFont::DemiBold);
    return font;
}

QLabel *heading(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(scaled(label->font(), 1.0, true));
    return label;
}

// Buttons never react to Return: typing in the editor must not save or close anything.
QPushButton *button(const QString &text, const QString &name, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

// The editor text without the document's own paragraph separators.
QString plainText(const QPlainTextEdit *edit) {
    // toPlainText() would also turn non-breaking spaces into ordinary ones. The raw text keeps
    // them, and just the separator between paragraphs is replaced by a line feed.
    QString text = edit->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

} // namespace

TemplateAdminView::TemplateAdminView(CRMLogin *login, QWidget *parent)
    : TemplateAdminView(login, AnalysisAPI::serverOptions(), parent) {}

// The model is a child of the dialog and lives as long as it does. The widgets are built first and
// the model's signals connected last, because fill() and refresh() touch nearly every widget made
// here.
TemplateAdminView::TemplateAdminView(CRMLogin *login, HttpsClient::Options transport,
                                     QWidget *parent)
    : QDialog(parent)
    , m_model(new TemplateAdminModel(login, std::move(transport), this)) {
    setWindowTitle(QStringLiteral("Шаблоны анализа"));
    setWindowModality(Qt::WindowModal);
    // Its usual size; whoever shows it bounds it by the screen, and the editor then scrolls.
    resize(790, 550);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(14);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Шаблоны анализа"), this);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(scaled(title->font(), 1.4, true));
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    m_reloadButton = button(QStringLiteral("Обновить"), QStringLiteral("reload"), this);
    connect(m_reloadButton, &QPushButton::clicked, m_model, &TemplateAdminModel::reload);
    header->addWidget(m_reloadButton);
    m_addButton = button(QStringLiteral("Добавить шаблон"), QStringLiteral("add"), this);
    // A new template starts as a blank draft in the same editor; nothing is sent at this point.
    connect(m_addButton, &QPushButton::clicked, this,
            [this] { m_model->edit(TemplateDraft::blank()); });
    header->addWidget(m_addButton);
    layout->addLayout(header);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto *body = new QHBoxLayout;
    body->setSpacing(18);
    m_list = new QScrollArea(this);
    m_list->setObjectName(QStringLiteral("list"));
    m_list->setFixedWidth(200);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFrameShape(QFrame::NoFrame);
    auto *rowsHolder = new QWidget;
    m_rows = new QVBoxLayout(rowsHolder);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    // This stretch stays the last item for good. It pushes the rows to the top, and buildRows()
    // counts on it when comparing and clearing.
    m_rows->addStretch(1);
    m_list->setWidget(rowsHolder);
    body->addWidget(m_list);

    // On a low screen the fields scroll; the list beside them and the buttons below stay.
    m_editorScroll = new QScrollArea(this);
    m_editorScroll->setWidgetResizable(true);
    m_editorScroll->setFrameShape(QFrame::NoFrame);
    m_editorScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor = new QWidget(m_editorScroll);
    m_editor->setObjectName(QStringLiteral("editor"));
    auto *editor = new QVBoxLayout(m_editor);
    editor->setContentsMargins(0, 0, 0, 0);
    editor->setSpacing(8);
    m_title = new QLineEdit(m_editor);
    m_title->setObjectName(QStringLiteral("templateTitle"));
    m_title->setPlaceholderText(QStringLiteral("Название в меню"));
    // textChanged is also emitted when fill() sets the text. Without the flag, loading a draft
    // would be reported to the model as an edit; the other fields below use the same test.
    connect(m_title, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_filling)
            m_model->setTitle(text);
    });
    editor->addWidget(m_title);
    editor->addWidget(heading(QStringLiteral("Промпт"), m_editor));
    m_prompt = new QPlainTextEdit(m_editor);
    m_prompt->setObjectName(QStringLiteral("prompt"));
    m_prompt->setAccessibleName(QStringLiteral("Промпт"));
    m_prompt->setMinimumHeight(190);
    // Tab moves on to the next field instead of inserting a tab character, so the form can be
    // walked through by keyboard.
    m_prompt->setTabChangesFocus(true);
    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_filling)
            m_model->setPrompt(plainText(m_prompt));
    });
    editor->addWidget(m_prompt, 1);
    m_sectionsHeading = heading(QStringLiteral("Разделы отчёта · по одному на строку"), m_editor);
    editor->addWidget(m_sectionsHeading);
    m_sectionsEdit = new QPlainTextEdit(m_editor);
    m_sectionsEdit->setObjectName(QStringLiteral("sections"));
    m_sectionsEdit->setAccessibleName(QStringLiteral("Разделы отчёта"));
    m_sectionsEdit->setFixedHeight(74);
    m_sectionsEdit->setTabChangesFocus(true);
    connect(m_sectionsEdit, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_filling)
            m_model->setSectionsText(plainText(m_sectionsEdit));
    });
    editor->addWidget(m_sectionsEdit);
    m_fixedHeading = heading(QStringLiteral("Структура встроенного отчёта"), m_editor);
    editor->addWidget(m_fixedHeading);
    m_fixedSections = new QLabel(m_editor);
    m_fixedSections->setObjectName(QStringLiteral("fixedSections"));
    m_fixedSections->setTextFormat(Qt::PlainText);
    m_fixedSections->setWordWrap(true);
    m_fixedSections->setForegroundRole(QPalette::PlaceholderText);
    editor->addWidget(m_fixedSections);
    m_enabled = new QCheckBox(QStringLiteral("Доступен в меню «Проанализировать»"), m_editor);
    m_enabled->setObjectName(QStringLiteral("enabled"));
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool checked) {
        if (!m_filling)
            m_model->setEnabled(checked);
    });
    editor->addWidget(m_enabled);
    m_editorScroll->setWidget(m_editor);
    body->addWidget(m_editorScroll, 1);

    m_waiting = new QWidget(this);
    auto *waiting = new QHBoxLayout(m_waiting);
    waiting->addStretch(1);
    auto *spinner = new QProgressBar(m_waiting);
    spinner->setObjectName(QStringLiteral("spinner"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(48);
    // Kept apart from `m_waiting`, because refresh() can show the empty area without the spinner.
    m_spinner = spinner;
    waiting->addWidget(spinner, 0, Qt::AlignCenter);
    waiting->addStretch(1);
    body->addWidget(m_waiting, 1);
    layout->addLayout(body, 1);

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("status"));
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_statusLabel);

    auto *footer = new QHBoxLayout;
    m_resetButton = button(QStringLiteral("Сбросить правки"), QStringLiteral("reset"), this);
    // Undoes the edits by handing the model its own original as the draft, the same entry point
    // that a blank template uses.
    connect(m_resetButton, &QPushButton::clicked, this,
            [this] { m_model->edit(m_model->original()); });
    footer->addWidget(m_resetButton);
    footer->addStretch(1);
    m_closeButton = button(QStringLiteral("Закрыть"), QStringLiteral("close"), this);
    connect(m_closeButton, &QPushButton::clicked, this, &TemplateAdminView::reject);
    footer->addWidget(m_closeButton);
    m_saveButton = button(QStringLiteral("Сохранить"), QStringLiteral("save"), this);
    // The prominent action of the sheet.
    m_saveButton->setFont(scaled(m_saveButton->font(), 1.0, true));
    connect(m_saveButton, &QPushButton::clicked, m_model, &TemplateAdminModel::save);
    footer->addWidget(m_saveButton);
    layout->addLayout(footer);

    // Connecting covers later changes only, so both functions also run once by hand to show the
    // model's initial state. fill() goes first, so refresh() works with fields that are already
    // set.
    connect(m_model, &TemplateAdminModel::draftReplaced, this, &TemplateAdminView::fill);
    connect(m_model, &TemplateAdminModel::stateChanged, this, &TemplateAdminView::refresh);
    fill();
    refresh();
}

// Covers a dialog destroyed without going through done(). The model is still alive here, since
// child objects are deleted later, by the QObject base.
TemplateAdminView::~TemplateAdminView() {
    m_model->cancelAppearance();
}

// Copies the draft into the fields. The setters emit their change signals before they return, so
// `m_filling` must span all of them; it also keeps the referenced draft from being written to
// while it is read.
void TemplateAdminView::fill() {
    const TemplateDraft &draft = m_model->draft();
    m_filling = true;
    m_title->setText(draft.title);
    m_prompt->setPlainText(draft.prompt);
    m_sectionsEdit->setPlainText(m_model->sections());
    m_enabled->setChecked(draft.enabled);
    // The read-only line shows the sections joined by commas: "Итоги" and "Задачи" give "Итоги,
    // Задачи". The editable field above takes the model's own text form instead.
    m_fixedSections->setText(draft.sections.join(QStringLiteral(", ")));
    m_filling = false;
}

// Builds the question for both askToClose() and askToLetEditsGo(), which differ in how they show
// it and who deletes it. `discard` is handed back so that the caller can compare it with the
// clicked button.
QMessageBox *TemplateAdminView::closeQuestion(QPushButton *&discard) {
    auto *box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("confirmClose"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Закрыть без сохранения правок?"));
    box->setText(QStringLiteral("Закрыть без сохранения правок?"));
    box->setTextFormat(Qt::PlainText);
    discard =
        box->addButton(QStringLiteral("Закрыть без сохранения"), QMessageBox::DestructiveRole);
    QPushButton *keep =
        box->addButton(QStringLiteral("Продолжить редактирование"), QMessageBox::RejectRole);
    // Return and Escape both choose to keep editing, so edits are lost only by picking the other
    // button on purpose.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    return box;
}

// Asks without blocking: it returns at once and the answer arrives in the `finished` handler. The
// model's confirmClose flag marks an open question, so a second attempt to close does not stack
// another box.
void TemplateAdminView::askToClose() {
    if (m_model->confirmClose())
        return;
    m_model->setConfirmClose(true);
    QPushButton *discard = nullptr;
    QMessageBox *box = closeQuestion(discard);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box deletes itself through a deferred delete, so it and its buttons still exist while
    // this handler reads the answer. The flag is cleared for either answer, otherwise the question
    // could not be asked again.
    connect(box, &QMessageBox::finished, this, [this, box, discard] {
        const bool discarded = box->clickedButton() == discard;
        m_model->setConfirmClose(false);
        if (discarded)
            dismiss();
    });
    // Remembered so that refresh() and askToLetEditsGo() can withdraw the question.
    m_confirmation = box;
    box->open();
}

bool TemplateAdminView::holdsUnsavedEdits() const {
    return m_model->hasUnsavedChanges();
}

// The blocking variant, for a caller that needs the answer before going on. True means that the
// edits were given up and the dialog is closed; false means that it stays open. It asks in any
// case, without looking at holdsUnsavedEdits().
bool TemplateAdminView::askToLetEditsGo() {
    // The question already open gives way to this one, which the caller waits for.
    if (QMessageBox *open = m_confirmation)
        open->close();
    // Set after the older box has closed, because that box's `finished` handler sets the flag to
    // false.
    m_model->setConfirmClose(true);
    QPushButton *discard = nullptr;
    // exec() returns with the answer, so the box can belong to this scope. Deleting it here also
    // removes it from its parent, so it is not deleted twice.
    std::unique_ptr<QMessageBox> box(closeQuestion(discard));
    box->setWindowModality(Qt::WindowModal);
    box->exec();
    m_model->setConfirmClose(false);
    if (box->clickedButton() != discard)
        return false;
    dismiss();
    return true;
}

// Escape and the close button both arrive here. While a request is running the attempt is ignored;
// with unsaved edits the decision passes to the question.
void TemplateAdminView::reject() {
    if (m_model->busy())
        return;
    if (m_model->hasUnsavedChanges())
        askToClose();
    else
        dismiss();
}

// Calls the base version on purpose. The override above would find the edits still unsaved and ask
// again. The base leads on to done(), which cancels what is still running.
void TemplateAdminView::dismiss() {
    QDialog::reject();
}

void TemplateAdminView::done(int result) {
    // Whatever the appearance started belongs to a window nobody looks at any more.
    m_model->cancelAppearance();
    QDialog::done(result);
}

void TemplateAdminView::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // Show events repeat, for instance when a minimised window is restored. The flag is never
    // cleared, so appear() runs once in the life of the dialog.
    if (m_appeared)
        return;
    m_appeared = true;
    m_model->appear();
}

void TemplateAdminView::closeEvent(QCloseEvent *event) {
    // The window's own close control may not throw edits away or leave a request behind.
    if (m_model->busy() || m_model->hasUnsavedChanges()) {
        // Unlike reject(), this asks nothing: the window simply stays open. With nothing pending,
        // the base handler goes on to reject() and closes it.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Rebuilds the list when the entries or the open template changed. refresh() calls this on every
// state change, and the copies in `m_rowEntries` and `m_rowOpen` let it leave early.
void TemplateAdminView::buildRows() {
    const QList<TemplateSummary> &entries = m_model->entries();
    const std::optional<QString> open = m_model->draft().id;
    // The count includes the trailing stretch: three entries must show as four layout items. An
    // empty list with no open template matches from the start, so nothing is built.
    if (entries == m_rowEntries && open == m_rowOpen && m_rows->count() == entries.size() + 1)
        return;
    m_rowEntries = entries;
    m_rowOpen = open;
    // Stops at one item, which is the stretch. takeAt() hands the item over without deleting
    // anything, so the widget and its layout item are both freed here.
    while (m_rows->count() > 1) {
        QLayoutItem *item = m_rows->takeAt(0);
        delete item->widget();
        delete item;
    }
    const QColor accent = palette().color(QPalette::Highlight);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const TemplateSummary &entry = entries[i];
        // A draft without an ID equals no entry, so while a new template is being written no row
        // is highlighted.
        const bool isOpen = open == entry.id;
        auto *row = new QPushButton;
        row->setObjectName(QStringLiteral("row"));
        row->setProperty("templateId", entry.id);
        row->setFlat(true);
        row->setAutoDefault(false);
        row->setStyleSheet(isOpen
                               ? QStringLiteral("QPushButton { border: none; border-radius: 5px; "
                                                "background-color: rgba(%1, %2, %3, 0.12); }")
                                     .arg(accent.red())
                                     .arg(accent.green())
                                     .arg(accent.blue())
                               : QStringLiteral("QPushButton { border: none; border-radius: 5px; "
                                                "background-color: transparent; }"));
        // The button has no text of its own; the two labels laid out inside it form its face.
        auto *label = new QVBoxLayout(row);
        label->setContentsMargins(7, 7, 7, 7);
        label->setSpacing(2);
        auto *title = new QLabel(entry.title, row);
        title->setObjectName(QStringLiteral("rowTitle"));
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        QFont font = title->font();
        font.setWeight(isOpen ? QFont::DemiBold : QFont::Normal);
        title->setFont(font);
        // Lets clicks pass through the label to the button below; otherwise the text would be a
        // dead spot. The caption gets the same.
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->addWidget(title);
        const QString version = QString::number(entry.version);
        auto *caption = new QLabel(entry.enabled ? QStringLiteral("Версия ") + version
                                                 : QStringLiteral("Отключён · версия ") + version,
                                   row);
        caption->setObjectName(QStringLiteral("rowCaption"));
        caption->setTextFormat(Qt::PlainText);
        caption->setFont(scaled(caption->font(), 0.85, false));
        caption->setForegroundRole(QPalette::PlaceholderText);
        caption->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->addWidget(caption);
        // The handler needs its own copy, since `entry` refers into the model's list, which may
        // have changed by the time of the click.
        const QString id = entry.id;
        connect(row, &QPushButton::clicked, this, [this, id] { m_model->select(id); });
        // Inserting at `i` keeps the order of the entries and leaves the stretch behind them: row
        // 0 goes before it, row 1 between row 0 and the stretch.
        m_rows->insertWidget(i, row);
    }
}

// Derives the whole appearance from the model and keeps no state of its own, so it can be called
// at any time and any number of times.
void TemplateAdminView::refresh() {
    const bool may = m_model->mayEdit();
    const bool unsaved = m_model->hasUnsavedChanges();
    const bool busy = m_model->busy();
    buildRows();

    // Reloading, adding and picking another row would each replace the draft, so all three are
    // locked while there are unsaved edits. Saving or resetting opens them again.
    m_reloadButton->setEnabled(!busy && !unsaved && may);
    m_addButton->setEnabled(!busy && !unsaved && m_model->loaded() && may);
    m_list->setEnabled(!busy && !unsaved && may);

    const bool showEditor = m_model->loaded() && may;
    m_editorScroll->setVisible(showEditor);
    m_editor->setVisible(showEditor);
    m_editor->setEnabled(!busy);
    // A template with a fixed layout shows its sections as read-only text; for anything but true
    // the editable field is shown. The two pairs are never visible together.
    const bool fixed = m_model->draft().fixed_layout == true;
    m_sectionsHeading->setVisible(!fixed);
    m_sectionsEdit->setVisible(!fixed);
    m_fixedHeading->setVisible(fixed);
    m_fixedSections->setVisible(fixed);
    // Takes the editor's place so that the list keeps its position. The spinner in it depends on
    // `busy` alone: without permission, or after a request has ended without a list, the area
    // stays empty and the status line has to explain.
    m_waiting->setVisible(!showEditor);
    m_spinner->setVisible(busy);

    const std::optional<QString> status = m_model->status();
    m_statusLabel->setVisible(status.has_value());
    m_statusLabel->setText(status.value_or(QString()));
    // Starts from the dialog's own palette each time, so the red of an earlier failure does not
    // linger. WindowText is the role in which a label draws its text.
    QPalette statusPalette = palette();
    statusPalette.setColor(QPalette::WindowText, m_model->failed()
                                                     ? Accent::red()
                                                     : palette().color(QPalette::PlaceholderText));
    m_statusLabel->setPalette(statusPalette);

    // Reset is offered only when there is something to undo, and is disabled while a request runs.
    m_resetButton->setVisible(unsaved);
    m_resetButton->setEnabled(!busy);
    m_closeButton->setEnabled(!busy);
    m_saveButton->setEnabled(m_model->maySave());
    // Withdraws an open question once the model no longer wants confirmation. The visibility test
    // matters because closing the box clears the flag again, which may lead back here.
    if (!m_model->confirmClose() && m_confirmation && m_confirmation->isVisible())
        m_confirmation->close();
}
