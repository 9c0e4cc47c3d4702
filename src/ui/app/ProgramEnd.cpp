#include "ProgramEnd.h"

#include "SavingChangesWindow.h"
#include "ui/widgets/UnsavedEdits.h"

#include "controller/LibraryModel.h"
#include "controller/WriteQueue.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QEventLoop>
#include <QSessionManager>
#include <QThread>
#include <QWidget>

ProgramEnd::ProgramEnd(std::function<LibraryModel *()> model, QObject *parent)
    : QObject(parent)
    , m_model(std::move(model)) {
    // Every way out runs the same end, while the event loop still runs: the wait for the
    // writes needs it, and a window may have to ask the user.
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::commitDataRequest, this, &ProgramEnd::commitData);
    // A signal arrives at any moment; the end runs from the event loop's next turn.
    connect(new TerminationSignals(this), &TerminationSignals::received, this,
            [this] { QMetaObject::invokeMethod(this, &ProgramEnd::quit, Qt::QueuedConnection); });
}

void ProgramEnd::quit() {
    Q_ASSERT(QThread::currentThread() == thread());
    if (m_preparingQuit)
        return;
    prepareQuit();
    m_quitPrepared = true;
    QCoreApplication::quit();
}

void ProgramEnd::prepareQuit() {
    Q_ASSERT(QThread::currentThread() == thread());
    if (m_preparingQuit)
        return;
    m_preparingQuit = true;
    if (LibraryModel *model = m_model()) {
        model->stopRecordingForQuit();
        SavingChangesWindow::waitForWrites(*model);
    }
    m_preparingQuit = false;
}

void ProgramEnd::commitData(QSessionManager &manager) {
    Q_ASSERT(QThread::currentThread() == thread());
    // Saving the session never ends the program: the session ends it, the session manager's die
    // coming as a quit and a logout's SIGTERM as a signal, both through quit().
    LibraryModel *model = m_model();
    if (m_preparingQuit) {
        // The end already runs, its window waiting further down: the session waits with it.
        if (model && model->writes()->isBusy()) {
            QEventLoop loop;
            connect(model->writes(), &WriteQueue::idle, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return;
    }
    QList<UnsavedEdits *> editors;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *editor = dynamic_cast<UnsavedEdits *>(window);
            editor && window->isVisible() && editor->holdsUnsavedEdits())
            editors << editor;
    const bool writing = model && model->writes()->isBusy();
    // Interaction is asked for only when there is something to ask or to show.
    const bool interactive = (writing || !editors.isEmpty()) && manager.allowsInteraction();
    if (interactive) {
        for (UnsavedEdits *editor : std::as_const(editors))
            if (!editor->askToLetEditsGo()) {
                // The user keeps the edits: the logout is off.
                manager.cancel();
                break;
            }
    }
    if (model)
        SavingChangesWindow::waitForWrites(
            *model, interactive ? SavingChangesWindow::Occasion::session
                                : SavingChangesWindow::Occasion::quietSession);
    manager.release();
}

bool ProgramEnd::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        if (!m_quitPrepared) {
            QMetaObject::invokeMethod(this, &ProgramEnd::quit, Qt::QueuedConnection);
            return true;
        }
        // The end has run: the loop ends without Qt asking every window to close first, since
        // one that refuses (the template editor holding unsaved edits) would cancel the quit
        // and leave the program running without what the end stopped. The windows go with the
        // application's object.
        QCoreApplication::exit(0);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
