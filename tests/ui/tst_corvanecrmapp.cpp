/*
 * Drives the application through its windows, menu actions and key presses, and checks the library
 * controller behind them. Before each test init() writes a small library into a new temporary
 * folder and starts the application on it; cleanup() stops the application before the folder goes.
 * A test then calls showWindow(), which makes the controller, and signs in, which opens the
 * library. Opening runs on after the call that starts it, so tests wait for its end before they
 * use store(). makeBusy() puts the controller into the states in which commands are expected to be
 * disabled.
 */
#include "HeldWrites.h"
#include "PatientWaits.h"
#include "SoundServer.h"
#include "TempFolder.h"
#include "TestEnvironment.h"
#include "ToneAnalysis.h"
#include "WindowFixture.h"

#include "signin/CRMLogin.h"
#include "ui/app/CorvaneCRMApp.h"
#include "ui/app/ProgramEnd.h"
#include "ui/library/LibraryView.h"
#include "ui/settings/StorageSettingsView.h"
#include "ui/signin/CRMSignInView.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

using namespace ControllerFixture;

// The application: which content its windows show with and without a session, its menu
// commands and their shortcuts, and what quitting does to a recording.
class TestCorvaneCRMApp : public QObject, private WindowFixture::AppWindow {
    Q_OBJECT

private:
    // Started by the recording test alone. As a member it outlives that test's cleanup(), so the
    // application is stopped while the server is still there.
    SoundServer m_server;
    std::unique_ptr<TempFolder> m_folder;
    QString m_root;
    // Keeps one id for the whole run and is written into every test's library, so a test can name
    // it as the group of a new meeting.
    MeetingGroup m_group{QUuid::createUuid(), QStringLiteral("Клиенты")};

    // Signs in; the library on disk that the settings remember then opens.
    void signInToLibrary() {
        signIn();
        // A check that fails in a helper returns from the helper only; the calling test runs on
        // with its own checks.
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        QVERIFY(m_model->store());
    }

    // Signs in to a controller that is never given a library: the remembered one is gone.
    void signInWithoutLibrary() {
        // The folder has to go before signIn(), because the first sign-in is what opens the
        // remembered library.
        QVERIFY(QDir(m_root).removeRecursively());
        signIn();
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        QVERIFY(!m_model->store());
    }

    // The enabled states of rows 1, 2, 3, 5, 6, 7, 8 and 9 of the menu.
    QList<bool> enabledStates() const {
        // The order is that of the `enabled` lists in commandStates_data(). The stop command is
        // left out, since commandStates() checks it by its visibility.
        QList<bool> states;
        for (QAction *action :
             {m_app->checkUpdateAction(), m_app->addMediaAction(), m_app->recordAction(),
              m_app->newGroupAction(), m_app->extractAudioAction(), m_app->openLibraryAction(),
              m_app->defaultLibraryAction(), m_app->reloadAction()})
            states << action->isEnabled();
        return states;
    }

private slots:
    void initTestCase() {
        TestEnvironment::prepare();
        qRegisterMetaType<ControllerFixture::Busy>();
    }

    void init() {
        m_folder = std::make_unique<TempFolder>();
        m_root = m_folder->filePath(QStringLiteral("Библиотека"));
        LibraryCatalog catalog;
        catalog.groups = {m_group};
        // The library has to be on disk before the application gets its path. It holds one group
        // and no meetings, which the recording test relies on when it counts one meeting at the
        // end.
        QVERIFY(writeLibrary(m_root, catalog, {}));
        startApp(m_root);
    }

    void cleanup() {
        // The application goes first, so that its library is still on disk while it shuts down.
        stopApp();
        m_folder.reset();
    }

    // Nothing exists of the library before the main window is shown; quitting then goes ahead.
    void beforeTheWindowIsShown() {
        QCOMPARE(m_modelsMade, 0);
        m_app->end()->prepareQuit();
        // Asked again after prepareQuit(): quitting must not make a controller merely to shut it
        // down.
        QCOMPARE(m_modelsMade, 0);
        QVERIFY(!m_app->checkUpdateAction()->isEnabled());
        QVERIFY(m_app->checkUpdateAction()->isVisible());
        QCOMPARE(m_app->mainWindow()->windowTitle(), QStringLiteral("Corvane CRM"));
        QCOMPARE(m_app->mainWindow()->objectName(), QStringLiteral("main"));
        QCOMPARE(m_app->mainWindow()->size(), QSize(1120, 700));
        QCOMPARE(m_app->mainWindow()->centralWidget()->minimumSize(), QSize(880, 520));
    }

