#include "CorvaneCRMApp.h"

#include "ProgramEnd.h"
#include "WindowPlacement.h"
#include "ui/library/LibraryView.h"
#include "ui/settings/StorageSettingsView.h"
#include "ui/widgets/PlainToolTips.h"
#include "ui/widgets/ScreenRoom.h"
#include "ui/widgets/SheetKeys.h"

#include "audio/ExtractionModel.h"
#include "controller/LibraryModel.h"
#include "signin/CRMLogin.h"
#include "ui/filepanels/DialogFilePanels.h"
#include "ui/signin/CRMSignInView.h"
#include "ui/update/CRMUpdateView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The main window's size where the screen has room for it.
const QSize defaultSize(1120, 700);
// The least size of its content where the screen has room for it with the frame and the menus.
const QSize leastContentSize(880, 520);

} // namespace

class CorvaneCRMApp::MainWindow : public QMainWindow {
public:
    explicit MainWindow(CorvaneCRMApp *app)
        : m_app(app) {
        setObjectName(QStringLiteral("main"));
        setWindowTitle(QStringLiteral("Corvane CRM"));
        auto *root = new QWidget(this);
        root->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
        root->setMinimumSize(leastContentSize);
        m_layout = new QVBoxLayout(root);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(0);
        setCentralWidget(root);
        resize(defaultSize);
    }

    QVBoxLayout *contentLayout() const { return m_layout; }

    // Sizes and centres the window on its screen before it is first shown.
    void placeOnce() {
        if (m_placed)
            return;
        m_placed = true;
        fitMinimum();
        WindowPlacement::place(this, defaultSize);
    }

    // The content's least size on the window's screen: on a small one, as much as fits with the
    // frame and the menu bar, the library's columns narrowed to it.
    void fitMinimum() {
        const QSize least =
            WindowPlacement::contentMinimum(this, leastContentSize, menuBar()->sizeHint().height());
        centralWidget()->setMinimumSize(least);
        if (LibraryView *view = m_app->libraryView())
            view->fitColumns(least.width());
        // The window's own least size follows at once, before it is placed by it.
        layout()->activate();
    }

protected:
    void showEvent(QShowEvent *event) override {
        QMainWindow::showEvent(event);
        if (!m_appeared) {
            m_appeared = true;
            // The desktop's frame is known once the window is on the screen.
            windowHandle()->installEventFilter(this);
            // Moved to another screen, the window may get smaller there, as far as it fits.
            connect(windowHandle(), &QWindow::screenChanged, this, [this] { fitMinimum(); });
            m_app->appear();
        }
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == windowHandle() && event->type() == QEvent::Expose &&
            windowHandle()->isExposed()) {
            windowHandle()->removeEventFilter(this);
            fitMinimum();
            WindowPlacement::refit(this, defaultSize);
        }
        return QMainWindow::eventFilter(watched, event);
    }

    void closeEvent(QCloseEvent *event) override {
        m_app->disappear();
        QMainWindow::closeEvent(event);
    }

private:
    CorvaneCRMApp *m_app;
    QVBoxLayout *m_layout;
    bool m_placed = false;
    bool m_appeared = false;
};

CorvaneCRMApp::CorvaneCRMApp(std::unique_ptr<CRMLogin> login, QObject *parent)
    : QObject(parent)
    , m_login(login ? std::move(login) : std::make_unique<CRMLogin>())
    , m_settings(QStringLiteral("CorvaneCRM"), QStringLiteral("CorvaneCRM"))
    , m_updateViewFactory([](QWidget *parent) { return new CRMUpdateView(parent); })
    , m_end(new ProgramEnd([this] { return m_model; }, this)) {
    Q_ASSERT(QThread::currentThread() == thread());
    // Names, titles and messages reach tooltips everywhere: none is ever taken for markup.
    PlainToolTips::install();
    m_window = std::make_unique<MainWindow>(this);
    buildMenus();

    m_settingsWindow = std::make_unique<QWidget>(nullptr, Qt::Window);
    m_settingsWindow->setObjectName(QStringLiteral("settings"));
    m_settingsWindow->setWindowTitle(QStringLiteral("Настройки"));
    auto *settingsLayout = new QVBoxLayout(m_settingsWindow.get());
    settingsLayout->setContentsMargins(0, 0, 0, 0);
    settingsLayout->setSizeConstraint(QLayout::SetFixedSize);
    // Closed from the keyboard like every other window of the program.
    const auto closeSettings = [this] { m_settingsWindow->close(); };
    new SheetKeys(m_settingsWindow.get(), {}, closeSettings);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), m_settingsWindow.get()),
            &QShortcut::activated, this, closeSettings);

    connect(m_login.get(), &CRMLogin::sessionChanged, this, [this] {
        refreshSettings();
        // The library window and its controller exist only once the main window was shown.
        if (m_watchedSession.has_value())
            sessionWatch();
        refreshCommands();
    });

    showContent();
    refreshSettings();
    refreshCommands();
}

