#pragma once

#include "analysis/AnalysisAPI.h"
#include "analysis/TemplateSummary.h"
#include "ui/widgets/UnsavedEdits.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class CRMLogin;
class TemplateAdminModel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The sheet in which administrators list, open, edit, create and save the analysis server's
// templates: the widgets of a TemplateAdminModel, which holds the state and makes the requests.
// Open it with open(); each opening needs a fresh one.
class TemplateAdminView : public QDialog, public UnsavedEdits {
    Q_OBJECT

public:
    explicit TemplateAdminView(CRMLogin *login, QWidget *parent = nullptr);
    // `transport`: how the requests travel (tests bring their own certificate authority).
    TemplateAdminView(CRMLogin *login, HttpsClient::Options transport, QWidget *parent = nullptr);
    ~TemplateAdminView() override;

    TemplateAdminModel *model() const { return m_model; }

    void done(int result) override;
    // Escape and "Закрыть": asks first when there are unsaved changes.
    void reject() override;

    bool holdsUnsavedEdits() const override;
    // The question of reject(), waited for.
    bool askToLetEditsGo() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void askToClose();
    // The question whether to close without the unsaved changes, not shown yet; `discard` is
    // its button that lets them go.
    QMessageBox *closeQuestion(QPushButton *&discard);
    void dismiss();
    void fill();
    void buildRows();
    void refresh();

    TemplateAdminModel *m_model;
    bool m_appeared = false;
    // Set while the editor's controls are filled from the model, so they write nothing back.
    bool m_filling = false;
    // What the list rows show now: they are made again only when it changes.
    QList<TemplateSummary> m_rowEntries;
    std::optional<QString> m_rowOpen;

    QPushButton *m_reloadButton = nullptr;
    QPushButton *m_addButton = nullptr;
    QScrollArea *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QScrollArea *m_editorScroll = nullptr;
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
