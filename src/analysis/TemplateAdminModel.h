#pragma once

#include "AnalysisAPI.h"
#include "TemplateDraft.h"
#include "TemplateSummary.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

class CRMLogin;

// What the template administration holds and does: the analysis server's template list, one
// template in the editor with the copy last put there (unsaved changes are told by comparing the
// two), and the requests that list, open and save templates, at most one at a time. It stores
// nothing: every window starts afresh.
class TemplateAdminModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(std::optional<QString> status READ status NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(bool confirmClose READ confirmClose NOTIFY stateChanged)
    Q_PROPERTY(QString sections READ sections NOTIFY stateChanged)

public:
    static inline const QString savedMessage = QStringLiteral("Сохранено.");

    // `transport`: how the requests travel (tests bring their own certificate authority).
    TemplateAdminModel(CRMLogin *login, HttpsClient::Options transport, QObject *parent = nullptr);
    ~TemplateAdminModel() override;

    const QList<TemplateSummary> &entries() const { return m_entries; }
    const TemplateDraft &draft() const { return m_draft; }
    const TemplateDraft &original() const { return m_original; }
    QString sections() const { return m_sections; }
    bool loaded() const { return m_loaded; }
    bool busy() const { return m_busy; }
    std::optional<QString> status() const { return m_status; }
    bool failed() const { return m_failed; }
    bool confirmClose() const { return m_confirmClose; }

    // The draft as it would be saved: the sections come from their text unless the layout is fixed.
    TemplateDraft current() const;
    // Compared in the form the editor holds the sections in, so that a stored template whose
    // sections carry blank entries, surrounding spaces or line breaks opens unchanged.
    bool hasUnsavedChanges() const;
    // Signed in as an administrator.
    bool mayEdit() const;
    // "Сохранить" may be pressed: changes to save, and a title and a prompt that are not blank.
    bool maySave() const;

    // Puts a template into the editor as the new reference for unsaved changes.
    void edit(const TemplateDraft &draft);
    // The user's edits of the open template.
    void setTitle(const QString &title);
    void setPrompt(const QString &prompt);
    void setSectionsText(const QString &sections);
    void setEnabled(bool enabled);
    void setConfirmClose(bool confirm);

    // Requests; each one returns at once and reports failures in the status.
    void reload();
    void select(const QString &id);
    void save();
    // The reload of a window that appears: cancelled with cancelAppearance() when it goes away.
    void appear();
    void cancelAppearance();

    // The pieces of a section text: one per line, trimmed, blank ones dropped.
    static QStringList sectionList(const QString &text);
    // Without Unicode space separators, tabs and line breaks at either end.
    static QString trimmed(const QString &text);

signals:
    void stateChanged();
    // edit() put another draft into the editor: the fields show it anew.
    void draftReplaced();

private:
    struct Task;

    std::shared_ptr<Task> startTask();
    void showFailure(std::exception_ptr error, const std::shared_ptr<Task> &task);
    void setBusy(bool busy);
    void setStatus(std::optional<QString> status, bool failed);

    QPointer<CRMLogin> m_login;
    HttpsClient::Options m_transport;

    QList<TemplateSummary> m_entries;
    TemplateDraft m_draft = TemplateDraft::blank();
    TemplateDraft m_original = TemplateDraft::blank();
    QString m_sections;
    bool m_loaded = false;
    bool m_busy = false;
    std::optional<QString> m_status;
    bool m_failed = false;
    bool m_confirmClose = false;

    bool m_appearing = false;
    // The reload started by the window's appearance; cancelled when the window goes away.
    std::shared_ptr<Task> m_appearance;
};