CorvaneCRMApp::~CorvaneCRMApp() {
    // The windows go before the controller and the sign-in holder that they observe.
    m_window.reset();
    m_settingsWindow.reset();
    delete m_model;
    m_model = nullptr;
}

LibraryModel *CorvaneCRMApp::model() {
    Q_ASSERT(QThread::currentThread() == thread());
    if (!m_model) {
        m_model = m_modelFactory
                      ? m_modelFactory(CRMLogin::accessTest(m_login.get()), &m_settings)
                      : new LibraryModel(CRMLogin::accessTest(m_login.get()), &m_settings);
        m_model->setFilePanels(std::make_shared<DialogFilePanels>(m_window.get()));
        // The extractor's panels open over whichever window is active: its own sheet.
        m_model->extraction()->setPanels(std::make_shared<DialogFilePanels>());
        for (auto signal : {&LibraryModel::guardsChanged, &LibraryModel::sheetChanged,
                            &LibraryModel::storeChanged, &LibraryModel::isOpeningLibraryChanged,
                            &LibraryModel::recordingChanged})
            connect(m_model, signal, this, [this] { refreshCommands(); });
    }
    return m_model;
}

QMainWindow *CorvaneCRMApp::mainWindow() const {
    return m_window.get();
}

QWidget *CorvaneCRMApp::settingsWindow() const {
    return m_settingsWindow.get();
}

LibraryView *CorvaneCRMApp::libraryView() const {
    return m_libraryView;
}

