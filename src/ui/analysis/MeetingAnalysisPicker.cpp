/*
 * Lets a signed-in user choose one analysis template and hands it to the `m_start` callback.
 * Sign-in changes and the retry button go through loginChanged(), which compares a LoadRequest key
 * and calls load() when the key differs and the sheet is showing. load() fetches the list on a
 * background task and writes the outcome into `m_templates`, `m_templateID` and `m_error`.
 * refresh() then derives from that state and the session which rows are visible. The run number
 * `m_run` ties each answer to its request, so cancelRun() has to come before any new request.
 */
#include "MeetingAnalysisPicker.h"

#include "net/HttpsClient.h"
#include "signin/CRMLogin.h"

#include "platform/BackgroundTasks.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <utility>

MeetingAnalysisPicker::MeetingAnalysisPicker(CRMLogin *login, Start start, QWidget *parent)
    : MeetingAnalysisPicker(login, std::move(start), AnalysisAPI::serverOptions(), parent) {}

// Builds the rows for every state once; refresh() later only shows or hides them. No request
// leaves here: the first load waits for showEvent().
MeetingAnalysisPicker::MeetingAnalysisPicker(CRMLogin *login, Start start,
                                             HttpsClient::Options transport, QWidget *parent)
    : QDialog(parent)
    , m_login(login)
    , m_start(std::move(start))
    , m_transport(std::move(transport)) {
    setWindowModality(Qt::WindowModal);
    setFixedWidth(450);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->setContentsMargins(24, 24, 24, 24);

    auto *title = new QLabel(QStringLiteral("Шаблон анализа"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    layout->addWidget(title);

    // Signed out.
    m_prompt = new QLabel(this);
    m_prompt->setTextFormat(Qt::PlainText);
    m_prompt->setWordWrap(true);
    m_prompt->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_prompt);
    m_signIn = new QPushButton(this);
    m_signIn->setAutoDefault(false);
    layout->addWidget(m_signIn, 0, Qt::AlignLeft);
    connect(m_signIn, &QPushButton::clicked, this, [this] {
        if (!m_login)
            return;
        // One button both starts and cancels the browser sign-in. refresh() picks its label from
        // the same inProgress() value, so label and action agree.
        if (m_login->inProgress())
            m_login->clear();
        else
            m_login->signIn();
    });

    // Ready.
    m_choice = new QWidget(this);
    auto *choiceLayout = new QHBoxLayout(m_choice);
    choiceLayout->setContentsMargins(0, 0, 0, 0);
    auto *choiceLabel = new QLabel(QStringLiteral("Шаблон"), m_choice);
    m_picker = new QComboBox(m_choice);
    choiceLabel->setBuddy(m_picker);
    choiceLayout->addWidget(choiceLabel);
    choiceLayout->addWidget(m_picker, 1);
    layout->addWidget(m_choice);
    connect(m_picker, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 when the box has no current item, and then the old template ID stays as
        // it is.
        if (index >= 0 && index < m_templates.size())
            m_templateID = m_templates[index].id;
        refresh();
    });

    // Failed.
    m_errorLabel = new QLabel(this);
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setForegroundRole(QPalette::PlaceholderText);
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(m_errorLabel);
    m_retryButton = new QPushButton(QStringLiteral("Загрузить шаблоны снова"), this);
    m_retryButton->setAutoDefault(false);
    layout->addWidget(m_retryButton, 0, Qt::AlignLeft);
    connect(m_retryButton, &QPushButton::clicked, this, [this] {
        // The identity has not changed, so without a new retry number loginChanged() would find an
        // equal key and merely redraw. Going from retry 0 to 1 makes the keys differ and starts a
        // load.
        ++m_retry;
        loginChanged();
    });

    // Loading.
    m_progress = new QWidget(this);
    auto *progressLayout = new QHBoxLayout(m_progress);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QProgressBar(m_progress);
    // An equal minimum and maximum turn the bar into a busy indicator without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(48, 10);
    progressLayout->addWidget(bar);
    progressLayout->addWidget(new QLabel(QStringLiteral("Загружаю шаблоны…"), m_progress));
    progressLayout->addStretch();
    layout->addWidget(m_progress);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *closeButton = new QPushButton(QStringLiteral("Закрыть"), this);
    closeButton->setAutoDefault(false);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject); // Escape does the same
    buttons->addWidget(closeButton);
    m_analyze = new QPushButton(QStringLiteral("Проанализировать"), this);
    m_analyze->setDefault(true);
    connect(m_analyze, &QPushButton::clicked, this, &MeetingAnalysisPicker::analyze);
    buttons->addWidget(m_analyze);
    layout->addLayout(buttons);

    if (m_login) {
        connect(m_login, &CRMLogin::sessionChanged, this, &MeetingAnalysisPicker::loginChanged);
        connect(m_login, &CRMLogin::inProgressChanged, this, &MeetingAnalysisPicker::refresh);
        connect(m_login, &CRMLogin::errorChanged, this, &MeetingAnalysisPicker::refresh);
    }
    // The key is recorded before any signal arrives, so that loginChanged() compares against the
    // session present at construction.
    m_request = currentRequest();
    refresh();
}

MeetingAnalysisPicker::~MeetingAnalysisPicker() {
    cancelRun();
}

// Builds the key from the current session and retry count. Signed out, or with no login object,
// the identity stays empty, so signing in or out also changes the key.
MeetingAnalysisPicker::LoadRequest MeetingAnalysisPicker::currentRequest() const {
    LoadRequest request;
    request.retry = m_retry;
    if (m_login) {
        if (const std::optional<AuthentikLogin::Session> session = m_login->session())
            request.identity = AnalysisIdentity::of(*session);
    }
    return request;
}

