#pragma once

#include "analysis/AnalysisAPI.h"
#include "analysis/AnalysisIdentity.h"
#include "analysis/AnalysisTemplate.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CRMLogin;
class HttpsClient;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

// The sheet in which the user picks the analysis template of a meeting and starts the analysis.
// It lists the templates the analysis server offers the signed-in user, offers the browser
// sign-in while nobody is signed in, and closes only when `start` reports a started analysis.
// Open it with open(); main thread only.
class MeetingAnalysisPicker : public QDialog {
    Q_OBJECT

public:
    using Start = std::function<bool(const AnalysisTemplate &)>;

    // The key of the loading run: a new one restarts it.
    struct LoadRequest {
        std::optional<AnalysisIdentity> identity;
        int retry = 0;

        friend bool operator==(const LoadRequest &, const LoadRequest &) = default;
    };

    static inline const QString noTemplatesMessage =
        QStringLiteral("Нет доступных шаблонов анализа.");

    MeetingAnalysisPicker(CRMLogin *login, Start start, QWidget *parent = nullptr);
    // `transport`: how the template list travels (tests bring their own authority).
    MeetingAnalysisPicker(CRMLogin *login, Start start, HttpsClient::Options transport,
                          QWidget *parent = nullptr);
    ~MeetingAnalysisPicker() override;

    QList<AnalysisTemplate> templates() const { return m_templates; }
    QString templateID() const { return m_templateID; }
    std::optional<QString> error() const { return m_error; }

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    LoadRequest currentRequest() const;
    void loginChanged();
    void load();
    void cancelRun();
    void analyze();
    std::optional<AnalysisTemplate> selectedTemplate() const;
    void refresh();

    QPointer<CRMLogin> m_login;
    Start m_start;
    HttpsClient::Options m_transport;

    QList<AnalysisTemplate> m_templates;
    QString m_templateID;
    std::optional<QString> m_error;
    int m_retry = 0;

    bool m_loading = false; // a run has been started since the sheet was shown
    LoadRequest m_request;
    quint64 m_run = 0; // only the newest run may write the state
    std::shared_ptr<HttpsClient> m_http;

    QLabel *m_prompt = nullptr;
    QPushButton *m_signIn = nullptr;
    QWidget *m_choice = nullptr;
    QComboBox *m_picker = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_retryButton = nullptr;
    QWidget *m_progress = nullptr;
    QPushButton *m_analyze = nullptr;
};
