#pragma once

#include <QObject>
#include <QPointer>

class LibraryModel;

// Decides what happens when the program quits: a recording under way is kept (not
// transcribed), and the program ends at once without waiting for running jobs.
class LibraryAppDelegate : public QObject {
    Q_OBJECT

public:
    explicit LibraryAppDelegate(QObject *parent = nullptr);

    // Handed over when the main window is first shown; absent before that and after the
    // controller is gone.
    QPointer<LibraryModel> library;

    // Always true: quitting is never cancelled or deferred.
    bool applicationShouldTerminate();
};
