#pragma once

#include "store/MeetingGroup.h"

#include <QWidget>

class CRMAccountControl;
class CRMLogin;
class LibraryModel;
class QListWidget;
class QMenu;
class QPushButton;

// The library window's left column: the section list with the groups, and the library actions.
// It keeps nothing of its own; what the window holds is asked for through the signals.
class LibrarySidebar : public QWidget {
    Q_OBJECT

public:
    LibrarySidebar(LibraryModel *model, CRMLogin *login, QWidget *parent = nullptr);

    // The context menu of the section row at `row`; none for the two fixed rows.
    QMenu *contextMenuForRow(int row, QWidget *parent);

signals:
    // "Удалить группу…": the window asks for confirmation.
    void groupDeletionRequested(const MeetingGroup &group);
    // "Настройки хранения": the window opens the settings window.
    void storageSettingsRequested();

private:
    void rebuildSections();
    void showSection();
    void takeSelection();
    void updateActions();

    LibraryModel *m_model;
    CRMLogin *m_login;
    QListWidget *m_sections;
    QPushButton *m_newGroup;
    QPushButton *m_openLibrary;
    QPushButton *m_settings;
    QPushButton *m_templates;
    CRMAccountControl *m_account;
    bool m_updatingSelection = false;
};
