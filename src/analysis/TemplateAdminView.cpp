/*
 * Shows the template administration as a fixed-size dialog: a list of templates, an editor for one
 * of them, and status and buttons below. The field handlers copy what is typed into m_draft and
 * m_sections; edit() goes the other way and fills the fields and the reference copy from a draft.
 * Changes of state end in refresh(), which works out what is visible and enabled. Requests run in
 * the background one at a time under m_busy, and each way out of a reply handler has to clear it.
 * Closing runs through reject(), dismiss() and done(), with a question first when edits would be
 * lost.
 */
#include "TemplateAdminView.h"

#include "AnalysisFailure.h"

#include "net/CancellationError.h"
#include "signin/CRMLogin.h"

#include "platform/BackgroundTasks.h"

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

#include <atomic>

namespace {

const QString listPath = QStringLiteral("v1/admin/templates");

// Line feed to carriage return (0x0A to 0x0D), next line, and the Unicode line and paragraph
// separators.
bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Unicode space separators, tab and the line breaks.
bool isBlank(QChar c) {
    return c.category() == QChar::Separator_Space || c == u'\t' || isLineBreak(c);
}

// For a text of blanks alone the first loop reaches the end, the second has nothing left to do,
// and the result is empty.
QString trimmedText(const QString &text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Works on its own copy of the font, so the caller's stays as it is. A 10 point font with factor
// 1.4 becomes 14 points; factor 1.0 with bold changes the weight alone.
QFont scaled(QFont font, double factor, bool bold) {
    font.setPointSizeF(font.pointSizeF() * factor);
    if (bold)
        font.setWeight(QFont::DemiBold);
    return font;
}

QLabel *heading(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    // Keeps QLabel from detecting markup in the text and rendering it.
    label->setTextFormat(Qt::PlainText);
    label->setFont(scaled(label->font(), 1.0, true));
    return label;
}

// Buttons never react to Return: typing in the editor must not save or close anything.
QPushButton *button(const QString &text, const QString &name, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    // Push buttons inside a QDialog are auto-default unless told otherwise, and Return in the
    // title field would then press one of them.
    button->setAutoDefault(false);
    return button;
}

// The editor text without the document's own paragraph separators.
QString plainText(const QPlainTextEdit *edit) {
    // The raw text keeps non-breaking spaces, which toPlainText() would turn into ordinary ones
    // and so change a prompt the user merely touched.
    QString text = edit->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

} // namespace

// One request of the window; only the appearance task is ever cancelled.
struct TemplateAdminView::Task {
    std::shared_ptr<NoRedirects> http;
    std::atomic<bool> cancelled = false;

    // The flag is set before the transfer is stopped, so a failure that follows is already known
    // to be wanted when showFailure() looks at it.
    void cancel() {
        cancelled = true;
        http->cancel();
    }
};

TemplateAdminView::ListReply TemplateAdminView::ListReply::decode(const JsonReader &reader) {
    const QString key = QStringLiteral("templates");
    ListReply reply;
    for (const QJsonValue &value : reader.array(key))
        reply.templates.append(
            TemplateSummary::decode(JsonReader(JsonReader::objectValue(value, key))));
    return reply;
}

// Shared by loading and saving, whose replies both carry the whole template under this key.
TemplateAdminView::EntryReply TemplateAdminView::EntryReply::decode(const JsonReader &reader) {
    return {TemplateDraft::decode(JsonReader(reader.nestedObject(QStringLiteral("template"))))};
}

TemplateAdminView::ListReply TemplateAdminView::requestList(const AuthentikLogin::Session &session,
                                                            NoRedirects &http) {
    return AnalysisAPI::call<ListReply>(listPath, session, std::nullopt, http);
}

TemplateAdminView::EntryReply
TemplateAdminView::requestTemplate(const QString &id, const AuthentikLogin::Session &session,
                                   NoRedirects &http) {
    // The id comes from the server; as one segment it names one template below the list.
    QStringList path = listPath.split(u'/');
    // Appended as a list entry of its own, not joined with slashes, so the id stays one segment.
    path.append(id);
    return AnalysisAPI::call<EntryReply>(path, session, std::nullopt, http);
}

TemplateAdminView::EntryReply TemplateAdminView::requestSave(const TemplateDraft &draft,
                                                             const AuthentikLogin::Session &session,
                                                             NoRedirects &http) {
    // Same path as the list request; here the encoded draft goes along, where listing passes
    // nothing.
    return AnalysisAPI::call<EntryReply>(listPath, session, draft.encode(), http);
}

QStringList TemplateAdminView::sectionList(const QString &text) {
    QStringList sections;
    qsizetype start = 0;
    // The extra round at i == size closes the last piece. For "A", two line feeds and "B" the cuts
    // fall at 1, 2 and 4 and give "A", an empty piece and "B"; the empty one is not added.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i]))
            continue;
        const QString piece = trimmedText(text.mid(start, i - start));
        if (!piece.isEmpty())
            sections.append(piece);
        start = i + 1;
    }
    return sections;
}

TemplateAdminView::TemplateAdminView(CRMLogin *login, QWidget *parent)
    : TemplateAdminView(login, AnalysisAPI::Transport{}, parent) {}

// Builds the widgets first and calls edit() last, because edit() and refresh() use nearly all of
// them without checking for null. A new widget that either of them touches has to be created
// before that call.
TemplateAdminView::TemplateAdminView(CRMLogin *login, AnalysisAPI::Transport transport,
                                     QWidget *parent)
    : QDialog(parent)
    , m_login(login)
    , m_transport(std::move(transport))
    , m_sections(m_draft.sections.join(u'\n')) {
    setWindowTitle(QStringLiteral("Шаблоны анализа"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(790, 550);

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
    connect(m_reloadButton, &QPushButton::clicked, this, &TemplateAdminView::reload);
    header->addWidget(m_reloadButton);
    m_addButton = button(QStringLiteral("Добавить шаблон"), QStringLiteral("add"), this);
    // Opens a blank draft without a request; the server hears of it with save(). Unsaved edits are
    // not asked about here, as refresh() disables the button while there are some.
    connect(m_addButton, &QPushButton::clicked, this, [this] { edit(TemplateDraft::blank()); });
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
    // Has to remain the last item: buildRows() inserts the rows before it and deletes everything
    // but it.
    m_rows->addStretch(1);
    m_list->setWidget(rowsHolder);
    body->addWidget(m_list);

    m_editor = new QWidget(this);
    m_editor->setObjectName(QStringLiteral("editor"));
    auto *editor = new QVBoxLayout(m_editor);
    editor->setContentsMargins(0, 0, 0, 0);
    editor->setSpacing(8);
    m_title = new QLineEdit(m_editor);
    m_title->setObjectName(QStringLiteral("templateTitle"));
    m_title->setPlaceholderText(QStringLiteral("Название в меню"));
    // textChanged also fires when edit() sets the text, hence the check of m_filling in this
    // handler and the three like it.
    connect(m_title, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_filling)
            return;
        m_draft.title = text;
        refresh();
    });
    editor->addWidget(m_title);
    editor->addWidget(heading(QStringLiteral("Промпт"), m_editor));
    m_prompt = new QPlainTextEdit(m_editor);
    m_prompt->setObjectName(QStringLiteral("prompt"));
    m_prompt->setAccessibleName(QStringLiteral("Промпт"));
    m_prompt->setMinimumHeight(190);
    // Tab moves on to the next field instead of typing a tab character.
    m_prompt->setTabChangesFocus(true);
    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] {
        if (m_filling)
            return;
        m_draft.prompt = plainText(m_prompt);
        refresh();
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
        if (m_filling)
            return;
        // Kept as typed, blank lines included; current() splits it into sections when they are
        // needed.
        m_sections = plainText(m_sectionsEdit);
        refresh();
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
        if (m_filling)
            return;
        m_draft.enabled = checked;
        refresh();
    });
    editor->addWidget(m_enabled);
    body->addWidget(m_editor, 1);

    // Takes the editor's place, with the same stretch, until a template may be shown; refresh()
    // keeps exactly one of the two visible.
    m_waiting = new QWidget(this);
    auto *waiting = new QHBoxLayout(m_waiting);
    waiting->addStretch(1);
    auto *spinner = new QProgressBar(m_waiting);
    spinner->setObjectName(QStringLiteral("spinner"));
    // An empty range makes the bar a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(48);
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
    // Puts the reference copy back into the fields, which drops the edits and also clears the
    // status.
    connect(m_resetButton, &QPushButton::clicked, this, [this] { edit(m_original); });
    footer->addWidget(m_resetButton);
    footer->addStretch(1);
    m_closeButton = button(QStringLiteral("Закрыть"), QStringLiteral("close"), this);
    // Goes to reject() rather than close(), so that unsaved edits lead to the question;
    // closeEvent() would just refuse.
    connect(m_closeButton, &QPushButton::clicked, this, &TemplateAdminView::reject);
    footer->addWidget(m_closeButton);
    m_saveButton = button(QStringLiteral("Сохранить"), QStringLiteral("save"), this);
    // The prominent action of the sheet.
    m_saveButton->setFont(scaled(m_saveButton->font(), 1.0, true));
    connect(m_saveButton, &QPushButton::clicked, this, &TemplateAdminView::save);
    footer->addWidget(m_saveButton);
    layout->addLayout(footer);

    // A sign-out or a change of role has to lock or unlock the dialog while it is open.
    if (m_login)
        connect(m_login, &CRMLogin::sessionChanged, this, &TemplateAdminView::refresh);

    // Fills the fields from the initial draft and runs the first refresh(). m_loaded is still
    // false, so the waiting area shows instead of the editor.
    edit(m_draft);
    buildRows();
}