    // The first library of a run opens at the first sign-in; a later sign-in shows it again.
    void signInAndOut() {
        showWindow();
        QCOMPARE(m_modelsMade, 1);
        QVERIFY(m_app->mainWindow()->findChild<CRMSignInView *>());
        QVERIFY(!m_app->libraryView());
        // Showing the window makes the controller, but without a session it opens nothing.
        QVERIFY(!m_model->isOpeningLibrary());
        QVERIFY(!m_model->store());

        signIn();
        QVERIFY(m_app->libraryView());
        QVERIFY(!m_app->mainWindow()->findChild<CRMSignInView *>());
        // signIn() returns with the library view shown and the opening still under way, so store()
        // is checked after the wait.
        QVERIFY(m_model->isOpeningLibrary());
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        QVERIFY(m_model->store());
        const QString root = m_model->store()->root();

        // A sheet is left open on purpose, to see that signing out closes it while the library
        // itself stays open.
        m_model->setSheet(LibrarySheet::addGroup());
        m_app->login()->clear();
        QVERIFY(!m_app->libraryView());
        QVERIFY(m_app->mainWindow()->findChild<CRMSignInView *>());
        QVERIFY(!m_model->sheet());
        QCOMPARE(m_model->store()->root(), root);

        signIn();
        QVERIFY(m_app->libraryView());
        // No second opening starts: the controller of the first sign-in is shown again with the
        // store it had.
        QVERIFY(!m_model->isOpeningLibrary());
        QCOMPARE(m_model->store()->root(), root);
        QCOMPARE(m_modelsMade, 1);
    }

    // Without a session the library commands are not there, and neither are their shortcuts;
    // quitting is.
    void commandsWithoutSession() {
        showWindow();
        QVERIFY(m_app->fileMenu()->menuAction()->isVisible());
        // Comparing the two truth values checks both directions at once: the quit item must be
        // visible, and everything else, separators included, must not be.
        for (QAction *action : m_app->fileMenu()->actions())
            QVERIFY2(action->isVisible() == (action == m_app->quitAction()),
                     qPrintable(action->text()));
        QVERIFY(!m_app->checkUpdateAction()->isEnabled());
        // A shortcut reaches its action only in an active window. Without this the key press could
        // be lost, and the last check would pass whether or not Ctrl+R was blocked.
        QApplication::setActiveWindow(m_app->mainWindow());
        QVERIFY(QTest::qWaitForWindowActive(m_app->mainWindow()));
        QTest::keyClick(m_app->mainWindow(), Qt::Key_R, Qt::ControlModifier);
        QVERIFY(!m_model->isOpeningLibrary());
    }

    void commandStates_data() {
        QTest::addColumn<Busy>("busy");
        QTest::addColumn<bool>("stopShown");
        // update, add, record, new group, extract, open, documents, reload
        QTest::addColumn<QList<bool>>("enabled");
        // One-letter names keep each row readable as a table against the column order above.
        const bool T = true, F = false;
        QTest::newRow("idle") << Busy::none << F << QList<bool>{T, T, T, T, T, T, T, T};
        QTest::newRow("recording") << Busy::recording << T << QList<bool>{F, F, F, T, T, F, F, F};
        // The eight states equal those of a recording; what tells the two rows apart is that the
        // stop command is shown only for the recording.
        QTest::newRow("job") << Busy::progress << F << QList<bool>{F, F, F, T, T, F, F, F};
        QTest::newRow("sheet") << Busy::sheet << F << QList<bool>{F, F, F, F, F, F, F, F};
        // Extracting audio is the one command left, whereas an open sheet disables that too.
        QTest::newRow("opening") << Busy::opening << F << QList<bool>{F, F, F, F, T, F, F, F};
        QTest::newRow("no library") << Busy::noLibrary << F << QList<bool>{T, F, F, F, T, T, T, T};
    }

