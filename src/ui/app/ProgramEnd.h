#pragma once

#include <QObject>

#include <functional>

class LibraryModel;
class QSessionManager;

// The program's end and the desktop session's save. Every way out goes through quit(), while
// the event loop still runs: "Выход" (Ctrl+Q), the last window closed, the session manager's die
// (a quit event), SIGTERM, SIGINT and SIGHUP (TerminationSignals). The session manager's save
// (commitData()) stores what is pending and leaves the program running.
class ProgramEnd : public QObject {
    Q_OBJECT

public:
    // `model`: the library controller, or null while there is none yet (before the main window
    // first showed). Watches the application object from now on.
    explicit ProgramEnd(std::function<LibraryModel *()> model, QObject *parent = nullptr);

    // The one way out. Runs prepareQuit(), then ends the event loop. Asked again while it runs,
    // it goes on as it was: nothing is given up by asking twice.
    void quit();
    // What quitting does before the event loop ends: a recording under way is stopped and kept
    // with its transcription pending, one being started is dropped; the edits asked for are
    // written (SavingChangesWindow: the user learns what would be lost and may give it up only
    // when a write fails or hangs). Quitting is never cancelled, only deferred while edits are
    // written; jobs are neither awaited nor cancelled (their processes end with the event loop).
    // Work that uses Qt Gui in the background goes with the windows that own it, before the
    // application object.
    void prepareQuit();
    // The session manager's request to save the session, for a checkpoint or before a logout:
    // returns once the edits asked for are on disk, and leaves the program running, a recording
    // included. Where the session manager lets it ask the user, the saving window shows while
    // the writes take long, and a window holding unsaved edits (UnsavedEdits: the template
    // editor) asks as its own close would; keeping them cancels the logout. Otherwise nothing
    // asks. A write that hangs ends the wait: it goes on, and the program's end waits for it.
    void commitData(QSessionManager &manager);

protected:
    // Every request to end the event loop (Qt's own when the last window closes, the session
    // manager's die) goes through quit().
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<LibraryModel *()> m_model;
    bool m_preparingQuit = false;
    bool m_quitPrepared = false; // the event loop may end
};