// Covers a dialog that is destroyed without passing through done().
TemplateAdminView::~TemplateAdminView() {
    if (m_appearance)
        m_appearance->cancel();
}

bool TemplateAdminView::mayEdit() const {
    if (!m_login)
        return false;
    const std::optional<AuthentikLogin::Session> session = m_login->session();
    return session && session->account.role == CRMAccount::Role::administrator;
}

// In a fixed layout the stored sections are passed on untouched, as the user cannot edit them;
// otherwise they are read from the text.
TemplateDraft TemplateAdminView::current() const {
    TemplateDraft draft = m_draft;
    if (draft.fixed_layout != true)
        draft.sections = sectionList(m_sections);
    return draft;
}

bool TemplateAdminView::hasUnsavedChanges() const {
    // The reference gets the same splitting and trimming as current(). A stored section " A "
    // would otherwise differ from the "A" read from the text, and the template would count as
    // changed right after opening.
    TemplateDraft reference = m_original;
    if (reference.fixed_layout != true)
        reference.sections = sectionList(reference.sections.join(u'\n'));
    return current() != reference;
}

// Makes the draft both the edited state and the reference, so nothing is unsaved afterwards.
// Callers also pass m_draft or m_original itself, so the parameter may refer to a member assigned
// here.
void TemplateAdminView::edit(const TemplateDraft &draft) {
    m_draft = draft;
    m_original = draft;
    m_sections = draft.sections.join(u'\n');
    m_status.reset();
    m_failed = false;
    // Silences the field handlers. Without it, filling the prompt would write the editor's version
    // back into m_draft, with its line breaks rewritten, and a stored text with other breaks would
    // look edited.
    m_filling = true;
    m_title->setText(m_draft.title);
    m_prompt->setPlainText(m_draft.prompt);
    m_sectionsEdit->setPlainText(m_sections);
    m_enabled->setChecked(m_draft.enabled);
    m_fixedSections->setText(m_draft.sections.join(QStringLiteral(", ")));
    m_filling = false;
    // The highlighted row depends on the id of the draft, which has just changed.
    buildRows();
    refresh();
}

