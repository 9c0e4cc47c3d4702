#pragma once

#include "AnalysisAPI.h"
#include "AnalysisContext.h"
#include "AnalysisReport.h"
#include "AnalysisTemplate.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>

class CRMLogin;

// Runs the analyses of one library window, one at a time: posts a meeting's transcript to the
// analysis server, checks that the report is the signed-in user's and of the chosen template,
// stores it beside the meeting and publishes the outcome per meeting and user.
// Main thread only.
class MeetingAnalysis : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<MeetingAnalysis::Job> job READ job NOTIFY jobChanged)
    Q_PROPERTY(MeetingAnalysis::FeedbackMap feedback READ feedback NOTIFY feedbackChanged)

public:
    // The analysis that is running.
    struct Job {
        AnalysisContext context;
        AnalysisTemplate analysisTemplate;

        friend bool operator==(const Job &, const Job &) = default;
    };

    // What the analyses of one meeting and user came to.
    struct Feedback {
        // The last failure's message; cleared when a new analysis starts in the context.
        std::optional<QString> error;
        // The newest report received, stored or not.
        std::optional<QUuid> latest;
        // Reports that could not be stored, newest first; they live only as long as this object.
        QList<AnalysisReport> unsaved;

        friend bool operator==(const Feedback &, const Feedback &) = default;
    };
    using FeedbackMap = QHash<AnalysisContext, Feedback>;

    static inline const QString sourceFile = QStringLiteral("transcript.txt");
    static inline const QString unsavedMessage =
        QStringLiteral("Не удалось сохранить отчёт в библиотеке. Его можно экспортировать.");

    explicit MeetingAnalysis(QObject *parent = nullptr);
    // `transport`: how the requests travel (tests bring their own certificate authority).
    explicit MeetingAnalysis(HttpsClient::Options transport, QObject *parent = nullptr);

    // Present exactly while an analysis runs.
    std::optional<Job> job() const { return m_job; }
    FeedbackMap feedback() const { return m_feedback; }
    std::optional<Feedback> feedback(const AnalysisContext &context) const;

    // Starts analysing a meeting: `folder` is its "Analysis" folder, `transcript` the text as
    // the meeting page shows it. False, with nothing changed, while an analysis runs or when
    // nobody is signed in.
    bool start(const AnalysisTemplate &analysisTemplate, const BeneathPath &folder,
               const QString &meetingTitle, const QDateTime &meetingDate, const QString &transcript,
               CRMLogin *login);
    // Stops the running analysis; whatever it still delivers is dropped.
    void cancel();
    // cancel(), then forgets all feedback (sign-out, the window's view going away).
    void clearSession();

    // The meeting's calendar date in the computer's time zone: yyyy-MM-dd.
    static QString dateText(const QDateTime &meetingDate);

signals:
    void jobChanged();
    void feedbackChanged();

private:
    struct Task;

    void finish(const std::shared_ptr<Task> &task, std::exception_ptr error, AnalysisReport report);
    void receive(const Task &task, const AnalysisReport &report);
    void fail(const Task &task, const QString &message);
    void setJob(std::optional<Job> job);

    HttpsClient::Options m_transport;
    std::optional<Job> m_job;
    FeedbackMap m_feedback;
    // Its presence alone keeps a second analysis from starting.
    std::shared_ptr<Task> m_task;
};
