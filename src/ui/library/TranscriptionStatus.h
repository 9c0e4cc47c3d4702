#pragma once

#include "controller/LibraryModel.h"

#include <QWidget>

class QLabel;
class QProgressBar;

// The state of the one running import or transcription, for a list row and the list's footer.
class TranscriptionStatus : public QWidget {
    Q_OBJECT

public:
    explicit TranscriptionStatus(const TranscriptionProgress &progress, QWidget *parent = nullptr);

    void setProgress(const TranscriptionProgress &progress);

    // The status line's text: the percentage while it is below 100, else what is under way.
    static QString text(const TranscriptionProgress &progress);

private:
    QProgressBar *m_bar;
    QProgressBar *m_spinner;
    QLabel *m_text;
};