std::shared_ptr<TemplateAdminView::Task> TemplateAdminView::startTask() {
    auto task = std::make_shared<Task>();
    task->http = AnalysisAPI::session(m_transport);
    return task;
}

void TemplateAdminView::showFailure(std::exception_ptr error, const std::shared_ptr<Task> &task) {
    // Checked before the type of the error, since an aborted request may fail with something other
    // than CancellationError.
    if (task && task->cancelled)
        return;
    try {
        // Thrown again only to sort out cancellations; for other types the empty handler lets the
        // code go on to the status line.
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        // Only a cancelled task is ever cancelled; nothing to tell anyone.
        return;
    } catch (...) {
    }
    setStatus(BackgroundTasks::describe(error), true);
}

// Fetches the list; finishReload() then fetches the template to open. Unsaved edits are not
// checked here: refresh() keeps the button disabled while there are some.
void TemplateAdminView::reload() {
    if (m_busy || !mayEdit())
        return;
    // mayEdit() has just confirmed that a session exists. The copy lets the background work do
    // without m_login.
    const AuthentikLogin::Session session = *m_login->session();
    setBusy(true);
    auto task = startTask();
    // Remembers only the reload begun by showEvent(), the one done() and the destructor cancel. A
    // reload by button is not recorded.
    if (m_appearing)
        m_appearance = task;
    BackgroundTasks::run(
        this, [task, session] { return requestList(session, *task->http); },
        [this, task, session](std::exception_ptr error, ListReply reply) {
            if (error) {
                showFailure(error, task);
                setBusy(false);
                return;
            }
            finishReload(task, session, std::move(reply));
        });
}

