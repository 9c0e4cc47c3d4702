#include "MeetingAnalysis.h"

#include "AnalysisFailure.h"
#include "ReportFiles.h"

#include "signin/CRMLogin.h"

#include "platform/BackgroundTasks.h"

#include <utility>

// One started analysis. Everything it needs was copied at the start, so later changes of the
// sign-in or the window cannot change what it sends or where it stores.
struct MeetingAnalysis::Task {
    Job job;
    QPointer<CRMLogin> login;
    std::shared_ptr<HttpsClient> http;
    bool cancelled = false; // main thread only

    // The user who started it is still the one signed in.
    bool sameAccount() const {
        if (!login)
            return false;
        const std::optional<AuthentikLogin::Session> session = login->session();
        return session && AnalysisIdentity::of(*session) == job.context.identity;
    }
};

MeetingAnalysis::MeetingAnalysis(QObject *parent)
    : MeetingAnalysis(AnalysisAPI::serverOptions(), parent) {}

MeetingAnalysis::MeetingAnalysis(HttpsClient::Options transport, QObject *parent)
    : QObject(parent)
    , m_transport(std::move(transport)) {}

std::optional<MeetingAnalysis::Feedback>
MeetingAnalysis::feedback(const AnalysisContext &context) const {
    const auto found = m_feedback.constFind(context);
    if (found == m_feedback.constEnd())
        return std::nullopt;
    return *found;
}

QString MeetingAnalysis::dateText(const QDateTime &meetingDate) {
    const QDate date = meetingDate.toLocalTime().date();
    return QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day());
}

bool MeetingAnalysis::start(const AnalysisTemplate &analysisTemplate, const BeneathPath &folder,
                            const QString &meetingTitle, const QDateTime &meetingDate,
                            const QString &transcript, CRMLogin *login) {
    if (m_task || !login)
        return false;
    const std::optional<AuthentikLogin::Session> session = login->session();
    if (!session)
        return false;

    const AnalysisContext context{folder, AnalysisIdentity::of(*session)};
    const AnalysisAPI::Request request{analysisTemplate.id, meetingTitle, transcript,
                                       dateText(meetingDate), sourceFile};

    const auto entry = m_feedback.find(context);
    if (entry != m_feedback.end() && entry->error) {
        entry->error.reset();
        emit feedbackChanged();
    }

    auto task = std::make_shared<Task>();
    task->job = Job{context, analysisTemplate};
    task->login = login;
    task->http = AnalysisAPI::session(m_transport);
    m_task = task;
    setJob(task->job);

    BackgroundTasks::run(
        this,
        [http = task->http, session = *session, request] {
            return AnalysisAPI::call<AnalysisReport>(QStringLiteral("v1/analyze"), session,
                                                     request.encode(), *http);
        },
        [this, task](std::exception_ptr error, AnalysisReport report) {
            finish(task, error, std::move(report));
        });
    return true;
}

void MeetingAnalysis::finish(const std::shared_ptr<Task> &task, std::exception_ptr error,
                             AnalysisReport report) {
    // cancel() has cleared the job and the handle already, and a newer analysis may own them.
    if (task->cancelled)
        return;
    if (error)
        fail(*task, BackgroundTasks::describe(error));
    else
        receive(*task, report);
    m_task.reset();
    setJob(std::nullopt);
}

void MeetingAnalysis::receive(const Task &task, const AnalysisReport &report) {
    // Another account (or none) by now: its window must not show or keep this user's report.
    if (!task.sameAccount())
        return;
    const AnalysisContext &context = task.job.context;
    if (report.owner != context.identity.subject ||
        report.owner_issuer != context.identity.issuer ||
        report.template_id != task.job.analysisTemplate.id) {
        fail(task, AnalysisFailure(AnalysisFailure::invalidReply).localizedDescription());
        return;
    }

    Feedback entry = m_feedback.value(context);
    try {
        ReportFiles{context.folder}.save(report);
    } catch (const LocalizedError &) {
        // The report is kept in memory so that it can still be read and exported.
        entry.unsaved.prepend(report);
        entry.error = unsavedMessage;
    }
    entry.latest = report.id;
    m_feedback.insert(context, std::move(entry));
    emit feedbackChanged();
}

void MeetingAnalysis::fail(const Task &task, const QString &message) {
    if (!task.sameAccount())
        return;
    m_feedback[task.job.context].error = message;
    emit feedbackChanged();
}

void MeetingAnalysis::cancel() {
    if (const std::shared_ptr<Task> task = std::exchange(m_task, nullptr)) {
        task->cancelled = true;
        task->http->cancel();
    }
    setJob(std::nullopt);
}

void MeetingAnalysis::clearSession() {
    cancel();
    m_feedback.clear();
    emit feedbackChanged();
}

void MeetingAnalysis::setJob(std::optional<Job> job) {
    if (m_job == job)
        return;
    m_job = std::move(job);
    emit jobChanged();
}
