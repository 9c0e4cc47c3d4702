#pragma once

#include <QObject>
#include <QPointer>

class LibraryModel;

// Decides what happens when the program quits: a recording under way is kept (not
// transcribed), the edits asked for are written (SavingChangesWindow: the user learns what would
// be lost and may give it up only when a write fails or hangs), and the program ends without
// waiting for running jobs.
class LibraryAppDelegate : public QObject {
    Q_OBJECT

public:
    explicit LibraryAppDelegate(QObject *parent = nullptr);

    // Handed over when the main window is first shown; absent before that and after the
    // controller is gone.
    QPointer<LibraryModel> library;

    // Always true: quitting is never cancelled, only deferred while edits are written.
    bool applicationShouldTerminate();
};
