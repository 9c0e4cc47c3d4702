#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

// SIGTERM (a logout or shutdown), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal gone)
// as an event of the main loop rather than the process's sudden end: the handler only writes
// the signal's number into a pipe, which the main thread reads. One at a time per process; the
// handlers that were there before come back when it goes.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    // On the main thread, once per signal that arrived.
    void received(int signal);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
    struct sigaction m_previous[3] = {};
};