// Second half of reload(), entered with m_busy still set and leaving it cleared on each path. The
// old entries and draft stay in place until the template has arrived too.
void TemplateAdminView::finishReload(const std::shared_ptr<Task> &task,
                                     const AuthentikLogin::Session &session, ListReply reply) {
    if (reply.templates.isEmpty()) {
        // An empty list still counts as loaded, so the editor appears with a blank draft and a
        // first template can be added.
        edit(TemplateDraft::blank());
        m_entries.clear();
        m_loaded = true;
        buildRows();
        setBusy(false);
        return;
    }
    // Starts with the first template and prefers the one already open. With b open, the list a, b,
    // c gives b; if b is gone, a.
    QString chosen = reply.templates.first().id;
    if (m_draft.id) {
        for (const TemplateSummary &entry : std::as_const(reply.templates)) {
            if (entry.id == *m_draft.id) {
                chosen = entry.id;
                break;
            }
        }
    }
    // The list must outlive this call, as the second handler shows it. It is moved out of the
    // reply only after chosen has been copied from it.
    auto entries = std::make_shared<QList<TemplateSummary>>(std::move(reply.templates));
    BackgroundTasks::run(
        this, [task, session, chosen] { return requestTemplate(chosen, session, *task->http); },
        [this, task, entries](std::exception_ptr error, EntryReply entry) {
            if (error) {
                showFailure(error, task);
                setBusy(false);
                return;
            }
            edit(entry.entry);
            m_entries = *entries;
            m_loaded = true;
            // edit() has already built the rows, but from the old entries, so they are built
            // again.
            buildRows();
            setBusy(false);
        });
}

// Called by a click on a row. The open template is not loaded again, and unsaved edits block the
// switch because the reply would overwrite them.
void TemplateAdminView::select(const QString &id) {
    if (hasUnsavedChanges() || m_busy || m_draft.id == id || !mayEdit())
        return;
    const AuthentikLogin::Session session = *m_login->session();
    setBusy(true);
    auto task = startTask();
    BackgroundTasks::run(
        this, [task, session, id] { return requestTemplate(id, session, *task->http); },
        [this, task](std::exception_ptr error, EntryReply entry) {
            if (error)
                showFailure(error, task);
            else
                edit(entry.entry);
            // Runs after success and failure alike; on failure the template opened before stays in
            // the editor.
            setBusy(false);
        });
}

