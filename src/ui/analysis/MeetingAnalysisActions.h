#pragma once

#include "analysis/AnalysisContext.h"
#include "analysis/AnalysisReport.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class MeetingAnalysis;
class QBoxLayout;
class QVBoxLayout;

// The meeting page's panel of what the analysis subsystem has for one meeting and user: the
// analysis running for it with a cancel button, the last error, and buttons that open the
// user's reports (the newest of each template, older ones in a history menu). Writes nothing.
class MeetingAnalysisActions : public QWidget {
    Q_OBJECT

public:
    using OpenReport = std::function<void(const AnalysisReport &)>;

    MeetingAnalysisActions(MeetingAnalysis *analysis, AnalysisContext context,
                           OpenReport openReport, QWidget *parent = nullptr);
    ~MeetingAnalysisActions() override;

    // Unsaved reports of the feedback followed by the listed ones, newest first by `created_at`
    // text; equal texts keep that order.
    QList<AnalysisReport> reports() const;
    // The newest report of each template, newest first.
    static QList<AnalysisReport> latestPerTemplate(const QList<AnalysisReport> &reports);
    // The reports that are not the newest of their template, in order.
    static QList<AnalysisReport> history(const QList<AnalysisReport> &reports,
                                         const QList<AnalysisReport> &latest);

    // `created_at` as a date and time in the computer's time zone, Russian style; the text
    // unchanged when it is no ISO 8601 date-time.
    static QString displayDate(const AnalysisReport &report);

    // The reports last listed from the folder.
    QList<AnalysisReport> saved() const { return m_saved; }
    // Whether the panel shows nothing: no analysis running, no error and no report.
    bool isEmpty() const { return m_shown.isEmpty(); }

signals:
    // The folder listing was applied.
    void savedChanged();
    // What the panel shows was rebuilt.
    void contentChanged();

private:
    std::optional<QUuid> listingKey() const;
    void feedbackChanged();
    void list();
    void rebuild();

    QPointer<MeetingAnalysis> m_analysis;
    AnalysisContext m_context;
    OpenReport m_openReport;
    QList<AnalysisReport> m_saved;

    std::optional<QUuid> m_key;
    quint64 m_run = 0; // only the newest listing may be applied

    QVBoxLayout *m_layout = nullptr;
    QList<QPointer<QWidget>> m_shown;
};