    void commandStates() {
        QFETCH(Busy, busy);
        QFETCH(bool, stopShown);
        QFETCH(QList<bool>, enabled);
        showWindow();
        // This state needs its own sign-in, since the library must be missing before the
        // controller looks for it.
        if (busy == Busy::noLibrary)
            signInWithoutLibrary();
        else
            signInToLibrary();
        bool access = true;
        const auto state = makeBusy(*m_model, busy, access);
        // Had the state not come about, the checks below would measure an idle application.
        QVERIFY(state);
        QVERIFY(m_app->fileMenu()->menuAction()->isVisible());
        QCOMPARE(m_app->stopRecordingAction()->isVisible(), stopShown);
        if (stopShown) // a hidden item is never enabled
            QVERIFY(m_app->stopRecordingAction()->isEnabled());
        QCOMPARE(enabledStates(), enabled);
    }

    void updateDialog() {
        showWindow();
        signInToLibrary();
        QVERIFY(m_app->checkUpdateAction()->isEnabled());
        m_app->checkUpdateAction()->trigger();
        QVERIFY(m_app->checkingUpdate());
        // The QPointer turns null when the dialog is destroyed, so the last line can wait for that
        // without touching a dead object.
        QPointer<QDialog> dialog = m_app->updateView();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QVERIFY(!m_app->checkUpdateAction()->isEnabled());
        // The open dialog disables its own command, not the library's: reloading stays possible.
        QVERIFY(m_app->reloadAction()->isEnabled());
        dialog->reject();
        QVERIFY(!m_app->checkingUpdate());
        QVERIFY(m_app->checkUpdateAction()->isEnabled());
        CRM_TRY_VERIFY(!dialog);
    }