void TemplateAdminView::save() {
    if (!hasUnsavedChanges() || m_busy || !mayEdit())
        return;
    const AuthentikLogin::Session session = *m_login->session();
    setBusy(true);
    auto task = startTask();
    // The draft is captured as it is now, when the lambda is made, and not when the request gets
    // to run.
    BackgroundTasks::run(
        this,
        [task, session, draft = current()] { return requestSave(draft, session, *task->http); },
        [this, task](std::exception_ptr error, EntryReply reply) {
            if (error) {
                showFailure(error, task);
                setBusy(false);
                return;
            }
            const TemplateDraft &stored = reply.entry;
            // The row in the list needs an id and a version; a reply lacking either leaves the
            // list alone. Saving a known template replaces its row in place, a new one is
            // appended.
            if (stored.id && stored.version) {
                const TemplateSummary summary{*stored.id, stored.title, *stored.version,
                                              stored.enabled};
                auto found = std::find_if(
                    m_entries.begin(), m_entries.end(),
                    [&](const TemplateSummary &entry) { return entry.id == summary.id; });
                if (found != m_entries.end())
                    *found = summary;
                else
                    m_entries.append(summary);
            }
            // Comes after the change to m_entries, as edit() rebuilds the rows from it, and before
            // the message, as edit() clears the status.
            edit(stored);
            setStatus(savedMessage, false);
            setBusy(false);
        });
}

void TemplateAdminView::setBusy(bool busy) {
    m_busy = busy;
    refresh();
}

void TemplateAdminView::setStatus(std::optional<QString> status, bool failed) {
    m_status = std::move(status);
    m_failed = failed;
    refresh();
}

