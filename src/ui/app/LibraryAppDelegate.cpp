/*
 * Ends a run's library work in order, recording first and then pending writes, before the quit may
 * go on.
 */
#include "LibraryAppDelegate.h"

#include "SavingChangesWindow.h"

#include "controller/LibraryModel.h"

#include <QThread>

LibraryAppDelegate::LibraryAppDelegate(QObject *parent)
    : QObject(parent) {}

bool LibraryAppDelegate::applicationShouldTerminate() {
    Q_ASSERT(QThread::currentThread() == thread());
    if (LibraryModel *model = library.data()) {
        // Comes before the wait, so any write that stopping queues is waited for too.
        model->stopRecordingForQuit();
        SavingChangesWindow::waitForWrites(*model);
    }
    return true;
}