void MeetingAnalysisPicker::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // Show events can repeat while the sheet is open. The flag lets the first one load, and done()
    // clears it so that reopening the sheet fetches a fresh list.
    if (!m_loading) {
        m_loading = true;
        load();
    }
}

void MeetingAnalysisPicker::done(int result) {
    // A closed sheet keeps nothing running; a later result would be dropped anyway.
    cancelRun();
    m_loading = false;
    QDialog::done(result);
}

// A session change that leaves identity and retry count equal keeps the loaded list and the user's
// choice. A different key reloads at once while the sheet is open; otherwise it is just
// remembered, since showEvent() will load.
void MeetingAnalysisPicker::loginChanged() {
    const LoadRequest request = currentRequest();
    if (request == m_request) {
        refresh();
        return;
    }
    m_request = request;
    if (m_loading)
        load();
    else
        refresh();
}

void MeetingAnalysisPicker::cancelRun() {
    // Cancelling the transfer alone is not enough, because its answer may already be on the way.
    // If load() captured run 5, this makes the counter 6 and the late answer for 5 is ignored.
    ++m_run;
    if (m_http) {
        m_http->cancel();
        m_http.reset();
    }
}

// Drops the old run and its results first, then redraws, so a signed-in user sees the progress row
// instead of templates that belonged to another identity. Signed out, it stops after the redraw,
// and a later sign-in comes back through loginChanged().
void MeetingAnalysisPicker::load() {
    cancelRun();
    m_request = currentRequest();
    m_templates.clear();
    m_templateID.clear();
    m_error.reset();
    {
        // Clearing the box would emit currentIndexChanged and run refresh() in the middle of the
        // reset.
        const QSignalBlocker blocker(m_picker);
        m_picker->clear();
    }
    refresh();

    const std::optional<AuthentikLogin::Session> session =
        m_login ? m_login->session() : std::nullopt;
    if (!session)
        return;

    // Taken after cancelRun() has raised the counter, so this number belongs to this request
    // alone.
    const quint64 run = m_run;
    m_http = AnalysisAPI::session(m_transport);
    // The worker gets its own copies of the client pointer and the session and never touches the
    // dialog. Its shared pointer keeps the client alive even after cancelRun() has reset `m_http`.
    BackgroundTasks::run(
        this,
        [http = m_http, session = *session] {
            return AnalysisAPI::call<AnalysisAPI::TemplateList>(QStringLiteral("v1/templates"),
                                                                session, std::nullopt, *http);
        },
        [this, run](std::exception_ptr failure, AnalysisAPI::TemplateList list) {
            // This test must come before `m_http` is reset: for an overtaken run, `m_http` may
            // already hold the client of the newer one.
            if (run != m_run)
                return;
            m_http.reset();
            if (failure) {
                m_error = BackgroundTasks::describe(failure);
            } else if (list.templates.isEmpty()) {
                m_error = noTemplatesMessage;
            } else {
                m_templates = list.templates;
                m_templateID = m_templates.first().id;
                // The first item added to an empty box becomes current and would emit a change.
                // The ID is already set above, and one refresh() follows below.
                const QSignalBlocker blocker(m_picker);
                for (const AnalysisTemplate &entry : std::as_const(m_templates))
                    m_picker->addItem(entry.title, entry.id);
                m_picker->setCurrentIndex(0);
            }
            refresh();
        });
}

// Looks the template up by ID and returns a copy. While the list is empty there is no match, which
// keeps the analyze button hidden.
std::optional<AnalysisTemplate> MeetingAnalysisPicker::selectedTemplate() const {
    for (const AnalysisTemplate &entry : m_templates) {
        if (entry.id == m_templateID)
            return entry;
    }
    return std::nullopt;
}

// Checks session and choice again at the click instead of relying on the button's visibility. If
// `m_start` returns false the sheet stays open with the choice intact; true closes it through
// done().
void MeetingAnalysisPicker::analyze() {
    const bool signedIn = m_login && m_login->session();
    const std::optional<AnalysisTemplate> chosen = selectedTemplate();
    if (!signedIn || !chosen || !m_start)
        return;
    if (m_start(*chosen))
        accept();
}

// Sorts the state into exactly one of four cases, tested in this order: signed out, ready, failed,
// loading. For example, a session with no templates and an error is failed; the same without an
// error is loading.
void MeetingAnalysisPicker::refresh() {
    const std::optional<AuthentikLogin::Session> session =
        m_login ? m_login->session() : std::nullopt;
    const bool signedOut = !session;
    const bool ready = !signedOut && !m_templates.isEmpty();
    const bool failed = !signedOut && !ready && m_error.has_value();
    const bool loading = !signedOut && !ready && !failed;

    if (signedOut) {
        // A sign-in error takes the place of the usual invitation.
        const std::optional<QString> loginError = m_login ? m_login->error() : std::nullopt;
        m_prompt->setText(loginError.value_or(
            QStringLiteral("Войдите через Authentik, чтобы анализировать встречи.")));
        const bool inProgress = m_login && m_login->inProgress();
        m_signIn->setText(inProgress ? QStringLiteral("Отменить вход")
                                     : QStringLiteral("Войти через браузер"));
    }
    m_prompt->setVisible(signedOut);
    m_signIn->setVisible(signedOut);

    m_choice->setVisible(ready);

    if (failed)
        m_errorLabel->setText(*m_error);
    m_errorLabel->setVisible(failed);
    // `failed` implies a session, so the dereference after it is valid. Retry is offered only if
    // that session carries an `analysisAPI` value.
    m_retryButton->setVisible(failed && session->analysisAPI.has_value());

    m_progress->setVisible(loading);

    m_analyze->setVisible(!signedOut && selectedTemplate().has_value());
    // The set of visible rows has changed, so the sheet is fitted to them again.
    adjustSize();
}
