#pragma once

#include "analysis/AnalysisAPI.h"
#include "analysis/TemplateDraft.h"
#include "analysis/TemplateSummary.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

class CRMLogin;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The sheet in which administrators list, open, edit, create and save the analysis server's
// templates. It holds one template at a time, tells unsaved changes by comparing with the copy
// last put into the editor, and runs at most one request at a time. It stores nothing: every
// opening starts afresh and loads the list. Open it with open(); each opening needs a fresh one.
class TemplateAdminView : public QDialog {
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(std::optional<QString> status READ status NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(bool confirmClose READ confirmClose NOTIFY stateChanged)
    Q_PROPERTY(QString sections READ sections NOTIFY stateChanged)

public:
    // Reply of the list request.
    struct ListReply {
        QList<TemplateSummary> templates;
        static ListReply decode(const JsonReader &reader);
    };
    // Reply of the load and save requests.
    struct EntryReply {
        TemplateDraft entry;
        static EntryReply decode(const JsonReader &reader);
    };

    // The three requests; they block, so run them in the background.
    static ListReply requestList(const AuthentikLogin::Session &session, NoRedirects &http);
    static EntryReply requestTemplate(const QString &id, const AuthentikLogin::Session &session,
                                      NoRedirects &http);
    static EntryReply requestSave(const TemplateDraft &draft,
                                  const AuthentikLogin::Session &session, NoRedirects &http);

    static inline const QString savedMessage = QStringLiteral("Сохранено.");

    explicit TemplateAdminView(CRMLogin *login, QWidget *parent = nullptr);
    // `transport`: how the requests travel (tests bring their own certificate authority).
    TemplateAdminView(CRMLogin *login, AnalysisAPI::Transport transport, QWidget *parent = nullptr);
    ~TemplateAdminView() override;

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

    // Puts a template into the editor as the new reference for unsaved changes.
    void edit(const TemplateDraft &draft);
    // Requests; each one returns at once and reports failures in the status line.
    void reload();
    void select(const QString &id);
    void save();

    // The pieces of a section text: one per line, trimmed, blank ones dropped.
    static QStringList sectionList(const QString &text);

    void done(int result) override;
    // Escape and "Закрыть": asks first when there are unsaved changes.
    void reject() override;

signals:
    void stateChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct Task;

    std::shared_ptr<Task> startTask();
    void showFailure(std::exception_ptr error, const std::shared_ptr<Task> &task);
    void finishReload(const std::shared_ptr<Task> &task, const AuthentikLogin::Session &session,
                      ListReply reply);
    void setBusy(bool busy);
    void setStatus(std::optional<QString> status, bool failed);
    void setConfirmClose(bool confirm);
    void dismiss();
    void buildRows();
    void refresh();

    CRMLogin *m_login;
    AnalysisAPI::Transport m_transport;

    QList<TemplateSummary> m_entries;
    TemplateDraft m_draft = TemplateDraft::blank();
    TemplateDraft m_original = TemplateDraft::blank();
    QString m_sections;
    bool m_loaded = false;
    bool m_busy = false;
    std::optional<QString> m_status;
    bool m_failed = false;
    bool m_confirmClose = false;

    bool m_appeared = false;
    bool m_appearing = false;
    // The reload started by the window's appearance; cancelled when the window goes away.
    std::shared_ptr<Task> m_appearance;
    // Set while the editor's controls are filled from the state, so they write nothing back.
    bool m_filling = false;

    QPushButton *m_reloadButton = nullptr;
    QPushButton *m_addButton = nullptr;
    QScrollArea *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QWidget *m_editor = nullptr;
    QLineEdit *m_title = nullptr;
    QPlainTextEdit *m_prompt = nullptr;
    QLabel *m_sectionsHeading = nullptr;
    QPlainTextEdit *m_sectionsEdit = nullptr;
    QLabel *m_fixedHeading = nullptr;
    QLabel *m_fixedSections = nullptr;
    QCheckBox *m_enabled = nullptr;
    QWidget *m_waiting = nullptr;
    QWidget *m_spinner = nullptr;
    QLabel *m_statusLabel = nullptr;
    QPushButton *m_resetButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPointer<QMessageBox> m_confirmation;
};
