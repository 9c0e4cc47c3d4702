#pragma once

#include "analysis/AnalysisReport.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CRMLogin;
class FilePanels;
class QLabel;
class QScrollArea;

// One analysis report over the meeting's transcript: its date and Markdown, a way back, and the
// export of the server's Markdown or HTML to a file the user picks.
class MeetingAnalysisReportView : public QWidget {
    Q_OBJECT

public:
    using Close = std::function<void()>;

    MeetingAnalysisReportView(AnalysisReport report, CRMLogin *login, Close close,
                              std::shared_ptr<FilePanels> panels, QWidget *parent = nullptr);

    AnalysisReport report() const { return m_report; }
    // The description of the last failed export, until an export succeeds. An export is
    // written in the background: its outcome comes on a later turn of the event loop.
    std::optional<QString> exportError() const { return m_exportError; }

    // Asks for a file and writes `report.html` (html) or `report.markdown` there.
    void exportReport(bool html);

    // The file name offered for the report: its title made safe, at most 150 characters and short
    // enough for the file system, and `extension` (with its dot).
    static QString proposedName(const QString &title, const QString &extension);
    // The file type offered for Markdown: the system's type for ".md", else plain text.
    static QString markdownMimeType();

    static constexpr qsizetype maximumNameLength = 150;
    static constexpr int maximumContentWidth = 760;

private:
    void setExportError(std::optional<QString> error);

    AnalysisReport m_report;
    QPointer<CRMLogin> m_login;
    Close m_close;
    std::shared_ptr<FilePanels> m_panels;
    std::optional<QString> m_exportError;
    quint64 m_exports = 0; // exports asked for; an answer overtaken by a newer one is dropped

    QWidget *m_errorLine = nullptr;
    QLabel *m_errorText = nullptr;
};
