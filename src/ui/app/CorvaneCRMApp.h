#pragma once

#include "signin/CRMLogin.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QSettings>

#include <functional>
#include <memory>
#include <optional>

class LibraryModel;
class LibraryView;
class ProgramEnd;
class QAction;
class QMainWindow;
class QMenu;
class QWidget;

// The application: the one sign-in holder and the one library controller of the run, the
// main window (sign-in screen or library window, with the menu commands), the settings window,
// the update dialog and the program's end (ProgramEnd). Nothing is read from disk or sent over
// the network at start.
class CorvaneCRMApp : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool checkingUpdate READ checkingUpdate WRITE setCheckingUpdate NOTIFY
                   checkingUpdateChanged)

public:
    using UpdateViewFactory = std::function<QDialog *(QWidget *parent)>;
    using ModelFactory =
        std::function<LibraryModel *(std::function<bool()> hasAccess, QSettings *settings)>;

    // `login`: the sign-in holder to own; a new one when null.
    explicit CorvaneCRMApp(std::unique_ptr<CRMLogin> login = nullptr, QObject *parent = nullptr);
    ~CorvaneCRMApp() override;

    CRMLogin *login() const { return m_login.get(); }
    // Made on its first use, in practice when the main window is first shown; never replaced.
    LibraryModel *model();

    QMainWindow *mainWindow() const;
    QWidget *settingsWindow() const;
    // The library window while a session exists.
    LibraryView *libraryView() const;

    bool checkingUpdate() const { return m_checkingUpdate; }
    void setCheckingUpdate(bool checking);
    // Tests replace the update dialog, which would ask the update server.
    void setUpdateViewFactory(UpdateViewFactory factory) {
        m_updateViewFactory = std::move(factory);
    }
    QDialog *updateView() const { return m_updateView; }
    // Tests make the controller themselves; set before its first use.
    void setModelFactory(ModelFactory factory) { m_modelFactory = std::move(factory); }

    void showMainWindow();
    void showSettings();
    // The program's end, the one way out, and the desktop session's save.
    ProgramEnd *end() const { return m_end; }

    // The menu commands.
    QAction *checkUpdateAction() const { return m_checkUpdate; }
    QAction *addMediaAction() const { return m_addMedia; }
    QAction *recordAction() const { return m_record; }
    QAction *stopRecordingAction() const { return m_stopRecording; }
    QAction *newGroupAction() const { return m_newGroup; }
    QAction *extractAudioAction() const { return m_extractAudio; }
    QAction *openLibraryAction() const { return m_openLibrary; }
    QAction *defaultLibraryAction() const { return m_defaultLibrary; }
    QAction *reloadAction() const { return m_reload; }
    QAction *settingsAction() const { return m_settingsAction; }
    QAction *quitAction() const { return m_quit; }
    QMenu *fileMenu() const { return m_fileMenu; }

signals:
    void checkingUpdateChanged();

private:
    class MainWindow;
    friend class MainWindow;

    void buildMenus();
    void refreshCommands();
    // The main window's content was first shown.
    void appear();
    // The main window closes.
    void disappear();
    void sessionWatch();
    void showContent();
    void refreshSettings();
    void presentUpdate();

    std::unique_ptr<CRMLogin> m_login;
    QSettings m_settings;
    LibraryModel *m_model = nullptr;
    bool m_checkingUpdate = false;
    UpdateViewFactory m_updateViewFactory;
    ModelFactory m_modelFactory;
    QPointer<QDialog> m_updateView;
    std::optional<bool> m_watchedSession;
    ProgramEnd *m_end;

    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<QWidget> m_settingsWindow;
    QPointer<LibraryView> m_libraryView;
    QPointer<QWidget> m_settingsContent;

    QMenu *m_fileMenu = nullptr;
    QAction *m_checkUpdate = nullptr;
    QAction *m_settingsAction = nullptr;
    QAction *m_quit = nullptr;
    QAction *m_addMedia = nullptr;
    QAction *m_record = nullptr;
    QAction *m_stopRecording = nullptr;
    QAction *m_newGroup = nullptr;
    QAction *m_extractAudio = nullptr;
    QAction *m_openLibrary = nullptr;
    QAction *m_defaultLibrary = nullptr;
    QAction *m_reload = nullptr;
};
