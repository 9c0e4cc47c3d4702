#pragma once

#include "controller/LibraryModel.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;
class TitleLabel;

// The strip above the library's columns while a recording runs: elapsed time, title, group,
// whether system sound has been heard or its track has stopped, and the button that stops and
// transcribes.
class RecordingBar : public QWidget {
    Q_OBJECT

public:
    RecordingBar(LibraryModel *model, ActiveRecording recording, QWidget *parent = nullptr);

    // Elapsed time in the timer style: minutes and seconds, hours in front after an hour.
    static QString elapsedText(qint64 seconds);

private:
    void updateElapsed();
    void updateGroup();
    void updateSystemSound();

    LibraryModel *m_model;
    ActiveRecording m_recording;
    QLabel *m_elapsed;
    QLabel *m_groupIcon;
    TitleLabel *m_group;
    QLabel *m_systemSound = nullptr;
    QTimer *m_clock;
    QTimer *m_systemTimer = nullptr;
};
