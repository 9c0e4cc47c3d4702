#pragma once

#include "controller/LibraryModel.h"
#include "signin/CRMLogin.h"
#include "store/Meeting.h"
#include "store/MeetingGroup.h"

#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class DetailColumn;
class MeetingAnalysis;
class QAction;
class QSplitter;
class QToolBar;
class QVBoxLayout;
class RecordingBar;

// The main window's content while a user is signed in: the recording bar over the three
// library columns, the toolbar, the drop target, the one sheet that `LibraryModel.sheet` names
// and the window's alerts. Every change goes through the model.
class LibraryView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool isDropTarget READ isDropTarget NOTIFY isDropTargetChanged)

public:
    LibraryView(LibraryModel *model, CRMLogin *login, QWidget *parent = nullptr);
    // Leaving the window ends the analysis of this view's session.
    ~LibraryView() override;

    LibraryModel *model() const { return m_model; }
    CRMLogin *login() const { return m_login; }
    MeetingAnalysis *analysis() const { return m_analysis; }

    bool isDropTarget() const { return m_isDropTarget; }

    // Set by the meeting list, the meeting page and the sidebar; the alerts ask before the
    // controller is called.
    const std::optional<Meeting> &pendingDeletion() const { return m_pendingDeletion; }
    void setPendingDeletion(std::optional<Meeting> meeting);
    const std::optional<MeetingGroup> &pendingGroupDeletion() const {
        return m_pendingGroupDeletion;
    }
    void setPendingGroupDeletion(std::optional<MeetingGroup> group);

    // Keeps the columns within a view `width` wide: each as narrow as the window's layout
    // asks where the window may be that wide, all narrowed alike on a smaller screen.
    void fitColumns(int width);

    // Builds the content of the sheet for one case; null where the case has no view here.
    QWidget *sheetContent(const LibrarySheet &sheet);

    // What is on screen, for the window's own commands and for tests.
    QToolBar *toolBar() const { return m_toolBar; }
    QAction *recordAction() const { return m_recordAction; }
    QAction *extractAction() const { return m_extractAction; }
    QAction *addAction() const { return m_addAction; }
    QWidget *recordingArea() const { return m_recordingArea; }
    QSplitter *columns() const { return m_columns; }
    DetailColumn *detailColumn() const { return m_detailColumn; }
    QDialog *presentedSheet() const { return m_sheetDialog; }
    QMessageBox *errorAlert() const { return m_errorAlert; }
    QMessageBox *deletionAlert() const { return m_deletionAlert; }
    QMessageBox *groupDeletionAlert() const { return m_groupDeletionAlert; }
    bool isDropHighlighted() const;

signals:
    void isDropTargetChanged();
    // The sidebar asks for the settings window.
    void settingsRequested();
    void pendingDeletionChanged();
    void pendingGroupDeletionChanged();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildToolBar();
    void refreshGuards();
    void refreshRecording();
    void setDropTarget(bool target);
    void keepSelection();
    void presentSheet();
    void dismissSheet();
    void presentError();
    void presentDeletion();
    void presentGroupDeletion();
    void closeAlert(QPointer<QMessageBox> &slot);
    // A destructive question with the action and "Отмена"; `done` learns which closed it.
    void confirm(QPointer<QMessageBox> &slot, const QString &title, const QString &text,
                 const QString &action, std::function<void(bool confirmed)> done);
    QWidget *extractorFrame();

    QPointer<LibraryModel> m_model;
    QPointer<CRMLogin> m_login;
    MeetingAnalysis *m_analysis;
    bool m_isDropTarget = false;
    std::optional<Meeting> m_pendingDeletion;
    std::optional<MeetingGroup> m_pendingGroupDeletion;

    QToolBar *m_toolBar = nullptr;
    QAction *m_recordAction = nullptr;
    QAction *m_extractAction = nullptr;
    QAction *m_addAction = nullptr;
    QWidget *m_recordingArea = nullptr;
    QPointer<RecordingBar> m_recordingBar;
    DetailColumn *m_detailColumn = nullptr;
    QVBoxLayout *m_recordingLayout = nullptr;
    QSplitter *m_columns = nullptr;
    QWidget *m_highlight = nullptr;

    QPointer<QDialog> m_sheetDialog;
    QString m_sheetID;
    QPointer<QMessageBox> m_errorAlert;
    QPointer<QMessageBox> m_deletionAlert;
    QPointer<QMessageBox> m_groupDeletionAlert;
};
