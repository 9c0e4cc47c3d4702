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

    // Returns once every write of `model` has ended, or once the user chose to quit without
    // the rest (which are then given up). The event loop runs meanwhile, in steps of its own;
    // before the window shows it takes no input, then input reaches only the window.
    static void waitForWrites(LibraryModel &model);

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