void CorvaneCRMApp::showMainWindow() {
    m_window->placeOnce();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void CorvaneCRMApp::showSettings() {
    // Opened over the main window, like a desktop program's preferences; once open, it stays
    // where the user put it.
    if (!m_settingsWindow->isVisible()) {
        m_settingsWindow->adjustSize();
        QRect frame = m_settingsWindow->frameGeometry();
        frame.moveCenter(m_window->frameGeometry().center());
        m_settingsWindow->move(frame.topLeft());
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

void CorvaneCRMApp::buildMenus() {
    // A Linux desktop's menu bar: the library's commands and quitting under "Файл", the
    // settings under "Настройка", the update under "Справка"; every menu and item can be
    // reached with Alt and its underlined letter.
    QMenuBar *bar = m_window->menuBar();

    m_fileMenu = bar->addMenu(QStringLiteral("&Файл"));
    auto add = [this](const QString &text, std::optional<QKeySequence> shortcut,
                      std::function<void(LibraryModel &)> action) {
        QAction *item = m_fileMenu->addAction(text);
        if (shortcut)
            item->setShortcut(*shortcut);
        connect(item, &QAction::triggered, this, [this, action] {
            Q_ASSERT(QThread::currentThread() == thread());
            action(*model());
        });
        return item;
    };
    m_addMedia = add(QStringLiteral("&Добавить запись…"), QKeySequence(Qt::CTRL | Qt::Key_O),
                     [](LibraryModel &model) { model.chooseMedia(); });
    m_record =
        add(QStringLiteral("&Записать встречу…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R),
            [](LibraryModel &model) { model.setSheet(LibrarySheet::recordMicrophone()); });
    m_stopRecording = add(QStringLiteral("О&становить запись"), std::nullopt,
                          [](LibraryModel &model) { model.stopRecording(true, std::nullopt); });
    m_newGroup =
        add(QStringLiteral("&Новая группа…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N),
            [](LibraryModel &model) { model.setSheet(LibrarySheet::addGroup()); });
    m_extractAudio = add(QStringLiteral("&Извлечь аудио…"), std::nullopt,
                         [](LibraryModel &model) { model.setSheet(LibrarySheet::extractAudio()); });
    m_fileMenu->addSeparator();
    m_openLibrary =
        add(QStringLiteral("От&крыть библиотеку…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O),
            [](LibraryModel &model) { model.chooseLibrary(); });
    m_defaultLibrary = add(QStringLiteral("&Библиотека в «Документах»"), std::nullopt,
                           [](LibraryModel &model) { model.openDefaultLibrary(); });
    m_reload = add(QStringLiteral("&Обновить библиотеку"), QKeySequence(Qt::CTRL | Qt::Key_R),
                   [](LibraryModel &model) { model.reload(); });
    m_fileMenu->addSeparator();
    m_quit = m_fileMenu->addAction(QStringLiteral("&Выход"));
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setMenuRole(QAction::QuitRole);
    connect(m_quit, &QAction::triggered, m_end, &ProgramEnd::quit);

    QMenu *settingsMenu = bar->addMenu(QStringLiteral("&Настройка"));
    m_settingsAction = settingsMenu->addAction(QStringLiteral("&Настройки…"));
    m_settingsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(m_settingsAction, &QAction::triggered, this, [this] { showSettings(); });

    QMenu *helpMenu = bar->addMenu(QStringLiteral("&Справка"));
    m_checkUpdate = helpMenu->addAction(QStringLiteral("&Проверить обновления…"));
    connect(m_checkUpdate, &QAction::triggered, this, [this] { setCheckingUpdate(true); });
}

void CorvaneCRMApp::refreshCommands() {
    const bool session = m_login->session().has_value();
    // Before the main window was shown there is no controller yet: nothing is enabled.
    const LibraryModel *library = m_model;
    const bool canReload = library && library->canReload();
    const bool canImport = library && library->canImport();
    const bool noSheet = library && !library->sheet();

    m_checkUpdate->setEnabled(session && canReload && !m_checkingUpdate);

    // Without a session the library commands are not there at all, shortcuts included; the
    // menu keeps quitting.
    for (QAction *item : m_fileMenu->actions())
        item->setVisible(session || item == m_quit);
    m_stopRecording->setVisible(session && library && library->recording().has_value());

    m_addMedia->setEnabled(canImport);
    m_record->setEnabled(canImport);
    m_stopRecording->setEnabled(true);
    m_newGroup->setEnabled(library && library->store() && noSheet && !library->isOpeningLibrary());
    m_extractAudio->setEnabled(noSheet);
    m_openLibrary->setEnabled(canReload);
    m_defaultLibrary->setEnabled(canReload);
    m_reload->setEnabled(canReload);
}

void CorvaneCRMApp::appear() {
    Q_ASSERT(QThread::currentThread() == thread());
    model();
    sessionWatch();
    refreshCommands();
}

void CorvaneCRMApp::disappear() {
    Q_ASSERT(QThread::currentThread() == thread());
    m_login->clear();
    if (m_model)
        m_model->lock();
}

void CorvaneCRMApp::sessionWatch() {
    const bool present = m_login->session().has_value();
    if (m_watchedSession == present)
        return;
    m_watchedSession = present;
    showContent();
    LibraryModel *library = model();
    if (!present)
        library->lock();
    else if (!library->store())
        library->reload();
}

void CorvaneCRMApp::showContent() {
    QVBoxLayout *layout = m_window->contentLayout();
    QWidget *root = m_window->centralWidget();
    // The library window exists only while a session does and only once the window appeared.
    const bool signedIn = m_watchedSession.value_or(false);
    if (signedIn && !m_libraryView) {
        while (QLayoutItem *item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        m_libraryView = new LibraryView(model(), m_login.get(), root);
        m_libraryView->fitColumns(root->minimumWidth());
        connect(m_libraryView, &LibraryView::settingsRequested, this, [this] { showSettings(); });
        layout->addWidget(m_libraryView);
    } else if (!signedIn && (m_libraryView || layout->count() == 0)) {
        while (QLayoutItem *item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        layout->addWidget(new CRMSignInView(m_login.get(), root), 0, Qt::AlignCenter);
    }
}

void CorvaneCRMApp::refreshSettings() {
    const bool session = m_login->session().has_value();
    const bool showsStorage = qobject_cast<StorageSettingsView *>(m_settingsContent.data());
    if (m_settingsContent && showsStorage == session)
        return;
    delete m_settingsContent;
    QWidget *content;
    if (session) {
        content = new StorageSettingsView(model(), m_settingsWindow.get());
    } else {
        auto *notice = new QLabel(QStringLiteral("Войдите через Authentik в главном окне CRM."),
                                  m_settingsWindow.get());
        notice->setAlignment(Qt::AlignCenter);
        notice->setWordWrap(true);
        notice->setContentsMargins(24, 24, 24, 24);
        notice->setFixedSize(480, 140);
        content = notice;
    }
    m_settingsContent = content;
    m_settingsWindow->layout()->addWidget(content);
}

void CorvaneCRMApp::setCheckingUpdate(bool checking) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (m_checkingUpdate == checking)
        return;
    m_checkingUpdate = checking;
    emit checkingUpdateChanged();
    presentUpdate();
    refreshCommands();
}

void CorvaneCRMApp::presentUpdate() {
    if (!m_checkingUpdate) {
        if (QDialog *dialog = m_updateView) {
            m_updateView = nullptr;
            dialog->disconnect(this);
            dialog->close();
        }
        return;
    }
    if (m_updateView)
        return;
    QDialog *dialog = m_updateViewFactory(m_window.get());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    ScreenRoom::bound(dialog);
    m_updateView = dialog;
    connect(dialog, &QDialog::finished, this, [this] {
        m_updateView = nullptr;
        setCheckingUpdate(false);
    });
    dialog->open();
}
