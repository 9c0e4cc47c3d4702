/*
 * Keeps one template under edit beside the copy it is compared with, and runs the requests that
 * list, open and save templates. Setters change m_draft or m_sections and emit stateChanged();
 * edit() replaces draft, copy and section text together. reload(), select() and save() return
 * early unless the model is idle and the user may edit; then they set m_busy, run the request in
 * the background and clear m_busy on each way out of the reply handler. That flag keeps requests
 * from overlapping, so a new exit path has to clear it as well.
 */
#include "TemplateAdminModel.h"

#include "TemplateAdminClient.h"

#include "net/CancellationError.h"
#include "signin/CRMLogin.h"

#include "platform/BackgroundTasks.h"

#include <algorithm>
#include <atomic>

namespace {

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Unicode space separators, tab and the line breaks.
bool isBlank(QChar c) {
    return c.category() == QChar::Separator_Space || c == u'\t' || isLineBreak(c);
}

} // namespace

// One request; only the appearance's is ever cancelled.
struct TemplateAdminModel::Task {
    std::shared_ptr<HttpsClient> http;
    std::atomic<bool> cancelled = false;

    // The flag goes first, so that showFailure() stays silent whatever error the aborted request
    // ends with.
    void cancel() {
        cancelled = true;
        http->cancel();
    }
};

TemplateAdminModel::TemplateAdminModel(CRMLogin *login, HttpsClient::Options transport,
                                       QObject *parent)
    : QObject(parent)
    , m_login(login)
    , m_transport(std::move(transport))
    , m_sections(m_draft.sections.join(u'\n')) {
    if (m_login)
        connect(m_login, &CRMLogin::sessionChanged, this, &TemplateAdminModel::stateChanged);
}

TemplateAdminModel::~TemplateAdminModel() {
    cancelAppearance();
}

// Both ends move inwards and stop at each other, so a text of blanks alone gives an empty string.
QString TemplateAdminModel::trimmed(const QString &text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QStringList TemplateAdminModel::sectionList(const QString &text) {
    QStringList sections;
    qsizetype start = 0;
    // Runs one past the last character, so that the piece after the last break is closed too. "A",
    // CR, LF, " B" gives "A", an empty piece between the two breaks, and "B"; the empty one is
    // dropped.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i]))
            continue;
        const QString piece = trimmed(text.mid(start, i - start));
        if (!piece.isEmpty())
            sections.append(piece);
        start = i + 1;
    }
    return sections;
}

// A login object that has been destroyed counts as signed out: m_login is a QPointer and turns
// null.
bool TemplateAdminModel::mayEdit() const {
    if (!m_login)
        return false;
    const std::optional<AuthentikLogin::Session> session = m_login->session();
    return session && session->account.role == CRMAccount::Role::administrator;
}

TemplateDraft TemplateAdminModel::current() const {
    TemplateDraft draft = m_draft;
    if (draft.fixed_layout != true)
        draft.sections = sectionList(m_sections);
    return draft;
}

bool TemplateAdminModel::hasUnsavedChanges() const {
    // Sections stored as "A", " ", "B" become "A", "B" here, just as current() reads them from the
    // joined text, so opening such a template shows no change.
    TemplateDraft reference = m_original;
    if (reference.fixed_layout != true)
        reference.sections = sectionList(reference.sections.join(u'\n'));
    return current() != reference;
}

bool TemplateAdminModel::maySave() const {
    const TemplateDraft now = current();
    return !m_busy && mayEdit() && hasUnsavedChanges() && !trimmed(now.title).isEmpty() &&
           !trimmed(now.prompt).isEmpty();
}

// Clears the status as well, so a message about the new draft has to be set after this call.
void TemplateAdminModel::edit(const TemplateDraft &draft) {
    m_draft = draft;
    m_original = draft;
    m_sections = draft.sections.join(u'\n');
    m_status.reset();
    m_failed = false;
    emit draftReplaced();
    emit stateChanged();
}

void TemplateAdminModel::setTitle(const QString &title) {
    m_draft.title = title;
    emit stateChanged();
}

void TemplateAdminModel::setPrompt(const QString &prompt) {
    m_draft.prompt = prompt;
    emit stateChanged();
}

void TemplateAdminModel::setSectionsText(const QString &sections) {
    m_sections = sections;
    emit stateChanged();
}

void TemplateAdminModel::setEnabled(bool enabled) {
    m_draft.enabled = enabled;
    emit stateChanged();
}

void TemplateAdminModel::setConfirmClose(bool confirm) {
    if (m_confirmClose == confirm)
        return;
    m_confirmClose = confirm;
    emit stateChanged();
}

std::shared_ptr<TemplateAdminModel::Task> TemplateAdminModel::startTask() {
    auto task = std::make_shared<Task>();
    task->http = AnalysisAPI::session(m_transport);
    return task;
}

