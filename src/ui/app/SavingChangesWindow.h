#pragma once

#include <QDialog>
#include <QTimer>

class BoundedMessage;
class BusyIndicator;
class LibraryModel;
class QLabel;
class QPushButton;

// The small window of the program's end while the library's writes go on: how many remain, and,
// when a write fails or the disk stops answering, which meetings would go unsaved, with the
// choice to wait on (trying a failed write again) or to quit without them.
class SavingChangesWindow : public QDialog {
    Q_OBJECT

public:
    // How long the end waits before it shows the window: most writes end sooner.
    static constexpr int appearDelay = 500;

    // What the writes are waited for.
    enum class Occasion {
        // The program ends: a write that fails or hangs is asked about, and the user may quit
        // without what is not written yet (which is then given up).
        quit,
        // The desktop's session is saved and the program may ask the user: the program goes on
        // afterwards, so nothing is given up; a write that hangs ends the wait (it goes on in
        // the background), and a failure is told as at any other time.
        session,
        // The same, but the program may not ask the user: no window shows.
        quietSession,
    };

    // Returns once every write of `model` has ended, or as `occasion` says. The event loop runs
    // meanwhile, in steps of its own; before the window shows it takes no input, then input
    // reaches only the window.
    static void waitForWrites(LibraryModel &model, Occasion occasion = Occasion::quit);

    explicit SavingChangesWindow(LibraryModel &model, QWidget *parent = nullptr);

    // Whether it asks the user (a write failed or hangs) rather than only counting.
    bool isAsking() const { return m_asking; }

public slots:
    // Escape and the window's close button wait on, never quit without saving.
    void reject() override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void waitOn();
    // The writes' subjects, sorted; a long list ends in how many more there are.
    QString subjects(QStringList keys) const;

    LibraryModel &m_model;
    QLabel *m_heading;
    BusyIndicator *m_busy;
    QLabel *m_count;
    BoundedMessage *m_problem;
    QPushButton *m_wait;
    QPushButton *m_quit;
    // After "Ждать": a write that still hangs is asked about again only once this ends.
    QTimer m_patience;
    bool m_asking = false;
};