    // A Linux desktop's menu bar: menus and items in this order (separators as "-"), each with
    // a letter of its own for Alt within its menu.
    void menuBar() {
        showWindow();
        signInToLibrary();
        QMenuBar *bar = m_app->mainWindow()->menuBar();
        QStringList menus;
        QList<QStringList> items;
        for (QAction *menu : bar->actions()) {
            menus << menu->text();
            QStringList texts;
            // The texts keep their ampersands, so a mnemonic moved to another letter fails the
            // comparison as well.
            for (QAction *item : menu->menu()->actions())
                texts << (item->isSeparator() ? QStringLiteral("-") : item->text());
            items << texts;
        }
        QCOMPARE(menus, (QStringList{QStringLiteral("&Файл"), QStringLiteral("&Настройка"),
                                     QStringLiteral("&Справка")}));
        QCOMPARE(
            items[0],
            (QStringList{QStringLiteral("&Добавить запись…"), QStringLiteral("&Записать встречу…"),
                         QStringLiteral("О&становить запись"), QStringLiteral("&Новая группа…"),
                         QStringLiteral("&Извлечь аудио…"), QStringLiteral("-"),
                         QStringLiteral("От&крыть библиотеку…"),
                         QStringLiteral("&Библиотека в «Документах»"),
                         QStringLiteral("&Обновить библиотеку"), QStringLiteral("-"),
                         QStringLiteral("&Выход")}));
        QCOMPARE(items[1], QStringList{QStringLiteral("&Настройки…")});
        QCOMPARE(items[2], QStringList{QStringLiteral("&Проверить обновления…")});
        // Compared as actions, not by text: the accessor has to return the very item that the menu
        // shows.
        QCOMPARE(m_app->fileMenu()->actions().last(), m_app->quitAction());
        QCOMPARE(m_app->quitAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
        QCOMPARE(m_app->settingsAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
        QCOMPARE(bar->actions()[1]->menu()->actions().first(), m_app->settingsAction());
        QCOMPARE(bar->actions()[2]->menu()->actions().first(), m_app->checkUpdateAction());

        // One mnemonic per menu and per item, none used twice within the bar or a menu.
        const auto mnemonics = [](const QList<QAction *> &actions) {
            // The result is the text of the first item with a missing or repeated letter, or an
            // empty string when there is none, so a failed QCOMPARE names the culprit.
            QList<QChar> letters;
            for (QAction *action : actions) {
                if (action->isSeparator())
                    continue;
                const QKeySequence mnemonic = QKeySequence::mnemonic(action->text());
                if (mnemonic.isEmpty())
                    return action->text();
                // The mnemonic of "О&становить запись" is Alt with "С". Taking the key alone drops
                // the Alt, and lower case makes letters compare alike, so "с" is kept.
                const QChar letter = QKeySequence(mnemonic[0].key()).toString().at(0).toLower();
                if (letters.contains(letter))
                    return action->text();
                letters << letter;
            }
            return QString();
        };
        QCOMPARE(mnemonics(bar->actions()), QString());
        // Each menu is checked apart from the bar, as a letter need only be unique where it is
        // typed: "&Настройка" in the bar and "&Новая группа…" in the first menu may share theirs.
        for (QAction *menu : bar->actions())
            QCOMPARE(mnemonics(menu->menu()->actions()), QString());
    }

    // Alt and a menu's letter opens it; the item's letter then does what the item does.
    void mnemonicsOpenAndChoose() {
        showWindow();
        signInToLibrary();
        QApplication::setActiveWindow(m_app->mainWindow());
        QVERIFY(QTest::qWaitForWindowActive(m_app->mainWindow()));
        // Qt::Key has no names for Cyrillic letters, so the key is made from the capital's code
        // point, and the typed text is given beside it in lower case.
        QTest::sendKeyEvent(QTest::Click, m_app->mainWindow(), Qt::Key(u'Ф'), QStringLiteral("ф"),
                            Qt::AltModifier);
        CRM_TRY_VERIFY(QApplication::activePopupWidget() == m_app->fileMenu());
        // An open menu takes the keyboard, so the letter goes to the menu, without Alt.
        QTest::sendKeyEvent(QTest::Click, m_app->fileMenu(), Qt::Key(u'Н'), QStringLiteral("н"),
                            Qt::NoModifier);
        CRM_TRY_VERIFY(m_model->sheet().has_value());
        QCOMPARE(m_model->sheet()->kind(), LibrarySheet::Kind::addGroup);
    }

    void shortcuts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QKeySequence>("shortcut");
        QTest::newRow("add") << QStringLiteral("Добавить запись…")
                             << QKeySequence(QStringLiteral("Ctrl+O"));
        QTest::newRow("record") << QStringLiteral("Записать встречу…")
                                << QKeySequence(QStringLiteral("Ctrl+Shift+R"));
        // An empty sequence stands for an item that has no shortcut.
        QTest::newRow("stop") << QStringLiteral("Остановить запись") << QKeySequence();
        QTest::newRow("new group")
            << QStringLiteral("Новая группа…") << QKeySequence(QStringLiteral("Ctrl+Shift+N"));
        QTest::newRow("extract") << QStringLiteral("Извлечь аудио…") << QKeySequence();
        QTest::newRow("open") << QStringLiteral("Открыть библиотеку…")
                              << QKeySequence(QStringLiteral("Ctrl+Shift+O"));
        QTest::newRow("documents") << QStringLiteral("Библиотека в «Документах»") << QKeySequence();
        QTest::newRow("reload") << QStringLiteral("Обновить библиотеку")
                                << QKeySequence(QStringLiteral("Ctrl+R"));
    }

    void shortcuts() {
        QFETCH(QString, text);
        QFETCH(QKeySequence, shortcut);
        QAction *found = nullptr;
        // Mnemonic marks are removed before comparing, so the rows hold the texts as people see
        // them. The test neither shows the window nor signs in: the shortcuts belong to the
        // actions from the start.
        for (QAction *action : m_app->fileMenu()->actions())
            if (QString(action->text()).remove(u'&') == text)
                found = action;
        QVERIFY(found);
        QCOMPARE(found->shortcut(), shortcut);
    }

    // A shortcut does what its item does, and nothing while the item is disabled.
    void shortcutsFire_data() {
        QTest::addColumn<Busy>("busy");
        QTest::addColumn<int>("key");
        QTest::addColumn<std::optional<LibrarySheet::Kind>>("sheet");
        using Kind = LibrarySheet::Kind;
        // The rows name the bare key, and shortcutsFire() adds Ctrl+Shift to it. Key_R therefore
        // means recording here, not the Ctrl+R that reloads.
        QTest::newRow("new group")
            << Busy::none << int(Qt::Key_N) << std::optional<Kind>(Kind::addGroup);
        QTest::newRow("record") << Busy::none << int(Qt::Key_R)
                                << std::optional<Kind>(Kind::recordMicrophone);
        QTest::newRow("record during a job")
            << Busy::progress << int(Qt::Key_R) << std::optional<Kind>();
        // An empty value expects that no sheet opens.
        QTest::newRow("new group while opening")
            << Busy::opening << int(Qt::Key_N) << std::optional<Kind>();
    }

    void shortcutsFire() {
        QFETCH(Busy, busy);
        QFETCH(int, key);
        QFETCH(std::optional<LibrarySheet::Kind>, sheet);
        showWindow();
        signInToLibrary();
        bool access = true;
        const auto state = makeBusy(*m_model, busy, access);
        QVERIFY(state);
        QApplication::setActiveWindow(m_app->mainWindow());
        QVERIFY(QTest::qWaitForWindowActive(m_app->mainWindow()));
        QTest::keyClick(m_app->mainWindow(), Qt::Key(key), Qt::ControlModifier | Qt::ShiftModifier);
        // Presence is compared first and a mismatch ends the test, so both values exist when the
        // kinds are compared.
        QCOMPARE(m_model->sheet().has_value(), sheet.has_value());
        if (sheet)
            QCOMPARE(m_model->sheet()->kind(), *sheet);
    }

    void reloadShortcut() {
        showWindow();
        signInToLibrary();
        QApplication::setActiveWindow(m_app->mainWindow());
        QVERIFY(QTest::qWaitForWindowActive(m_app->mainWindow()));
        QTest::keyClick(m_app->mainWindow(), Qt::Key_R, Qt::ControlModifier);
        // Checked right after the key press, before anything waits: this shows that the shortcut
        // began a reading, which the open library alone would not prove.
        QVERIFY(m_model->isOpeningLibrary());
        QVERIFY(ControllerFixture::waitForOpening(*m_model));
        QCOMPARE(m_model->store()->root(), m_root);
    }

    // The settings window follows the session.
    void settingsWindow() {
        showWindow();
        m_app->showSettings();
        QVERIFY(QTest::qWaitForWindowExposed(m_app->settingsWindow()));
        // Looks through the labels anew at each call, because the window's content changes with
        // the session and a label found earlier may be gone.
        auto notice = [this] {
            for (QLabel *label : m_app->settingsWindow()->findChildren<QLabel *>())
                if (label->text() == QStringLiteral("Войдите через Authentik в главном окне CRM."))
                    return true;
            return false;
        };
        QVERIFY(notice());
        QVERIFY(!m_app->settingsWindow()->findChild<StorageSettingsView *>());
        signInToLibrary();
        QVERIFY(!notice());
        QVERIFY(m_app->settingsWindow()->findChild<StorageSettingsView *>());
        m_app->login()->clear();
        // Waits, since the old content may be deleted only in a later turn of the event loop.
        CRM_TRY_VERIFY(!m_app->settingsWindow()->findChild<StorageSettingsView *>());
        QVERIFY(notice());
    }

    // Escape and Ctrl+W close the settings window, with a session and without.
    void settingsCloseFromTheKeyboard_data() {
        QTest::addColumn<bool>("session");
        QTest::addColumn<QKeySequence>("keys");
        for (const bool session : {false, true}) {
            const QByteArray prefix = session ? "signed in, " : "signed out, ";
            QTest::newRow(prefix + "Escape") << session << QKeySequence(Qt::Key_Escape);
            QTest::newRow(prefix + "Ctrl+W") << session << QKeySequence(Qt::CTRL | Qt::Key_W);
        }
    }

    void settingsCloseFromTheKeyboard() {
        QFETCH(bool, session);
        QFETCH(QKeySequence, keys);
        showWindow();
        if (session) {
            signInToLibrary();
        }
        m_app->showSettings();
        QWidget *settings = m_app->settingsWindow();
        QVERIFY(WindowFixture::showActive(*settings));
        // A real key press goes to the widget with the focus, and a field there could take the key
        // for itself. The window is the target only when nothing in it has the focus.
        QWidget *target = settings->focusWidget() ? settings->focusWidget() : settings;
        QTest::keySequence(target, keys);
        CRM_TRY_VERIFY(!settings->isVisible());
        // Ctrl+W must close the settings alone and leave the main window open.
        QVERIFY(m_app->mainWindow()->isVisible());
    }

    // The settings window opens over the main window, centred on it, wherever that stands.
    void settingsOpenOverTheMainWindow() {
        showWindow();
        m_app->mainWindow()->move(230, 140);
        // Moving a window can take effect later, so the new place is awaited before the settings
        // window is put over it.
        CRM_TRY_COMPARE(m_app->mainWindow()->pos(), QPoint(230, 140));
        m_app->showSettings();
        QVERIFY(QTest::qWaitForWindowExposed(m_app->settingsWindow()));
        const QPoint offset = m_app->settingsWindow()->frameGeometry().center() -
                              m_app->mainWindow()->frameGeometry().center();
        // manhattanLength() adds the two distances without their signs: an offset of (3, -1) gives
        // 4 and passes, (3, -2) gives 5 and fails.
        QVERIFY2(offset.manhattanLength() <= 4,
                 qPrintable(QStringLiteral("%1, %2").arg(offset.x()).arg(offset.y())));
    }

    // Closing the main window signs out and locks the controller; the library stays open.
    void closingTheWindow() {
        showWindow();
        signInToLibrary();
        // Gives the closing something to take down: an open sheet has to be gone afterwards.
        m_model->setSheet(LibrarySheet::extractAudio());
        m_app->mainWindow()->close();
        // Nothing waits between close() and these checks, so the sign-out must be complete when
        // close() returns.
        QVERIFY(!m_app->login()->session());
        QVERIFY(!m_model->sheet());
        QVERIFY(!m_app->libraryView());
        QCOMPARE(m_model->store()->root(), m_root);
    }

    // Quitting during a recording keeps the meeting, pending, and starts no transcription.
    void quittingStopsARecording() {
        if (!qEnvironmentVariableIsSet("PULSE_SERVER"))
            QSKIP("No sound server for the tests (PULSE_SERVER is unset).");
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        showWindow();
        signInToLibrary();
        m_model->setSheet(LibrarySheet::recordMicrophone());
        m_model->startRecording(QStringLiteral("Созвон"), m_group.id, false);
        // Starting a recording goes on after the call. Once it is over, an empty recording() means
        // that it failed, and error() supplies the message.
        QVERIFY(
            QTest::qWaitFor([this] { return !m_model->recordingStarter()->isStarting(); }, 20000));
        QVERIFY2(m_model->recording(), qPrintable(m_model->error().value_or(QString())));
        QVERIFY(m_app->stopRecordingAction()->isVisible());
        // Taken now, because recording() is empty after quitting and the id is needed to find the
        // meeting's folder.
        const QUuid id = m_model->recording()->meeting.id;
        // Lets enough sound come in for the check below that the file holds more than half a
        // second.
        QTest::qWait(800);

        // The end waits for the recording's files and description, which a slow disk holds.
        auto held = std::make_unique<HeldWrites>(m_model->writes());
        // Starts as true, so the test fails if the timer below never gets to look at the listing.
        bool listedWhileHeld = true;
        QTimer release;
        // The test's own code cannot go on until prepareQuit() returns, so the writes are released
        // from a timer that fires while it waits.
        release.setInterval(50);
        connect(&release, &QTimer::timeout, this, [&] {
            // Nothing is held yet, so the timer tries again in 50 ms. Once a write is held, the
            // listing is read before the release: a meeting already there would mean it was listed
            // ahead of its files.
            if (held->heldCount() == 0)
                return;
            release.stop();
            listedWhileHeld = !m_model->listing()->meetings().isEmpty();
            held->releaseAll();
        });
        release.start();
        m_app->end()->prepareQuit();
        // The timer stops itself only after seeing a held write, so this proves that prepareQuit()
        // was still waiting when the writes were released.
        QVERIFY(!release.isActive());
        QVERIFY(!listedWhileHeld);
        QVERIFY(!m_model->writes()->isBusy());
        const QString folder = meetingFolder(m_root, id);
        // Read from the disk rather than the controller, because the file is what the next run of
        // the program finds.
        const QJsonObject stored =
            QJsonDocument::fromJson(TempFolder::read(folder + QStringLiteral("/meeting.json")))
                .object();
        QCOMPARE(stored.value(QStringLiteral("transcriptionPending")).toBool(), true);
        QVERIFY(ToneAnalysis::seconds(ToneAnalysis::decode(folder + QStringLiteral("/audio.wav"))) >
                0.5);
        QVERIFY(!m_model->recording());
        // No job may have begun: the meeting stays pending instead of being transcribed on the way
        // out.
        QVERIFY(!m_model->jobs()->progress());
        // The controller's listing has to agree with the disk: the library began without meetings,
        // so the recording is the only one.
        QCOMPARE(m_model->listing()->meetings().size(), 1);
        QCOMPARE(m_model->listing()->meetings().first().title, QStringLiteral("Созвон"));
        QCOMPARE(m_model->listing()->meetings().first().transcriptionPending,
                 std::optional<bool>(true));
        QVERIFY(!m_app->stopRecordingAction()->isVisible());
    }
};

QTEST_MAIN(TestCorvaneCRMApp)
#include "tst_corvanecrmapp.moc"