// Opens the question on true and closes it on false. The early return keeps a second attempt to
// close from opening a second box, and it ends the nested call that closing the box causes.
void TemplateAdminView::setConfirmClose(bool confirm) {
    if (m_confirmClose == confirm)
        return;
    m_confirmClose = confirm;
    if (confirm) {
        auto *box = new QMessageBox(this);
        box->setObjectName(QStringLiteral("confirmClose"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setIcon(QMessageBox::Warning);
        box->setWindowTitle(QStringLiteral("Закрыть без сохранения правок?"));
        box->setText(QStringLiteral("Закрыть без сохранения правок?"));
        box->setTextFormat(Qt::PlainText);
        QPushButton *discard =
            box->addButton(QStringLiteral("Закрыть без сохранения"), QMessageBox::DestructiveRole);
        QPushButton *keep =
            box->addButton(QStringLiteral("Продолжить редактирование"), QMessageBox::RejectRole);
        // Return and Escape both mean to go on editing; losing the edits takes a deliberate click.
        box->setDefaultButton(keep);
        box->setEscapeButton(keep);
        // The clicked button is read first. The box is already hidden when finished arrives, so
        // setConfirmClose(false) does not close it again.
        connect(box, &QMessageBox::finished, this, [this, box, discard] {
            const bool discarded = box->clickedButton() == discard;
            setConfirmClose(false);
            if (discarded)
                dismiss();
        });
        m_confirmation = box;
        // open() returns at once; the answer comes through the handler above.
        box->open();
    } else if (m_confirmation && m_confirmation->isVisible()) {
        // Its finished handler calls back with false, which returns early since m_confirmClose is
        // already false.
        m_confirmation->close();
    }
    refresh();
}

// Reached from the close button, from Escape and from QDialog's own close handling. It does
// nothing while a request runs.
void TemplateAdminView::reject() {
    if (m_busy)
        return;
    if (hasUnsavedChanges())
        setConfirmClose(true);
    else
        dismiss();
}

// Calls the base class by name, as the override would ask about the edits again. QDialog::reject()
// continues in done().
void TemplateAdminView::dismiss() {
    QDialog::reject();
}

void TemplateAdminView::done(int result) {
    // Whatever the appearance started belongs to a window nobody looks at any more.
    if (m_appearance)
        m_appearance->cancel();
    QDialog::done(result);
}

// Loads the list on the first showing only; hiding and showing the dialog again does not repeat
// it.
void TemplateAdminView::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    // Set just around the call: reload() reads it before returning, so a later reload by button is
    // not taken for this one.
    m_appearing = true;
    reload();
    m_appearing = false;
}

// Unlike reject(), this refuses without asking. When nothing stands in the way, the base class
// goes on to reject(), which then dismisses the dialog.
void TemplateAdminView::closeEvent(QCloseEvent *event) {
    // The window's own close control may not throw edits away or leave a request behind.
    if (m_busy || hasUnsavedChanges()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Throws away all rows and builds them anew from m_entries and the id of the open draft, so it has
// to run after a change to either.
void TemplateAdminView::buildRows() {
    while (m_rows->count() > 1) {
        QLayoutItem *item = m_rows->takeAt(0);
        // Deleting a layout item does not delete its widget, so the widget goes first, while the
        // item can still name it.
        delete item->widget();
        delete item;
    }
    const QColor accent = palette().color(QPalette::Highlight);
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const TemplateSummary &entry = m_entries[i];
        // A draft without an id, not saved yet, matches no entry and leaves all rows plain.
        const bool open = m_draft.id == entry.id;
        auto *row = new QPushButton;
        row->setObjectName(QStringLiteral("row"));
        row->setProperty("templateId", entry.id);
        row->setFlat(true);
        row->setAutoDefault(false);
        // The open row gets the palette's highlight colour at 12 percent opacity; the others stay
        // transparent.
        row->setStyleSheet(open ? QStringLiteral("QPushButton { border: none; border-radius: 5px; "
                                                 "background-color: rgba(%1, %2, %3, 0.12); }")
                                      .arg(accent.red())
                                      .arg(accent.green())
                                      .arg(accent.blue())
                                : QStringLiteral("QPushButton { border: none; border-radius: 5px; "
                                                 "background-color: transparent; }"));
        auto *label = new QVBoxLayout(row);
        label->setContentsMargins(7, 7, 7, 7);
        label->setSpacing(2);
        auto *title = new QLabel(entry.title, row);
        title->setObjectName(QStringLiteral("rowTitle"));
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        QFont font = title->font();
        font.setWeight(open ? QFont::DemiBold : QFont::Normal);
        title->setFont(font);
        // The labels cover the button, so clicks have to pass through them to reach it.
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
        // A copy for the handler: entry refers into m_entries, which a later reply replaces.
        const QString id = entry.id;
        connect(row, &QPushButton::clicked, this, [this, id] { select(id); });
        m_rows->insertWidget(i, row);
    }
}

// Works out the state of the widgets anew from the members instead of adjusting it step by step,
// so it can be called at any time after construction and in any order.
void TemplateAdminView::refresh() {
    const bool may = mayEdit();
    const bool unsaved = hasUnsavedChanges();
    const TemplateDraft now = current();

    // Reloading, adding and choosing a row each replace the draft, so all three are off while
    // there are unsaved edits.
    m_reloadButton->setEnabled(!m_busy && !unsaved && may);
    m_addButton->setEnabled(!m_busy && !unsaved && m_loaded && may);
    m_list->setEnabled(!m_busy && !unsaved && may);

    // Losing the administrator role hides the editor even with a template loaded; the draft itself
    // is kept.
    const bool showEditor = m_loaded && may;
    m_editor->setVisible(showEditor);
    m_editor->setEnabled(!m_busy);
    const bool fixed = m_draft.fixed_layout == true;
    m_sectionsHeading->setVisible(!fixed);
    m_sectionsEdit->setVisible(!fixed);
    m_fixedHeading->setVisible(fixed);
    m_fixedSections->setVisible(fixed);
    m_waiting->setVisible(!showEditor);
    // Sits inside the waiting area, so it is seen only while that shows and a request runs. After
    // a failed first load the area stays empty above the status.
    m_spinner->setVisible(m_busy);

    m_statusLabel->setVisible(m_status.has_value());
    m_statusLabel->setText(m_status.value_or(QString()));
    // Starts from the dialog's palette on each call, so the red of an earlier failure does not
    // linger.
    QPalette statusPalette = palette();
    statusPalette.setColor(QPalette::WindowText,
                           m_failed ? QColor(Qt::red) : palette().color(QPalette::PlaceholderText));
    m_statusLabel->setPalette(statusPalette);

    m_resetButton->setVisible(unsaved);
    m_resetButton->setEnabled(!m_busy);
    m_closeButton->setEnabled(!m_busy);
    // Title and prompt are tested after trimming, so spaces or line breaks alone do not enable
    // saving.
    m_saveButton->setEnabled(!m_busy && may && unsaved && !trimmedText(now.title).isEmpty() &&
                             !trimmedText(now.prompt).isEmpty());
    emit stateChanged();
}