void TemplateAdminModel::showFailure(std::exception_ptr error, const std::shared_ptr<Task> &task) {
    if (task && task->cancelled)
        return;
    try {
        // Rethrown only to learn the type; errors other than a cancellation fall through to the
        // status.
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        // Only a cancelled task is ever cancelled; nothing to tell anyone.
        return;
    } catch (...) {
    }
    setStatus(BackgroundTasks::describe(error), true);
}

// reload() reads m_appearing before it returns, so the flag marks just this one reload as
// cancellable.
void TemplateAdminModel::appear() {
    m_appearing = true;
    reload();
    m_appearing = false;
}

void TemplateAdminModel::cancelAppearance() {
    if (m_appearance)
        m_appearance->cancel();
}

// Runs two requests in a row under one m_busy: the list, then the template to open. With a list
// that is not empty, entries and draft change only once the second request succeeds, so a failure
// in either leaves both as they were.
void TemplateAdminModel::reload() {
    if (m_busy || !mayEdit())
        return;
    const AuthentikLogin::Session session = *m_login->session();
    setBusy(true);
    auto task = startTask();
    if (m_appearing)
        m_appearance = task;
    BackgroundTasks::run(
        this, [task, session] { return TemplateAdminClient::requestList(session, *task->http); },
        [this, task, session](std::exception_ptr error, TemplateAdminClient::ListReply reply) {
            if (error) {
                showFailure(error, task);
                setBusy(false);
                return;
            }
            if (reply.templates.isEmpty()) {
                edit(TemplateDraft::blank());
                m_entries.clear();
                m_loaded = true;
                setBusy(false);
                return;
            }
            // The template in the editor is opened again while it is still listed.
            QString chosen = reply.templates.first().id;
            if (m_draft.id) {
                for (const TemplateSummary &entry : std::as_const(reply.templates)) {
                    if (entry.id == *m_draft.id) {
                        chosen = entry.id;
                        break;
                    }
                }
            }
            // Moves the list into shared storage for the second handler; chosen has to be copied
            // before that.
            auto entries = std::make_shared<QList<TemplateSummary>>(std::move(reply.templates));
            BackgroundTasks::run(
                this,
                [task, session, chosen] {
                    return TemplateAdminClient::requestTemplate(chosen, session, *task->http);
                },
                [this, task, entries](std::exception_ptr error,
                                      TemplateAdminClient::EntryReply entry) {
                    if (error) {
                        showFailure(error, task);
                        setBusy(false);
                        return;
                    }
                    edit(entry.entry);
                    m_entries = *entries;
                    m_loaded = true;
                    // Comes last, so that its stateChanged() finds the new entries and m_loaded in
                    // place.
                    setBusy(false);
                });
        });
}

// Unsaved edits block the switch, as edit() would replace them.
void TemplateAdminModel::select(const QString &id) {
    if (hasUnsavedChanges() || m_busy || m_draft.id == id || !mayEdit())
        return;
    const AuthentikLogin::Session session = *m_login->session();
    setBusy(true);
    auto task = startTask();
    BackgroundTasks::run(
        this,
        [task, session, id] {
            return TemplateAdminClient::requestTemplate(id, session, *task->http);
        },
        [this, task](std::exception_ptr error, TemplateAdminClient::EntryReply entry) {
            if (error)
                showFailure(error, task);
            else
                edit(entry.entry);
            setBusy(false);
        });
}

void TemplateAdminModel::save() {
    if (!hasUnsavedChanges() || m_busy || !mayEdit())
        return;
    const AuthentikLogin::Session session = *m_login->session();
    setBusy(true);
    auto task = startTask();
    // current() is taken while the lambda is made, so later edits do not reach this request.
    BackgroundTasks::run(
        this,
        [task, session, draft = current()] {
            return TemplateAdminClient::requestSave(draft, session, *task->http);
        },
        [this, task](std::exception_ptr error, TemplateAdminClient::EntryReply reply) {
            if (error) {
                showFailure(error, task);
                setBusy(false);
                return;
            }
            const TemplateDraft &stored = reply.entry;
            // A summary needs both values; without them the list stays as it was. A known id is
            // replaced in its place, a new one goes to the end.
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
            // The stored form from the reply becomes the new reference. The message follows
            // because edit() clears the status.
            edit(stored);
            setStatus(savedMessage, false);
            setBusy(false);
        });
}

void TemplateAdminModel::setBusy(bool busy) {
    m_busy = busy;
    emit stateChanged();
}

// Both fields change before the signal, so a listener does not pair a new text with the old flag.
void TemplateAdminModel::setStatus(std::optional<QString> status, bool failed) {
    m_status = std::move(status);
    m_failed = failed;
    emit stateChanged();
}
